/*
 * Tests the readers of regular files (ReadRegularFile for the contents, OpenRegularFile for a
 * stdio stream, OpenRegularDescriptor for a descriptor, its size and a Status) against a file of
 * eight bytes, a FIFO, a link to a device and a folder, made fresh in a temporary folder for each
 * case. A refusal must carry a reason that names the path, and every read runs under a deadline,
 * so one that blocks fails its case instead of hanging the run.
 */
#include "platform/paths/RegularFile.h"

#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_temp.Path().empty());
        std::ofstream(m_folder / "eight.txt", std::ios::binary) << "12345678";
        // Nobody ever writes to this FIFO, so a reader that opened it would wait forever; it must
        // be refused without waiting.
        ASSERT_EQ(::mkfifo((m_folder / "fifo.pal").c_str(), 0600), 0);
        // The link leads to a device that never ends, so with no size limit only the file-type
        // check can refuse it.
        fs::create_symlink("/dev/zero", m_folder / "zero.script");
        fs::create_directory(m_folder / "folder");
    }

    // Runs a read on a thread of its own: a read that blocks fails the case instead
    // of the whole run (a writer is then opened on the FIFO to let it go).
    template <class Read>
    auto WithinDeadline(Read read)
    {
        auto result = std::async(std::launch::async, read);
        if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the read did not return";
            // A writer opened without blocking lets a reader blocked in opening the FIFO go on, so
            // get() below can return.
            const int writer = ::open((m_folder / "fifo.pal").c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        // get() waits for the read's thread, so without the release above the run would hang here.
        return result.get();
    }

    const test_support::TempFolder m_temp;
    const fs::path m_folder = m_temp.Path();
};

TEST_F(RegularFileTest, OnlyRegularFilesWithinTheLimitAreRead)
{
    struct Case {
        const char* name;
        std::uint64_t limit;
        std::optional<std::string> expected;
        const char* why;  // in the reason of a refusal
    };
    // The limits put the boundary at the file's size: a limit of 8 reads the eight bytes, a limit
    // of 7 refuses them as "too large (8 bytes; at most 7".
    const Case cases[] = {
        {"eight.txt", 8, std::string("12345678"), ""},    // exactly at the limit
        {"eight.txt", 7, std::nullopt, "too large (8 bytes; at most 7"},  // one byte over
        {"eight.txt", platform::kAnyFileSize, std::string("12345678"), ""},
        {"missing.txt", 100, std::nullopt, "No such file"},
        {"fifo.pal", 100, std::nullopt, "not a regular file (a FIFO)"},  // nobody writes: must not wait
        {"zero.script", platform::kAnyFileSize, std::nullopt, "not a regular file (a device)"},  // never ends
        {"folder", 100, std::nullopt, "not a regular file (a folder)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " limit " + std::to_string(c.limit));
        const std::string path = (m_folder / c.name).string();
        EXPECT_EQ(WithinDeadline([&] { return platform::ReadRegularFile(path, c.limit); }), c.expected);
        const bool opened = WithinDeadline([&] { return platform::OpenRegularFile(path, c.limit) != nullptr; });
        EXPECT_EQ(opened, c.expected.has_value());
        platform::Status why;
        const std::uint64_t size = WithinDeadline([&] {
            std::uint64_t opened = 0;
            const platform::UniqueFd d = platform::OpenRegularDescriptor(path, c.limit, opened, &why);
            // UINT64_MAX marks "no descriptor", so one comparison checks both the failure and the
            // size of 8 on success.
            return d ? opened : UINT64_MAX;
        });
        EXPECT_EQ(size, c.expected ? c.expected->size() : UINT64_MAX);
        EXPECT_EQ(why.ok(), c.expected.has_value());
        if (!c.expected) {
            // The reason must read as the path, ": ", then the case's why, wherever it falls in
            // the text.
            EXPECT_NE(why.text().find(path + ": " + c.why), std::string::npos) << why.text();
        }
    }
}

TEST_F(RegularFileTest, AnOpenedFileReadsFromItsStartAndALinkToAFileCounts)
{
    // A link to a regular file is accepted, so the check looks at what the link leads to, not at
    // the link.
    fs::create_symlink(m_folder / "eight.txt", m_folder / "link.txt");
    platform::FilePointer file = platform::OpenRegularFile((m_folder / "link.txt").string(), 100);
    ASSERT_NE(file, nullptr);
    char bytes[9] = {};
    EXPECT_EQ(std::fread(bytes, 1, 8, file.get()), 8u);
    EXPECT_STREQ(bytes, "12345678");
}

// The descriptor belongs to one owner at a time and is closed once, when its
// last owner goes.
TEST_F(RegularFileTest, AnOpenDescriptorIsClosedByItsLastOwner)
{
    std::uint64_t size = 0;
    platform::UniqueFd first = platform::OpenRegularDescriptor((m_folder / "eight.txt").string(), 100, size);
    ASSERT_TRUE(first);
    EXPECT_EQ(size, 8u);
    const int fd = first.Get();
    // A move leaves its source empty, so only one owner ever holds the descriptor.
    platform::UniqueFd second = std::move(first);
    EXPECT_FALSE(first);
    platform::UniqueFd taken = std::move(second);
    EXPECT_FALSE(second);
    char bytes[9] = {};
    ASSERT_EQ(::pread(taken.Get(), bytes, 8, 0), 8);
    EXPECT_STREQ(bytes, "12345678");
    taken = platform::UniqueFd();
    // F_GETFD failing on the old number shows that assigning an empty UniqueFd closed it.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed
}

}  // namespace
