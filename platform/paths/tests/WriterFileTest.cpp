// The writers' file layer: how a writer's file ends (replacing, placed, taken
// name, dropped), born unnamed or under a birth name; the modes it gets; and
// the clean-up, which takes only files whose writer is gone.
#include "platform/paths/AbandonedFiles.h"
#include "platform/paths/WriterFile.h"

#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::Birth;
using platform::FileAccess;
using platform::WriterFile;

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string Contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

mode_t ModeOf(const fs::path& file)
{
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

// The names the writer's files may have while they are not done.
bool IsHidden(const std::string& name) { return name.rfind(".probe-", 0) == 0 || name.rfind(".born-", 0) == 0; }

class WriterFileTest : public ::testing::TestWithParam<Birth> {
protected:
    WriterFile Made(const std::string& bytes, FileAccess access = FileAccess::Shared)
    {
        WriterFile file;
        EXPECT_TRUE(file.Create(m_folder, "probe", access, GetParam()).ok());
        EXPECT_TRUE(file.Write(bytes).ok());
        return file;
    }

    const test_support::TempFolder m_temp;
    const fs::path m_folder = m_temp.Path();
};

TEST_P(WriterFileTest, EachEndLeavesTheTargetOrNothing)
{
    std::ofstream(m_folder / "old", std::ios::binary) << "old bytes";

    // While written, only a hidden name (or none) is seen.
    WriterFile replacing = Made("new");
    for (const std::string& name : Names(m_folder))
        EXPECT_TRUE(name == "old" || IsHidden(name)) << name;
    ASSERT_TRUE(replacing.Replace("old").ok());
    EXPECT_FALSE(replacing.IsOpen());

    WriterFile placed = Made("placed");
    ASSERT_TRUE(placed.Place("fresh").ok());

    // A name taken refuses the file, which stays the writer's for another name.
    WriterFile refused = Made("second");
    const platform::Status taken = refused.Place("fresh");
    EXPECT_EQ(taken.code(), platform::StatusCode::NameTaken) << taken.text();
    ASSERT_TRUE(refused.IsOpen());
    ASSERT_TRUE(refused.Place("other").ok());

    // Dropped, or gone undone: nothing of it stays.
    WriterFile dropped = Made("dropped");
    dropped.GiveHiddenName();
    dropped.Drop();
    {
        WriterFile forgotten = Made("forgotten");
        ASSERT_FALSE(forgotten.GiveHiddenName().empty());
    }
    // Through a stream too.
    WriterFile streamed;
    ASSERT_TRUE(streamed.Create(m_folder, "probe", FileAccess::Shared, GetParam()).ok());
    ASSERT_NE(streamed.Stream(), nullptr);
    std::fputs("through a stream", streamed.Stream());
    ASSERT_TRUE(streamed.Replace("streamed").ok());

    EXPECT_EQ(Names(m_folder), (std::set<std::string>{"fresh", "old", "other", "streamed"}));
    EXPECT_EQ(Contents(m_folder / "old"), "new");
    EXPECT_EQ(Contents(m_folder / "fresh"), "placed");
    EXPECT_EQ(Contents(m_folder / "other"), "second");
    EXPECT_EQ(Contents(m_folder / "streamed"), "through a stream");

    WriterFile nowhere;
    EXPECT_FALSE(nowhere.Create(m_folder / "missing", "probe").ok());
    EXPECT_FALSE(nowhere.IsOpen());
}

TEST_P(WriterFileTest, ModesFollowTheUmaskSecretsArePrivateReplacedFilesKeepTheirs)
{
    struct Case {
        const char* name;
        FileAccess access;
        mode_t umask;
        int existing;  // the mode of the file replaced, or -1 for a new file
        mode_t expected;
    };
    const Case cases[] = {
        {"shared-077", FileAccess::Shared, 077, -1, 0600},
        {"shared-027", FileAccess::Shared, 027, -1, 0640},
        {"shared-022", FileAccess::Shared, 022, -1, 0644},
        {"shared-kept", FileAccess::Shared, 077, 0664, 0664},
        {"private-022", FileAccess::Private, 022, -1, 0600},
        {"private-0", FileAccess::Private, 0, -1, 0600},
        {"private-0277", FileAccess::Private, 0277, -1, 0600},  // even the owner's bits masked
        {"private-over-shared", FileAccess::Private, 022, 0644, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.existing >= 0) {
            std::ofstream(m_folder / c.name) << "before";
            ASSERT_EQ(::chmod((m_folder / c.name).c_str(), mode_t(c.existing)), 0);
        }
        const mode_t previous = ::umask(c.umask);
        WriterFile file;
        const platform::Status made = file.Create(m_folder, "probe", c.access, GetParam());
        ::umask(previous);
        ASSERT_TRUE(made.ok()) << made.text();
        ASSERT_TRUE(file.Replace(c.name).ok());
        EXPECT_EQ(ModeOf(m_folder / c.name), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Births, WriterFileTest, ::testing::Values(Birth::Unnamed, Birth::Named),
                         [](const auto& info) { return info.param == Birth::Unnamed ? "Unnamed" : "Named"; });

// A writer in a process of its own: makes its file and names it, then ends
// there without a word (as when killed: `channel` is null), or says so on the
// channel and waits for the test's word to finish its file.
pid_t Writer(const fs::path& folder, const int* channel)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    WriterFile file;
    if (!file.Create(folder, "probe").ok() || file.GiveHiddenName().empty())
        ::_exit(1);
    if (channel == nullptr)
        ::_exit(0);  // no destructor runs: the hidden name stays, unlocked
    char byte = 'n';
    if (::write(channel[1], &byte, 1) != 1 || ::read(channel[0], &byte, 1) != 1)
        ::_exit(1);
    ::_exit(file.Replace("done").ok() ? 0 : 1);
}

// One byte from the pipe within the deadline.
bool ReadByte(int fd)
{
    pollfd wait{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&wait, 1, 60000) == 1 && ::read(fd, &byte, 1) == 1;
}

TEST(AbandonedFilesTest, OnlyFilesNoLiveWriterHoldsAreTaken)
{
    const test_support::TempFolder temp;
    const fs::path folder = temp.Path();
    const std::regex probe = platform::HiddenNamePattern("probe");

    // A live writer in this process and one in another: never taken.
    WriterFile mine;
    ASSERT_TRUE(mine.Create(folder, "probe").ok());
    ASSERT_FALSE(mine.GiveHiddenName().empty());
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    const int childEnds[2] = {toChild[0], fromChild[1]};
    const pid_t alive = Writer(folder, childEnds);
    ASSERT_TRUE(ReadByte(fromChild[0])) << "the live writer never named its file";
    // A writer that died, a young birth name, another writer's name, and a
    // name only a regular expression of the tag would take.
    int status = 0;
    const pid_t dead = Writer(folder, nullptr);
    ASSERT_EQ(::waitpid(dead, &status, 0), dead);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const char* name : {".born-AAAAAA", ".other-AAAAAA", ".probeX-AAAAAA"})
        std::ofstream(folder / name) << "x";
    std::size_t hidden = 0;
    for (const std::string& name : Names(folder))
        hidden += name.rfind(".probe-", 0) == 0 ? 1 : 0;
    ASSERT_EQ(hidden, 3u);

    std::vector<fs::path> seen;
    const int removed = platform::ClaimAbandonedFiles(folder, probe, "test", [&](const platform::AbandonedFile& file) {
        seen.push_back(file.path);
        return true;
    });
    EXPECT_EQ(removed, 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(Names(folder).count(seen[0].filename().string()), 0u);
    EXPECT_TRUE(Names(folder).count(mine.HiddenPath().filename().string()));
    for (const char* name : {".born-AAAAAA", ".other-AAAAAA", ".probeX-AAAAAA"})
        EXPECT_TRUE(Names(folder).count(name)) << name;

    // The live one finishes its work.
    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    ASSERT_EQ(::waitpid(alive, &status, 0), alive);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(Names(folder).count("done"));
    for (const int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
        ::close(fd);
}

}  // namespace
