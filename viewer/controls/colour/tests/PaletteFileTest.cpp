// The .pal reader and the folder walk of EvenFile.

#include "viewer/controls/colour/FileWalk.h"
#include "viewer/controls/colour/PaletteFile.h"
#include "viewer/controls/colour/tests/PaletteFixtures.h"

#include "platform/text/GbkCodec.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(PaletteFile, ReadsNameAndEntriesOfFixtures)
{
    PaletteFixtures fixtures;
    ASSERT_TRUE(fixtures.Ok());

    auto hot = PaletteFile::Read(fixtures.Path("Hot.pal"));
    ASSERT_TRUE(hot);
    EXPECT_EQ(hot->nameGbk, "Hot");
    // Entry 0 comes from bytes 74-76 although the name field reaches byte 77.
    EXPECT_EQ(hot->entries[0].red, 0);
    EXPECT_EQ(hot->entries[0].green, 255);
    EXPECT_EQ(hot->entries[200].red, 200);
    EXPECT_EQ(hot->entries[200].green, 55);
    EXPECT_EQ(hot->entries[200].blue, 100);

    auto long34 = PaletteFile::Read(fixtures.Path("long34.PAL"));
    ASSERT_TRUE(long34);
    EXPECT_EQ(long34->nameGbk, std::string(34, 'A'));
    EXPECT_EQ(long34->entries[1].red, 1);
    EXPECT_EQ(long34->entries[255].blue, 127);
}

TEST(PaletteFile, NameIsNeverCutInsideACharacter)
{
    PaletteFixtures fixtures;
    ASSERT_TRUE(fixtures.Ok());
    {
        // Hot.pal with the name of 17 GBK characters (34 bytes) and the lead byte
        // of an 18th at byte 73, ended by the zero red of entry 0 at byte 74.
        std::ifstream in(fixtures.Path("Hot.pal"), std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        const std::string name = platform::QStringToGbk(QStringLiteral("彩色表格测试调色板名称很长的一个伪彩")).value_or("");
        ASSERT_EQ(name.size(), 36u);
        bytes.replace(39, 35, name.substr(0, 35));
        ASSERT_EQ(bytes[74], '\0');
        std::ofstream(fixtures.Path("cut.pal"), std::ios::binary) << bytes;
    }
    struct Case {
        const char* file;
        QString name;
    };
    const Case cases[] = {
        // Cut by the end of the field: the trail byte lies beyond it.
        {"gbk.pal", QStringLiteral("彩色表格测试调色板名称很长的一个伪彩表")},
        // Cut by the zero byte of the first colour entry.
        {"cut.pal", QStringLiteral("彩色表格测试调色板名称很长的一个伪")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto name = PaletteFile::ReadName(fixtures.Path(c.file));
        ASSERT_TRUE(name);
        EXPECT_EQ(name->size(), std::size_t(c.name.size() * 2));
        auto text = platform::GbkToQString(*name);
        ASSERT_TRUE(text);  // no byte left that does not decode
        EXPECT_EQ(*text, c.name);
    }
}

TEST(PaletteFile, FilesThatAreNoPaletteAreRefusedAtOnce)
{
    PaletteFixtures fixtures;
    ASSERT_TRUE(fixtures.Ok());
    const std::string fifo = fixtures.Path("fifo.pal");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", fixtures.Path("zero.pal"));
    {
        // A palette's head followed by far more than a palette file holds.
        std::ifstream in(fixtures.Path("Hot.pal"), std::ios::binary);
        std::string big(std::istreambuf_iterator<char>(in), {});
        big.resize(PaletteFile::kMaximumSize + 1, '\x11');
        std::ofstream(fixtures.Path("big.pal"), std::ios::binary) << big;
    }
    // A FIFO nobody writes to and a link to an endless device return at once.
    for (const char* name : {"short.pal", "none.pal", "fifo.pal", "zero.pal", "big.pal"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(PaletteFile::Read(fixtures.Path(name)));
        EXPECT_FALSE(PaletteFile::ReadName(fixtures.Path(name)));
    }
    EXPECT_FALSE(PaletteFile::Read(fixtures.Dir()));  // a folder is no palette
    EXPECT_TRUE(PaletteFile::Read(fixtures.Path("Hot.pal")));
}

TEST(FileWalk, ReportsEveryFileOnceWithItsCaseAndEndsOnALinkLoop)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path root = dir.path().toStdString();
    fs::create_directories(root / "Tables" / "Sub");
    fs::create_directories(root / "Tables" / "Empty");
    std::ofstream(root / "Tables" / "Hot.PAL") << "x";
    std::ofstream(root / "Tables" / "Sub" / "Cool.pal") << "y";
    fs::create_directory_symlink(root / "Tables", root / "Tables" / "Sub" / "Loop");
    fs::create_symlink(root / "Tables" / "Hot.PAL", root / "Tables" / "Link.pal");

    const std::string top = (root / "Tables").string();
    const std::vector<std::string> files = ListFilesBelow(top);
    // Entries of a folder are taken in reverse listing order (sorted: Empty, Hot.PAL,
    // Link.pal, Sub), each folder's contents before what was pending before it.
    const std::vector<std::string> expected{top + "/Sub/Cool.pal", top + "/Link.pal", top + "/Hot.PAL"};
    EXPECT_EQ(files, expected);

    // A file given as the start is reported as it is; a trailing slash changes nothing.
    EXPECT_EQ(ListFilesBelow(top + "/Hot.PAL"), std::vector<std::string>{top + "/Hot.PAL"});
    EXPECT_EQ(ListFilesBelow(top + "/Sub/"), std::vector<std::string>{top + "/Sub/Cool.pal"});
    EXPECT_TRUE(ListFilesBelow((root / "Tables" / "Empty").string()).empty());
}
