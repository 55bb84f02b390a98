// Posted and sent calls between worker threads and the thread that owns an object.
#include "platform/loop/CallTarget.h"
#include "platform/loop/PumpingWait.h"
#include "platform/testsupport/ThreadState.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

#include <sys/syscall.h>

using namespace std::chrono_literals;
using platform::CallTarget;
using platform::PostCall;
using platform::PumpUntil;
using platform::SendCall;

namespace {

// An object living on its own Qt thread running an event loop; stopped and joined
// by the destructor.
class LoopThread {
public:
    LoopThread()
    {
        m_thread.start();
        m_object = new QObject;
        m_object->moveToThread(&m_thread);
    }
    ~LoopThread()
    {
        if (m_thread.isRunning())
            QMetaObject::invokeMethod(m_object, [o = m_object] { delete o; }, Qt::BlockingQueuedConnection);
        else
            delete m_object;  // its thread has ended: nothing else can touch it
        m_thread.quit();
        m_thread.wait();
    }
    QObject* Object() const { return m_object; }
    QThread& Thread() { return m_thread; }

private:
    QThread m_thread;
    QObject* m_object = nullptr;
};

// A thread that has an event dispatcher but never runs its loop: it only waits to be
// released.
class SilentThread : public QThread {
public:
    std::binary_semaphore release{0};

protected:
    void run() override { release.acquire(); }
};

}  // namespace

TEST(PostCall, PostsFromTwoWorkersArriveOnOwnerThreadInPerThreadOrder)
{
    QObject owner;
    constexpr int kPerWorker = 1000;
    std::vector<std::pair<int, int>> received;  // (worker, sequence); touched on the owner thread only
    bool offThread = false;

    auto worker = [&](int id) {
        for (int i = 0; i < kPerWorker; ++i) {
            EXPECT_TRUE(PostCall(&owner, [&, id, i] {
                offThread |= QThread::currentThread() != owner.thread();
                received.emplace_back(id, i);
            }));
        }
    };
    // The first call a sanitized build sees here may wait many seconds for the
    // sanitizer to read the debug information of every library: a generous bound,
    // and workers that are joined even when the wait fails.
    std::jthread a(worker, 0);
    std::jthread b(worker, 1);
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 2 * kPerWorker; }, 120s));
    a.join();
    b.join();

    EXPECT_FALSE(offThread);
    int next[2] = {0, 0};
    for (auto [id, seq] : received) {
        ASSERT_EQ(seq, next[id]) << "worker " << id << " out of order";
        ++next[id];
    }
    EXPECT_EQ(next[0], kPerWorker);
    EXPECT_EQ(next[1], kPerWorker);
}

TEST(PostCall, NeverRunsAfterOwnerIsDestroyed)
{
    bool ran = false;
    auto owner = std::make_unique<QObject>();
    CallTarget target(owner.get());
    ASSERT_TRUE(PostCall(target, [&] { ran = true; }));
    ASSERT_TRUE(PostCall(owner.get(), [&] { ran = true; }));
    owner.reset();  // both calls are still queued

    EXPECT_FALSE(target.IsAlive());
    EXPECT_FALSE(PostCall(target, [&] { ran = true; }));
    EXPECT_FALSE(PostCall(static_cast<QObject*>(nullptr), [&] { ran = true; }));
    EXPECT_FALSE(PostCall(CallTarget(), [&] { ran = true; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST(PostCall, WorkerPostingWhileOwnerDiesNeverReachesTheDeadOwner)
{
    for (int round = 0; round < 20; ++round) {
        auto* owner = new QObject;
        CallTarget target(owner);
        bool dead = false;
        int ranAfterDeath = 0;
        int ran = 0;
        QObject::connect(owner, &QObject::destroyed, [&] { dead = true; });
        std::atomic<bool> refused{false};
        std::thread worker([&] {
            // Posts until the target refuses: the owner is gone.
            while (PostCall(target, [&] {
                ++ran;
                ranAfterDeath += dead ? 1 : 0;
            })) {
            }
            refused = true;
        });
        PumpUntil([&] { return ran > 50; }, 5s);
        delete owner;
        worker.join();
        QCoreApplication::processEvents();
        EXPECT_TRUE(refused);
        EXPECT_EQ(ranAfterDeath, 0) << "round " << round;
    }
}

TEST(SendCall, FromWorkerBlocksUntilTheCallRanOnOwnerThread)
{
    QObject owner;
    CallTarget target(&owner);
    std::atomic<bool> workerDone{false};
    std::optional<int> value;
    bool finishedBeforeReturn = false;
    bool onOwnerThread = false;

    std::atomic<pid_t> workerId{0};
    std::thread worker([&] {
        workerId = test_support::ThisThreadId();
        bool callFinished = false;
        value = platform::SendCallFor(target, [&] {
            onOwnerThread = QThread::currentThread() == owner.thread();
            // The sender still waits: asleep in its wait until the call returns.
            EXPECT_TRUE(test_support::WaitUntilBlockedIn(workerId, {SYS_futex}, 30s));
            callFinished = true;
            return 42;
        });
        finishedBeforeReturn = callFinished;
        workerDone = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return workerDone.load(); }, 20s));
    worker.join();

    EXPECT_EQ(value, 42);
    EXPECT_TRUE(finishedBeforeReturn);
    EXPECT_TRUE(onOwnerThread);
}

// The sender's own work runs on its thread while the owner's thread runs the call:
// the call waits (bounded) for a signal only that work gives. Once per object; a
// call run directly on the owner's thread runs no work.
TEST(SendCall, SenderWorkRunsBesideTheCallOncePerObject)
{
    QObject owner;
    CallTarget target(&owner);
    std::binary_semaphore workDone{0};
    std::atomic<bool> workerDone{false};
    bool sawWork = false, ran = false;
    int works = 0;
    std::thread::id workThread;
    std::thread worker([&] {
        platform::WhileSendWaits meanwhile([&] {
            ++works;
            workThread = std::this_thread::get_id();
            workDone.release();
        });
        SendCall(target, [&] { sawWork = workDone.try_acquire_for(10s); });
        SendCall(target, [] {});  // the work ran already
        ran = meanwhile.Ran();
        workerDone = true;
    });
    const std::thread::id workerId = worker.get_id();
    ASSERT_TRUE(PumpUntil([&] { return workerDone.load(); }, 30s));
    worker.join();
    EXPECT_TRUE(sawWork);
    EXPECT_TRUE(ran);
    EXPECT_EQ(works, 1);
    EXPECT_EQ(workThread, workerId);

    platform::WhileSendWaits here([&] { ++works; });
    EXPECT_TRUE(SendCall(&owner, [] {}));
    EXPECT_FALSE(here.Ran());
    EXPECT_EQ(works, 1);
}

TEST(SendCall, OnOwnThreadRunsDirectly)
{
    QObject owner;
    int calls = 0;
    EXPECT_TRUE(SendCall(&owner, [&] { ++calls; }));
    EXPECT_EQ(calls, 1);  // ran before returning, without any event processing
}

TEST(SendCall, FromUiThreadToWorkerOwnedObject)
{
    LoopThread loop;
    EXPECT_EQ(platform::SendCallFor(loop.Object(), [] { return QThread::currentThread(); }),
              &loop.Thread());
}

TEST(SendCall, ExceptionInCallIsContainedAndCountsAsRun)
{
    LoopThread loop;
    EXPECT_TRUE(SendCall(loop.Object(), [] { throw std::runtime_error("boom"); }));
    // The owner thread survived and still serves calls.
    EXPECT_TRUE(SendCall(loop.Object(), [] {}));
}

TEST(SendCall, DestroyedOwnerReturnsFalseWithoutHanging)
{
    auto owner = std::make_unique<QObject>();
    CallTarget target(owner.get());
    std::atomic<bool> ran{false};
    std::atomic<bool> sending{false};
    std::atomic<int> result{-1};
    std::atomic<pid_t> workerId{0};

    std::thread worker([&] {
        workerId = test_support::ThisThreadId();
        sending = true;
        result = SendCall(target, [&] { ran = true; }) ? 1 : 0;
    });
    while (!sending)
        std::this_thread::yield();
    // The call queued: its sender waits for it.
    EXPECT_TRUE(test_support::WaitUntilBlockedIn(workerId, {SYS_futex}, 30s));
    owner.reset();  // destroyed without ever pumping
    worker.join();  // must not hang

    EXPECT_EQ(result, 0);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(SendCall(target, [&] { ran = true; }));
    EXPECT_FALSE(SendCall(static_cast<QObject*>(nullptr), [] {}));
}

TEST(SendCall, ThreadWithoutRunningLoop)
{
    // Finished thread: refused at once.
    {
        LoopThread loop;
        loop.Thread().quit();
        loop.Thread().wait();
        bool ran = false;
        EXPECT_FALSE(SendCall(loop.Object(), [&] { ran = true; }));
        EXPECT_FALSE(ran);
    }
    // Alive but never pumping: the bound ends the wait; the call never runs later.
    {
        SilentThread thread;
        thread.start();
        QObject object;
        object.moveToThread(&thread);
        std::atomic<bool> ran{false};
        EXPECT_FALSE(SendCall(&object, [&] { ran = true; }, 50ms));
        // Alive, not pumping, then ending: the end releases the sender (this
        // thread, once it waits).
        const pid_t sender = test_support::ThisThreadId();
        std::thread releaser([&] {
            EXPECT_TRUE(test_support::WaitUntilBlockedIn(sender, {SYS_futex}, 30s));
            thread.release.release();
        });
        EXPECT_FALSE(SendCall(&object, [&] { ran = true; }));
        releaser.join();
        thread.wait();
        EXPECT_FALSE(ran);
    }
    // A thread adopted by Qt without any event dispatcher cannot take calls.
    {
        std::atomic<bool> result{true};
        QObject* object = nullptr;
        std::binary_semaphore created{0}, done{0};
        std::thread plain([&] {
            QObject local;  // lives on this plain thread
            object = &local;
            created.release();
            done.acquire();
        });
        created.acquire();
        result = SendCall(object, [] {});
        done.release();
        plain.join();
        EXPECT_FALSE(result);
    }
}

TEST(SendCall, ServedWhileOwnerThreadWaitsPumping)
{
    // The owner's thread waits for workers that send to it: the pumping wait delivers
    // their calls, so nobody dead-locks and every sent call runs in full.
    QObject owner;
    CallTarget target(&owner);
    constexpr int kWorkers = 4;
    constexpr int kSends = 50;
    int handled = 0;  // owner thread only
    std::atomic<int> finished{0};
    std::atomic<int> failures{0};

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < kSends; ++i)
                if (!SendCall(target, [&] { ++handled; }))
                    ++failures;
            ++finished;
        });
    }
    EXPECT_TRUE(PumpUntil([&] { return finished == kWorkers; }, 20s));
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(handled, kWorkers * kSends);
}

TEST(SendCallDeathTest, RefusedOnceTheMainLoopHasEnded)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A worker's send is still queued when the main loop ends; shutdown then joins the
    // worker without pumping. The send must give up rather than dead-lock, and the call
    // must not run later.
    EXPECT_EXIT(
        {
            auto owner = std::make_unique<QObject>();
            CallTarget target(owner.get());  // also watches for the end of the loop
            std::atomic<int> result{-1};
            std::atomic<bool> ran{false};
            std::thread worker;
            std::atomic<pid_t> workerId{0};
            QTimer::singleShot(0, owner.get(), [&] {
                worker = std::thread([&] {
                    workerId = test_support::ThisThreadId();
                    result = SendCall(target, [&] { ran = true; }) ? 1 : 0;
                });
                // The send is queued behind this handler once its sender waits.
                while (workerId.load() == 0)
                    std::this_thread::yield();
                if (!test_support::WaitUntilBlockedIn(workerId, {SYS_futex}, 30s))
                    std::exit(2);
                QCoreApplication::quit();
            });
            QCoreApplication::exec();
            worker.join();  // not pumping
            const bool refused = result == 0 && platform::IsApplicationQuitting();
            QCoreApplication::processEvents();
            std::exit(refused && !ran ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
