#include "platform/settings/SharedFolderSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A folder sync that the test holds and releases, one sync at a time, and that
// remembers when each sync began (on a clock of its own, shared with the callers).
class HeldSync {
public:
    bool Sync(const std::filesystem::path&)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const int index = static_cast<int>(m_began.size());
        m_began.push_back(++m_clock);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released > index; });
        const bool ok = index >= static_cast<int>(m_results.size()) || m_results[index];
        m_ended.push_back(m_began[index]);
        return ok;
    }
    // A tick of the shared clock, taken by a caller before it calls.
    long Tick()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return ++m_clock;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_released;
        m_changed.notify_all();
    }
    bool WaitBegun(int syncs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 30s, [&] { return static_cast<int>(m_began.size()) >= syncs; });
    }
    int Begun()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(m_began.size());
    }
    // True when a sync that began after `tick` has ended.
    bool EndedSyncBeganAfter(long tick)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (long began : m_ended)
            if (began > tick)
                return true;
        return false;
    }
    void FailSync(int index)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_results.resize(index + 1, true);
        m_results[index] = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<long> m_began, m_ended;
    std::vector<bool> m_results;
    long m_clock = 0;
    int m_released = 0;
};

bool PollUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct Caller {
    long calledAt = 0;
    std::atomic<bool> returned{false};
    bool result = false;
    bool servedByLaterSync = false;  // a sync begun after the call had ended when it returned
    std::thread thread;
};

void Call(platform::SharedFolderSync& shared, HeldSync& held, Caller& caller, const std::string& file)
{
    caller.calledAt = held.Tick();
    caller.thread = std::thread([&shared, &held, &caller, file] {
        caller.result = shared.SyncFolderOf(file);
        caller.servedByLaterSync = held.EndedSyncBeganAfter(caller.calledAt);
        caller.returned = true;
    });
}

// Callers that arrive while a sync runs are not answered by it (their renames may
// have come after it began): they share the next sync, one for all of them.
TEST(SharedFolderSyncTest, CallersDuringASyncShareTheNextOneAndNeverTheRunningOne)
{
    HeldSync held;
    platform::SharedFolderSync shared([&](const std::filesystem::path& f) { return held.Sync(f); });
    Caller first;
    Call(shared, held, first, "/data/CT/1.2.3");
    ASSERT_TRUE(held.WaitBegun(1));

    std::vector<Caller> later(6);
    for (Caller& c : later)
        Call(shared, held, c, "/data/CT/1.2." + std::to_string(&c - later.data() + 4));
    ASSERT_TRUE(PollUntil([&] { return shared.Waiting() == later.size(); }));

    held.Release();  // the first sync ends: only the first caller is served
    ASSERT_TRUE(PollUntil([&] { return first.returned.load(); }));
    ASSERT_TRUE(held.WaitBegun(2));  // one of the later callers syncs for them all
    for (const Caller& c : later)
        EXPECT_FALSE(c.returned) << "answered by a sync that began before its call";

    held.Release();
    for (Caller& c : later)
        ASSERT_TRUE(PollUntil([&] { return c.returned.load(); }));
    first.thread.join();
    for (Caller& c : later)
        c.thread.join();

    EXPECT_EQ(held.Begun(), 2);
    EXPECT_TRUE(first.result && first.servedByLaterSync);
    for (const Caller& c : later)
        EXPECT_TRUE(c.result && c.servedByLaterSync);
}

// A failed sync fails every caller of its round and none of the next; folders
// are synced separately.
TEST(SharedFolderSyncTest, FailureReachesItsRoundOnlyAndFoldersAreSeparate)
{
    HeldSync held;
    std::mutex foldersMutex;
    std::vector<std::string> folders;
    platform::SharedFolderSync shared([&](const std::filesystem::path& f) {
        {
            std::lock_guard<std::mutex> lock(foldersMutex);
            folders.push_back(f.string());
        }
        return held.Sync(f);
    });
    held.FailSync(1);

    Caller first;
    Call(shared, held, first, "/data/CT/1");
    ASSERT_TRUE(held.WaitBegun(1));
    std::vector<Caller> failing(3);
    for (Caller& c : failing)
        Call(shared, held, c, "/data/CT/2");
    ASSERT_TRUE(PollUntil([&] { return shared.Waiting() == failing.size(); }));
    held.Release();
    ASSERT_TRUE(held.WaitBegun(2));

    Caller after;  // arrives while the failing sync runs
    Call(shared, held, after, "/data/CT/3");
    ASSERT_TRUE(PollUntil([&] { return shared.Waiting() == 1; }));
    held.Release();
    ASSERT_TRUE(held.WaitBegun(3));
    held.Release();

    Caller other;  // another folder: a sync of its own
    Call(shared, held, other, "/data/MR/4");
    ASSERT_TRUE(held.WaitBegun(4));
    held.Release();

    for (Caller* c : {&first, &after, &other, &failing[0], &failing[1], &failing[2]}) {
        c->thread.join();
        EXPECT_TRUE(c->servedByLaterSync);
    }
    EXPECT_TRUE(first.result);
    for (const Caller& c : failing)
        EXPECT_FALSE(c.result);
    EXPECT_TRUE(after.result);
    EXPECT_TRUE(other.result);
    EXPECT_EQ(folders, (std::vector<std::string>{"/data/CT", "/data/CT", "/data/CT", "/data/MR"}));
    EXPECT_EQ(shared.Waiting(), 0u);
}

// The process's instance really syncs: a real folder, and one that is not there.
TEST(SharedFolderSyncTest, RealFolderSyncsAndAMissingFolderFails)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    EXPECT_TRUE(platform::SharedFolderSync::Instance().SyncFolderOf(folder / "any-file"));
    EXPECT_FALSE(platform::SharedFolderSync::Instance().SyncFolderOf(folder / "no-such-folder-9f3a" / "file"));
}

}  // namespace
