// Recovery copies on a scratch folder: which file a copy of an examination goes
// to, which copy is offered against the report saved since, and removing one.

#include "workstation/core/RecoveryCopies.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Creates or truncates the file with one byte, then sets its modification time to now minus age,
// so a larger age means an older file.
void Touch(const fs::path& file, std::chrono::minutes age)
{
    QFile out(QString::fromStdString(file.string()));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("x");
    out.close();
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

// Each case maps an exam number to a file in the folder: the cases that are plain get
// "<exam>.rep", while the empty one and those holding "..", a slash or a tab all share report.rep.
TEST(RecoveryCopies, AnExamNumberNamesItsCopyOrTheCopyIsNobodys)
{
    const QTemporaryDir dir;
    const fs::path folder = fs::path(dir.path().toStdString()) / "data" / "recovery";
    const RecoveryCopies copies(folder);
    const struct {
        const char* exam;
        const char* file;
    } cases[] = {{"900000001", "900000001.rep"}, {"000000002_17", "000000002_17.rep"}, {"", "report.rep"},
                 {"../E1", "report.rep"},      {"a/b", "report.rep"},                 {"E\t1", "report.rep"}};
    for (const auto& c : cases) {
        EXPECT_EQ(copies.PrepareFileOf(QString::fromUtf8(c.exam)), folder / c.file) << c.exam;
        // Checked after every call, the first included, when neither data nor recovery existed
        // yet.
        EXPECT_TRUE(fs::is_directory(folder));
    }
}

// The copy is offered when no saved report exists or when it is strictly newer; a tie is not
// offered.
TEST(RecoveryCopies, OnlyACopyNewerThanTheSavedReportIsOffered)
{
    const QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    const RecoveryCopies copies(root / "recovery");
    const fs::path copy = copies.PrepareFileOf(QStringLiteral("E1"));
    const QString saved = QString::fromStdString((root / "E1.rep").string());
    struct Case {
        const char* what;
        int copyAge;    // minutes; negative: no copy
        int savedAge;   // minutes; negative: no saved report
        bool offered;
    } cases[] = {
        {"no copy", -1, 5, false},
        {"a copy, nothing saved", 5, -1, true},
        {"a copy newer than the saved report", 5, 60, true},
        {"a copy older than the saved report", 60, 5, false},
        {"a copy as old as the saved report", 30, 30, false},
    };
    for (const Case& c : cases) {
        // Both files are removed each round so no case inherits the previous one's files.
        fs::remove(copy);
        fs::remove(saved.toStdString());
        if (c.copyAge >= 0)
            Touch(copy, std::chrono::minutes(c.copyAge));
        if (c.savedAge >= 0)
            Touch(saved.toStdString(), std::chrono::minutes(c.savedAge));
        // Equal ages would still differ by the time between the two Touch calls, so the copy takes
        // the saved report's exact time to test the tie.
        if (c.copyAge >= 0 && c.savedAge >= 0 && c.copyAge == c.savedAge)
            fs::last_write_time(copy, fs::last_write_time(saved.toStdString()));
        const std::optional<fs::path> offered = copies.NewerCopyOf(QStringLiteral("E1"), saved);
        EXPECT_EQ(offered.has_value(), c.offered) << c.what;
        if (offered) {
            EXPECT_EQ(*offered, copy) << c.what;
        }
        // No report path at all: any copy there is.
        EXPECT_EQ(copies.NewerCopyOf(QStringLiteral("E1"), QString()).has_value(), c.copyAge >= 0) << c.what;
    }
}

// The shared report.rep is offered to none of these names, not even "report" or "report.rep", and
// a directory named like a copy is not offered either.
TEST(RecoveryCopies, TheNobodysCopyAndFoldersAreNeverOffered)
{
    const QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    const RecoveryCopies copies(root / "recovery");
    Touch(copies.PrepareFileOf(QString()), std::chrono::minutes(1));
    for (const char* exam : {"", "report", "../x", "report.rep"})
        EXPECT_FALSE(copies.NewerCopyOf(QString::fromUtf8(exam), QString()).has_value()) << exam;
    fs::create_directory(root / "recovery" / "E2.rep");
    EXPECT_FALSE(copies.NewerCopyOf(QStringLiteral("E2"), QString()).has_value());
}

// Drop returns true even when the copy is already gone, "../E2" does not reach E2's copy, and the
// shared copy survives all three calls.
TEST(RecoveryCopies, DropRemovesOnlyThatExamsCopy)
{
    const QTemporaryDir dir;
    const RecoveryCopies copies(fs::path(dir.path().toStdString()) / "recovery");
    const fs::path one = copies.PrepareFileOf(QStringLiteral("E1"));
    const fs::path two = copies.PrepareFileOf(QStringLiteral("E2"));
    const fs::path nobodys = copies.PrepareFileOf(QString());
    for (const fs::path& file : {one, two, nobodys})
        Touch(file, std::chrono::minutes(1));
    EXPECT_TRUE(copies.Drop(QStringLiteral("E1")));
    EXPECT_TRUE(copies.Drop(QStringLiteral("E1")));  // gone already
    EXPECT_TRUE(copies.Drop(QStringLiteral("../E2")));
    EXPECT_FALSE(fs::exists(one));
    EXPECT_TRUE(fs::exists(two));
    EXPECT_TRUE(fs::exists(nobodys));
}

}  // namespace
