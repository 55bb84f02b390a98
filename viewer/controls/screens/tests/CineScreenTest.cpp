// The mode-2 stack player driven through the real view control and cells: the bar's
// starting state, steps in loop and bounce mode on a five-image stack, one direction
// for all cells, one-image stacks, the step buttons, the timer's intervals from the
// slider, and the pointer while playing.

#include "viewer/controls/screens/CCineScreen.h"
#include "viewer/controls/screens/tests/ModeScreenFixture.h"

#include <QRadioButton>
#include <QSlider>

namespace {

class CineScreenTest : public screens_test::ModeScreenFixture<CCineScreen, 2> {
protected:
    // Places image `index` of stack `series` on a cell and selects the cell.
    void Show(int slot, int series, int index)
    {
        Place(m_stacks[series][std::size_t(index)], slot);
        if (!(m_screen->Cell(slot)->CellFlags() & kCellMarked))
            m_screen->Cell(slot)->Mark(true, false);
    }
    void SetPlayMode(int mode)  // 0 bounce, 1 loop, through the radio buttons
    {
        auto* radio = m_screen->findChild<QRadioButton*>(QString::number(204 + mode));
        ASSERT_TRUE(radio);
        radio->click();
        ASSERT_EQ(m_screen->PlayMode(), mode);
    }
};

TEST_F(CineScreenTest, StartsStoppedWithStopDisabledAndTheStoppedTick)
{
    EXPECT_EQ(m_screen->PlayFlags(), 0u);
    EXPECT_EQ(m_screen->PlayMode(), 1);
    EXPECT_TRUE(m_screen->findChild<QRadioButton*>("205")->isChecked());
    EXPECT_EQ(m_screen->Slider()->value(), 8);
    EXPECT_TRUE(m_screen->TimerActive());
    EXPECT_EQ(m_screen->TimerInterval(), 40);
    for (int id : {CCineScreen::kFirst, CCineScreen::kPrevious, CCineScreen::kBackwards, CCineScreen::kForwards,
                   CCineScreen::kNext, CCineScreen::kLast})
        EXPECT_TRUE(m_screen->ButtonEnabled(id)) << id;
    EXPECT_FALSE(m_screen->ButtonEnabled(CCineScreen::kStop));
    m_screen->OnCommand(CCineScreen::kForwards);
    for (int id : {CCineScreen::kFirst, CCineScreen::kNext, CCineScreen::kBackwards})
        EXPECT_FALSE(m_screen->ButtonEnabled(id)) << id;
    EXPECT_TRUE(m_screen->ButtonEnabled(CCineScreen::kStop));
    m_screen->OnCommand(CCineScreen::kStop);
    EXPECT_FALSE(m_screen->ButtonEnabled(CCineScreen::kStop));
    EXPECT_EQ(m_screen->TimerInterval(), 40);
}

TEST_F(CineScreenTest, PlacingReportsTheStackPositionWithoutThePlacedFlag)
{
    Place(m_stacks[2][3], 1);
    EXPECT_EQ(m_screen->Cell(1)->Image(), m_stacks[2][3]);
    EXPECT_FALSE(m_stacks[2][3]->Flags() & kImagePlaced);
    EXPECT_EQ(m_screen->Pending(), nullptr);
    EXPECT_EQ(Take(), std::vector<std::string>{"StatusChange 8 0 3"});
    // The same image can be placed again, on another cell.
    Place(m_stacks[2][3], 2);
    EXPECT_EQ(m_screen->Cell(2)->Image(), m_stacks[2][3]);
}

TEST_F(CineScreenTest, OneStepTurnsOrStartsOverAtTheStackEnds)
{
    struct Case {
        const char* name;
        int playMode;  // 0 bounce, 1 loop
        bool backwards;
        int from;
        int to;
        bool backwardsAfter;
    };
    const Case cases[] = {
        {"loop forwards in the middle", 1, false, 2, 3, false},
        {"loop forwards at the last", 1, false, 4, 0, false},
        {"loop backwards at the first", 1, true, 0, 4, true},
        {"bounce forwards at the last", 0, false, 4, 3, true},
        {"bounce backwards at the first", 0, true, 0, 1, false},
        {"bounce backwards in the middle", 0, true, 3, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_screen->OnCommand(CCineScreen::kStop);
        SetPlayMode(c.playMode);
        Show(0, 0, c.from);
        m_screen->OnCommand(c.backwards ? CCineScreen::kBackwards : CCineScreen::kForwards);
        m_screen->OnTimer();
        EXPECT_EQ(Shown(0), c.to);
        EXPECT_EQ((m_screen->PlayFlags() & CCineScreen::kBackward) != 0, c.backwardsAfter);
        EXPECT_EQ(m_screen->PlayFlags() & CCineScreen::kStepping, 0u);
    }
    // Stopped ticks do nothing.
    m_screen->OnCommand(CCineScreen::kStop);
    const int before = Shown(0);
    m_screen->OnTimer();
    EXPECT_EQ(Shown(0), before);
}

TEST_F(CineScreenTest, ATurnAtOneCellAppliesToTheCellsAfterIt)
{
    SetPlayMode(0);
    Show(0, 0, 4);  // at the end: turns
    Show(1, 0, 2);
    Show(3, 2, 5);
    m_screen->OnCommand(CCineScreen::kForwards);
    m_screen->OnTimer();
    EXPECT_EQ(Shown(0), 3);
    EXPECT_EQ(Shown(1), 1);
    EXPECT_EQ(Shown(3), 4);
    EXPECT_TRUE(m_screen->PlayFlags() & CCineScreen::kBackward);
}

TEST_F(CineScreenTest, AOneImageStackKeepsItsImage)
{
    // The direction is one for all cells: in bounce mode the one-image stack turns it
    // at every step, so the five-image stack after it goes to and fro; in loop mode
    // it runs on.
    struct Case {
        int playMode;
        std::vector<int> neighbour;
    };
    const Case cases[] = {{0, {1, 0, 1, 0, 1, 0}}, {1, {1, 2, 3, 4, 0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.playMode);
        m_screen->OnCommand(CCineScreen::kStop);
        SetPlayMode(c.playMode);
        Show(0, 1, 0);
        Show(1, 0, 0);
        m_screen->OnCommand(CCineScreen::kForwards);
        for (int expected : c.neighbour) {
            m_screen->OnTimer();
            EXPECT_EQ(m_screen->Cell(0)->Image(), m_stacks[1][0]);
            EXPECT_EQ(Shown(1), expected);
        }
    }
}

TEST_F(CineScreenTest, StepButtonsWrapAndSkipCellsNotSelected)
{
    struct Case {
        int command;
        int from;
        int to;
    };
    const Case cases[] = {
        {CCineScreen::kPrevious, 0, 4}, {CCineScreen::kPrevious, 3, 2}, {CCineScreen::kNext, 4, 0},
        {CCineScreen::kNext, 1, 2},     {CCineScreen::kFirst, 3, 0},    {CCineScreen::kLast, 1, 4},
    };
    Place(m_stacks[0][2], 2);  // shown, not selected
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command << " from " << c.from);
        Show(0, 0, c.from);
        m_screen->OnCommand(c.command);
        EXPECT_EQ(Shown(0), c.to);
        EXPECT_EQ(Shown(2), 2);
    }
}

TEST_F(CineScreenTest, TheSliderSetsTheIntervalOnlyWhilePlaying)
{
    m_screen->Slider()->setValue(0);
    EXPECT_EQ(m_screen->TimerInterval(), 40);  // stopped: nothing changes
    m_screen->OnCommand(CCineScreen::kForwards);
    EXPECT_EQ(m_screen->TimerInterval(), 360);
    m_screen->Slider()->setValue(8);
    EXPECT_EQ(m_screen->TimerInterval(), 40);
    m_screen->Slider()->setValue(3);
    EXPECT_EQ(m_screen->TimerInterval(), 240);
    m_screen->OnCommand(CCineScreen::kStop);
    EXPECT_EQ(m_screen->TimerInterval(), 40);
    m_screen->Slider()->setValue(5);
    EXPECT_EQ(m_screen->TimerInterval(), 40);
    m_screen->OnCommand(CCineScreen::kBackwards);
    EXPECT_EQ(m_screen->TimerInterval(), 160);
    EXPECT_TRUE(m_screen->TimerActive());
}

TEST_F(CineScreenTest, TheRunningTimerStepsTheSelectedCells)
{
    Show(0, 2, 0);
    m_screen->OnCommand(CCineScreen::kForwards);
    std::vector<int> seen;
    ASSERT_TRUE(platform::PumpUntil(
        [&] {
            if (seen.empty() || seen.back() != Shown(0))
                seen.push_back(Shown(0));
            return seen.size() >= 4;
        },
        std::chrono::seconds(10)));
    m_screen->OnCommand(CCineScreen::kStop);
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], (seen[i - 1] + 1) % 10);
}

TEST_F(CineScreenTest, WhilePlayingTheLeftButtonReachesNoCellAndTheRightOneChoosesOne)
{
    Show(0, 0, 0);
    Place(m_stacks[2][0], 1);  // shown, not selected
    m_screen->OnCommand(CCineScreen::kForwards);
    // A pending image stays pending: the left button places nothing.
    Place(m_stacks[2][7], 3);
    EXPECT_EQ(m_screen->Cell(3)->Image(), nullptr);
    EXPECT_EQ(m_screen->Pending(), m_stacks[2][7]);
    m_screen->SendViewMessage(ViewMessage::Update, VU_PLACE_IMAGE, 0);
    m_screen->OnTimer();
    EXPECT_EQ(Shown(0), 1);
    EXPECT_EQ(Shown(1), 0);
    // A right click on cell 1 leaves only it selected: only it steps.
    Press(1, Qt::RightButton, QEvent::MouseButtonPress);
    EXPECT_FALSE(m_screen->Cell(0)->CellFlags() & kCellMarked);
    EXPECT_TRUE(m_screen->Cell(1)->CellFlags() & kCellMarked);
    m_screen->OnTimer();
    EXPECT_EQ(Shown(0), 1);
    EXPECT_EQ(Shown(1), 1);
    // Stopped, the left button places again.
    m_screen->OnCommand(CCineScreen::kStop);
    Place(m_stacks[2][7], 3);
    EXPECT_EQ(m_screen->Cell(3)->Image(), m_stacks[2][7]);
}

TEST_F(CineScreenTest, ALayoutKeepsPlayingAndTargetsAreWholeStacks)
{
    Show(0, 0, 1);
    Show(1, 0, 3);
    Show(2, 1, 0);
    std::vector<CImageObject*> expected = m_stacks[0];
    expected.push_back(m_stacks[1][0]);
    // The window copy reaches every image of both stacks, each once.
    m_stacks[0][1]->m_windowCentre = 77;
    m_stacks[0][1]->m_windowWidth = 99;
    m_screen->SendViewMessage(ViewMessage::Command, VC_WINDOW_DONE, reinterpret_cast<intptr_t>(m_stacks[0][1]));
    for (CImageObject* image : expected)
        EXPECT_EQ(image->m_windowCentre, 77);
    EXPECT_NE(m_stacks[2][0]->m_windowCentre, 77);

    m_screen->OnCommand(CCineScreen::kForwards);
    m_control->SetView(3, 3);
    EXPECT_TRUE(m_screen->PlayFlags() & CCineScreen::kPlaying);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(m_screen->Cell(k)->Image(), nullptr);
}

}  // namespace

namespace {

// The flip reaches every loaded image of the selected cells' stacks, 8-bit ones
// included (they would be left unturned if only images over 8 bits were changed),
// and every image of those stacks is announced once, loaded or not.
TEST_F(CineScreenTest, OrientFlipsEveryImageOfTheChosenStacks)
{
    Show(0, 0, 2);
    Place(m_stacks[2][0], 1);  // not selected
    CImageObject* unloaded = m_stacks[0][3];
    ASSERT_TRUE(platform::PumpUntil([unloaded] { return !unloaded->IsBusy(); }, std::chrono::seconds(20)));
    unloaded->ClearFlags(kImageLoaded);
    Take();
    for (CImageObject* image : {m_stacks[0][0], m_stacks[0][1], m_stacks[0][2], m_stacks[0][3], m_stacks[0][4],
                                m_stacks[2][0]})
        image->SetFlags(kImageReportPosition);
    m_screen->SendViewMessage(ViewMessage::Command, VC_ORIENT, 0x8000);
    const std::vector<std::string> events = TakeRaised();
    const bool otherAnnounced = !(m_stacks[2][0]->Flags() & kImageReportPosition);
    unloaded->SetFlags(kImageLoaded);
    for (int i = 0; i < 5; ++i) {
        CImageObject* image = m_stacks[0][std::size_t(i)];
        EXPECT_EQ((image->Flags() & kImageFlipHorizontal) != 0, image != unloaded) << i;
        EXPECT_EQ(Count(events, "StatusChange 8 0 " + std::to_string(i)), 1) << i;
    }
    EXPECT_FALSE(m_stacks[2][0]->Flags() & kImageFlipHorizontal);
    EXPECT_FALSE(otherAnnounced);
}

// Reset and invert on the chosen stacks by the kind of image: what changes, what is
// marked modified and what is announced. Reset announces every image of the stacks,
// loaded or not, and gives the preset also to one-sample images not loaded yet (but
// not to one a worker is reading); invert changes one-sample images only and
// announces those that have a display DIB.
TEST_F(CineScreenTest, ResetAndInvertByKindOfImage)
{
    Show(0, 0, 1);             // the five-image stack is chosen
    Place(m_stacks[2][0], 1);  // shown, not chosen
    CImageObject* target = m_stacks[0][3];  // a target no cell shows
    CImageObject* other = m_stacks[2][0];
    struct Case {
        const char* name;
        int command;
        Kind kind;
        bool colours;   // reset: the grey ramp, palette copy dropped; invert: complemented
        bool preset;    // reset: preset 1 of two taken for L = 9
        bool modified;
        bool announced;
    };
    const Case cases[] = {
        {"reset, loaded one-sample", VC_RESET, Kind::Plain, true, true, true, true},
        {"reset, loaded three-sample", VC_RESET, Kind::ThreeSamples, true, false, false, true},
        {"reset, not loaded", VC_RESET, Kind::NotLoaded, false, true, true, true},
        {"reset, being read", VC_RESET, Kind::Reading, false, false, false, true},
        {"invert, loaded one-sample", VC_INVERT, Kind::Plain, true, false, false, true},
        {"invert, loaded three-sample", VC_INVERT, Kind::ThreeSamples, false, false, false, true},
        {"invert, no display DIB", VC_INVERT, Kind::NoDib, false, false, false, false},
        {"invert, not loaded", VC_INVERT, Kind::NotLoaded, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Prepare(target, c.kind));
        other->SetFlags(kImageReportPosition);
        other->ClearFlags(kImageModified);
        m_screen->SendViewMessage(ViewMessage::Command, c.command, c.command == VC_RESET ? 9 : 0);
        const std::vector<std::string> events = TakeRaised();
        // The images of cells that are not chosen are left alone.
        EXPECT_TRUE(other->Flags() & kImageReportPosition);
        EXPECT_FALSE(other->Flags() & kImageModified);
        const Seen seen = Finish(target, c.kind);
        Take();
        const bool reset = c.command == VC_RESET;
        EXPECT_EQ(seen.colours, !c.colours ? Pattern() : reset ? GreyRamp() : Complement(Pattern()));
        EXPECT_EQ(seen.palette, !(reset && c.colours));
        EXPECT_EQ(seen.width, c.preset ? 300 : 77);
        EXPECT_EQ(seen.centre, c.preset ? 150 : 33);
        EXPECT_EQ(seen.modified, c.modified);
        EXPECT_EQ(seen.announced, c.announced);
        EXPECT_EQ(Count(events, "StatusChange 8 0 3"), c.announced ? 1 : 0);
    }
}

// The choice is the cells' own: a right click leaves only its cell chosen, also when
// another chosen cell's image is held by a worker, is not loaded, or is gone; selecting
// all chooses every cell that shows an image, whatever the image's state.
TEST_F(CineScreenTest, AnExclusiveChoiceClearsEveryOtherCell)
{
    enum class State { HeldByAWorker, NotLoaded, NoImage };
    struct Case {
        const char* name;
        State state;
        bool chosenBySelectAll;
    };
    const Case cases[] = {
        {"image held by a worker", State::HeldByAWorker, true},
        {"image not loaded", State::NotLoaded, true},
        {"no image any more", State::NoImage, false},
    };
    Place(m_stacks[2][0], 1);  // the cell right-clicked
    CImageObject* image = m_stacks[0][1];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Show(0, 0, 1);
        m_screen->SendViewMessage(ViewMessage::Command, VC_SELECT_ALL, 0);
        m_screen->Cell(0)->Mark(true, false);
        ASSERT_TRUE(m_screen->Cell(0)->CellFlags() & kCellMarked);
        switch (c.state) {
        case State::HeldByAWorker:
            ASSERT_TRUE(platform::PumpUntil([image] { return image->TryAcquireBusy(); }, std::chrono::seconds(20)));
            break;
        case State::NotLoaded: image->ClearFlags(kImageLoaded); break;
        case State::NoImage: m_screen->Cell(0)->SetImage(nullptr); break;
        }
        Press(1, Qt::RightButton, QEvent::MouseButtonPress);
        const bool clearedByTheClick = !(m_screen->Cell(0)->CellFlags() & kCellMarked);
        const bool clickedChosen = (m_screen->Cell(1)->CellFlags() & kCellMarked) != 0;
        m_screen->SendViewMessage(ViewMessage::Command, VC_SELECT_ALL, 1);
        const bool chosenByAll = (m_screen->Cell(0)->CellFlags() & kCellMarked) != 0;
        m_screen->SendViewMessage(ViewMessage::Command, VC_SELECT_ALL, 0);
        const bool clearedByNone = !(m_screen->Cell(0)->CellFlags() & kCellMarked);
        if (c.state == State::HeldByAWorker)
            image->ReleaseBusy();
        image->SetFlags(kImageLoaded);
        EXPECT_TRUE(clearedByTheClick);
        EXPECT_TRUE(clickedChosen);
        EXPECT_EQ(chosenByAll, c.chosenBySelectAll);
        EXPECT_TRUE(clearedByNone);
    }
}

}  // namespace
