/*
 * Checks WriteFileAtomically through what it leaves on disk: the contents, the permission bits and
 * the folder's other entries. ScopedUmask sets the process-wide mask around a write, so a test can
 * compare the mode a new file gets under that mask with the mode an existing file keeps when it is
 * replaced.
 */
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
    // The 07777 mask drops the file-type bits, so a regular file written under umask 022 compares
    // equal to 0644 and not to 0100644.
    return info.st_mode & 07777;
}

// The process's file-mode mask for the life of the object.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_previous;
};

TEST(AtomicFileTest, ReplacesContentsKeepsModeLeavesNoTemporaryFile)
{
    const test_support::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const fs::path folder = temp.Path();
    const fs::path file = folder / "user.config";

    {
        const ScopedUmask mask(022);
        // The explicit length of 6 carries the trailing NUL byte into the write; the bare literal
        // would stop before it.
        ASSERT_TRUE(platform::WriteFileAtomically(file, std::string_view("first\0", 6)));
    }
    EXPECT_EQ(ModeOf(file), 0644u);  // not the 0600 of a fresh temporary file

    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(platform::WriteFileAtomically(file, "second"));
    EXPECT_EQ(ModeOf(file), 0640u);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "second");

    // This write into a missing folder must fail. The count below then shows that neither it nor
    // the two good writes left a temporary file beside user.config.
    EXPECT_FALSE(platform::WriteFileAtomically(folder / "no-such-folder" / "x", "x"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(AtomicFileTest, NewFilesFollowTheUmaskReplacedFilesKeepTheirMode)
{
    const test_support::TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const struct {
        mode_t umask;
        mode_t fresh;  // a new file
    } cases[] = {{077, 0600}, {027, 0640}, {022, 0644}, {002, 0664}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.umask);
        const fs::path fresh = fs::path(temp.Path()) / ("fresh-" + std::to_string(c.umask));
        const fs::path kept = fs::path(temp.Path()) / ("kept-" + std::to_string(c.umask));
        {
            const ScopedUmask mask(c.umask);
            ASSERT_TRUE(platform::WriteFileAtomically(fresh, "new"));
        }
        EXPECT_EQ(ModeOf(fresh), c.fresh);
        ASSERT_TRUE(platform::WriteFileAtomically(kept, "first"));
        ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
        {
            const ScopedUmask mask(c.umask);
            ASSERT_TRUE(platform::WriteFileAtomically(kept, "second"));
        }
        EXPECT_EQ(ModeOf(kept), 0604u);
    }
}

}  // namespace
