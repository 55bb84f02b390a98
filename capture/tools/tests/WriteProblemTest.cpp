// The cause of a failed capture write as the panels tell it: read off the folder
// (no folder, no right to write, little room) and the series' compression.

#include "capture/tools/panels/WriteProblem.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

using namespace grapnel;

// Causes are checked in a fixed order: a missing folder comes first, then no right to write, then
// low room. Only after those does the compression choose Codec for a lossy series or Other
// otherwise.
TEST(WriteProblem, TheFolderAndTheSeriesNameTheCause)
{
    // 2^34 bytes of free room, which must never count as low, since with it a lossy series gives
    // Codec.
    const std::uintmax_t plenty = std::uintmax_t(1) << 34;
    // FolderState is {exists, writable, available bytes}; an unknown amount of room is nullopt.
    struct Case {
        FolderState folder;
        bool lossy;
        WriteProblem expected;
    } cases[] = {
        {{false, true, plenty}, false, WriteProblem::NoFolder},
        {{false, false, std::nullopt}, true, WriteProblem::NoFolder},
        {{true, false, plenty}, false, WriteProblem::NotWritable},
        {{true, false, 0}, true, WriteProblem::NotWritable},
        {{true, true, 0}, false, WriteProblem::DiskFull},
        {{true, true, kLowSpaceBytes - 1}, true, WriteProblem::DiskFull},
        {{true, true, kLowSpaceBytes}, false, WriteProblem::Other},
        {{true, true, kLowSpaceBytes}, true, WriteProblem::Codec},
        {{true, true, std::nullopt}, false, WriteProblem::Other},
        {{true, true, plenty}, true, WriteProblem::Codec},
    };
    // kLowSpaceBytes − 1 gives DiskFull but exactly kLowSpaceBytes does not, so the test is
    // strictly less than. Unknown room is never treated as full. A failure prints the two flags,
    // the room (9999 when unknown) and lossy.
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyWriteProblem(c.folder, c.lossy), c.expected)
            << c.folder.exists << c.folder.writable << " " << c.folder.available.value_or(9999) << " " << c.lossy;
}

TEST(WriteProblem, EveryCauseIsToldInChineseWithWhatToDo)
{
    for (WriteProblem problem : {WriteProblem::DiskFull, WriteProblem::NotWritable, WriteProblem::NoFolder,
                                 WriteProblem::Codec, WriteProblem::Other}) {
        for (const QString& text : {WriteProblemText(problem), WriteProblemRemedy(problem)}) {
            EXPECT_FALSE(text.isEmpty());
            // Only ASCII letters are rejected; digits, punctuation and non-ASCII letters pass.
            for (QChar c : text)
                EXPECT_FALSE(c.isLetter() && c.unicode() < 0x80) << text.toStdString();
        }
    }
    EXPECT_EQ(WriteProblemText(WriteProblem::DiskFull), QString::fromUtf8("磁盘空间不足"));
    EXPECT_EQ(WriteProblemRemedy(WriteProblem::DiskFull), QString::fromUtf8("腾出磁盘空间后可重新保存"));
}

// A fresh temporary folder must probe as present, writable and with a known amount of room.
TEST(WriteProblem, AFolderIsProbedAsItIs)
{
    const QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    const FolderState state = ProbeFolder(folder);
    EXPECT_TRUE(state.exists);
    EXPECT_TRUE(state.writable);
    EXPECT_TRUE(state.available.has_value());
    // A file whose folder is gone: nowhere to write.
    EXPECT_EQ(WriteProblemOf(folder / "gone" / "1.2.3", false), WriteProblem::NoFolder);
    // The missing subfolder itself probes as not existing, which is what leads WriteProblemOf to
    // NoFolder.
    EXPECT_FALSE(ProbeFolder(folder / "gone").exists);
}
