/*
 * Tests ToolPaletteLogic against a recording host and viewer. Each test builds a fresh
 * PaletteFixture, sets the viewer's info answers or presses buttons, then checks the codes the
 * host received, the buttons' down and enabled flags, and the calls the viewer recorded.
 * Table-driven tests wrap each case in SCOPED_TRACE, so a failure names its case.
 */
#include "workstation/palette/ToolPaletteLogic.h"
#include "workstation/palette/testing/RecordingPaletteHost.h"
#include "workstation/palette/testing/RecordingPaletteViewer.h"

#include "workstation/core/WorkstationState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bar = ToolPaletteLogic::Bar;

// The members are declared in this order so that state, host and viewer are built before palette
// takes references to them. Reordering them would bind the palette to objects not yet constructed.
struct PaletteFixture {
    WorkstationState state;
    RecordingPaletteHost host;
    RecordingPaletteViewer viewer;
    ToolPaletteLogic palette{state, host, viewer};

    // Both helpers dereference Find's result directly, so they expect a key that one of the
    // palette's tables holds.
    bool Down(const char* key) const { return palette.Find(QString::fromUtf8(key))->down; }
    bool Enabled(const char* key) const { return palette.Find(QString::fromUtf8(key))->enabled; }
    // Searches Toolbar1, Toolbar2 and Toolbar4 in that order. The key goes to the click handler of
    // the first bar that holds it, so a key is pressed the way its own bar would press it.
    void Press(const char* key)
    {
        const QString k = QString::fromUtf8(key);
        for (Bar bar : {Bar::Toolbar1, Bar::Toolbar2, Bar::Toolbar4})
            for (const auto& b : palette.Buttons(bar))
                if (b.key == k) {
                    if (bar == Bar::Toolbar1) palette.Toolbar1Click(k);
                    else if (bar == Bar::Toolbar2) palette.Toolbar2Click(k);
                    else palette.Toolbar4Click(k);
                    return;
                }
        // Reached only when no bar holds the key. FAIL returns from this void helper, and the test
        // continues with nothing pressed.
        FAIL() << "no key " << key;
    }
};

TEST(ToolPalette, ButtonTablesMatchTheirCodesAndTips)
{
    PaletteFixture f;
    // Each list gives the expected codes in button order. Toolbar1 runs 101 to 112 except position
    // 10, which is print's 305. Toolbar2 ends with delete 306, send 311 and key 302, as the press
    // cases below confirm.
    const std::vector<std::pair<Bar, std::vector<int>>> codes = {
        {Bar::Toolbar1, {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 305, 112}},
        {Bar::Toolbar2, {201, 202, 203, 204, 205, 206, 207, 208, 209, 306, 311, 302}},
        {Bar::Toolbar4, {401, 402, 403, 404, 405, 406, 407, 408}},
    };
    for (const auto& [bar, list] : codes) {
        const auto& buttons = f.palette.Buttons(bar);
        // ASSERT stops this test on a size mismatch before the loop could index past the shorter
        // list.
        ASSERT_EQ(buttons.size(), list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(buttons[i].code, list[i]) << buttons[i].key.toStdString();
    }
    EXPECT_EQ(f.palette.Find(QStringLiteral("delete"))->tip, QStringLiteral("删除"));
    EXPECT_EQ(f.palette.Find(QStringLiteral("filp"))->tip, QStringLiteral("上下翻转"));
    // At start: "selector" and "overlay" down, option 0, insert disabled, nothing sent.
    EXPECT_TRUE(f.Down("selector"));
    EXPECT_TRUE(f.Down("overlay"));
    EXPECT_EQ(f.palette.ViewMode(), 0);
    EXPECT_FALSE(f.palette.InsertEnabled());
    // ButtonIndex starts at 0; after any press it holds the last code sent to the host.
    EXPECT_EQ(f.palette.ButtonIndex(), 0);
    EXPECT_EQ(f.palette.CurrButtonStatus(), 0);
}

// Press sequences: the codes sent, the buttons down and up after, CurrButtonStatus.
TEST(ToolPalette, PressSequencesSendCodesAndApplyTheReleaseRules)
{
    struct Case {
        const char* name;
        // "opt:N" goes to Option2_Click(N), which sends code 2001 + N. For example, opt:2 gives
        // 2003.
        std::vector<const char*> presses;  // "opt:N" chooses view mode N
        std::vector<int> codes;
        // Keys that must be down after the presses.
        std::vector<const char*> down;
        // Keys that must be up after the presses.
        std::vector<const char*> up;
        int status;  // CurrButtonStatus after, -1 unchecked
    };
    // The cases pin down the release rules. A Toolbar1 tool releases a measure tool, but a measure
    // tool leaves zoom down. Pan releases zoom and mag as one group. Overlay starts down, so one
    // press raises it and two press it again. Print, send, delete and key leave CurrButtonStatus
    // as it was: 1 after two overlay presses, 0 after one. View modes 2 and 3 first send 401,
    // which lowers selector and releases the tools, while mode 1 sends only 2002 and leaves zoom
    // down.
    const std::vector<Case> cases = {
        {"zoom after line", {"line", "zoom"}, {201, 101}, {"zoom"}, {"line", "selector", "setw/l"}, 1},
        {"line after zoom", {"zoom", "line"}, {101, 201}, {"zoom", "line"}, {"selector", "setw/l"}, 1},
        {"pan releases zoom by group", {"zoom", "pan"}, {101, 102}, {"pan"}, {"zoom", "mag", "selector"}, 1},
        {"measure tools are one group", {"line", "angle"}, {201, 205}, {"angle"}, {"line"}, 1},
        {"selector releases tools", {"zoom", "line", "selector"}, {101, 201, 401}, {"selector"},
         {"zoom", "line", "setw/l"}, 1},
        {"setw/l releases selector", {"setw/l"}, {404}, {"setw/l"}, {"selector", "zoom"}, 1},
        {"selector pressed twice stays down", {"selector", "selector"}, {401, 401}, {"selector"}, {}, 1},
        {"overlay twice", {"overlay", "overlay"}, {408, 408}, {"overlay"}, {}, 1},
        {"overlay once", {"overlay"}, {408}, {}, {"overlay"}, 0},
        {"push button never stays down", {"fit"}, {104}, {"selector"}, {"fit"}, 0},
        {"print keeps CurrButtonStatus", {"overlay", "overlay", "print"}, {408, 408, 305}, {}, {"print"}, 1},
        {"send/delete/key keep it", {"overlay", "send", "delete", "key"}, {408, 311, 306, 302}, {}, {}, 0},
        {"presetw/l sends 405", {"presetw/l"}, {405}, {}, {}, 0},
        {"stack view sends 401 then 2003", {"zoom", "line", "opt:2"}, {101, 201, 401, 2003}, {"selector"},
         {"zoom", "line", "setw/l"}, 1},
        {"series view sends 401 then 2004", {"opt:3"}, {401, 2004}, {"selector"}, {}, 1},
        {"compare sends only 2002", {"zoom", "opt:1"}, {101, 2002}, {"zoom"}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaletteFixture f;
        for (const char* p : c.presses) {
            const std::string s = p;
            // rfind with position 0 tests for the "opt:" prefix, and substr(4) leaves just the
            // option number.
            if (s.rfind("opt:", 0) == 0)
                f.palette.Option2_Click(std::stoi(s.substr(4)));
            else
                f.Press(p);
        }
        EXPECT_EQ(f.host.codes, c.codes);
        // Every case sends at least one code, so back() always has an element to read.
        EXPECT_EQ(f.palette.ButtonIndex(), c.codes.back());
        for (const char* k : c.down)
            EXPECT_TRUE(f.Down(k)) << k;
        for (const char* k : c.up)
            EXPECT_FALSE(f.Down(k)) << k;
        // A status of -1 skips this check.
        if (c.status >= 0) {
            EXPECT_EQ(f.palette.CurrButtonStatus(), c.status);
        }
    }
}

// SetupButtonStatus against the viewer's state.
TEST(ToolPalette, SetupButtonStatusFollowsTheViewerState)
{
    struct Case {
        const char* name;
        // Answer for the viewer's study count.
        int studies;
        int image;       // -1 none
        int samples;     // samples per pixel of the image
        int viewMode;
        int initFlags3;
        // Expected enable states of the whole tab strip and of tabs 1 and 2.
        bool strip, tab1, tab2;
        std::vector<const char*> enabled;
        std::vector<const char*> disabled;
        // Expected result of InsertEnabled.
        bool insert;
    };
    // When there is no study, the strip is off and the tab flags go unchecked. When there is no
    // image, the strip is on, tabs 1 and 2 are off, and the image buttons are disabled. A grey
    // image (1 sample) enables everything. A colour image (3 samples, initFlags3 0) disables tabs
    // 1 and 2, inverse, presetw/l and reset, and turns insert off. Stack mode (2) and series mode
    // (3) disable the drawing tools each lists.
    const std::vector<Case> cases = {
        {"no study", 0, -1, 1, 0, 1, false, true, true, {}, {}, false},
        {"no image", 1, -1, 1, 0, 1, true, false, false, {"zoom", "line", "delete", "send", "selector", "layout"},
         {"fit", "inverse", "print", "convert", "key", "presetw/l"}, false},
        {"grey image", 1, 7, 1, 0, 1, true, true, true, {"fit", "inverse", "presetw/l", "reset", "key", "line"}, {},
         true},
        {"colour image", 1, 7, 3, 0, 0, true, false, false, {"fit", "key"}, {"inverse", "presetw/l", "reset"},
         false},
        {"stack mode", 1, 7, 1, 2, 1, true, true, true, {"delete", "send", "zoom"},
         {"line", "text", "caliper", "free"}, true},
        {"series mode", 1, 7, 1, 3, 1, true, true, true, {"delete"}, {"line", "free"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PaletteFixture f;
        // The info keys are (0, 12) for the study count, (0, -1) for the current image, and (7, 4)
        // for the samples of image 7, which is the image number the cases use.
        f.viewer.info[{0, 12}] = c.studies;
        f.viewer.info[{0, -1}] = c.image;
        f.viewer.info[{7, 4}] = c.samples;
        f.host.initFlags3 = c.initFlags3;
        // Mode 0 is the start mode, so only the other modes are clicked before the status is set
        // up.
        if (c.viewMode != 0)
            f.palette.Option2_Click(c.viewMode);
        f.palette.SetupButtonStatus(0);
        EXPECT_EQ(f.palette.TabStripEnabled(), c.strip);
        // Tab flags are checked only while the strip is on.
        if (c.strip) {
            EXPECT_EQ(f.palette.TabEnabled(1), c.tab1);
            EXPECT_EQ(f.palette.TabEnabled(2), c.tab2);
        }
        // The view modes stay enabled in every case, whatever the viewer reports.
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(f.palette.ViewModeEnabled(i));
        for (const char* k : c.enabled)
            EXPECT_TRUE(f.Enabled(k)) << k;
        for (const char* k : c.disabled)
            EXPECT_FALSE(f.Enabled(k)) << k;
        EXPECT_EQ(f.palette.InsertEnabled(), c.insert);
    }
}

TEST(ToolPalette, NoImageLeavesResetAsItWasAndAGreyImageEnablesWhatColourDisabled)
{
    PaletteFixture f;
    f.viewer.info[{0, 12}] = 1;
    f.viewer.info[{0, -1}] = 7;
    f.viewer.info[{7, 4}] = 3;
    f.palette.SetupButtonStatus(0);
    // A colour image (3 samples) disables reset.
    EXPECT_FALSE(f.Enabled("reset"));
    f.viewer.info[{0, -1}] = -1;
    f.palette.SetupButtonStatus(0);
    // With no image, SetupButtonStatus leaves reset untouched rather than setting it either way.
    EXPECT_FALSE(f.Enabled("reset"));  // kept
    f.viewer.info[{7, 4}] = 1;
    f.viewer.info[{0, -1}] = 7;
    f.palette.SetupButtonStatus(0);
    // A grey image enables again what the colour image disabled, including tab 1.
    EXPECT_TRUE(f.Enabled("reset"));
    EXPECT_TRUE(f.Enabled("inverse"));
    EXPECT_TRUE(f.palette.TabEnabled(1));
    // A non-zero flags value disables the strip as a whole and asks nothing.
    f.viewer.ClearCalls();
    f.palette.SetupButtonStatus(-1);
    EXPECT_FALSE(f.palette.TabStripEnabled());
    // With a non-zero flags value the viewer is not queried at all.
    EXPECT_TRUE(f.viewer.Calls().isEmpty());
}

TEST(ToolPalette, UnavailableTabsCannotBeChosen)
{
    PaletteFixture f;
    std::vector<int> shown;
    // tabShown records only the tabs the palette reports as shown.
    f.palette.tabShown = [&](int t) { shown.push_back(t); };
    f.viewer.info[{0, 12}] = 1;
    f.viewer.info[{0, -1}] = 7;
    f.viewer.info[{7, 4}] = 1;
    f.palette.SetupButtonStatus(0);
    EXPECT_TRUE(f.palette.SelectTab(2));
    EXPECT_EQ(f.palette.CurrentTab(), 2);
    f.viewer.info[{7, 4}] = 3;  // colour image: tabs 1 and 2 off, the palette leaves tab 2
    f.palette.SetupButtonStatus(0);
    // The colour image takes tab 2 away, and the palette falls back to tab 0. The expected list at
    // the end has no 0, so this fallback does not fire tabShown.
    EXPECT_EQ(f.palette.CurrentTab(), 0);
    EXPECT_FALSE(f.palette.SelectTab(1));
    EXPECT_FALSE(f.palette.SelectTab(2));
    // Tab 3 stays selectable with a colour image.
    EXPECT_TRUE(f.palette.SelectTab(3));
    f.palette.SetupButtonStatus(-1);
    // Once the strip is off, no tab can be chosen, and the current tab stays 3.
    EXPECT_FALSE(f.palette.SelectTab(0));
    EXPECT_EQ(f.palette.CurrentTab(), 3);
    EXPECT_EQ(shown, (std::vector<int>{2, 3}));
}

TEST(ToolPalette, DirectButtonsOfTab3)
{
    PaletteFixture f;
    int hides = 0;
    f.palette.hide = [&] { ++hides; };
    // Command4 is not gated: it reaches the viewer with nothing loaded.
    f.palette.Command4_Click();
    EXPECT_EQ(f.viewer.Calls(), QStringList{QStringLiteral("CallAPI(3,9,0)")});

    // Disabled at start: nothing happens.
    f.viewer.ClearCalls();
    f.palette.Command6_Click();
    EXPECT_EQ(hides, 0);
    EXPECT_TRUE(f.viewer.Calls().isEmpty());

    // Study, grey image and initFlags3 are set up as in the "grey image" case, which enables
    // Command6.
    f.viewer.info[{0, 12}] = 1;
    f.viewer.info[{0, -1}] = 7;
    f.viewer.info[{7, 4}] = 1;
    f.host.initFlags3 = 1;
    f.palette.SetupButtonStatus(0);
    f.viewer.ClearCalls();
    // Command6 hides the palette once, asks the host for main tab 2, sets EvenOpterFlags to 1 and
    // sends EvenPicture(0) to the viewer.
    f.palette.Command6_Click();
    EXPECT_EQ(hides, 1);
    EXPECT_EQ(f.host.Calls(), QStringList{QStringLiteral("ShowMainTab(2)")});
    EXPECT_EQ(f.state.EvenOpterFlags, 1);
    EXPECT_EQ(f.viewer.Calls(), QStringList{QStringLiteral("EvenPicture(0)")});
}

TEST(ToolPalette, LoadFlagsAndPlacement)
{
    PaletteFixture f;
    f.palette.Load();
    EXPECT_EQ(f.state.menubar_flags, 1);
    f.palette.Unload();
    EXPECT_EQ(f.state.menubar_flags, 0);
    // The expected values equal 12000 − 3000 − 100 = 8900 and 9000 − 4000 − 100 = 4900.
    const auto [left, top] = ToolPaletteLogic::Placement(12000, 9000, 3000, 4000);
    EXPECT_EQ(left, 8900);
    EXPECT_EQ(top, 4900);
}

TEST(ToolPalette, DisabledButtonsIgnorePressesFromTheFace)
{
    PaletteFixture f;
    f.viewer.info[{0, 12}] = 1;
    f.viewer.info[{0, -1}] = -1;
    f.palette.SetupButtonStatus(0);
    // Face indexes count from 1: index 4 is Toolbar1's fourth button (fit, 104) and index 1 its
    // first (zoom, 101).
    f.palette.Press(Bar::Toolbar1, 4);  // "fit", disabled without an image
    EXPECT_TRUE(f.host.codes.empty());
    f.palette.Press(Bar::Toolbar1, 1);
    EXPECT_EQ(f.host.codes, std::vector<int>{101});
}

}  // namespace
