// A worker's sent message queued behind a posted one: the loader posts its
// loading-finished message and the window/level thread, holding the image lock,
// sends right after it, before the user-interface thread wakes. The host's
// StatusChange handler then waits on the user-interface thread (a sort or an add
// that needs the image lock, a wait for workers, a pumping wait). Each wait must
// serve the sent message that is already queued, or it waits for the lock the
// sender holds for as long as nothing new is posted. A watchdog posts once the
// send has waited for seconds, so a regression fails instead of hanging.

#include "viewer/controls/tests/ControlFixture.h"

#include "platform/loop/PumpingWait.h"
#include "platform/testsupport/ThreadState.h"
#include "viewer/image/ImageLock.h"
#include "viewer/image/loading/WorkerCounters.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <sys/syscall.h>

namespace view_test {
namespace {

struct NestedWait {
    const char* name;
    // Runs in the host's StatusChange handler; `served` turns true once the
    // worker's send has returned.
    std::function<void(CTessarinCtrl& control, int study, const std::string& file, const std::atomic<bool>& served)> wait;
};

void PrintTo(const NestedWait& wait, std::ostream* out) { *out << wait.name; }

const NestedWait kWaits[] = {
    {"SortImage", [](CTessarinCtrl& c, int, const std::string&, const std::atomic<bool>&) { c.SortImage(); }},
    {"AddFile",
     [](CTessarinCtrl& c, int study, const std::string& file, const std::atomic<bool>&) {
         EXPECT_TRUE(c.AddFile(study, QString::fromStdString(file), 0));
     }},
    {"WaitForWorkers",
     [](CTessarinCtrl&, int, const std::string&, const std::atomic<bool>& served) {
         WaitForWorkers([&served] { return served.load(); });
     }},
    {"PumpUntil",
     [](CTessarinCtrl&, int, const std::string&, const std::atomic<bool>& served) {
         EXPECT_TRUE(platform::PumpUntil([&served] { return served.load(); }, std::chrono::seconds(30)));
     }},
};

class QueuedSendTest : public ControlTest, public ::testing::WithParamInterface<NestedWait> {};

TEST_P(QueuedSendTest, SendQueuedBehindAPostedMessageIsServedByTheHandlersWait)
{
    const std::string file = WriteDicom(m_folder, "a", {.uid = "7.1.1", .rows = 32, .columns = 32, .bits = 16});
    ASSERT_FALSE(file.empty());
    // The study is current but not opened: no worker of the control runs, the
    // thread below plays the worker's part alone.
    const int study = MakeStudy({{file}});
    ASSERT_FALSE(m_control->HasLoader() || m_control->HasLutThread());

    std::atomic<bool> sending{false}, served{false}, stuck{false}, handled{false};
    bool entered = false;
    const platform::SinkCookie cookie = m_control->Events().Advise(
        [&](platform::DispId id, std::span<const platform::Variant> args) {
            if (id != CTessarinCtrl::kStatusChange || entered || args.empty() || args[0].ToI4().value_or(-1) != 0)
                return;
            entered = true;
            GetParam().wait(*m_control, study, file, served);
            handled = true;
        });

    // The worker: the posted message first, then a send under the image lock.
    std::atomic<pid_t> workerId{0};
    std::thread worker([&] {
        workerId = test_support::ThisThreadId();
        m_control->PostViewMessage(ViewMessage::Event, VE_LOAD_FINISHED, 1);
        std::lock_guard<std::recursive_mutex> lock(ImageLock());
        sending = true;
        m_control->SendViewMessage(ViewMessage::Update, VU_IMAGE_CHANGED, 0);
        served = true;
        NotifyWorkers();
    });
    // This thread does not pump until both are queued: the sender waits for its answer.
    while (!sending.load())
        std::this_thread::yield();
    EXPECT_TRUE(test_support::WaitUntilBlockedIn(workerId, {SYS_futex}, std::chrono::seconds(30)));

    std::thread watchdog([&] {
        const auto start = std::chrono::steady_clock::now();
        while (!served.load()) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) {
                stuck = true;  // something new posted lets the queued send through
                QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    EXPECT_TRUE(platform::PumpUntil([&] { return handled.load() && served.load(); }, std::chrono::seconds(60)));
    worker.join();
    watchdog.join();
    m_control->Events().Unadvise(cookie);
    EXPECT_TRUE(entered);
    EXPECT_FALSE(stuck.load()) << GetParam().name
                               << " waited until something else was posted before serving the worker's send";
}

INSTANTIATE_TEST_SUITE_P(HostWaits, QueuedSendTest, ::testing::ValuesIn(kWaits),
                         [](const ::testing::TestParamInfo<NestedWait>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace view_test
