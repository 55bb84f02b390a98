// Events of a control: delivery to connected sinks on the owner's thread, in order,
// from the owner itself (at once) and from workers (queued); declaration checks.

#include "platform/automation/DispatchObject.h"
#include "platform/automation/DispatchTableBuilder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <thread>

namespace platform {
namespace {

class CTickerCtrl : public DispatchObject<CTickerCtrl> {
public:
    // The control has no methods, so its table is built empty.
    static const DispatchTable& Dispatch()
    {
        static const DispatchTable table = DispatchTableBuilder<CTickerCtrl>().Build();
        return table;
    }
    static const EventSet& EventDecls()
    {
        // Tick (DISPID 1) takes I4 and BSTR, and Show (DISPID 2) takes I4. FireEvent checks its
        // arguments against these declarations.
        static const EventSet events{{1, "Tick", {VarType::I4, VarType::BStr}},
                                     {2, "Show", {VarType::I4}}};
        return events;
    }
};

struct Received {
    DispId dispid;
    std::vector<Variant> args;
    QThread* thread;
};

// Runs the calling thread's events until `done` holds or 10 s passed.
bool PumpUntil(const std::function<bool()>& done)
{
    // Each pass handles pending events for up to 20 ms. The final done() makes a timeout return
    // false.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(AutomationEvents, FiredOnOwnerThreadReachSinksBeforeReturning)
{
    CTickerCtrl ticker;
    std::vector<Received> got;
    ticker.Advise([&](DispId id, std::span<const Variant> args) {
        got.push_back({id, {args.begin(), args.end()}, QThread::currentThread()});
    });
    // Arguments are converted to the declared types (long and char text here).
    ASSERT_TRUE(ticker.FireEvent(1, 7L, "seven"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].args, (std::vector<Variant>{Variant(7), Variant("seven")}));
    EXPECT_EQ(got[0].args[1].Type(), VarType::BStr);
    // An event fired on the owner's thread is delivered synchronously on that same thread.
    EXPECT_EQ(got[0].thread, QThread::currentThread());
}

TEST(AutomationEvents, FromWorkerArriveInOrderOnOwnerThread)
{
    CTickerCtrl ticker;
    std::vector<Received> got;
    QThread* const owner = QThread::currentThread();
    ticker.Advise([&](DispId id, std::span<const Variant> args) {
        got.push_back({id, {args.begin(), args.end()}, QThread::currentThread()});
    });

    constexpr int kEvents = 1000;
    std::atomic<int> fired{0};
    std::thread worker([&] {
        for (int i = 0; i < kEvents; ++i)
            if (ticker.FireEvent(1, i, QString::number(i)))
                ++fired;
    });
    // The join ensures that all 1000 events are already queued before the owner's loop runs. Until
    // then nothing has been delivered.
    worker.join();
    EXPECT_EQ(fired.load(), kEvents);
    EXPECT_TRUE(got.empty()) << "worker events wait for the owner's loop";

    ASSERT_TRUE(PumpUntil([&] { return got.size() >= std::size_t(kEvents); }));
    ASSERT_EQ(got.size(), std::size_t(kEvents));
    for (int i = 0; i < kEvents; ++i) {
        // Delivery keeps firing order: the i-th event received carries i.
        ASSERT_EQ(got[i].args[0], Variant(i)) << "order broken at " << i;
        ASSERT_EQ(got[i].args[1], Variant(QString::number(i)));
        ASSERT_EQ(got[i].thread, owner);
    }
}

TEST(AutomationEvents, EveryConnectedSinkRunsAndUnadviseStopsDelivery)
{
    CTickerCtrl ticker;
    std::vector<std::string> calls;
    struct Recorder : IEventSink {
        std::vector<std::string>* out;
        void OnEvent(DispId id, std::span<const Variant>) override
        {
            out->push_back("object " + std::to_string(id));
        }
    } recorder;
    recorder.out = &calls;

    // Declared before Advise so that the lambda, which captures by reference, sees the assigned
    // cookie when it runs.
    SinkCookie self = 0;
    self = ticker.Advise([&](DispId id, std::span<const Variant>) {
        calls.push_back("once " + std::to_string(id));
        ticker.Unadvise(self);  // a sink may disconnect itself while it runs
    });
    const SinkCookie object = ticker.Advise(&recorder);
    EXPECT_EQ(ticker.Events().SinkCount(), 2u);

    ASSERT_TRUE(ticker.FireEvent(2, 1));
    ASSERT_TRUE(ticker.FireEvent(2, 0));
    // The self-removing sink runs only for the first event, and the recorder runs for both.
    EXPECT_EQ(calls, (std::vector<std::string>{"once 2", "object 2", "object 2"}));

    EXPECT_TRUE(ticker.Unadvise(object));
    // A cookie that has already been removed returns false.
    EXPECT_FALSE(ticker.Unadvise(object));
    ASSERT_TRUE(ticker.FireEvent(2, 1));
    EXPECT_EQ(calls.size(), 3u);
}

TEST(AutomationEvents, UndeclaredOrIllTypedEventsAreNotRaised)
{
    CTickerCtrl ticker;
    int delivered = 0;
    ticker.Advise([&](DispId, std::span<const Variant>) { ++delivered; });
    EXPECT_FALSE(ticker.FireEvent(3, 1));                   // no such event
    EXPECT_FALSE(ticker.FireEvent(2));                      // too few arguments
    EXPECT_FALSE(ticker.FireEvent(2, 1, 2));                // too many
    EXPECT_FALSE(ticker.FireEvent(2, QStringLiteral("x")));  // not a number
    // 1L << 40 becomes R8 through ToVariant(long) and overflows the declared I4, so the event is
    // not raised.
    EXPECT_FALSE(ticker.FireEvent(2, 1L << 40));            // does not fit I4
    EXPECT_EQ(delivered, 0);
}

TEST(AutomationEvents, QueuedEventsOfADestroyedControlAreDropped)
{
    int delivered = 0;
    {
        CTickerCtrl ticker;
        ticker.Advise([&](DispId, std::span<const Variant>) { ++delivered; });
        // The event fired from the worker is only queued, and the control is destroyed at the end
        // of this scope, before the loop runs.
        std::thread worker([&] { ticker.FireEvent(2, 1); });
        worker.join();
    }
    // Processing the loop after destruction must not deliver the queued event.
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace platform
