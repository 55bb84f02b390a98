/*
 * Exercises HandleTable, which maps numeric handles to shared objects tagged with a HandleKind and
 * an optional owner. Each handle packs a slot index into its low HandleTable::kIndexBits bits and
 * a generation above them. The tests use SlotOf and GenerationOf to forge handles, showing that
 * stale, foreign-kind, out-of-range and wrongly typed lookups fail while the live entry survives.
 * Further tests fix the slot reuse order, the full-table limit, object lifetime across Free,
 * freeing by owner, and concurrent use from several threads.
 */
#include "platform/handles/HandleTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::Handle;
using platform::HandleKind;
using platform::HandleTable;

// An object that knows the value it was made with, so a lookup that lands on
// the wrong object shows.
struct Tagged {
    explicit Tagged(std::uint64_t value) : value(value) {}
    std::uint64_t value;
};

// A type unrelated to Tagged, used to ask Find and Take for the wrong C++ type on a live handle.
struct Other {
    int unused = 0;
};

TEST(HandleTable, StaleHandleRefusedAfterItsSlotIsReused)
{
    HandleTable table(1);  // one slot: the second object must reuse it
    // Add signals failure by returning 0, so each test asserts non-zero before it uses a handle.
    const Handle first = table.Add(HandleKind::Study, std::make_shared<Tagged>(1));
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(table.Free(first, HandleKind::Study));

    const Handle second = table.Add(HandleKind::Study, std::make_shared<Tagged>(2));
    ASSERT_NE(second, 0u);
    // The same slot but a different handle: the generation part moved on when the slot was reused,
    // and that lets every call below tell the stale handle from the live one.
    ASSERT_EQ(HandleTable::SlotOf(first), HandleTable::SlotOf(second));
    EXPECT_NE(first, second);

    // Every entry point, the mutators included, is tried with the stale handle, because any one
    // that accepted it would act on the object now living in that slot.
    EXPECT_EQ(table.Find<Tagged>(first, HandleKind::Study), nullptr);
    EXPECT_FALSE(table.Contains(first, HandleKind::Study));
    EXPECT_FALSE(table.FindKind(first).has_value());
    EXPECT_FALSE(table.FindOwner(first).has_value());
    EXPECT_FALSE(table.SetOwner(first, HandleKind::Study, &table));
    EXPECT_FALSE(table.Free(first, HandleKind::Study));  // must not free the new object

    auto found = table.Find<Tagged>(second, HandleKind::Study);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->value, 2u);
    // Count includes live entries only: the first entry was freed, so only the second is left.
    EXPECT_EQ(table.Count(), 1u);
}

TEST(HandleTable, LookupsRefuseWhatIsNotALiveHandleOfThatKindAndType)
{
    HandleTable table(8);
    const Handle gate = table.Add(HandleKind::Gate, std::make_shared<Tagged>(7));
    ASSERT_NE(gate, 0u);
    // The forged handles below either reuse this live generation with a wrong slot, or keep the
    // slot and change only the generation.
    const std::uint32_t liveGeneration = HandleTable::GenerationOf(gate);

    struct Case {
        const char* name;
        Handle handle;
        HandleKind kind;
    };
    // Handle 0 is never issued. The two foreign-kind cases are the real handle asked for under
    // another kind. The two slot cases carry a valid generation on a wrong slot, and the last two
    // set the top bit, which the wrap test shows live handles never have.
    const Case cases[] = {
        {"zero", 0, HandleKind::Gate},
        {"foreign kind", gate, HandleKind::File},
        {"foreign memory kind", gate, HandleKind::GlobalMemory},
        {"slot never used", (liveGeneration << HandleTable::kIndexBits) | 5, HandleKind::Gate},
        {"slot beyond capacity", (liveGeneration << HandleTable::kIndexBits) | 100000, HandleKind::Gate},
        {"other generation", gate + (1u << HandleTable::kIndexBits), HandleKind::Gate},
        {"sign bit set", gate | 0x80000000u, HandleKind::Gate},
        {"all bits set", 0xFFFFFFFFu, HandleKind::Gate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table.Find<Tagged>(c.handle, c.kind), nullptr);
        EXPECT_FALSE(table.Contains(c.handle, c.kind));
        // A refused lookup must also be a refused release; the checks after the loop confirm the
        // gate outlived all eight cases.
        EXPECT_FALSE(table.Free(c.handle, c.kind));
    }
    // Right kind, wrong C++ type: refused, and the entry stays.
    EXPECT_EQ(table.Find<Other>(gate, HandleKind::Gate), nullptr);
    EXPECT_EQ(table.Take<Other>(gate, HandleKind::Gate), nullptr);

    // The gate is still found with its value after the wrong-type Take, so a refused Take leaves
    // the entry in place.
    ASSERT_NE(table.Find<Tagged>(gate, HandleKind::Gate), nullptr);
    EXPECT_EQ(table.Find<Tagged>(gate, HandleKind::Gate)->value, 7u);
    // FindAny accepts the handle when its kind is any one of the listed kinds.
    EXPECT_NE(table.FindAny<Tagged>(gate, {HandleKind::File, HandleKind::Gate}), nullptr);
    EXPECT_EQ(table.FindKind(gate), HandleKind::Gate);
    EXPECT_EQ(table.Add(HandleKind::Gate, std::shared_ptr<Tagged>()), 0u);  // null object
}

TEST(HandleTable, HandlesStayPositiveAndNonZeroThroughGenerationWrap)
{
    // With one slot, every Add reuses it and advances the generation; more than twice
    // kMaxGeneration rounds force at least two wraps.
    HandleTable table(1);
    Handle previous = 0;
    std::set<std::uint32_t> generations;
    for (std::uint32_t i = 0; i < 2 * HandleTable::kMaxGeneration + 3; ++i) {
        const Handle handle = table.Add(HandleKind::File, std::make_shared<Tagged>(i));
        ASSERT_NE(handle, 0u) << "iteration " << i;
        // Handles stay below 2^31, so they remain positive when read as a signed 32-bit value.
        ASSERT_LT(handle, 0x80000000u);
        ASSERT_NE(handle, previous);
        generations.insert(HandleTable::GenerationOf(handle));
        ASSERT_TRUE(table.Free(handle, HandleKind::File));
        previous = handle;
    }
    // Exactly kMaxGeneration distinct generations appear and the smallest is 1, so the wrap never
    // produces generation 0.
    EXPECT_EQ(generations.size(), HandleTable::kMaxGeneration);
    EXPECT_EQ(*generations.begin(), 1u);
}

TEST(HandleTable, FreedSlotsWaitBeforeReuseOldestFirst)
{
    // With the default capacity there are other free slots, which lets the table hold a freed slot
    // back instead of reusing it at once.
    HandleTable table;
    const Handle lone = table.Add(HandleKind::Image, std::make_shared<Tagged>(0));
    ASSERT_TRUE(table.Free(lone, HandleKind::Image));
    const Handle next = table.Add(HandleKind::Image, std::make_shared<Tagged>(1));
    EXPECT_NE(HandleTable::SlotOf(next), HandleTable::SlotOf(lone)) << "a lone freed slot is reused at once";

    std::vector<Handle> handles;
    for (std::size_t i = 0; i < HandleTable::kReuseDelay; ++i)
        handles.push_back(table.Add(HandleKind::Image, std::make_shared<Tagged>(i)));
    for (Handle handle : handles)
        ASSERT_TRUE(table.Free(handle, HandleKind::Image));
    // Now enough slots wait: the oldest freed one comes back first.
    const Handle reused = table.Add(HandleKind::Image, std::make_shared<Tagged>(9));
    // The waiting queue now holds lone first, then the kReuseDelay slots freed after it; the next
    // Add takes lone, so the oldest freed slot is reused first.
    EXPECT_EQ(HandleTable::SlotOf(reused), HandleTable::SlotOf(lone));
}

TEST(HandleTable, FullTableRefusesUntilASlotIsFreed)
{
    // Three slots, all filled, so the fourth Add must return 0.
    HandleTable table(3);
    std::vector<Handle> handles;
    for (int i = 0; i < 3; ++i)
        handles.push_back(table.Add(HandleKind::Gate, std::make_shared<Tagged>(i)));
    EXPECT_EQ(table.Add(HandleKind::Gate, std::make_shared<Tagged>(3)), 0u);
    // Freeing one entry makes room again, and the new handle must find its own object.
    ASSERT_TRUE(table.Free(handles[1], HandleKind::Gate));
    const Handle again = table.Add(HandleKind::Gate, std::make_shared<Tagged>(4));
    EXPECT_NE(again, 0u);
    EXPECT_EQ(table.Find<Tagged>(again, HandleKind::Gate)->value, 4u);
}

TEST(HandleTable, LookupKeepsObjectAliveAfterFreeAndReleasesOutsideTheLock)
{
    HandleTable table(16);
    // The counter is shared so that the destructor can report after the Watched object itself is
    // gone.
    auto destroyed = std::make_shared<std::atomic<int>>(0);
    // Counts its own destruction and first runs an optional action, which the second half uses to
    // call back into the table.
    struct Watched {
        Watched(std::shared_ptr<std::atomic<int>> counter, std::function<void()> action)
            : destroyed(std::move(counter)), onDestroy(std::move(action))
        {
        }
        std::shared_ptr<std::atomic<int>> destroyed;
        std::function<void()> onDestroy;
        ~Watched()
        {
            if (onDestroy)
                onDestroy();
            ++*destroyed;
        }
    };

    const Handle handle = table.Add(HandleKind::Study, std::make_shared<Watched>(destroyed, nullptr));
    // Find hands out a shared_ptr, so the caller's copy keeps the object alive after Free drops
    // the table's reference.
    auto inUse = table.Find<Watched>(handle, HandleKind::Study);
    ASSERT_TRUE(table.Free(handle, HandleKind::Study));
    EXPECT_EQ(*destroyed, 0) << "freed while a user still held it";
    EXPECT_EQ(table.Find<Watched>(handle, HandleKind::Study), nullptr);
    // Dropping the last outside reference destroys the object, and the counter goes from 0 to 1.
    inUse.reset();
    EXPECT_EQ(*destroyed, 1);

    // A study whose destructor frees its images' handles: freeing it must not
    // deadlock on the table's own lock.
    const Handle image = table.Add(HandleKind::Image, std::make_shared<Tagged>(5));
    // The study's destructor frees the image. Free on the study drops the last reference, so that
    // destructor runs inside Free and would block if the table were still holding its lock.
    const Handle study = table.Add(HandleKind::Study, std::make_shared<Watched>(destroyed, [&table, image] {
                                       table.Free(image, HandleKind::Image);
                                   }));
    ASSERT_TRUE(table.Free(study, HandleKind::Study));
    // The count is 2: the first Watched and the study; the Tagged image is not counted.
    EXPECT_EQ(*destroyed, 2);
    EXPECT_FALSE(table.Contains(image, HandleKind::Image));
    EXPECT_EQ(table.Count(), 0u);
}

TEST(HandleTable, FreeAllOwnedByFreesOnlyThatOwnersHandles)
{
    HandleTable table;
    int controlA = 0;
    int controlB = 0;
    // The optional third argument records an owner; the two int addresses serve only as distinct
    // owner keys.
    const Handle a1 = table.Add(HandleKind::Study, std::make_shared<Tagged>(1), &controlA);
    const Handle a2 = table.Add(HandleKind::Dib, std::make_shared<Tagged>(2), &controlA);
    const Handle b1 = table.Add(HandleKind::Study, std::make_shared<Tagged>(3), &controlB);
    const Handle handedOver = table.Add(HandleKind::Dib, std::make_shared<Tagged>(4), &controlA);
    const Handle unowned = table.Add(HandleKind::Dib, std::make_shared<Tagged>(5));

    // A copy handed to the caller no longer dies with the control.
    ASSERT_TRUE(table.SetOwner(handedOver, HandleKind::Dib, nullptr));
    EXPECT_FALSE(table.SetOwner(handedOver, HandleKind::Study, &controlA));  // foreign kind
    // Only a1 and a2 count. handedOver was released, and the SetOwner call with the wrong kind was
    // refused, so it stayed unowned.
    EXPECT_EQ(table.CountOwnedBy(&controlA), 2u);

    // A null owner matches nothing, so unowned entries are never swept up.
    EXPECT_EQ(table.FreeAllOwnedBy(nullptr), 0u);
    // The return value is the number of entries freed.
    EXPECT_EQ(table.FreeAllOwnedBy(&controlA), 2u);
    EXPECT_FALSE(table.Contains(a1, HandleKind::Study));
    EXPECT_FALSE(table.Contains(a2, HandleKind::Dib));
    EXPECT_TRUE(table.Contains(b1, HandleKind::Study));
    EXPECT_TRUE(table.Contains(handedOver, HandleKind::Dib));
    EXPECT_TRUE(table.Contains(unowned, HandleKind::Dib));
    EXPECT_EQ(table.FindOwner(b1), static_cast<platform::HandleOwner>(&controlB));
    // A second sweep finds nothing left to free.
    EXPECT_EQ(table.FreeAllOwnedBy(&controlA), 0u);
    // b1, handedOver and unowned remain.
    EXPECT_EQ(table.Count(), 3u);
}

TEST(HandleTable, ConcurrentAddFindFreeNeverMixesObjects)
{
    // Four workers add, look up and free Image handles while a reader looks up recently published
    // handles. Each mismatch is added to an atomic counter, which is checked once after every
    // thread has joined.
    HandleTable table;
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    // Handles published for a reader thread that looks them up while their
    // makers free them; every object found must be the one its handle named.
    constexpr int kShared = 64;
    // A ring of kShared positions that each worker keeps overwriting, so the reader meets handles
    // that may already be freed and whose slots may already be reused.
    std::vector<std::atomic<Handle>> shared(kShared);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};

    // Records its own handle once Add returns, so a lookup that lands on another object is caught
    // by comparing self.
    struct Named {
        std::atomic<Handle> self{0};
    };

    std::vector<std::vector<Handle>> kept(kThreads);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            std::vector<Handle> freed;
            for (int i = 0; i < kRounds; ++i) {
                auto object = std::make_shared<Named>();
                const Handle handle = table.Add(HandleKind::Image, object);
                if (handle == 0) {
                    ++failures;
                    continue;
                }
                // Set only after Add has returned, so for a short window a found object can still
                // have self equal to 0.
                object->self = handle;
                shared[(t * kRounds + i) % kShared] = handle;
                auto found = table.Find<Named>(handle, HandleKind::Image);
                if (found != object)
                    ++failures;
                // Every third handle is kept until the end, and the rest are freed at once.
                if (i % 3 == 0) {
                    kept[t].push_back(handle);
                } else {
                    if (!table.Free(handle, HandleKind::Image))
                        ++failures;
                    freed.push_back(handle);
                }
                // Handles this thread freed earlier stay dead.
                if (freed.size() > 10 && table.Find<Named>(freed[freed.size() - 10], HandleKind::Image))
                    ++failures;
            }
        });
    }
    std::thread reader([&] {
        while (!stop) {
            for (auto& slot : shared) {
                const Handle handle = slot.load();
                auto found = table.Find<Named>(handle, HandleKind::Image);
                // The object may not have learnt its handle yet (0), but never another one.
                if (found && found->self != 0 && found->self != handle)
                    ++failures;
            }
        }
    });
    for (auto& worker : workers)
        worker.join();
    // The reader is stopped only after every worker has joined, so it runs through all of their
    // frees.
    stop = true;
    reader.join();

    EXPECT_EQ(failures, 0);
    // Each kept handle must still resolve to its own object, and no two kept handles may be equal.
    std::set<Handle> distinct;
    std::size_t total = 0;
    for (const auto& handles : kept) {
        for (Handle handle : handles) {
            auto found = table.Find<Named>(handle, HandleKind::Image);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->self, handle);
            distinct.insert(handle);
            ++total;
        }
    }
    EXPECT_EQ(distinct.size(), total);
    // Every other handle was freed, so Count equals the kept total: 4 threads × 1667 rounds with i
    // % 3 == 0, which is 6668 when no Add failed.
    EXPECT_EQ(table.Count(), total);
}

}  // namespace
