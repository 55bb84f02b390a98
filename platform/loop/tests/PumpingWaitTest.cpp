// The bounded wait that keeps the thread's events flowing.
#include "platform/loop/PumpingWait.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using platform::PumpUntil;

TEST(PumpUntil, ReturnsTrueWhenConditionIsMetWhileTimersKeepFiring)
{
    int ticks = 0;
    QTimer repeating;
    QObject::connect(&repeating, &QTimer::timeout, [&] { ++ticks; });
    repeating.start(5);
    bool done = false;
    QTimer::singleShot(60, [&] { done = true; });

    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(PumpUntil([&] { return done; }, 10s));
    EXPECT_LT(clock.elapsed(), 5000);  // ended by the condition, not by the bound
    EXPECT_GT(ticks, 1);
}

TEST(PumpUntil, ReturnsFalseAtTheBoundAfterPumping)
{
    int ticks = 0;
    QTimer repeating;
    QObject::connect(&repeating, &QTimer::timeout, [&] { ++ticks; });
    repeating.start(5);

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(PumpUntil([] { return false; }, 100ms));
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_GT(ticks, 1);
}

TEST(PumpUntil, NoticesConditionChangedByAWorkerWithoutAnyEvent)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::this_thread::sleep_for(20ms);
        done = true;  // no event reaches the waiting thread
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 10s));
    worker.join();
}

// A condition that holds for a moment (an image between two passes of a worker
// that takes its busy bit) ends the wait with true, whether it is first seen
// before the loop runs or inside it.
TEST(PumpUntil, ConditionSeenTrueOnceCountsAlthoughItFlickersBack)
{
    for (int trueAtLook : {2, 4}) {
        int looks = 0;
        QTimer repeating;
        QObject::connect(&repeating, &QTimer::timeout, [] {});
        repeating.start(1);
        EXPECT_TRUE(PumpUntil([&] { return ++looks == trueAtLook; }, 5s)) << "true at look " << trueAtLook;
    }
}

TEST(PumpUntil, NestedWaitsEachEndOnTheirOwnCondition)
{
    bool outer = false;
    bool inner = false;
    bool innerResult = false;
    QTimer::singleShot(10, [&] {
        QTimer::singleShot(20, [&] { inner = true; });
        innerResult = PumpUntil([&] { return inner; }, 10s);
        outer = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return outer; }, 10s));
    EXPECT_TRUE(innerResult);
}

// A timer due before the end of the wait has fired when PumpPast returns, and what
// it posted was delivered, even when the loop ran late past both deadlines (as a
// loaded machine runs it: here a handler holds the thread), for coarse and precise
// timers of short and longer delays.
TEST(PumpPast, TimersDueWithinItHaveFiredAndTheirPostsArrivedEvenWhenTheLoopRanLate)
{
    struct Case {
        std::chrono::milliseconds due;
        Qt::TimerType type;
    };
    const Case cases[] = {{1ms, Qt::PreciseTimer}, {30ms, Qt::PreciseTimer}, {30ms, Qt::CoarseTimer},
                          {150ms, Qt::CoarseTimer}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.due.count() << " ms, type " << c.type);
        QObject owner;
        bool fired = false;
        bool delivered = false;
        QTimer::singleShot(c.due, c.type, &owner, [&] {
            fired = true;
            QMetaObject::invokeMethod(&owner, [&] { delivered = true; }, Qt::QueuedConnection);
        });
        // The thread is held past both deadlines by a handler that runs first.
        QTimer::singleShot(0, &owner, [&] { std::this_thread::sleep_for(c.due * 3 + 20ms); });
        platform::PumpPast(c.due);
        EXPECT_TRUE(fired);
        EXPECT_TRUE(delivered);
    }
}
