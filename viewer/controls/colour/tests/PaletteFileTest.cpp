// The .pal reader and the folder walk of EvenFile.

#include "viewer/controls/colour/FileWalk.h"
#include "viewer/controls/colour/PaletteFile.h"
#include "viewer/controls/colour/tests/PaletteFixtures.h"

#include "platform/text/GbkCodec.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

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
    auto name = PaletteFile::ReadName(fixtures.Path("gbk.pal"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->size(), 38u);
    auto text = platform::GbkToQString(*name);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, QStringLiteral("彩色表格测试调色板名称很长的一个伪彩表"));
}

TEST(PaletteFile, ShortOrMissingFilesAreRefused)
{
    PaletteFixtures fixtures;
    ASSERT_TRUE(fixtures.Ok());
    EXPECT_FALSE(PaletteFile::Read(fixtures.Path("short.pal")));
    EXPECT_FALSE(PaletteFile::ReadName(fixtures.Path("short.pal")));
    EXPECT_FALSE(PaletteFile::Read(fixtures.Path("none.pal")));
    EXPECT_FALSE(PaletteFile::Read(fixtures.Dir()));  // a folder is no palette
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
