/*
 * Exercises GlobalMemory blocks through their handles: allocation, nested locks and their count,
 * refusal of dead or foreign handles, freeing while locked, resizing, copying across owners,
 * allocation failure and use from several threads at once. Each case but the last builds a private
 * HandleTable and passes it to every call, so counts and freed slots do not mix between tests. The
 * threaded case uses the process-wide table and checks only that its count comes back to where it
 * started.
 */
#include "platform/handles/GlobalMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

using platform::GlobalMemory;
using platform::Handle;
using platform::HandleKind;
using platform::HandleTable;

bool AllZero(const std::uint8_t* data, std::size_t size)
{
    return std::all_of(data, data + size, [](std::uint8_t b) { return b == 0; });
}

TEST(GlobalMemory, AllocLockAndNestedLockCount)
{
    HandleTable table;
    // The second argument asks for zero-filled bytes, which the lock below checks.
    const Handle handle = GlobalMemory::Alloc(100, true, nullptr, HandleKind::GlobalMemory, table);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(GlobalMemory::Size(handle, table), 100u);
    {
        auto outer = GlobalMemory::Lock(handle, table);
        ASSERT_TRUE(outer);
        EXPECT_EQ(outer.Size(), 100u);
        EXPECT_TRUE(AllZero(outer.Data(), outer.Size()));
        outer.Data()[99] = 0xAB;
        // A second lock of the same block yields the same address and raises the lock count
        // instead of copying the bytes.
        auto inner = GlobalMemory::Lock(handle, table);
        EXPECT_EQ(inner.Data(), outer.Data());
        EXPECT_EQ(GlobalMemory::LockCount(handle, table), 2u);
        // Unlocking one holder empties that LockedMemory and lowers the count by one, leaving the
        // outer lock valid.
        inner.Unlock();
        EXPECT_FALSE(inner);
        EXPECT_EQ(GlobalMemory::LockCount(handle, table), 1u);
        // Moving a lock transfers it without changing the count, so only the moved-to object
        // unlocks when the scope ends.
        auto moved = std::move(outer);
        EXPECT_EQ(GlobalMemory::LockCount(handle, table), 1u);
        EXPECT_EQ(moved.Data()[99], 0xAB);
    }
    // Both remaining holders unlocked on leaving the scope, bringing the count to 0 before the
    // block is freed.
    EXPECT_EQ(GlobalMemory::LockCount(handle, table), 0u);
    EXPECT_TRUE(GlobalMemory::Free(handle, table));
    EXPECT_EQ(table.Count(), 0u);
}

TEST(GlobalMemory, DeadAndForeignHandlesAreRefusedByEveryOperation)
{
    HandleTable table;
    const Handle freed = GlobalMemory::Alloc(8, true, nullptr, HandleKind::GlobalMemory, table);
    ASSERT_TRUE(GlobalMemory::Free(freed, table));
    int study = 0;
    // A live handle of another kind, so the loop shows that the kind check, not only liveness,
    // refuses it.
    const Handle foreign = table.Add(HandleKind::Study, std::make_shared<int>(study));

    struct Case {
        const char* name;
        Handle handle;
    };
    for (const Case& c : {Case{"zero", 0}, Case{"freed", freed}, Case{"study", foreign}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(GlobalMemory::IsBlock(c.handle, table));
        EXPECT_FALSE(GlobalMemory::Lock(c.handle, table));
        EXPECT_EQ(GlobalMemory::Size(c.handle, table), 0u);
        EXPECT_EQ(GlobalMemory::LockCount(c.handle, table), 0u);
        EXPECT_FALSE(GlobalMemory::ReAlloc(c.handle, 16, true, table).ok());
        EXPECT_EQ(GlobalMemory::Copy(c.handle, nullptr, table), 0u);
        // Free of the study handle must fail too; the check after the loop confirms its entry is
        // still there.
        EXPECT_FALSE(GlobalMemory::Free(c.handle, table));
    }
    EXPECT_TRUE(table.Contains(foreign, HandleKind::Study)) << "freeing memory must not free a study";
}

TEST(GlobalMemory, FreeWhileLockedKeepsTheBytesForTheLockerOnly)
{
    HandleTable table;
    const Handle handle = GlobalMemory::Alloc(64, true, nullptr, HandleKind::GlobalMemory, table);
    auto lock = GlobalMemory::Lock(handle, table);
    ASSERT_TRUE(lock);
    std::memset(lock.Data(), 0x5A, lock.Size());
    // Free succeeds while locked: the handle dies at once, but the locker's reference keeps the
    // bytes.
    ASSERT_TRUE(GlobalMemory::Free(handle, table));
    EXPECT_FALSE(GlobalMemory::Lock(handle, table));
    EXPECT_EQ(GlobalMemory::Size(handle, table), 0u);

    // Had the bytes been released, the allocator would hand them out again to
    // blocks of the same size.
    std::vector<platform::LockedMemory> others;
    // Sixteen blocks of the same size, none of which may land on the still-locked bytes, each
    // overwritten with a pattern that would show up in lock.Data() if they overlapped.
    for (int i = 0; i < 16; ++i) {
        const Handle other = GlobalMemory::Alloc(64, false, nullptr, HandleKind::GlobalMemory, table);
        others.push_back(GlobalMemory::Lock(other, table));
        ASSERT_NE(others.back().Data(), lock.Data());
        std::memset(others.back().Data(), 0xEE, 64);
    }
    EXPECT_TRUE(std::all_of(lock.Data(), lock.Data() + 64, [](std::uint8_t b) { return b == 0x5A; }));
    lock.Unlock();
}

TEST(GlobalMemory, ReAllocKeepsBytesZeroFillsGrowthAndIsRefusedWhileLocked)
{
    HandleTable table;
    const Handle handle = GlobalMemory::Alloc(4, true, nullptr, HandleKind::GlobalMemory, table);
    {
        auto lock = GlobalMemory::Lock(handle, table);
        std::memcpy(lock.Data(), "\x01\x02\x03\x04", 4);
        // ReAlloc refuses while any lock is held, so a locker's pointer never moves under it; size
        // and contents stay as they were.
        const auto status = GlobalMemory::ReAlloc(handle, 1000, true, table);
        EXPECT_FALSE(status.ok());
        EXPECT_NE(status.text().find("locked"), std::string::npos) << status.text();
        EXPECT_EQ(GlobalMemory::Size(handle, table), 4u);
        EXPECT_EQ(lock.Data()[3], 4);
    }
    // Once the lock is gone the block grows to 1000 bytes, keeping the first 4 and zero-filling
    // the other 996.
    ASSERT_TRUE(GlobalMemory::ReAlloc(handle, 1000, true, table).ok());
    {
        auto lock = GlobalMemory::Lock(handle, table);
        ASSERT_EQ(lock.Size(), 1000u);
        EXPECT_EQ(std::memcmp(lock.Data(), "\x01\x02\x03\x04", 4), 0);
        EXPECT_TRUE(AllZero(lock.Data() + 4, 996));
    }
    // Shrinking keeps the leading bytes: of 1, 2, 3, 4 only 1, 2 remain.
    ASSERT_TRUE(GlobalMemory::ReAlloc(handle, 2, true, table).ok());
    {
        auto lock = GlobalMemory::Lock(handle, table);
        ASSERT_EQ(lock.Size(), 2u);
        EXPECT_EQ(lock.Data()[1], 2);
    }
    // Down to nothing and back: a block of 0 bytes exists but cannot be locked.
    ASSERT_TRUE(GlobalMemory::ReAlloc(handle, 0, true, table).ok());
    EXPECT_TRUE(GlobalMemory::IsBlock(handle, table));
    EXPECT_FALSE(GlobalMemory::Lock(handle, table));
    // Growing from 0 has no old bytes to keep, so all 3 come back zero.
    ASSERT_TRUE(GlobalMemory::ReAlloc(handle, 3, true, table).ok());
    auto lock = GlobalMemory::Lock(handle, table);
    ASSERT_TRUE(lock);
    EXPECT_TRUE(AllZero(lock.Data(), 3));
}

TEST(GlobalMemory, CopyIsIndependentKeepsKindAndTakesTheNewOwner)
{
    HandleTable table;
    int control = 0;
    // Made as kind Dib and owned by the address of control.
    const Handle original = GlobalMemory::Alloc(16, true, &control, HandleKind::Dib, table);
    GlobalMemory::Lock(original, table).Data()[5] = 42;

    // Copy with owner nullptr: the copy belongs to whoever receives it, takes the source's kind
    // and has its own bytes, as the write of 7 that leaves the original at 42 shows.
    const Handle copy = GlobalMemory::Copy(original, nullptr, table);
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(table.FindKind(copy), HandleKind::Dib);
    EXPECT_EQ(table.FindOwner(copy), platform::HandleOwner(nullptr));
    {
        auto lock = GlobalMemory::Lock(copy, table);
        ASSERT_EQ(lock.Size(), 16u);
        EXPECT_EQ(lock.Data()[5], 42);
        lock.Data()[5] = 7;
    }
    EXPECT_EQ(GlobalMemory::Lock(original, table).Data()[5], 42);

    // The control closing frees its block, not the copy it handed out.
    EXPECT_EQ(table.FreeAllOwnedBy(&control), 1u);
    EXPECT_FALSE(GlobalMemory::IsBlock(original, table));
    EXPECT_TRUE(GlobalMemory::IsBlock(copy, table));
}

TEST(GlobalMemory, AllocFailuresGiveZero)
{
    HandleTable table;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The address and thread sanitizers end the process on an allocation they
    // cannot make instead of throwing std::bad_alloc: this case runs without them.
    EXPECT_EQ(GlobalMemory::Alloc(std::numeric_limits<std::size_t>::max() / 2, false, nullptr,
                                  HandleKind::GlobalMemory, table),
              0u);
#endif
    // A kind other than the global-memory ones is refused, and no entry is left behind in the
    // table.
    EXPECT_EQ(GlobalMemory::Alloc(8, true, nullptr, HandleKind::Study, table), 0u);
    EXPECT_EQ(table.Count(), 0u);
}

TEST(GlobalMemory, ConcurrentAllocWriteFreeFromSeveralThreads)
{
    // On the process-wide table, as the controls use it.
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    const std::size_t before = HandleTable::Instance().Count();
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            std::vector<std::pair<Handle, std::uint8_t>> mine;  // handle and its fill byte
            for (int i = 0; i < kRounds; ++i) {
                // Each thread's fills lie in its own range of 50 values (thread 1 uses 50..99), so
                // a byte written by another thread shows as a wrong value.
                const auto fill = static_cast<std::uint8_t>(t * 50 + i % 50);
                // Sizes vary from 32 to 95 bytes, so slots and blocks are freed and made again in
                // differing sizes while other threads work.
                const Handle handle = GlobalMemory::Alloc(32 + i % 64, false);
                auto lock = GlobalMemory::Lock(handle);
                if (!lock) {
                    ++failures[t];
                    continue;
                }
                std::memset(lock.Data(), fill, lock.Size());
                lock.Unlock();
                mine.emplace_back(handle, fill);
                // Keeps at most 8 blocks alive per thread: from the ninth on, the oldest is
                // checked against its fill and freed, so allocation and freeing interleave across
                // threads.
                if (mine.size() > 8) {
                    // Another thread's work never lands in this thread's blocks.
                    const auto [oldest, expected] = mine.front();
                    auto check = GlobalMemory::Lock(oldest);
                    if (!check || !std::all_of(check.Data(), check.Data() + check.Size(),
                                               [want = expected](std::uint8_t b) { return b == want; }))
                        ++failures[t];
                    // Unlocked before freeing, so the check's lock does not keep the block's bytes
                    // alive past its handle.
                    check.Unlock();
                    if (!GlobalMemory::Free(oldest))
                        ++failures[t];
                    mine.erase(mine.begin());
                }
            }
            for (const auto& entry : mine)
                if (!GlobalMemory::Free(entry.first))
                    ++failures[t];
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    // Every handle made here has been freed, so the shared table ends with the count it started
    // with.
    EXPECT_EQ(HandleTable::Instance().Count(), before);
}

}  // namespace
