// Owner timers keyed by id: set, kill, replace, and changes made from inside a tick.
#include "platform/loop/TimerSet.h"

#include "platform/loop/PumpingWait.h"

#include <QtCore/QObject>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace std::chrono_literals;
using platform::PumpPast;
using platform::PumpUntil;
using platform::TimerSet;

TEST(TimerSet, TicksReachTheHandlerWithTheirIdUntilKilled)
{
    QObject owner;
    std::map<int, int> ticks;
    TimerSet timers(&owner, [&](int id) { ++ticks[id]; });

    ASSERT_TRUE(timers.Set(0, 5ms));
    ASSERT_TRUE(timers.Set(7, 5ms));
    ASSERT_TRUE(PumpUntil([&] { return ticks[0] >= 3 && ticks[7] >= 3; }, 10s));

    EXPECT_TRUE(timers.Kill(0));
    EXPECT_FALSE(timers.IsActive(0));
    EXPECT_TRUE(timers.IsActive(7));
    const int killedTicks = ticks[0];
    const int otherTicks = ticks[7];
    PumpPast(5ms);  // each tick due by then has come
    EXPECT_EQ(ticks[0], killedTicks);
    EXPECT_GT(ticks[7], otherTicks);

    EXPECT_FALSE(timers.Kill(0));   // already gone
    EXPECT_FALSE(timers.Kill(99));  // never set
    EXPECT_EQ(ticks.count(99), 0u);
}

TEST(TimerSet, SettingAnIdAgainReplacesItsTimer)
{
    QObject owner;
    int sharedTicks = 0;
    int ownTicks = 0;
    TimerSet timers(&owner, [&](int) { ++sharedTicks; });

    ASSERT_TRUE(timers.Set(1, 10s));
    ASSERT_TRUE(timers.Set(1, 5ms, [&](int id) {
        EXPECT_EQ(id, 1);
        ++ownTicks;
    }));
    // The 10 s timer is gone: ticks come at the new interval, to the new handler only.
    ASSERT_TRUE(PumpUntil([&] { return ownTicks >= 3; }, 5s));
    EXPECT_EQ(sharedTicks, 0);

    ASSERT_TRUE(timers.Set(1, 5ms));  // back to the shared handler
    const int ownBefore = ownTicks;
    ASSERT_TRUE(PumpUntil([&] { return sharedTicks >= 2; }, 5s));
    EXPECT_EQ(ownTicks, ownBefore);
}

TEST(TimerSet, HandlerMayKillOrResetItsOwnTimer)
{
    QObject owner;
    std::unique_ptr<TimerSet> timers;
    int oneShotTicks = 0;
    int resetTicks = 0;
    timers = std::make_unique<TimerSet>(&owner, [&](int id) {
        if (id == 0) {
            ++oneShotTicks;
            timers->Kill(0);
        } else {
            ++resetTicks;
            timers->Set(1, 5ms);  // kill and restart from inside its own tick
        }
    });
    timers->Set(0, 5ms);
    timers->Set(1, 5ms);
    ASSERT_TRUE(PumpUntil([&] { return resetTicks >= 4; }, 10s));
    EXPECT_EQ(oneShotTicks, 1);
    EXPECT_TRUE(timers->IsActive(1));
}

TEST(TimerSet, TimersDieWithTheirOwner)
{
    auto owner = std::make_unique<QObject>();
    int ticks = 0;
    TimerSet timers(owner.get(), [&](int) { ++ticks; });
    ASSERT_TRUE(timers.Set(3, 5ms));
    owner.reset();

    EXPECT_FALSE(timers.IsActive(3));
    EXPECT_FALSE(timers.Set(4, 5ms));
    PumpPast(5ms);  // the tick that was due has come, had the timer lived
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(timers.Kill(3));  // forgets the id without touching the dead timer
}
