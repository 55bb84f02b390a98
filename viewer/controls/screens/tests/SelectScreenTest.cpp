// The mode-3 series rows driven through the real view control and cells: laying a
// stack along a row, the toolbar on the rows that are on, the row-choice buttons,
// the two buttons of a row kept equal, and row buttons across SetView.

#include "viewer/controls/screens/CSelectScreen.h"
#include "viewer/controls/screens/tests/ModeScreenFixture.h"

#include <QPushButton>

namespace {

class SelectScreenTest : public screens_test::ModeScreenFixture<CSelectScreen, 3> {
protected:
    // The stack indices shown by row `row`, -1 for an empty cell.
    std::vector<int> Row(int row)
    {
        std::vector<int> shown;
        for (int c = 0; c < m_screen->Cols(); ++c)
            shown.push_back(Shown(row * m_screen->Cols() + c));
        return shown;
    }
    void ClickButton(int id)
    {
        QPushButton* button = m_screen->findChild<QPushButton*>(QString::number(id));
        ASSERT_TRUE(button) << id;
        button->click();
    }
};

TEST_F(SelectScreenTest, PlacingLaysTheStackAlongTheRowAndTheToolbarStepsIt)
{
    m_control->SetView(4, 2);  // cols 4, rows 2
    ASSERT_EQ(m_screen->Rows(), 2);
    ASSERT_EQ(m_screen->Cols(), 4);
    Take();
    Place(m_stacks[2][3], 6);  // any cell of row 1
    EXPECT_EQ(Row(1), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Row(0), (std::vector<int>{-1, -1, -1, -1}));
    EXPECT_EQ(m_screen->Cell(4)->Image(), m_stacks[2][0]);
    EXPECT_EQ(Take(), std::vector<std::string>{"StatusChange 8 0 0"});
    EXPECT_EQ(m_screen->Pending(), nullptr);

    // The toolbar leaves rows that are off alone.
    m_screen->OnCommand(CSelectScreen::kNext);
    EXPECT_EQ(Row(1), (std::vector<int>{0, 1, 2, 3}));

    ClickButton(CSelectScreen::kLeftRow + 1);
    ASSERT_TRUE(m_screen->RowOn(1));
    struct Step {
        int command;
        std::vector<int> row;
    };
    const Step steps[] = {
        {CSelectScreen::kNext, {1, 2, 3, 4}},    {CSelectScreen::kLast, {9, -1, -1, -1}},
        {CSelectScreen::kNext, {9, -1, -1, -1}}, {CSelectScreen::kPrevious, {8, 9, -1, -1}},
        {CSelectScreen::kFirst, {0, 1, 2, 3}},   {CSelectScreen::kPrevious, {0, 1, 2, 3}},
        {CSelectScreen::kLast, {9, -1, -1, -1}}, {CSelectScreen::kPrevious, {8, 9, -1, -1}},
        {CSelectScreen::kPrevious, {7, 8, 9, -1}}, {CSelectScreen::kNext, {8, 9, -1, -1}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command);
        m_screen->OnCommand(step.command);
        EXPECT_EQ(Row(1), step.row);
    }
}

TEST_F(SelectScreenTest, TheToolbarButtonsStepEveryRowThatIsOn)
{
    m_control->SetView(2, 3);  // cols 2, rows 3
    Place(m_stacks[0][0], 0);
    Place(m_stacks[2][0], 2);
    Place(m_stacks[1][0], 4);  // a one-image stack
    m_screen->OnCommand(CSelectScreen::kAll);
    m_screen->OnCommand(CSelectScreen::kNext);
    EXPECT_EQ(Row(0), (std::vector<int>{1, 2}));
    EXPECT_EQ(Row(1), (std::vector<int>{1, 2}));
    EXPECT_EQ(Row(2), (std::vector<int>{0, -1}));
    m_screen->OnCommand(CSelectScreen::kLast);
    EXPECT_EQ(Row(0), (std::vector<int>{4, -1}));
    EXPECT_EQ(Row(1), (std::vector<int>{9, -1}));
    EXPECT_EQ(m_screen->Cell(4)->Image(), m_stacks[1][0]);
}

TEST_F(SelectScreenTest, RowChoiceButtonsLeaveRowsWithoutImagesAlone)
{
    m_control->SetView(2, 3);  // cols 2, rows 3
    Place(m_stacks[0][2], 1);
    Place(m_stacks[2][0], 2);
    struct Case {
        int button;
        std::vector<bool> on;
    };
    const Case cases[] = {
        {CSelectScreen::kAll, {true, true, false}},
        {CSelectScreen::kInvert, {false, false, false}},
        {CSelectScreen::kInvert, {true, true, false}},
        {CSelectScreen::kNone, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ClickButton(c.button);
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(m_screen->RowOn(r), c.on[std::size_t(r)]) << r;
            EXPECT_EQ(m_screen->RowButton(CSelectScreen::kRightRow + r)->isChecked(), c.on[std::size_t(r)]) << r;
        }
    }
    // Row 2 is on by its own button; "全不选" leaves it on: it shows nothing.
    ClickButton(CSelectScreen::kLeftRow + 2);
    ClickButton(CSelectScreen::kNone);
    EXPECT_TRUE(m_screen->RowOn(2));
}

TEST_F(SelectScreenTest, TheTwoButtonsOfARowStayEqual)
{
    for (int side : {CSelectScreen::kRightRow, CSelectScreen::kLeftRow}) {
        SCOPED_TRACE(side);
        ClickButton(side);
        EXPECT_TRUE(m_screen->RowButton(CSelectScreen::kLeftRow)->isChecked());
        EXPECT_TRUE(m_screen->RowButton(CSelectScreen::kRightRow)->isChecked());
        ClickButton(side);
        EXPECT_FALSE(m_screen->RowButton(CSelectScreen::kLeftRow)->isChecked());
        EXPECT_FALSE(m_screen->RowButton(CSelectScreen::kRightRow)->isChecked());
    }
}

TEST_F(SelectScreenTest, RowButtonsKeepTheirStatesAcrossLayouts)
{
    m_control->SetView(2, 3);  // cols 2, rows 3
    ASSERT_EQ(m_screen->Rows(), 3);
    ClickButton(CSelectScreen::kLeftRow + 2);
    QPushButton* left = m_screen->RowButton(CSelectScreen::kLeftRow + 2);
    QPushButton* right = m_screen->RowButton(CSelectScreen::kRightRow + 2);
    ASSERT_TRUE(left->isVisible() && right->isVisible());
    // Each visible pair sits beside its row, the height of its cells.
    const QRect cell(m_screen->Cell(4)->mapTo(m_screen, QPoint(0, 0)), m_screen->Cell(4)->size());
    EXPECT_EQ(left->geometry().top(), cell.top());
    EXPECT_EQ(left->height(), cell.height());
    EXPECT_EQ(left->x(), 0);
    EXPECT_EQ(right->geometry().right(), m_screen->width() - 2);
    EXPECT_EQ(right->y(), cell.top());

    m_control->SetView(2, 2);
    EXPECT_FALSE(left->isVisible());
    EXPECT_FALSE(right->isVisible());
    EXPECT_TRUE(m_screen->RowButton(CSelectScreen::kLeftRow + 1)->isVisible());
    EXPECT_FALSE(m_screen->RowButton(CSelectScreen::kLeftRow + 9)->isVisible());
    m_control->SetView(2, 3);
    EXPECT_TRUE(left->isVisible() && right->isVisible());
    EXPECT_TRUE(left->isChecked() && right->isChecked());
    EXPECT_FALSE(m_screen->RowOn(0));
}

TEST_F(SelectScreenTest, TargetsAreTheSelectedCellsImagesEachOnce)
{
    m_control->SetView(2, 2);
    Place(m_stacks[2][0], 0);
    m_screen->Cell(1)->Mark(true, false);
    m_stacks[2][0]->m_windowCentre = 55;
    m_stacks[2][0]->m_windowWidth = 66;
    m_screen->SendViewMessage(ViewMessage::Command, VC_WINDOW_DONE, reinterpret_cast<intptr_t>(m_stacks[2][0]));
    EXPECT_EQ(m_stacks[2][1]->m_windowCentre, 55);
    EXPECT_NE(m_stacks[2][2]->m_windowCentre, 55);  // not selected
    // "全选" of the view: every image-showing cell, the first reported as current.
    Take();
    m_screen->SendViewMessage(ViewMessage::Command, VC_SELECT_ALL, 1);
    for (int k = 0; k < 2; ++k)
        EXPECT_TRUE(m_screen->Cell(k)->CellFlags() & kCellMarked) << k;
    // (the window copy's own reports may still arrive: only the current-image ones count)
    std::vector<std::string> current;
    for (const std::string& line : Take())
        if (line.rfind("StatusChange 3 ", 0) == 0)
            current.push_back(line);
    EXPECT_EQ(current, std::vector<std::string>{"StatusChange 3 0 " +
                                                std::to_string(m_control->Model().HandleOf(m_stacks[2][0]))});
}

// Reset and invert on the selected cells' images by the kind of image. Reset
// announces the loaded targets (every cell showing one redraws, its stack position is
// reported) and gives the preset also to one-sample images not loaded yet (not to one
// a worker is reading); invert changes every loaded image with an 8-bit table and
// redraws the cells that show it, without the stack-position report.
TEST_F(SelectScreenTest, ResetAndInvertByKindOfImage)
{
    m_control->SetView(2, 2);  // cols 2, rows 2
    Place(m_stacks[2][0], 0);  // row 0: images 0, 1
    Place(m_stacks[2][0], 2);  // row 1: images 0, 1 again
    m_screen->Cell(1)->Mark(true, false);
    CImageObject* target = m_stacks[2][1];  // shown by cells 1 (selected) and 3
    CImageObject* other = m_stacks[2][0];   // shown by cells that are not selected
    struct Case {
        const char* name;
        int command;
        Kind kind;
        bool colours;  // reset: the grey ramp, palette copy dropped; invert: complemented
        bool preset;   // reset: preset 1 of two taken for L = 9
        bool modified;
        bool announced;
        int redrawn;   // cells that redrew the target
    };
    const Case cases[] = {
        {"reset, loaded one-sample", VC_RESET, Kind::Plain, true, true, true, true, 2},
        {"reset, loaded three-sample", VC_RESET, Kind::ThreeSamples, true, false, false, true, 2},
        {"reset, not loaded", VC_RESET, Kind::NotLoaded, false, true, true, false, 0},
        {"reset, being read", VC_RESET, Kind::Reading, false, false, false, false, 0},
        {"invert, loaded one-sample", VC_INVERT, Kind::Plain, true, false, false, false, 2},
        {"invert, loaded three-sample", VC_INVERT, Kind::ThreeSamples, true, false, false, false, 2},
        {"invert, no display DIB", VC_INVERT, Kind::NoDib, false, false, false, false, 2},
        {"invert, not loaded", VC_INVERT, Kind::NotLoaded, false, false, false, false, 0},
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
        const int redrawn = Redrawn(target);
        const int otherRedrawn = Redrawn(other);
        const Seen seen = Finish(target, c.kind);
        Take();
        const bool reset = c.command == VC_RESET;
        EXPECT_EQ(seen.colours, !c.colours ? Pattern() : reset ? GreyRamp() : Complement(Pattern()));
        EXPECT_EQ(seen.palette, !(reset && c.colours));
        EXPECT_EQ(seen.width, c.preset ? 300 : 77);
        EXPECT_EQ(seen.centre, c.preset ? 150 : 33);
        EXPECT_EQ(seen.modified, c.modified);
        EXPECT_EQ(seen.announced, c.announced);
        EXPECT_EQ(Count(events, "StatusChange 8 0 1"), c.announced ? 1 : 0);
        EXPECT_EQ(redrawn, c.redrawn);
        EXPECT_EQ(otherRedrawn, 0);
    }
}

// An image two selected cells show is one target: flipped once, turned once and
// announced once.
TEST_F(SelectScreenTest, OrientHandlesEachImageOnce)
{
    m_control->SetView(2, 2);
    Place(m_stacks[2][0], 0);
    Place(m_stacks[2][0], 2);
    m_screen->Cell(0)->Mark(true, false);
    m_screen->Cell(2)->Mark(true, false);
    CImageObject* image = m_stacks[2][0];
    const int turns = image->QuarterTurns();
    struct Step {
        int flags;
        bool flipped;
        int turns;
    };
    const Step steps[] = {{0x8000, true, turns}, {0x2000, true, (turns + 1) % 4}, {0x8000, false, (turns + 1) % 4}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.flags);
        Take();
        image->SetFlags(kImageReportPosition);
        m_stacks[2][1]->SetFlags(kImageReportPosition);
        m_screen->SendViewMessage(ViewMessage::Command, VC_ORIENT, step.flags);
        const std::vector<std::string> events = TakeRaised();
        EXPECT_EQ((image->Flags() & kImageFlipHorizontal) != 0, step.flipped);
        EXPECT_EQ(image->QuarterTurns(), step.turns);
        EXPECT_EQ(Count(events, "StatusChange 8 0 0"), 1);
        EXPECT_EQ(Count(events, "StatusChange 8 0 1"), 0);  // cells 1 and 3 are not selected
        m_stacks[2][1]->ClearFlags(kImageReportPosition);
    }
}

// A selected cell that the toolbar empties (past the stack's end) is cleared by an
// exclusive choice elsewhere, so it does not come back chosen with the next image the
// row gives it.
TEST_F(SelectScreenTest, AnEmptiedCellIsClearedByAnExclusiveChoice)
{
    m_control->SetView(4, 2);  // cols 4, rows 2
    Place(m_stacks[2][3], 0);  // row 0: images 0..3
    ClickButton(CSelectScreen::kLeftRow);
    m_screen->Cell(3)->Mark(true, false);
    m_screen->OnCommand(CSelectScreen::kLast);
    ASSERT_EQ(Row(0), (std::vector<int>{9, -1, -1, -1}));
    ASSERT_TRUE(m_screen->Cell(3)->CellFlags() & kCellMarked);  // the cell keeps its selection
    Press(0, Qt::RightButton, QEvent::MouseButtonPress);
    EXPECT_TRUE(m_screen->Cell(0)->CellFlags() & kCellMarked);
    EXPECT_FALSE(m_screen->Cell(3)->CellFlags() & kCellMarked);
    m_screen->OnCommand(CSelectScreen::kFirst);
    ASSERT_EQ(Row(0), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(m_screen->Cell(3)->CellFlags() & kCellMarked);
    // Only cell 0's image is a target now.
    m_stacks[2][0]->m_windowCentre = 44;
    m_stacks[2][0]->m_windowWidth = 88;
    m_screen->SendViewMessage(ViewMessage::Command, VC_WINDOW_DONE, reinterpret_cast<intptr_t>(m_stacks[2][0]));
    EXPECT_NE(m_stacks[2][3]->m_windowCentre, 44);
}

}  // namespace
