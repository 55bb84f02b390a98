// CallAPI against a recording screen: every row of the operation-code table from
// the initial state, the tool and drawing-change rules, the window pair, the
// overlay switch, the display-mode change and MakeLong.

#include "viewer/controls/tests/ControlFixture.h"

#include "viewer/controls/ToolCursor.h"
#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/annotation/CShapeTool.h"

namespace view_test {
namespace {

using Msg = RecordingScreen::Message;
// Short aliases keep the rows of expected screen messages on one line each.
constexpr auto C = ViewMessage::Command;
constexpr auto U = ViewMessage::Update;

// One CallAPI call and the state expected after it. Every expected screen message is checked as
// coming from screen serial 1 in mode 0.
struct Row {
    int message, wParam, lParam;
    std::vector<std::pair<ViewMessage, std::pair<int, intptr_t>>> screen;  // (message, (code, param))
    int tool;      // tool bits afterwards
    int kind;      // drawing kind afterwards
    int cursor;    // tool cursor afterwards
};

class CallApiTest : public ControlTest {
protected:
    // Opens an empty study so that a screen exists, then drains its messages and events so each
    // test starts from empty logs.
    void SetUp() override
    {
        ControlTest::SetUp();
        m_study = m_control->NewDicom();
        ASSERT_TRUE(m_control->OpenDicom(m_study));  // no series: a screen, no thread
        TakeScreenMessages();
        TakeEvents();
    }
    int m_study = 0;
};

TEST_F(CallApiTest, EveryRowFromTheInitialState)
{
    // VU_PLACE_IMAGE with a null param is what each tool change in the table below is expected to
    // send.
    const std::pair<ViewMessage, std::pair<int, intptr_t>> place{U, {VU_PLACE_IMAGE, 0}};
    const std::vector<Row> rows = {
        {1, 0, 0, {place}, 5, 0, 245},
        {1, 1, 0, {place}, 1, 0, 246},
        {1, 2, 0, {place}, 2, 0, 227},
        {1, 3, 0, {{C, {VC_FIT, 0}}}, 0, 0, 228},
        {1, 4, 0x01900064, {}, 0, 0, 228},  // no LUT thread: nothing forwarded
        {1, 5, 2, {}, 0, 0, 228},
        {1, 6, 1, {{C, {VC_INVERT, 1}}}, 0, 0, 228},
        {1, 7, 0, {}, 0, 0, 228},  // already the select tool
        {1, 9, 3, {{C, {VC_SELECT_PAGE, 3}}}, 0, 0, 228},
        {1, 10, 5, {{U, {VU_REDRAW_ALL, 0}}}, 0, 0, 228},
        {1, 11, 0, {{C, {VC_ORIENT, 0x8000}}}, 0, 0, 228},
        {1, 12, 0, {{C, {VC_ORIENT, 0x4000}}}, 0, 0, 228},
        {1, 13, 1, {{C, {VC_ORIENT, 0x2000}}}, 0, 0, 228},
        {1, 13, 255, {{C, {VC_ORIENT, 0x3000}}}, 0, 0, 228},
        {1, 14, 0, {{C, {VC_SELECT_ALL, 0}}}, 0, 0, 228},
        {1, 14, 1, {{C, {VC_SELECT_ALL, 1}}}, 0, 0, 228},
        {1, 15, 0, {place}, 4, 0, 224},
        {1, 16, 0, {place}, 3, 0, 239},
        {1, 17, 0, {}, 0, 0, 228},
        {2, 1, 0, {{U, {VU_PLACE_IMAGE, 0}}}, 0, 0, 228},
        {3, 1, 0, {place}, 7, 1, 240},
        {3, 2, 0, {place}, 8, 2, 243},
        {3, 3, 0, {place}, 9, 4, 242},
        {3, 4, 0, {place}, 10, 5, 235},
        {3, 5, 0, {place}, 11, 6, 244},
        {3, 6, 0, {place}, 12, 7, 232},
        {3, 7, 0, {place}, 13, 8, 223},
        {3, 8, 0, {{C, {VC_DELETE_SHAPES, 0}}}, 0, 0, 228},
        {3, 9, 0, {{C, {VC_DELETE_SHAPES, 1}}}, 0, 0, 228},
        {3, 0, 0, {}, 0, 0, 228},
        {3, 10, 0, {}, 0, 0, 228},
        {4, 1, 0, {}, 0, 0, 228},
    };
    // Each row resets the module state and reloads the select cursor, so every row starts from the
    // initial state rather than the one the previous row left. Rows that change no tool expect the
    // cursor that this load leaves, 228.
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "CallAPI(" << row.message << ", " << row.wParam << ", " << row.lParam << ")");
        view_module::ResetForTests();
        // The base path is set again after the reset, in the same order as ControlTest::SetUp.
        view_module::SetBasePath(m_folder + "/");
        tool_cursor::Load(tool_cursor::kSelect);
        TakeScreenMessages();
        EXPECT_EQ(m_control->CallAPI(row.message, row.wParam, row.lParam), 0);
        std::vector<Msg> expected;
        // The single screen made in SetUp is serial 1 in mode 0, so every expected message carries
        // those two values.
        for (const auto& [message, codeParam] : row.screen)
            expected.push_back({1, 0, message, codeParam.first, codeParam.second});
        EXPECT_EQ(TakeScreenMessages(), expected);
        EXPECT_EQ(ViewStateTool(m_control->ViewState()), row.tool);
        EXPECT_EQ(CShapeTool::DrawingKind(), row.kind);
        EXPECT_EQ(tool_cursor::CurrentId(), row.cursor);
        // No row raises an event, including those that change the tool.
        EXPECT_EQ(TakeEvents(), std::vector<std::string>{});  // VE_TOOL_SET raises nothing
    }
}

// Choosing the tool that is already active sends nothing to the screen and reloads no cursor.
TEST_F(CallApiTest, ToolChangeTwiceChangesNothingTheSecondTime)
{
    m_control->CallAPI(1, 1, 0);
    EXPECT_EQ(TakeScreenMessages().size(), 1u);
    // Id 100 is loaded so that any cursor reload by the repeated call would replace it and fail
    // the check.
    tool_cursor::Load(100);  // a second load would show
    m_control->CallAPI(1, 1, 0);
    EXPECT_TRUE(TakeScreenMessages().empty());
    EXPECT_EQ(tool_cursor::CurrentId(), 100);
    // Select from a drawing tool clears the drawing kind.
    m_control->CallAPI(3, 6, 0);
    EXPECT_EQ(CShapeTool::DrawingKind(), 7);
    TakeScreenMessages();
    m_control->CallAPI(1, 7, 0);
    EXPECT_EQ(CShapeTool::DrawingKind(), 0);
    EXPECT_EQ(ViewStateTool(m_control->ViewState()), 0);
    EXPECT_EQ(TakeScreenMessages(), (std::vector<Msg>{{1, 0, U, VU_PLACE_IMAGE, 0}}));
}

// Any nonzero lParam hides the overlay and 0 shows it. Going from 5 to 7 keeps it hidden, so that
// call sends nothing.
TEST_F(CallApiTest, OverlaySwitchOnlyActsOnAChange)
{
    m_control->CallAPI(1, 10, 5);
    EXPECT_TRUE(ViewStateOverlayHidden(m_control->ViewState()));
    EXPECT_EQ(TakeScreenMessages().size(), 1u);
    m_control->CallAPI(1, 10, 7);
    EXPECT_TRUE(TakeScreenMessages().empty());
    m_control->CallAPI(1, 10, 0);
    EXPECT_FALSE(ViewStateOverlayHidden(m_control->ViewState()));
    EXPECT_EQ(TakeScreenMessages().size(), 1u);
}

TEST_F(CallApiTest, MakeLongPutsHbIntoTheLowWord)
{
    // The first argument fills the low 16 bits and the second the high 16. So 0x12345 keeps 0x2345
    // and 2 gives 0x00022345, while 400 and -100 give 0x0190 and 0xFF9C.
    EXPECT_EQ(m_control->MakeLong(0x12345, 2), 0x22345);
    EXPECT_EQ(m_control->MakeLong(400, -100), int32_t(0xFF9C0190));
}

// Mode 7 is not a known display mode, so only the view type changes and no screen is made.
// Switching to mode 1 replaces screen 1 with screen 2 and clears the placed flag. Switching back
// to 0 makes screen 3, which is told to show from the head of series 2.
TEST_F(CallApiTest, DisplayModeChange)
{
    // An unknown mode only sets viewtype.
    m_control->CallAPI(2, 0, 7);
    EXPECT_EQ(m_control->GetViewType(), 7);
    EXPECT_EQ(ViewStateMode(m_control->ViewState()), 0);
    EXPECT_EQ(m_screens->modesMade, (std::vector<int>{0}));
    EXPECT_TRUE(TakeScreenMessages().empty());

    // A study of three series, showing series 2; placed images lose 0x80.
    const std::string a = WriteDicom(m_folder, "a", {.uid = "1.1"});
    // The same file is used in three slots, so each series has one image.
    const int study = MakeStudy({{a}, {a}, {a}});
    ASSERT_TRUE(m_control->OpenDicom(study));
    WaitForLoad();
    // Selects series 2 before the mode changes, so the new mode-0 screen shows that series.
    m_control->CallAPI(1, 8, 2);
    for (int h : {SeriesHandles(study, 0)[0], SeriesHandles(study, 2)[0]})
        Image(h)->SetFlags(kImagePlaced);
    TakeScreenMessages();
    TakeEvents();
    m_control->CallAPI(2, 0, 1);
    EXPECT_EQ(m_control->GetViewType(), 1);
    EXPECT_EQ(ViewStateMode(m_control->ViewState()), 1);
    EXPECT_EQ(m_screens->modesMade, (std::vector<int>{0, 1}));
    EXPECT_EQ(m_screens->destroyed, 1);
    EXPECT_EQ(Image(SeriesHandles(study, 2)[0])->Flags() & kImagePlaced, 0u);
    EXPECT_TRUE(TakeScreenMessages().empty());  // modes 1-3 are not re-selected
    m_control->CallAPI(2, 0, 0);
    EXPECT_EQ(m_screens->modesMade, (std::vector<int>{0, 1, 0}));
    CImageObject* head2 = Image(SeriesHandles(study, 2)[0]);
    EXPECT_EQ(TakeScreenMessages(), (std::vector<Msg>{{3, 0, U, VU_SHOW_FROM, reinterpret_cast<intptr_t>(head2)}}));
    // The third argument, 131073, is 2 × 65536 + 1, while the same event for series 0 in the later
    // test carries 1.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"StatusChange 4 1 131073"}));
}

// A window pair reaches the screen only when a LUT thread exists; from the initial state, the row
// (1, 4) forwards nothing.
TEST_F(CallApiTest, WindowPairAndResetGoToTheScreenWithTheLutThreadPaused)
{
    const std::string a = WriteDicom(m_folder, "w", {.uid = "1.2", .bits = 16, .fill = 500});
    const int study = MakeStudy({{a}});
    ASSERT_TRUE(m_control->OpenDicom(study));
    WaitForLoad();
    ASSERT_TRUE(m_control->HasLutThread());
    std::vector<WindowPair> pairs;
    // The param points at a WindowPair, so it is read inside the callback while the message is
    // being sent.
    m_screens->onMessage = [&pairs](const Msg& m) {
        if (m.message == C && m.code == VC_SET_WINDOW)
            pairs.push_back(*reinterpret_cast<const WindowPair*>(m.param));
    };
    TakeScreenMessages();
    struct Case { int lParam; int level; int width; };
    // lParam is MakeLong(width, level): the level is read signed from the high word and the width
    // unsigned from the low word, and a width of 0 becomes 1.
    for (const Case& c : {Case{m_control->MakeLong(400, -100), -100, 400},
                          Case{m_control->MakeLong(40000, 1000), 1000, 40000},  // unsigned low word
                          Case{m_control->MakeLong(0, 20), 20, 1}}) {           // at least 1
        pairs.clear();
        m_control->CallAPI(1, 4, c.lParam);
        ASSERT_EQ(pairs.size(), 1u);
        EXPECT_EQ(pairs[0].level, c.level);
        EXPECT_EQ(pairs[0].width, c.width);
    }
    TakeScreenMessages();
    m_control->CallAPI(1, 5, 2);
    std::vector<Msg> messages;
    for (const Msg& m : TakeScreenMessages())
        if (m.message == C)  // the LUT thread's picture updates may come between
            messages.push_back(m);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].code, VC_RESET);
    EXPECT_EQ(messages[0].param, 2);
}

}  // namespace
}  // namespace view_test

namespace view_test {
namespace {

// Placing an image by handle sends the screen that image's pointer, and a handle with no image
// sends a null pointer.
TEST_F(CallApiTest, PlaceImageHandsTheScreenTheImageOfAHandle)
{
    const std::string a = WriteDicom(m_folder, "pl", {.uid = "1.9"});
    const int study = MakeStudy({{a}});
    // The handle of the first and only image in series 0.
    const int handle = SeriesHandles(study, 0)[0];
    TakeScreenMessages();
    m_control->CallAPI(2, 1, handle);
    m_control->CallAPI(2, 1, handle + 1);  // no image: none placed
    EXPECT_EQ(TakeScreenMessages(),
              (std::vector<Msg>{{1, 0, U, VU_PLACE_IMAGE, reinterpret_cast<intptr_t>(Image(handle))},
                                {1, 0, U, VU_PLACE_IMAGE, 0}}));
    // API_SELECT_SERIES goes through the control's own series selection.
    TakeEvents();
    // Selecting series 0 raises StatusChange and tells the screen to show from that series' head
    // image.
    m_control->CallAPI(1, 8, 0);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"StatusChange 4 1 1"}));
    EXPECT_EQ(TakeScreenMessages(),
              (std::vector<Msg>{{1, 0, U, VU_SHOW_FROM, reinterpret_cast<intptr_t>(Image(handle))}}));
}

}  // namespace
}  // namespace view_test
