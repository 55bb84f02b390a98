// Every WM_VIEW_EVENT code to its event, the forwarding of the command and
// update codes to the screen, series selection and the overlay-script lookup.

#include "viewer/controls/tests/ControlFixture.h"

#include "platform/loop/PumpingWait.h"
#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"

#include <filesystem>
#include <fstream>
#include <thread>
#include <future>

namespace view_test {
namespace {

using Msg = RecordingScreen::Message;

// Adds nothing to ControlTest; the name groups the view-event cases.
class ViewEventTest : public ControlTest {};

TEST_F(ViewEventTest, EveryEventCodeRaisesItsEvent)
{
    const std::string a = WriteDicom(m_folder, "a", {.uid = "1.2.840.99.1"});
    const int study = MakeStudy({{a}});
    const int handle = SeriesHandles(study, 0)[0];
    CImageObject* image = Image(handle);
    image->m_sopInstanceUid = "1.2.840.99.1";
    image->m_currentFrame = 4;
    // Codes that carry an image pass its address. The expected events name the image's handle h
    // instead, so the control maps the pointer back to its handle.
    const intptr_t L = reinterpret_cast<intptr_t>(image);
    const std::string h = std::to_string(handle);
    // Each case gives a code, its parameter, and the events expected in order. An empty list means
    // the code raises nothing.
    struct Case { int code; intptr_t param; std::vector<std::string> events; };
    // Packed parameters are read as two unsigned 16-bit halves. For VE_PAGES, (4 << 16) | 2
    // reports low 2 then high 4, and 0xFFFF0001 reports 1 and 65535. For VE_CONTEXT_MENU,
    // 0xFFFEFFFD pops the menu at 65533, 65534. VE_SERIES_RANGE passes 65537 through unchanged. A
    // clicked image raises two events, its UID with its current frame 4 and then its handle. Codes
    // 2, 18 and 100 raise nothing.
    const std::vector<Case> cases = {
        {VE_LOAD_FINISHED, 1, {"StatusChange 0 1 0"}},
        {VE_STUDY_CLOSED, 0, {"StatusChange 1 1 0"}},
        {2, 5, {}},
        {VE_CURRENT_CHANGED, L, {"StatusChange 3 0 " + h}},
        {VE_SERIES_RANGE, 65537, {"StatusChange 4 1 65537"}},
        {VE_DESTROYED, 0, {"StatusChange 5 1 0"}},
        {VE_TOOL_SET, 3, {}},
        {VE_PAGES, (4 << 16) | 2, {"StatusChange 7 2 4"}},
        {VE_PAGES, intptr_t(int32_t(0xFFFF0001)), {"StatusChange 7 1 65535"}},  // unsigned halves
        {VE_STACK_POSITION, 6, {"StatusChange 8 0 6"}},
        {VE_CINE_STOPPED, 1, {"StatusChange 9 0 1"}},
        {VE_HOVER_IMAGE, L, {"StatusChange 10 0 " + h}},
        {VE_CONTEXT_MENU, (300 << 16) | 20, {"PopMenu 20 300"}},
        {VE_CONTEXT_MENU, intptr_t(int32_t(0xFFFEFFFD)), {"PopMenu 65533 65534"}},
        {VE_IMAGE_CLICKED, L, {"SelectImage \"1.2.840.99.1\" 4", "SelectImageObject " + h}},
        {VE_IMAGE_CLICKED, 0, {}},
        {VE_IMAGE_CLICKED, 12345, {}},  // not an image of this control: not read
        {VE_GRID, (3 << 16) | 2, {"StatusChange 13 2 3"}},
        {VE_PICTURE, L, {"EvenPicture " + h}},
        {VE_MODIFIED, L, {"Modify " + h}},
        {VE_CELL_IMAGE_CHANGED, L, {"StatusChange 16 0 " + h}},
        {VE_IMAGE_REDRAWN, L, {"StatusChange 17 0 " + h}},
        {18, L, {}},
        {100, L, {}},
    };
    // Drops the events raised while the study was made, so each case sees only its own.
    TakeEvents();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << c.code);
        // Every code sent synchronously returns 0, including those that raise nothing.
        EXPECT_EQ(m_control->SendViewMessage(ViewMessage::Event, c.code, c.param), 0);
        EXPECT_EQ(TakeEvents(), c.events);
    }
    // No PopMenu while a cine player runs.
    view_module::RunningCinePlayers() = 1;
    // With the module-wide count of running cine players at 1, the context-menu code raises no
    // PopMenu.
    m_control->SendViewMessage(ViewMessage::Event, VE_CONTEXT_MENU, (300 << 16) | 20);
    EXPECT_TRUE(TakeEvents().empty());
    // The count is shared across the process, so it is reset for the tests that follow.
    view_module::RunningCinePlayers() = 0;
}

TEST_F(ViewEventTest, PostedEventsArriveThroughTheLoop)
{
    // Posting only queues the code: no event is raised before the loop runs. WaitForLoad, which
    // pumps, then sees the load finish.
    m_control->PostViewMessage(ViewMessage::Event, VE_LOAD_FINISHED, 1);
    EXPECT_TRUE(TakeEvents().empty());
    WaitForLoad();
}

// A worker's progress, which the control ignores, does not wait for this thread;
// a worker's redraw request does (it returns only once the screen had it).
TEST_F(ViewEventTest, WorkerWaitsForRedrawsButNotForProgress)
{
    // Opening an empty study creates the recording screen. The messages sent while opening are
    // discarded.
    const int study = m_control->NewDicom();
    m_control->OpenDicom(study);
    TakeScreenMessages();
    struct Case { int code; bool waits; };
    for (const Case c : {Case{VU_PROGRESS, false}, Case{VU_IMAGE_CHANGED, true}}) {
        SCOPED_TRACE(c.code);
        std::promise<void> sent;
        std::future<void> done = sent.get_future();
        // The worker marks done only once SendViewMessage has returned.
        std::thread worker([&] {
            m_control->SendViewMessage(ViewMessage::Update, c.code, 5);
            sent.set_value();
        });
        // This thread does not pump meanwhile.
        const bool returned = done.wait_for(std::chrono::milliseconds(c.waits ? 200 : 5000)) == std::future_status::ready;
        EXPECT_EQ(returned, !c.waits);
        // Pumping lets the blocked redraw reach the screen and return. Joining before this would
        // wait forever on a worker that waits for this thread.
        EXPECT_TRUE(platform::PumpUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                        std::chrono::seconds(30)));
        worker.join();
    }
    // Only the redraw reached the screen; the progress code sent nothing.
    EXPECT_EQ(TakeScreenMessages(true), (std::vector<Msg>{{1, 0, ViewMessage::Update, VU_IMAGE_CHANGED, 5}}));
}

TEST_F(ViewEventTest, CommandAndUpdateCodesForwardedOrHandled)
{
    const int study = m_control->NewDicom();
    m_control->OpenDicom(study);
    TakeScreenMessages();
    struct Case { ViewMessage message; int code; std::vector<Msg> screen; };
    const ViewMessage C = ViewMessage::Command, U = ViewMessage::Update;
    // VC_IMAGE_READY reaches the screen as an update VU_REFRESH_IMAGE, and the other forwarded
    // codes go as they are. Each forwarded message carries the parameter 77 unchanged, and an
    // empty list means the control handled the code itself.
    const std::vector<Case> cases = {
        {C, VC_IMAGE_READY, {{1, 0, U, VU_REFRESH_IMAGE, 77}}},
        {C, VC_LAYOUT, {{1, 0, C, VC_LAYOUT, 77}}},
        {C, VC_FIT, {{1, 0, C, VC_FIT, 77}}},
        {C, VC_RESET, {}},  // no LUT thread
        {C, VC_ORIENT, {}},
        {C, VC_SELECT_ALL, {}},
        {U, VU_SHOW_FROM, {{1, 0, U, VU_SHOW_FROM, 77}}},
        {U, VU_IMAGE_CHANGED, {{1, 0, U, VU_IMAGE_CHANGED, 77}}},
        {U, VU_PROGRESS, {}},
        {U, VU_RESUME_LUT, {}},
        {U, VU_REDRAW_ALL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << c.code);
        m_control->SendViewMessage(c.message, c.code, 77);
        EXPECT_EQ(TakeScreenMessages(true), c.screen);
    }
}

TEST_F(ViewEventTest, SeriesSelectionReportsItsRange)
{
    const std::string a = WriteDicom(m_folder, "a", {.uid = "2.1"});
    const int study = MakeStudy({{a}, {a}});
    // A valid series index n is reported as (n << 16) | 1. Before any screen, index 0 gives 1, and
    // later index 1 gives 65537.
    m_control->CallAPI(1, 8, 0);  // no screen yet, a current study
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"StatusChange 4 1 1"}));
    m_control->OpenDicom(study);
    WaitForLoad();
    TakeEvents();
    TakeScreenMessages();
    // Index 2 lies outside the two series: it is reported as 3 and sends nothing to the screen.
    // Index -1 is reported as 2.
    m_control->CallAPI(1, 8, 2);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"StatusChange 4 1 3"}));
    EXPECT_TRUE(TakeScreenMessages().empty());
    m_control->CallAPI(1, 8, -1);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"StatusChange 4 1 2"}));
    m_control->CallAPI(1, 8, 1);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"StatusChange 4 1 65537"}));
    EXPECT_EQ(ViewStateSeries(m_control->ViewState()), 1);
    // Selecting series 1 tells the screen to show from that series' first image, passed by
    // address.
    EXPECT_EQ(TakeScreenMessages(),
              (std::vector<Msg>{{1, 0, ViewMessage::Update, VU_SHOW_FROM,
                                 reinterpret_cast<intptr_t>(Image(SeriesHandles(study, 1)[0]))}}));
}

TEST_F(ViewEventTest, SeriesIndexOver255IsKeptForTheModeZeroReselection)
{
    const std::string a = WriteDicom(m_folder, "a", {.uid = "2.2"});
    std::vector<std::vector<std::string>> series(300, std::vector<std::string>{a});
    const int study = MakeStudy(series);
    m_control->SetScreenFactory(RecordingScreen::Factory(m_screens));
    // The view-state word keeps only the low 8 bits of the series: 260 & 0xFF = 4.
    m_control->CallAPI(1, 8, 260);
    EXPECT_EQ(ViewStateSeries(m_control->ViewState()), 260 & 0xFF);
    TakeEvents();
    // Mode-zero reselection still reports the full index, (260 << 16) | 1 = 17039361, so the
    // control holds 260 apart from the state word.
    m_control->CallAPI(2, 0, 0);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"StatusChange 4 1 " + std::to_string((260 << 16) | 1)}));
    (void)study;
}

TEST_F(ViewEventTest, OverlayScriptLookupByModality)
{
    CImageObject ct("x"), other("y"), none("z");
    ct.m_sopClassUid = "1.2.840.10008.5.1.4.1.1.2";
    other.m_sopClassUid = "1.2.840.10008.5.1.4.1.1.2.1";
    // Only an exact class UID picks CT.script. "other" carries the CT one as a prefix and still
    // gets default.script, as does an image with no class.
    EXPECT_EQ(CTessarinCtrl::OverlayScriptFor(ct), m_folder + "/script/CT.script");
    EXPECT_EQ(CTessarinCtrl::OverlayScriptFor(other), m_folder + "/script/default.script");
    EXPECT_EQ(CTessarinCtrl::OverlayScriptFor(none), m_folder + "/script/default.script");
    // The attribute step loads the script into the image.
    std::filesystem::create_directories(m_folder + "/script");
    std::ofstream(m_folder + "/script/CT.script") << "x";
    m_control->SendViewMessage(ViewMessage::Command, VC_ATTRIBUTES_READY, reinterpret_cast<intptr_t>(&ct));
    EXPECT_EQ(ct.m_overlay.m_scriptPath, m_folder + "/script/CT.script");
    // A zero parameter names no image, and the command does nothing the test checks.
    m_control->SendViewMessage(ViewMessage::Command, VC_ATTRIBUTES_READY, 0);  // nothing
}

}  // namespace
}  // namespace view_test
