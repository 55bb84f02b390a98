/*
 * Tests the drawing of both tab controls by rendering each to a QImage with Picture() and counting
 * the pixels that pass a colour test inside chosen boxes. The study strip must show the current
 * tab's text in yellow and the other tabs in black. It must show an arrow at each end where more
 * tabs lie off the strip, and an empty strip must show one slot and its picture. The page strip
 * must show the selected page's number in yellow, light faces on the other cells, and arrows where
 * more pages lie above or below.
 */
#include "tabs/CPageLableCtrl.h"
#include "tabs/tests/StudyTabFixture.h"

#include <QtGui/QImage>

#include <gtest/gtest.h>

namespace {

// Yellow text, also where its anti-aliased edges blend into a dark blue face.
bool IsTextYellow(QRgb p) { return qRed(p) > 120 && qGreen(p) > 120 && qBlue(p) < 90 && qAbs(qRed(p) - qGreen(p)) < 30; }
// Arrow pixels are strongly red, with medium green and little blue. These thresholds separate them
// from the yellow text test, which needs green above 120 close to red.
bool IsArrow(QRgb p) { return qRed(p) > 230 && qGreen(p) > 110 && qGreen(p) < 170 && qBlue(p) < 60; }
bool IsBlackInk(QRgb p) { return qRed(p) < 70 && qGreen(p) < 70 && qBlue(p) < 70; }

// The box is clipped to the image first, so a box reaching past an edge counts only its inside
// pixels. QRect's right and bottom are inclusive, so both loops run to them.
int Count(const QImage& image, const QRect& box, bool (*test)(QRgb))
{
    int n = 0;
    const QRect r = box.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (test(image.pixel(x, y)))
                ++n;
    return n;
}

// Seven studies do not all fit in 700 pixels, so the strip shows only some slots and scrolls to
// keep the selected tab visible.
TEST(TambourDrawing, StudyStripShowsTheCurrentTabInYellowAndArrowsWhereMoreTabsAre)
{
    StudyTabFixture f(700);
    for (int i = 0; i < 7; ++i)
        f.AddStudy(QStringLiteral("t"), QStringLiteral("病人%1").arg(i), QStringLiteral("u%1").arg(i), 100 + i, 0,
                   QStringLiteral("2026-12-%1").arg(10 + i));
    ASSERT_TRUE(f.CallBool("SelectPage", QStringLiteral("u2")));  // scrolls back to the first page
    ASSERT_EQ(f.ctrl.Strip().FirstVisible(), 0);
    // The geometry the last paint used gives the slot count, each slot's left edge, the slot pitch
    // and the margin, so the test boxes follow the real layout.
    const StudyTabGeometry g = f.ctrl.Strip().DrawnGeometry();
    QImage image = f.ctrl.Picture();
    for (int slot = 0; slot < g.slotCount; ++slot) {
        const int x0 = g.SlotLeft(slot);
        // The text box runs from 4 pixels inside the slot's left edge to 6 pixels short of its
        // right edge, on rows 4 to 39.
        const QRect textBox(QPoint(x0 + 4, 4), QPoint(x0 + g.pitch - 6, 39));
        const int yellow = Count(image, textBox, IsTextYellow);
        if (slot == 2)
            EXPECT_GT(yellow, 20) << "current tab's text";
        else {
            EXPECT_EQ(yellow, 0) << slot;
            EXPECT_GT(Count(image, textBox, IsBlackInk), 20) << "black text of slot " << slot;
        }
    }
    const int lastX0 = g.SlotLeft(g.slotCount - 1);
    // The right arrow is looked for in a 32 x 32 box that ends 2 pixels before the last slot's
    // right edge.
    EXPECT_GT(Count(image, QRect(lastX0 + g.pitch - 34, 15, 32, 32), IsArrow), 30) << "right arrow";
    EXPECT_EQ(Count(image, QRect(g.margin, 15, 32, 32), IsArrow), 0) << "no left arrow on the first page";

    // Selecting the last study scrolls the strip, so the same geometry now holds the later tabs.
    ASSERT_TRUE(f.CallBool("SelectPage", QStringLiteral("u6")));
    image = f.ctrl.Picture();
    EXPECT_GT(Count(image, QRect(g.margin, 15, 32, 32), IsArrow), 30) << "left arrow";
    // Every arrow pixel in the whole control lies in the left arrow's box, so no right arrow is
    // drawn.
    EXPECT_EQ(Count(image, QRect(0, 0, 700, 48), IsArrow), Count(image, QRect(g.margin, 15, 32, 32), IsArrow))
        << "no right arrow on the last page";
    EXPECT_GT(Count(image, QRect(QPoint(g.SlotLeft(1) + 4, 4), QPoint(g.SlotLeft(1) + g.pitch - 6, 39)), IsTextYellow),
              20)
        << "tab 6 in slot 1";
}

// Closing the only study leaves the strip empty.
TEST(TambourDrawing, EmptyStudyStripShowsItsPictureAndOneSlot)
{
    StudyTabFixture f(300);
    f.AddStudy(QStringLiteral("t"), QStringLiteral("P"), QStringLiteral("u"), 1);
    f.Call("ClosePage", QString());
    const QImage image = f.ctrl.Picture();
    // An empty strip still lays out one slot.
    EXPECT_EQ(f.ctrl.Strip().DrawnGeometry().slotCount, 1);
    EXPECT_EQ(Count(image, image.rect(), IsTextYellow), 0);
    // The empty-strip picture's light frame is in the left corner only.
    auto light = [](QRgb p) { return qGray(p) > 130; };
    EXPECT_GT(Count(image, QRect(0, 0, 48, 48), light), 50);
    EXPECT_EQ(Count(image, QRect(60, 0, 240, 48), light), 0);
}

// The page strip is laid out as five 32-pixel cells from y = 10. The first cell holds the up arrow
// when pages lie above, and the fifth holds the down arrow when pages lie below.
TEST(TambourDrawing, PageStripShowsTheSelectedCellInYellowAndArrowsWhereMorePagesAre)
{
    struct Case {
        const char* what;
        std::int32_t totle, select;
        // selectedCell is the cell expected to show the selected page's number. In the first case,
        // page 7 of 20 is in cell 4.
        int selectedCell;  // -1: none shown
        bool up, down;
        int cellsShown;
    } cases[] = {
        {"page 7 of 20 in 5 cells", 20, 7, 4, true, true, 5},
        {"three pages, no arrows", 3, 1, 1, false, false, 3},
        {"first page of 20", 20, 0, 0, false, true, 5},
    };
    for (const Case& c : cases) {
        CPageLableCtrl ctrl;
        // A height of 170 holds exactly five cells: 10 + 5 × 32 = 170.
        ctrl.resize(40, 170);
        ctrl.SetTotle(c.totle);
        ctrl.SetSelect(c.select);
        const QImage image = ctrl.Picture();
        for (int i = 0; i < 5; ++i) {
            // The number box lies inside cell i, 2 pixels below its top.
            const QRect numberBox(QPoint(6, 12 + 32 * i), QPoint(25, 39 + 32 * i));
            const int yellow = Count(image, numberBox, IsTextYellow);
            if (i == c.selectedCell)
                EXPECT_GT(yellow, 3) << c.what << " cell " << i;
            else
                EXPECT_EQ(yellow, 0) << c.what << " cell " << i;
            auto cellFace = [](QRgb p) { return qGray(p) > 150; };
            const int face = Count(image, QRect(5, 10 + 32 * i, 32, 32), cellFace);
            // The selected cell's face is not checked. A cell past the shown ones must have no
            // light face at all.
            if (i < c.cellsShown && i != c.selectedCell) {
                EXPECT_GT(face, 100) << c.what << " cell " << i;
            } else if (i >= c.cellsShown) {
                EXPECT_EQ(face, 0) << c.what << " cell " << i;
            }
        }
        // An arrow shows as more than 10 arrow-coloured pixels in the first or last cell box.
        EXPECT_EQ(Count(image, QRect(5, 10, 32, 32), IsArrow) > 10, c.up) << c.what;
        EXPECT_EQ(Count(image, QRect(5, 10 + 32 * 4, 32, 32), IsArrow) > 10, c.down) << c.what;
    }
}

}  // namespace
