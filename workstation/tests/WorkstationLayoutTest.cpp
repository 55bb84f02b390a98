// The main window's geometry model: the design size, the column rule, lazy layout
// of hidden tabs, the capture panel laid out once, a tiny window.
#include "workstation/core/WorkstationLayout.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Outer window size that leaves the tab strip at its design size 9330 x 9450.
constexpr double kDesignWindowWidth = 9330 + 125;
constexpr double kDesignWindowHeight = 9450 + 450;

struct Counting {
    int worklist = 0, write = 0, format = 0, image = 0, capture = 0;
};

WorkstationLayout::SetUps CountInto(Counting& c)
{
    return {[&c] { ++c.worklist; }, [&c] { ++c.write; }, [&c] { ++c.format; }, [&c] { ++c.image; },
            [&c] { ++c.capture; }};
}

TEST(WorkstationLayout, DesignSizeSplitsTabZeroAndRunsItsSetUp)
{
    WorkstationLayout layout;
    Counting counts;
    layout.SetSetUps(CountInto(counts));
    layout.FormResize(kDesignWindowWidth, kDesignWindowHeight, 0);

    EXPECT_EQ(layout.StoredWidthChange(), 0);
    EXPECT_EQ(layout.StoredHeightChange(), 0);
    EXPECT_DOUBLE_EQ(layout.Rect("Frame2").Width, 4665);
    EXPECT_DOUBLE_EQ(layout.Rect("Frame2").Height, 9030);
    // k = 15: each row button widens by 3.75 and the row keeps its 50-twip gaps.
    for (const char* name : {"Command5", "Command6", "Command7", "Command9"})
        EXPECT_DOUBLE_EQ(layout.Rect(name).Width, 1098.75) << name;
    EXPECT_DOUBLE_EQ(layout.Rect("Command6").Left, 60 + 1098.75 + 50);
    EXPECT_DOUBLE_EQ(layout.Rect("Command9").Left, 60 + 3 * (1098.75 + 50));
    EXPECT_DOUBLE_EQ(layout.Rect("Command4").Left, 3225);
    EXPECT_DOUBLE_EQ(layout.Rect("TreeView2").Width, 4560);
    EXPECT_DOUBLE_EQ(layout.Rect("SSTab4").Left, 45 + 4665);
    EXPECT_DOUBLE_EQ(layout.Rect("SSTab4").Width, 4665 - 45 - 50);
    EXPECT_EQ(layout.init_flags1, 101);
    EXPECT_EQ(counts.worklist, 1);
    EXPECT_EQ(layout.init_flags2 + layout.init_flags3 + layout.init_flags4 + layout.init_flags6, 0);
}

TEST(WorkstationLayout, ColumnRuleCutsColumnTwoToItsShare)
{
    // ListView1 4100 wide, columns 1000 and 1200: rest 3000, a quarter 750.
    struct Case {
        double width, column1, column2, wantColumn2, wantColumn3;
    };
    const Case cases[] = {
        {4100, 1000, 1200, 750, 2250},
        {9100, 1000, 1200, 1200, 6800},  // a quarter of 8000 is more than 1200: kept
        {1000, 1000, 1200, -25, -75},    // narrower than column 1: shares go negative
    };
    for (const Case& c : cases) {
        WorkstationLayout layout;
        // Design tab strip: the tab-0 layout widens ListView1 by k2 = 15.
        layout.MutableRect("ListView1").Width = c.width - 15;
        layout.MutableColumns("ListView1") = {c.column1, c.column2, 0};
        layout.LayoutWorklistPanel(0, 0);
        EXPECT_DOUBLE_EQ(layout.Rect("ListView1").Width, c.width);
        EXPECT_DOUBLE_EQ(layout.Columns("ListView1")[1], c.wantColumn2) << c.width;
        EXPECT_DOUBLE_EQ(layout.Columns("ListView1")[2], c.wantColumn3) << c.width;
    }
}

TEST(WorkstationLayout, ColumnTwoGrowsBackToItsDesignWidthWithItsList)
{
    WorkstationLayout layout;
    layout.FormResize(kDesignWindowWidth, kDesignWindowHeight, 0);
    layout.LayoutIfDue(1);
    const char* const lists[] = {"ListView1", "ListView6", "ListView4", "ListView5"};
    // Shrunk to 200 x 150 pixels, then grown to 1100 x 900: each list's column 2
    // ("项目") is cut to its share, then back at its design width of 1200.
    for (const auto& [width, height] : {std::pair{200.0 * 15, 150.0 * 15}, std::pair{1100.0 * 15, 900.0 * 15}})
        for (int tab : {0, 1}) {
            layout.FormResize(width + 125, height + 450, tab);
            layout.LayoutIfDue(1 - tab);
        }
    for (const char* name : lists) {
        const std::vector<double>& columns = layout.Columns(name);
        EXPECT_DOUBLE_EQ(columns[1], 1200) << name;
        EXPECT_DOUBLE_EQ(columns[0] + columns[1] + columns[2], layout.Rect(name).Width - 100) << name;
    }
}

// Tab 3's strips are as large as what they draw within their places' one-pixel
// border (the study tabs' 48-pixel band with the name and date lines, the page
// strip's cells 5 to 37 pixels from its left edge) and stay inside the tab strip,
// at the design size and larger.
TEST(WorkstationLayout, TheImageTabsStripsHoldWhatTheyDrawInsideTheTabStrip)
{
    constexpr double kPixel = 15;
    constexpr double kBorders = 2 * kPixel;
    const std::pair<double, double> growths[] = {{0, 0}, {600, 300}, {4000, 2000}};
    for (const auto& [dw, dh] : growths) {
        WorkstationLayout layout;
        layout.FormResize(kDesignWindowWidth + dw, kDesignWindowHeight + dh, 3);
        const TwipsRect strip = layout.Rect("SSTab1");
        const TwipsRect iconbar = layout.Rect("iconbar");
        const TwipsRect tabs = layout.Rect("StudyPage");
        const TwipsRect pages = layout.Rect("PageLable1");
        const TwipsRect viewer = layout.Rect("Tessarin1");
        EXPECT_GE(tabs.Height, 48 * kPixel + kBorders) << dw;
        EXPECT_GE(pages.Width, 37 * kPixel + kBorders) << dw;
        EXPECT_LE(tabs.Top + tabs.Height, iconbar.Height) << dw;
        EXPECT_LE(tabs.Left + tabs.Width, iconbar.Width) << dw;
        EXPECT_LE(iconbar.Top + iconbar.Height, strip.Height) << dw;
        EXPECT_LE(iconbar.Left + iconbar.Width, strip.Width) << dw;
        EXPECT_LE(pages.Left + pages.Width, strip.Width) << dw;
        EXPECT_LE(pages.Top + pages.Height, iconbar.Top) << dw;
        EXPECT_LE(viewer.Left + viewer.Width, pages.Left) << dw;

        // Tab 2's page strip draws the same cells beside the format preview.
        layout.LayoutIfDue(2);
        const TwipsRect frame = layout.Rect("Frame4");
        const TwipsRect preview = layout.Rect("ReportFormat1");
        const TwipsRect formatPages = layout.Rect("PageLable2");
        EXPECT_GE(formatPages.Width, 37 * kPixel + kBorders) << dw;
        EXPECT_LE(preview.Left + preview.Width, formatPages.Left) << dw;
        EXPECT_LE(formatPages.Left + formatPages.Width, frame.Width) << dw;
    }
}

TEST(WorkstationLayout, HiddenTabsAreLaidOutOnceWhenShownWithTheStoredChange)
{
    WorkstationLayout layout;
    Counting counts;
    layout.SetSetUps(CountInto(counts));
    layout.FormResize(kDesignWindowWidth, kDesignWindowHeight, 0);
    ASSERT_TRUE(layout.LayoutIfDue(3));  // first showing of the image tab
    EXPECT_EQ(counts.image, 1);

    // Resize by (+600, +300) while tab 3 shows: tab 3 at once, tab 0 on its next showing.
    layout.FormResize(kDesignWindowWidth + 600, kDesignWindowHeight + 300, 3);
    EXPECT_DOUBLE_EQ(layout.Rect("Tessarin1").Width, 8540 + 600);
    EXPECT_DOUBLE_EQ(layout.Rect("Tessarin1").Height, 7450 + 300);
    EXPECT_DOUBLE_EQ(layout.Rect("PageLable1").Left, 30 + 9140 + 25);
    EXPECT_EQ(layout.init_flags4, 101);
    EXPECT_EQ(layout.init_flags1, 1);
    EXPECT_DOUBLE_EQ(layout.Rect("Frame2").Height, 9030);

    EXPECT_TRUE(layout.LayoutIfDue(0));
    EXPECT_DOUBLE_EQ(layout.Rect("Frame2").Height, 9330);
    EXPECT_DOUBLE_EQ(layout.Rect("Frame2").Width, (9330 + 600) / 2.0);
    EXPECT_EQ(layout.init_flags1, 101);
    EXPECT_FALSE(layout.LayoutIfDue(0));  // chosen again without a resize: nothing
    EXPECT_DOUBLE_EQ(layout.Rect("Frame2").Height, 9330);
    EXPECT_EQ(counts.worklist, 1);
    EXPECT_EQ(counts.image, 1);

    // Tabs 1 and 2 run their set-ups on their first showing, with the stored change.
    EXPECT_TRUE(layout.LayoutIfDue(2));
    EXPECT_DOUBLE_EQ(layout.Rect("Frame4").Width, 6200 + 600);
    EXPECT_DOUBLE_EQ(layout.Columns("ListView2")[0], 2865 / 4.0);
    EXPECT_TRUE(layout.LayoutIfDue(1));
    EXPECT_EQ(counts.format, 1);
    EXPECT_EQ(counts.write, 1);
}

TEST(WorkstationLayout, AHiddenPanelGetsEveryChangeSinceItWasLastLaidOut)
{
    WorkstationLayout layout;
    layout.FormResize(kDesignWindowWidth, kDesignWindowHeight, 0);
    // Two changes while tab 0 shows: +300 x +200, then -200 x -100.
    layout.FormResize(kDesignWindowWidth + 300, kDesignWindowHeight + 200, 0);
    layout.FormResize(kDesignWindowWidth + 100, kDesignWindowHeight + 100, 0);
    ASSERT_TRUE(layout.LayoutIfDue(1));
    ASSERT_TRUE(layout.LayoutIfDue(2));
    ASSERT_TRUE(layout.LayoutIfDue(5));
    // Each is laid out for the window as it is: 100 x 100 more than the design.
    EXPECT_DOUBLE_EQ(layout.Rect("Option1_0").Top, 8940 + 100);
    EXPECT_DOUBLE_EQ(layout.Rect("Frame4").Width, 6200 + 100);
    EXPECT_DOUBLE_EQ(layout.Rect("Frame4").Height, 9030 + 100);
    EXPECT_DOUBLE_EQ(layout.Rect("Grapnel1").Height, 8980 + 100);
    EXPECT_DOUBLE_EQ(layout.Rect("Frame2").Height, 9030 + 100);
    // Shown again after one more change, a panel gets only that one.
    layout.FormResize(kDesignWindowWidth + 150, kDesignWindowHeight + 50, 0);
    ASSERT_TRUE(layout.LayoutIfDue(1));
    EXPECT_DOUBLE_EQ(layout.Rect("Option1_0").Top, 8940 + 50);
}

TEST(WorkstationLayout, CapturePanelIsLaidOutOnlyOnItsFirstShowing)
{
    WorkstationLayout layout;
    Counting counts;
    layout.SetSetUps(CountInto(counts));
    layout.FormResize(kDesignWindowWidth + 300, kDesignWindowHeight + 150, 0);
    ASSERT_TRUE(layout.LayoutIfDue(5));
    EXPECT_DOUBLE_EQ(layout.Rect("Grapnel1").Width, 9225 + 300);
    EXPECT_EQ(counts.capture, 1);

    layout.FormResize(kDesignWindowWidth + 900, kDesignWindowHeight + 600, 5);
    EXPECT_FALSE(layout.LayoutIfDue(5));
    EXPECT_DOUBLE_EQ(layout.Rect("Grapnel1").Width, 9225 + 300);
    EXPECT_EQ(layout.init_flags6, 101);
    EXPECT_EQ(counts.capture, 1);
}

TEST(WorkstationLayout, TinyWindowNeverGivesWidgetsNegativeSizes)
{
    WorkstationLayout layout;
    layout.FormResize(600, 400, 0);  // 40 x 26 pixels: the strip itself goes below zero
    for (int tab : {1, 2, 3, 5})
        layout.LayoutIfDue(tab);
    EXPECT_LT(layout.Rect("SSTab1").Height, 0);  // the model keeps the differences
    bool sawNegative = false;
    for (const auto& [name, rect] : layout.Rects()) {
        sawNegative = sawNegative || rect.Width < 0 || rect.Height < 0;
        const TwipsRect applied = WorkstationLayout::Clamped(rect);
        EXPECT_GE(applied.Width, 0) << name;
        EXPECT_GE(applied.Height, 0) << name;
    }
    EXPECT_TRUE(sawNegative);

    // Growing back restores the design geometry exactly.
    layout.FormResize(kDesignWindowWidth, kDesignWindowHeight, 0);
    for (int tab : {1, 2, 3})
        layout.LayoutIfDue(tab);
    EXPECT_DOUBLE_EQ(layout.Rect("Tessarin1").Width, 8540);
    EXPECT_DOUBLE_EQ(layout.Rect("TreeView2").Height, 7800);
}

}  // namespace
