// The study lifecycle on its own, over a recording stage: closing one study, the
// current one or all; opens and closes under the module-wide guard, with the
// closes asked meanwhile (of any control) kept and carried out in the order asked;
// a control that goes taking its kept closes with it; and a close asked inside the
// real loader's served call carried out only once that call ended.

#include "viewer/controls/StudySession.h"

#include "viewer/controls/tests/ControlFixture.h"

#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/loop/PumpingWait.h"
#include "platform/testsupport/TempFolder.h"
#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/IViewControl.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QThread>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace view_test {
namespace {

using Workers = StudySession::Workers;

// The control's part, written down as "<control> <step>" lines in one log that
// several controls share. A study's images are deleted through the model.
class RecordingStage : public StudySession::Stage {
public:
    RecordingStage(std::string name, std::vector<std::string>& log, StudyModel& model)
        : m_name(std::move(name)), m_log(log), m_model(model)
    {
    }

    void StopCine() override { Note("stop cine"); }
    void MakeScreenIfNone() override
    {
        Note("screen");
        if (onScreen)
            onScreen();
    }
    void DetachScreen() override { Note("detach"); }
    void DeleteStudyImages(StudyHandle& study) override
    {
        // Whether the guard is held tells a close under it from one beside it.
        Note("delete " + std::to_string(study.handle) + (view_module::OpenCloseGuard().load() ? " guarded" : ""));
        while (!study.series.empty()) {
            CImageObject* head = study.series.front();
            study.series.erase(study.series.begin());
            while (head)
                head = m_model.DeleteImage(head);
        }
    }
    void StudyClosed() override { Note("closed"); }
    void Post(std::function<void()> call) override { posted.push_back(std::move(call)); }

    // Runs the posted calls, as the control's thread would.
    void RunPosted()
    {
        auto calls = std::exchange(posted, {});
        for (auto& call : calls)
            call();
    }

    std::function<void()> onScreen;  // runs inside Reload, the workers stopped
    std::vector<std::function<void()>> posted;

private:
    void Note(const std::string& step) { m_log.push_back(m_name + " " + step); }

    std::string m_name;
    std::vector<std::string>& m_log;
    StudyModel& m_model;
};

// What the workers see of the control: a sent message from a worker thread runs
// on the control's thread inside a served call, as the real control carries it.
class ServingControl : public IViewControl {
public:
    uint32_t ViewState() const override { return view_module::ViewState().load(); }
    std::string CurrentPath() const override { return view_module::BasePath(); }
    intptr_t SendViewMessage(ViewMessage message, int code, intptr_t param) override
    {
        if (QThread::currentThread() == m_target.thread())
            return 0;
        const std::thread::id worker = std::this_thread::get_id();
        platform::SendCall(&m_target, [this, message, code, param, worker] {
            const StudySession::ServedCall served(*session, worker);
            if (onServed)
                onServed(message, code, param);
        });
        return 0;
    }
    void PostViewMessage(ViewMessage, int, intptr_t) override {}

    StudySession* session = nullptr;
    std::function<void(ViewMessage, int, intptr_t)> onServed;

private:
    QObject m_target;
};

// One control's model, stage and session; going, it shuts the session down as
// the control does.
struct Control {
    Control(const std::string& name, std::vector<std::string>& log)
        : model(this), stage(name, log, model), session(model, view, stage)
    {
        view.session = &session;
    }
    ~Control() { session.Shutdown(); }
    platform::Handle NewStudy() { return model.NewStudy()->handle; }
    bool OpenWithoutWorkers(platform::Handle study)
    {
        return session.Open(study, [](StudyHandle&) { return Workers::None; });
    }

    StudyModel model;
    ServingControl view;
    RecordingStage stage;
    StudySession session;
};

class StudySessionTest : public ::testing::Test {
protected:
    void SetUp() override { view_module::ResetForTests(); }
    void TearDown() override { view_module::ResetForTests(); }
    std::vector<std::string> TakeLog() { return std::exchange(m_log, {}); }

    const test_support::TempFolder m_temp;
    const std::string m_folder = m_temp.Path();
    std::vector<std::string> m_log;
};

TEST_F(StudySessionTest, ClosesAStudyTheCurrentOneOrAll)
{
    struct Case {
        const char* name;
        int closed;  // 0: all, 1: the current study, 2: the other one, 3: a handle never open
        bool result;
        std::vector<std::string> steps;  // "%1" the current study's handle, "%2" the other's
        size_t studiesLeft;
        bool currentLeft;
    };
    const Case cases[] = {
        {"another study: at once, beside the guard", 2, true, {"A delete %2", "A closed"}, 1, true},
        {"the current study: under the guard", 1, true, {"A detach", "A delete %1 guarded", "A closed"}, 1, false},
        {"all: under the guard, no study-closed",
         0,
         true,
         {"A detach", "A delete %1 guarded", "A delete %2 guarded"},
         0,
         false},
        {"a handle never open", 3, false, {}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TakeLog();
        Control a("A", m_log);
        const platform::Handle current = a.NewStudy();
        const platform::Handle other = a.NewStudy();
        ASSERT_TRUE(a.OpenWithoutWorkers(current));
        EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A stop cine", "A screen"}));
        const platform::Handle closed = c.closed == 0 ? 0 : c.closed == 1 ? current : c.closed == 2 ? other : other + 1000;
        EXPECT_EQ(a.session.Close(closed), c.result);
        std::vector<std::string> expected;
        for (std::string step : c.steps) {
            if (auto at = step.find("%1"); at != std::string::npos)
                step.replace(at, 2, std::to_string(current));
            if (auto at = step.find("%2"); at != std::string::npos)
                step.replace(at, 2, std::to_string(other));
            expected.push_back(step);
        }
        EXPECT_EQ(TakeLog(), expected);
        EXPECT_EQ(a.model.Studies().size(), c.studiesLeft);
        EXPECT_EQ(a.session.Current() != nullptr, c.currentLeft);
        EXPECT_FALSE(view_module::OpenCloseGuard().load());
        EXPECT_TRUE(a.stage.posted.empty());
    }
}

// Closes asked of two controls while one of them opens a study (from events its
// wait served) are kept, not refused, and carried out in the order asked once the
// open let the guard go; an open asked meanwhile is refused.
TEST_F(StudySessionTest, ClosesAskedWhileTheGuardIsHeldRunInOrderAfterIt)
{
    Control a("A", m_log);
    Control b("B", m_log);
    const platform::Handle opened = a.NewStudy();
    const platform::Handle a2 = a.NewStudy();
    const platform::Handle b1 = b.NewStudy();
    const platform::Handle b2 = b.NewStudy();
    std::vector<bool> answers;
    a.stage.onScreen = [&] {
        answers.push_back(b.OpenWithoutWorkers(b1));
        answers.push_back(b.session.Close(b1));
        answers.push_back(a.session.Close(a2));
        answers.push_back(b.session.Close(b2));
        answers.push_back(a.session.Close(a2 + 1000));
        m_log.push_back("asked");
    };
    EXPECT_TRUE(a.OpenWithoutWorkers(opened));
    EXPECT_EQ(answers, (std::vector<bool>{false, true, true, true, false}));
    const auto h = [](platform::Handle handle) { return std::to_string(handle); };
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A stop cine", "A screen", "asked", "B delete " + h(b1), "B closed",
                                                   "A delete " + h(a2), "A closed", "B delete " + h(b2), "B closed"}));
    EXPECT_EQ(a.session.Current(), a.model.FindStudy(opened));
    EXPECT_TRUE(b.model.Studies().empty());
}

// A control that goes while another holds the guard closes everything at once and
// drops what it kept: the other's release carries out only its own.
TEST_F(StudySessionTest, AControlThatGoesTakesItsKeptClosesWithIt)
{
    Control a("A", m_log);
    auto b = std::make_unique<Control>("B", m_log);
    const platform::Handle opened = a.NewStudy();
    const platform::Handle a2 = a.NewStudy();
    const platform::Handle b1 = b->NewStudy();
    a.stage.onScreen = [&] {
        EXPECT_TRUE(b->session.Close(b1));
        EXPECT_TRUE(a.session.Close(a2));
        b.reset();
    };
    EXPECT_TRUE(a.OpenWithoutWorkers(opened));
    const auto h = [](platform::Handle handle) { return std::to_string(handle); };
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A stop cine", "A screen", "B detach", "B delete " + h(b1) + " guarded",
                                                   "A delete " + h(a2), "A closed"}));
}

// A served call that ends with closes kept posts their run; a run while the guard
// is still held keeps them; one without kept closes posts nothing.
TEST_F(StudySessionTest, AServedCallThatEndsPostsTheKeptCloses)
{
    Control a("A", m_log);
    const platform::Handle current = a.NewStudy();
    const platform::Handle other = a.NewStudy();
    ASSERT_TRUE(a.OpenWithoutWorkers(current));
    TakeLog();
    std::thread ended([] {});
    const std::thread::id worker = ended.get_id();  // a worker that is no loader
    ended.join();
    { const StudySession::ServedCall served(a.session, worker); }
    EXPECT_TRUE(a.stage.posted.empty());

    view_module::OpenCloseGuard() = true;  // as while another control's open waits
    EXPECT_TRUE(a.session.Close(other));
    { const StudySession::ServedCall served(a.session, worker); }
    ASSERT_EQ(a.stage.posted.size(), 1u);
    a.stage.RunPosted();
    EXPECT_TRUE(TakeLog().empty());
    view_module::OpenCloseGuard() = false;
    { const StudySession::ServedCall served(a.session, worker); }
    a.stage.RunPosted();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A delete " + std::to_string(other), "A closed"}));
}

// The host closes the current study from inside the loader's call (its LoadModify):
// the loader waits in that call, so the close is kept, the study stays while the
// loader goes on, and it closes, the loader stopped first, once the call ended.
TEST_F(StudySessionTest, ACloseInsideTheLoadersCallWaitsForItsEnd)
{
    Control a("A", m_log);
    StudyHandle* study = a.model.NewStudy();
    for (int i = 0; i < 3; ++i) {
        const std::string file =
            WriteDicom(m_folder, "s" + std::to_string(i), {.uid = "1.2.7." + std::to_string(i), .instance = i + 1});
        ASSERT_FALSE(file.empty());
        CImageObject* image = a.model.NewImage(file);
        ASSERT_NE(image, nullptr);
        if (study->series.empty())
            study->series.push_back(image);
        else
            study->series[0]->GetTail()->InsertAfter(image);
    }
    const platform::Handle handle = study->handle;
    ASSERT_TRUE(a.OpenWithoutWorkers(handle));
    TakeLog();

    bool asked = false;
    bool keptInside = false;
    bool servedLoader = false;
    a.view.onServed = [&](ViewMessage message, int code, intptr_t) {
        if (asked || message != ViewMessage::Command || code != VC_ATTRIBUTES_READY)
            return;
        asked = true;
        servedLoader = a.session.LoaderIsServed();
        EXPECT_TRUE(a.session.Close(handle));
        keptInside = a.model.FindStudy(handle) != nullptr && a.session.HasLoader();
    };
    a.session.StartWorkers(Workers::LoaderAndRenderer);
    ASSERT_TRUE(platform::PumpUntil([&] { return asked && !a.session.LoaderRunning(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(servedLoader);
    EXPECT_TRUE(keptInside);
    // The loader went on after the call: the study and every image are still there.
    EXPECT_NE(a.model.FindStudy(handle), nullptr);
    EXPECT_EQ(a.model.ImageCount(), 3);
    EXPECT_TRUE(TakeLog().empty());
    ASSERT_FALSE(a.stage.posted.empty());
    a.stage.RunPosted();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"A detach", "A delete " + std::to_string(handle) + " guarded",
                                                   "A closed"}));
    EXPECT_EQ(a.session.Current(), nullptr);
    EXPECT_FALSE(a.session.HasLoader());
    EXPECT_FALSE(a.session.HasRenderer());
    EXPECT_EQ(a.model.ImageCount(), 0);
}

}  // namespace
}  // namespace view_test
