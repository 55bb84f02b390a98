#include "platform/settings/AtomicFile.h"

#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& file)
{
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(AtomicFileTest, ReplacesContentsKeepsModeLeavesNoTemporaryFile)
{
    const test_support::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path();
    const fs::path file = folder / "user.config";

    ASSERT_TRUE(platform::WriteFileAtomically(file, std::string_view("first\0", 6)));
    EXPECT_EQ(ModeOf(file), 0644u);  // not the 0600 of a fresh temporary file

    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(platform::WriteFileAtomically(file, "second"));
    EXPECT_EQ(ModeOf(file), 0640u);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "second");

    EXPECT_FALSE(platform::WriteFileAtomically(folder / "no-such-folder" / "x", "x"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

}  // namespace
