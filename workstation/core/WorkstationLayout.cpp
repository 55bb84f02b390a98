/*
 * Holds every control's rectangle, container and tab by name, seeded by the constructor with the
 * design geometry, and changes them when the window is resized. FormResize sizes the tab strip
 * from the window and adds the rounded change to what each tab is owed. It then takes the counters
 * of tabs 0-3 back below 100 and lays out the showing tab. LayoutIfDue lays out any other tab
 * whose counter is below 100 when that tab is shown. Each layout procedure takes its owed change,
 * moves and grows its controls, runs its panel's set-up once and adds 100 to its counter.
 */
#include "workstation/core/WorkstationLayout.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Rounds half away from zero, so 7.5 twips counts as 8 and -7.5 as -8. The stored changes, k, k2
// and the column rule's rest are all taken through it.
std::int32_t Whole(double twips)
{
    return static_cast<std::int32_t>(std::lround(twips));
}

}  // namespace

WorkstationLayout::WorkstationLayout()
{
    // The strip is entered directly with an empty container and tab -1, which Container and TabOf
    // report for it.
    m_rects["SSTab1"] = {0, 0, 9330, 9450};
    m_containers["SSTab1"] = "";
    m_tabs["SSTab1"] = -1;

    // Tab 0 "报告管理": the browse frame on the left, the record item pages on the right.
    Place("Frame2", "SSTab1", 0, {45, 60, 4650, 9030});
    // The status line Label2 takes two lines of text (user and device, then the
    // date): the tree and the row of buttons above it leave it 600 twips.
    Place("TreeView2", "Frame2", 0, {45, 195, 4545, 7800});
    // The four lower buttons stand 50 twips apart (1205 - (60 + 1095)). LayoutWorklistPanel keeps
    // that gap while it widens them.
    Place("Command5", "Frame2", 0, {60, 8040, 1095, 360});
    Place("Command6", "Frame2", 0, {1205, 8040, 1095, 360});
    Place("Command7", "Frame2", 0, {2350, 8040, 1095, 360});
    Place("Command9", "Frame2", 0, {3495, 8040, 1095, 360});
    Place("Command4", "Frame2", 0, {3210, 8610, 1365, 360});
    Place("Label2", "Frame2", 0, {60, 8420, 3100, 600});
    Place("SSTab4", "SSTab1", 0, {4695, 60, 4555, 9030});
    // ListView1, Text7 and SSTab6 share one rectangle on SSTab4 and are grown by the same amounts.
    Place("ListView1", "SSTab4", 0, {60, 420, 4435, 8500});
    Place("Text7", "SSTab4", 0, {60, 420, 4435, 8500});
    Place("SSTab6", "SSTab4", 0, {60, 420, 4435, 8500});
    Place("ListView6", "SSTab6", 0, {60, 420, 4315, 8000});
    // The design columns add up to the list width less 100 (1000 + 1200 + 2135 = 4435 - 100), the
    // margin ApplyColumnRule keeps.
    SetColumns("ListView1", {1000, 1200, 2135});
    SetColumns("ListView6", {1000, 1200, 2015});

    // Tab 1 "编写报告": the template library, the content viewer, the record pages.
    Place("Frame1", "SSTab1", 1, {45, 60, 4650, 4500});
    Place("TreeView1", "Frame1", 1, {45, 195, 4545, 3780});
    Place("Label1", "Frame1", 1, {45, 4035, 3050, 300});
    Place("Command3", "Frame1", 1, {3210, 4020, 1365, 360});
    Place("ReportContent1", "SSTab1", 1, {45, 4620, 4400, 3900});
    Place("VScroll1", "SSTab1", 1, {4445, 4620, 250, 3900});
    Place("Command1", "SSTab1", 1, {4740, 60, 1450, 360});
    Place("Command2", "SSTab1", 1, {6240, 60, 1450, 360});
    Place("Command10", "SSTab1", 1, {7740, 60, 1450, 360});
    Place("SSTab2", "SSTab1", 1, {4695, 480, 4585, 8370});
    Place("Text1", "SSTab2", 1, {60, 420, 4465, 7890});
    Place("ListView4", "SSTab2", 1, {60, 420, 4465, 7890});
    Place("ListView5", "SSTab2", 1, {60, 420, 4465, 7890});
    Place("SSTab3", "SSTab2", 1, {60, 420, 4465, 7890});
    // The three options stand at the same Left values as Command1, Command2 and Command10, and
    // LayoutWritePanel moves each pair left or right by the same amounts.
    Place("Option1_0", "SSTab1", 1, {4740, 8940, 1450, 300});
    Place("Option1_1", "SSTab1", 1, {6240, 8940, 1450, 300});
    Place("Option1_2", "SSTab1", 1, {7740, 8940, 1450, 300});
    SetColumns("ListView4", {1000, 1200, 2165});
    SetColumns("ListView5", {1000, 1200, 2165});

    // Tab 2 "报告排版": preview with its format list and page strip, property frames.
    Place("Frame4", "SSTab1", 2, {45, 60, 6200, 9030});
    Place("Label3", "Frame4", 2, {120, 250, 1400, 255});
    Place("Combo1", "Frame4", 2, {1560, 200, 4500, 300});
    Place("ReportFormat1", "Frame4", 2, {120, 600, 5300, 8300});
    Place("PageLable2", "Frame4", 2, {5460, 600, 660, 8300});
    Place("Frame6", "SSTab1", 2, {6300, 60, 2985, 1400});
    Place("Frame7", "SSTab1", 2, {6300, 1500, 2985, 1800});
    Place("Frame5", "SSTab1", 2, {6300, 3350, 2985, 5740});
    Place("ListView2", "Frame5", 2, {60, 240, 2865, 4900});
    Place("Text2", "Frame5", 2, {60, 5220, 2865, 360});
    Place("Check1", "Frame6", 2, {120, 240, 2745, 300});
    Place("Command15", "Frame6", 2, {120, 600, 880, 340});
    Place("Command14", "Frame6", 2, {1052, 600, 880, 340});
    Place("Command8", "Frame6", 2, {1985, 600, 880, 340});
    Place("Command21", "Frame6", 2, {120, 990, 1350, 340});
    Place("Command20", "Frame6", 2, {1515, 990, 1350, 340});
    Place("List2", "Frame7", 2, {120, 240, 2745, 1020});
    Place("Text3", "Frame7", 2, {120, 1340, 1500, 340});
    Place("Command12", "Frame7", 2, {1680, 1340, 570, 340});
    Place("Command13", "Frame7", 2, {2295, 1340, 570, 340});
    SetColumns("ListView2", {1000, 1800});

    // Tab 3 "观察图象": viewer, page strip, icon bar. The strips' places hold what
    // the controls draw inside their places' one-pixel border: the page strip 42 px
    // wide (its cells stand 5 to 37 px from its left edge), the study tabs 48 px
    // high (the tab band, with the patient's name on the first line and the study
    // date on the second). The viewer gives up the room; the icon bar keeps its
    // bottom and the page strip its right edge.
    Place("Tessarin1", "SSTab1", 3, {30, 30, 8540, 7450});
    // PageLable1 starts 25 twips right of the viewer (30 + 8540 + 25 = 8595), the gap
    // LayoutImagePanel restores after each resize.
    Place("PageLable1", "SSTab1", 3, {8595, 30, 660, 7450});
    Place("iconbar", "SSTab1", 3, {30, 7510, 9225, 1500});
    Place("LeftMove", "iconbar", 3, {0, 30, 300, 660});
    Place("DisplayIcon", "iconbar", 3, {300, 30, 8625, 660});
    Place("RightMove", "iconbar", 3, {8925, 30, 300, 660});
    Place("SeriesUID1", "iconbar", 3, {0, 720, 1500, 300});
    Place("StudyPage", "iconbar", 3, {1530, 720, 7695, 750});

    // Tab 5 "图象采集": the capture control.
    Place("Grapnel1", "SSTab1", 5, {30, 30, 9225, 8980});
}

// A name placed twice keeps only its last rectangle, container and tab.
void WorkstationLayout::Place(const std::string& name, const std::string& container, int tab, TwipsRect rect)
{
    m_rects[name] = rect;
    m_containers[name] = container;
    m_tabs[name] = tab;
}

void WorkstationLayout::SetColumns(const std::string& listView, std::vector<double> widths)
{
    // The design copy stays fixed and is the ceiling column 2 grows back to in ApplyColumnRule.
    // m_columns is the copy the layout changes.
    m_designColumns[listView] = widths;
    m_columns[listView] = std::move(widths);
}

int WorkstationLayout::TabOf(const std::string& name) const
{
    auto it = m_tabs.find(name);
    return it == m_tabs.end() ? -1 : it->second;
}

TwipsRect WorkstationLayout::Clamped(const TwipsRect& rect)
{
    // Only the sizes are cut. Left and Top pass through unchanged, even when negative.
    return {rect.Left, rect.Top, std::max(0.0, rect.Width), std::max(0.0, rect.Height)};
}

std::int32_t* WorkstationLayout::Counter(int tab)
{
    // The analysis tab and any number outside 0-5 have no counter, so LayoutIfDue never lays them
    // out.
    switch (tab) {
    case kWorklistTab: return &init_flags1;
    case kWriteTab: return &init_flags2;
    case kFormatTab: return &init_flags3;
    case kImageTab: return &init_flags4;
    case kCaptureTab: return &init_flags6;
    default: return nullptr;
    }
}

void WorkstationLayout::FormResize(double windowWidth, double windowHeight, int showingTab)
{
    // The strip keeps the window's height less 450 and the window's width less its Left and 125. A
    // window 9455 wide gives the design width 9330, and one 10000 high gives 9550, a height change
    // of 100.
    TwipsRect& strip = m_rects["SSTab1"];
    const std::int32_t oldHeight = Whole(strip.Height);
    const std::int32_t oldWidth = Whole(strip.Width);
    strip.Height = windowHeight - 450;
    strip.Width = windowWidth - strip.Left - 125;
    // The change is taken between rounded sizes, so over several resizes the owed sums add up to
    // the difference of the rounded sizes and no fractions pile up.
    m_heightChange = Whole(strip.Height) - oldHeight;
    m_widthChange = Whole(strip.Width) - oldWidth;
    // Every panel is owed the change until it is laid out: a panel hidden through
    // several changes gets their sum.
    for (Change& owed : m_owed) {
        owed.width += m_widthChange;
        owed.height += m_heightChange;
    }
    // Dropping the hundreds marks tabs 0-3 as due again, while a panel whose set-up has run keeps
    // 1. init_flags6 is left alone, so the capture panel is laid out only on its first showing.
    for (std::int32_t* counter : {&init_flags1, &init_flags2, &init_flags3, &init_flags4})
        *counter %= 100;
    // The analysis tab has nothing; the capture panel keeps its first size.
    if (showingTab >= kWorklistTab && showingTab <= kImageTab)
        LayOut(showingTab);
}

bool WorkstationLayout::LayoutIfDue(int tab)
{
    std::int32_t* counter = Counter(tab);
    if (!counter || *counter >= 100)
        return false;
    LayOut(tab);
    return true;
}

void WorkstationLayout::LayOut(int tab)
{
    // std::exchange hands the procedure the whole sum and zeroes the tab's entry. A tab hidden
    // through height changes of +100 and +50 gets 150 once, then nothing more until the next
    // resize.
    const Change owed = std::exchange(m_owed[std::size_t(tab)], Change{});
    switch (tab) {
    case kWorklistTab: LayoutWorklistPanel(owed.width, owed.height); break;
    case kWriteTab: LayoutWritePanel(owed.width, owed.height); break;
    case kFormatTab: LayoutFormatPanel(owed.width, owed.height); break;
    case kImageTab: LayoutImagePanel(owed.width, owed.height); break;
    case kCaptureTab: LayoutCapturePanel(owed.width, owed.height); break;
    default: break;
    }
}

void WorkstationLayout::ApplyColumnRule(const std::string& listView, int divisor)
{
    std::vector<double>& columns = m_columns.at(listView);
    const double width = m_rects.at(listView).Width;
    // For ListView1 at its design width 4435 with divisor 4, rest = 4435 - 100 - 1000 = 3335 and
    // share = 833.75. That is below the design 1200, so column 2 becomes 833.75.
    const std::int32_t rest = Whole(width - 100 - columns[0]);
    const double share = static_cast<double>(rest) / divisor;
    // Narrowed to its share when the list is narrow, back up to its design width
    // when the list grows again.
    columns[1] = std::min(share, m_designColumns.at(listView)[1]);
    // Column 3 takes what is left (2501.25 in that example), so the three columns add up to the
    // list width less 100.
    columns[2] = width - 100 - columns[0] - columns[1];
}

// The width parameter goes unused: widths follow from the strip's current width, so the result
// does not depend on how much width change the tab was owed.
void WorkstationLayout::LayoutWorklistPanel(std::int32_t /*widthChange*/, std::int32_t heightChange)
{
    TwipsRect& frame = m_rects["Frame2"];
    const double oldFrameWidth = frame.Width;
    frame.Width = m_rects["SSTab1"].Width / 2;
    // Frame2 is set to half the strip rather than moved by the change, and k is how far that moved
    // its right edge. The design strip 9330 gives 4665, so k = 15.
    const std::int32_t k = Whole(frame.Width - oldFrameWidth);

    frame.Height += heightChange;
    m_rects["TreeView2"].Width += k;
    m_rects["TreeView2"].Height += heightChange;
    m_rects["Label2"].Width += k;
    m_rects["Label2"].Top += heightChange;

    for (const char* name : {"Command4", "Command5", "Command6", "Command7", "Command9"})
        m_rects[name].Top += heightChange;
    // Command4 sits at the frame's right side and follows the new width. The other four keep their
    // design Left for Command5 and widen instead.
    m_rects["Command4"].Left += k;
    TwipsRect& c5 = m_rects["Command5"];
    TwipsRect& c6 = m_rects["Command6"];
    TwipsRect& c7 = m_rects["Command7"];
    TwipsRect& c9 = m_rects["Command9"];
    // The gap is measured before the buttons widen, so it can be put back between them afterwards.
    const double gap = c6.Left - (c5.Left + c5.Width);
    for (TwipsRect* button : {&c5, &c6, &c7, &c9})
        button->Width += k / 4.0;
    c6.Left = c5.Left + c5.Width + gap;
    c7.Left = c6.Left + c6.Width + gap;
    c9.Left = c7.Left + c7.Width + gap;

    TwipsRect& pages = m_rects["SSTab4"];
    const double oldPagesWidth = pages.Width;
    pages.Left = frame.Left + frame.Width;
    // The pages start at the frame's right edge. Because the frame is half the strip, this width
    // equals the strip width - pages Left - 50 used on the write panel: 4665 - 45 - 50 = 4570.
    pages.Width = frame.Width - frame.Left - 50;
    pages.Height += heightChange;
    const std::int32_t k2 = Whole(pages.Width - oldPagesWidth);

    m_rects["ListView1"].Height += heightChange;
    m_rects["ListView1"].Width += k2;
    ApplyColumnRule("ListView1", 4);
    for (const char* name : {"Text7", "SSTab6", "ListView6"}) {
        m_rects[name].Height += heightChange;
        m_rects[name].Width += k2;
    }
    ApplyColumnRule("ListView6", 3);

    // Counter 0 means the set-up never ran. It becomes 1 before the call, and the 100 added after
    // marks the panel laid out until FormResize takes the hundreds off again.
    if (init_flags1 == 0) {
        init_flags1 = 1;
        if (m_setUps.worklist)
            m_setUps.worklist();
    }
    init_flags1 += 100;
}

void WorkstationLayout::LayoutWritePanel(std::int32_t /*widthChange*/, std::int32_t heightChange)
{
    TwipsRect& frame = m_rects["Frame1"];
    const double oldFrameWidth = frame.Width;
    frame.Width = m_rects["SSTab1"].Width / 2;
    const std::int32_t k = Whole(frame.Width - oldFrameWidth);

    m_rects["TreeView1"].Width += k;
    m_rects["Label1"].Width += k;
    m_rects["Command3"].Left += k;
    m_rects["ReportContent1"].Height += heightChange;
    m_rects["ReportContent1"].Width += k;
    m_rects["VScroll1"].Left += k;
    m_rects["VScroll1"].Height += heightChange;
    // The options and the three commands first follow the pages' left edge by k. Below, they share
    // k2 in thirds.
    for (const char* name : {"Option1_0", "Option1_1", "Option1_2"}) {
        m_rects[name].Top += heightChange;
        m_rects[name].Left += k;
    }
    for (const char* name : {"Command1", "Command2", "Command10"})
        m_rects[name].Left += k;

    TwipsRect& pages = m_rects["SSTab2"];
    const double oldPagesWidth = pages.Width;
    pages.Left = frame.Left + frame.Width;
    pages.Width = m_rects["SSTab1"].Width - pages.Left - 50;
    pages.Height += heightChange;
    const std::int32_t k2 = Whole(pages.Width - oldPagesWidth);

    // Each of the three widens by a third of k2, and those right of the first move by the widths
    // added before them. With k2 = 30, each gets 10 more width, Command2 and Option1_1 move 10
    // right, and Command10 and Option1_2 move 20.
    for (const char* name : {"Command1", "Command2", "Command10"})
        m_rects[name].Width += k2 / 3.0;
    m_rects["Option1_1"].Left += k2 / 3.0;
    m_rects["Command2"].Left += k2 / 3.0;
    m_rects["Option1_2"].Left += 2.0 * k2 / 3.0;
    m_rects["Command10"].Left += 2.0 * k2 / 3.0;

    for (const char* name : {"Text1", "ListView4", "ListView5", "SSTab3"}) {
        m_rects[name].Width += k2;
        m_rects[name].Height += heightChange;
    }
    ApplyColumnRule("ListView4", 3);
    ApplyColumnRule("ListView5", 3);

    // Read only here, so a change of m_writePageShown shows in Command3Enabled after this panel's
    // next layout.
    m_command3Enabled = m_writePageShown == 1;

    if (init_flags2 == 0) {
        init_flags2 = 1;
        if (m_setUps.write)
            m_setUps.write();
    }
    init_flags2 += 100;
}

void WorkstationLayout::LayoutFormatPanel(std::int32_t widthChange, std::int32_t heightChange)
{
    // This panel uses the owed change itself. The preview column takes all of the width change,
    // and the property frames keep their width and shift right.
    m_rects["Frame4"].Width += widthChange;
    m_rects["Frame4"].Height += heightChange;
    m_rects["Combo1"].Width += widthChange;
    m_rects["ReportFormat1"].Width += widthChange;
    m_rects["ReportFormat1"].Height += heightChange;
    for (const char* name : {"Frame6", "Frame7", "Frame5"})
        m_rects[name].Left += widthChange;
    m_rects["Frame5"].Height += heightChange;
    m_rects["PageLable2"].Left += widthChange;
    m_rects["PageLable2"].Height += heightChange;
    m_rects["ListView2"].Height += heightChange;

    // The two columns are set once from the list's width, which this panel never changes: 2865 / 4
    // = 716.25, and 2865 - 716.25 - 50 = 2098.75.
    if (init_flags3 == 0) {
        init_flags3 = 1;
        std::vector<double>& columns = m_columns["ListView2"];
        const double width = m_rects["ListView2"].Width;
        columns[0] = width / 4;
        columns[1] = width - columns[0] - 50;
        if (m_setUps.format)
            m_setUps.format();
    }
    init_flags3 += 100;
}

void WorkstationLayout::LayoutImagePanel(std::int32_t widthChange, std::int32_t heightChange)
{
    TwipsRect& viewer = m_rects["Tessarin1"];
    viewer.Width += widthChange;
    viewer.Height += heightChange;
    // Placed from the viewer's new right edge rather than moved, which restores the 25-twip gap
    // whatever the viewer's width.
    m_rects["PageLable1"].Left = viewer.Left + viewer.Width + 25;
    m_rects["PageLable1"].Height += heightChange;
    m_rects["iconbar"].Width += widthChange;
    // The icon bar keeps its height and moves down, so the viewer alone takes the height change.
    // Inside the bar, DisplayIcon and StudyPage widen, and RightMove keeps to the right end.
    m_rects["iconbar"].Top += heightChange;
    m_rects["DisplayIcon"].Width += widthChange;
    m_rects["RightMove"].Left += widthChange;
    m_rects["StudyPage"].Width += widthChange;

    if (init_flags4 == 0) {
        init_flags4 = 1;
        if (m_setUps.image)
            m_setUps.image();
    }
    init_flags4 += 100;
}

void WorkstationLayout::LayoutCapturePanel(std::int32_t widthChange, std::int32_t heightChange)
{
    // Being laid out once, the capture control grows by the sum of every change made before its
    // tab is first shown.
    m_rects["Grapnel1"].Width += widthChange;
    m_rects["Grapnel1"].Height += heightChange;
    if (init_flags6 == 0) {
        init_flags6 = 1;
        if (m_setUps.capture)
            m_setUps.capture();
    }
    init_flags6 += 100;
}
