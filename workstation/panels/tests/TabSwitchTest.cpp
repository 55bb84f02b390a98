/*
 * Tests for TabSwitch, which reacts to a change of the main tab (SSTab1_Click with the previous
 * tab) and to the inner page strips. It reloads template roots and report formats by device group,
 * saves section text back to the study record, asks the peer for a study's images and passes the
 * record to the capture tools. The fixture replaces the report format control with ListingFormat,
 * which fills the panel's format list from a folder map. Hooks count layout, value-list and
 * field-page requests. Choose sets the current tab before raising the click, so TabSwitch sees
 * both the new tab and the one being left.
 */
#include "workstation/panels/TabSwitch.h"
#include "workstation/panels/testing/PanelFixture.h"

#include "tabs/StudyTabRecord.h"

#include <QtTest/QTest>

namespace {

// A report document whose ListFormats lists the given format names into Combo1,
// as its FormatListed events do through the designer.
struct ListingFormat : RecordingReportFormatControl {
    RecordingPanelFace* panel = nullptr;
    // A folder missing from the map lists no formats, because operator[] inserts an empty list.
    std::map<QString, QStringList> folders;
    void ListFormats(const QString& folder) override
    {
        RecordingReportFormatControl::ListFormats(folder);
        // The listed names go straight into the panel's format list, where TabSwitch reads the
        // entry it should open.
        panel->formats = folders[folder];
    }
};

struct TabSwitchFixture : PanelFixture {
    TabSwitchFixture()
    {
        listing.panel = &panel;
        controls.reportFormat = &listing;
        // Records the tab passed to each layout request, so a test can check which tabs asked for
        // one.
        hooks.layoutIfStale = [this](int tab) { layouts << tab; };
        hooks.valueListClick = [this] { ++valueListClicks; };
        hooks.refreshFieldPage = [this] { ++fieldPageRefreshes; };
        tabs = std::make_unique<TabSwitch>(state, face, panel, controls, palette, link, QStringLiteral("/prog"), hooks);
    }
    void Choose(int tab)
    {
        const int previous = face.m_currentTab;
        face.m_currentTab = tab;
        // The click receives the tab being left; the new tab must already be current.
        tabs->SSTab1_Click(previous);
    }
    ListingFormat listing;
    TabSwitch::Hooks hooks;
    std::unique_ptr<TabSwitch> tabs;
    QList<int> layouts;
    int valueListClicks = 0;
    int fieldPageRefreshes = 0;
};

// The device table: tab 1's template roots and tab 2's format folder, visit after visit.
TEST(TabSwitch, DeviceGroupsDriveTheTemplateRootsAndTheFormatFolder)
{
    struct Visit {
        const char* device;
        QStringList roots;  // keys after the visit of tab 1
        bool cleared;       // the tree was cleared on this visit
        const char* formatFolder;  // ListFormats on the visit of tab 2, "" none
    };
    // The visits share one fixture, so each row's result depends on the group left by the row
    // before it.
    const std::vector<Visit> visits = {
        {"CT", {"content\\CT", "content\\default\\CT"}, false, "/prog/data/format/CT/"},
        {"CT", {"content\\CT", "content\\default\\CT"}, false, ""},  // kept, only collapsed
        {"MR", {"content\\MR", "content\\default\\MR"}, true, "/prog/data/format/MR/"},
        {"USMF", {"content\\US", "content\\default\\US"}, true, "/prog/data/format/US/"},
        {"XRA", {"content\\US", "content\\default\\US"}, false, ""},  // no group: unchanged
        {"DSA", {"content\\XRA", "content\\default\\XRA"}, true, "/prog/data/format/XRA/"},
        {"ct", {"content\\XRA", "content\\default\\XRA"}, false, ""},  // case matters
    };
    TabSwitchFixture f;
    for (const Visit& v : visits) {
        f.state.LoginDevice = QString::fromLatin1(v.device);
        f.panel.ClearCalls();
        f.listing.ClearCalls();
        // Tab 1 rebuilds the template roots only when the device's group differs from the last
        // one. USMF maps to US and DSA to XRA. XRA and lowercase ct have no group and keep the
        // last roots.
        f.Choose(1);
        QStringList keys;
        for (const auto& node : f.panel.tree)
            keys << node.key;
        EXPECT_EQ(keys, v.roots) << v.device;
        EXPECT_EQ(f.panel.Calls().contains(QStringLiteral("ClearTree()")), v.cleared) << v.device;
        // Nodes 1 and 2 are collapsed whenever the tree has them.
        EXPECT_EQ(f.panel.Calls().contains(QStringLiteral("CollapseTreeNode(2)")), &v != &visits.front()) << v.device;
        f.Choose(2);
        const QString listed = QStringLiteral("ListFormats(%1)").arg(QString::fromLatin1(v.formatFolder));
        // An empty formatFolder means tab 2 lists nothing, because the group did not change since
        // the last listing.
        EXPECT_EQ(f.listing.Calls().contains(listed), *v.formatFolder != 0) << v.device;
        EXPECT_EQ(f.listing.Calls().filter(QStringLiteral("ListFormats")).size(), *v.formatFolder ? 1 : 0) << v.device;
    }
    // The roots end with the first visit's text and image 8 and the second with image 2.
    EXPECT_EQ(f.panel.tree[0].text, QStringLiteral("普通放射/介入放射/胃肠造影"));
    EXPECT_EQ(f.panel.tree[0].image, 8);
    EXPECT_EQ(f.panel.tree[1].text, QStringLiteral("标准报告模板库"));
    EXPECT_EQ(f.panel.tree[1].image, 2);
}

TEST(TabSwitch, FormatTabOpensEntryZeroOrANewFormatAndRedrawsAlways)
{
    TabSwitchFixture f;
    // The CT folder lists two names, and the first becomes the format opened.
    f.listing.folders[QStringLiteral("/prog/data/format/CT/")] = {QStringLiteral("胸部"), QStringLiteral("头部")};
    f.state.CurrentStudyUID = QStringLiteral("1.2.3");
    f.Choose(2);
    EXPECT_EQ(f.listing.Calls(), QStringList({"StudyChanged()", "ListFormats(/prog/data/format/CT/)",
                                              "OpenFormat(/prog/data/format/CT/胸部.rep)", "UpdateVariables()",
                                              "Redraw(0)"}));
    // The first format name is also selected in the panel's list.
    EXPECT_TRUE(f.panel.Calls().contains(QStringLiteral("SelectFormat(0)")));
    f.listing.ClearCalls();
    f.Choose(0);
    // With the study and group unchanged, only the variables are updated and the document redrawn.
    f.Choose(2);  // same study, same group
    EXPECT_EQ(f.listing.Calls(), QStringList({"UpdateVariables()", "Redraw(0)"}));
    f.listing.ClearCalls();
    // MR is absent from the folder map, so its list is empty and a new format is made instead.
    f.state.LoginDevice = QStringLiteral("MR");  // an empty folder
    f.state.CurrentStudyUID.clear();
    f.Choose(2);
    EXPECT_EQ(f.listing.Calls(), QStringList({"StudyChanged()", "ListFormats(/prog/data/format/MR/)", "NewFormat()",
                                              "UpdateVariables()", "Redraw(0)"}));
    // A listed name that would leave the folder is not opened.
    f.listing.ClearCalls();
    // A listed name climbing out of the folder makes a new format as well, rather than opening a
    // file.
    f.listing.folders[QStringLiteral("/prog/data/format/US/")] = {QStringLiteral("../../etc/x")};
    f.state.LoginDevice = QStringLiteral("US");
    f.Choose(2);
    EXPECT_TRUE(f.listing.Calls().contains(QStringLiteral("NewFormat()")));
    EXPECT_TRUE(f.listing.Calls().filter(QStringLiteral("OpenFormat")).isEmpty());
}

TEST(TabSwitch, PaletteIsHiddenOnTabsZeroToTwoAndLoadedHiddenOnTabThree)
{
    TabSwitchFixture f;
    f.Choose(0);
    EXPECT_TRUE(f.palette.Calls().isEmpty()) << "not loaded: nothing to hide";
    // The palette is loaded, and kept hidden, only on the first visit to tab 3.
    f.Choose(3);
    EXPECT_EQ(f.palette.Calls(), QStringList({"LoadHidden()"}));
    f.palette.ClearCalls();
    f.Choose(3);
    EXPECT_TRUE(f.palette.Calls().isEmpty()) << "loaded: not loaded again, not hidden";
    // Once loaded, it is hidden on each visit to tabs 0, 1 and 2.
    for (int tab : {0, 1, 2}) {
        f.palette.ClearCalls();
        f.Choose(tab);
        EXPECT_EQ(f.palette.Calls(), QStringList({"SetVisible(0)"})) << tab;
    }
    f.palette.ClearCalls();
    f.Choose(5);
    f.Choose(4);
    EXPECT_TRUE(f.palette.Calls().isEmpty());
    // Each click asked for a layout of the new tab, except tab 4.
    EXPECT_EQ(f.layouts, QList<int>({0, 3, 3, 0, 1, 2, 5}));  // tab 4 has no layout
}

TEST(TabSwitch, LeavingTabOneWritesTheSectionTextBack)
{
    TabSwitchFixture f;
    f.panel.sectionCaptions = QStringList({"检查所见", "诊断意见"});
    // The second caption is the current section, so its text goes into the record item with that
    // caption.
    f.panel.sectionPage = 1;
    f.panel.sectionText = QStringLiteral("未见异常");
    f.face.m_currentTab = 1;
    f.Choose(0);
    EXPECT_EQ(f.record.Calls(), QStringList({"ItemIndex(诊断意见)", "SetItemValue(0,-1,未见异常)"}));
    f.record.ClearCalls();
    // Only leaving tab 1 writes; leaving tab 0 touches no record item.
    f.Choose(2);  // leaving tab 0: nothing written
    EXPECT_TRUE(f.record.Calls().isEmpty());
}

TEST(TabSwitch, StudyImagesTabAsksThePeerOnlyForAStudyNotYetOpen)
{
    TabSwitchFixture f;
    // No study: no request, the strip stays enabled.
    f.Choose(3);
    // Without a current study uid, tab 3 sends no request and leaves the strip enabled.
    EXPECT_TRUE(f.link.Calls().isEmpty());
    EXPECT_TRUE(f.face.TabStripEnabled());

    // An open study tab of another study is closed; the record's fields go in.
    f.studyCtrl.CreatePage();
    // This open tab belongs to study 9.9, not the current one, so visiting tab 3 closes it before
    // asking for the new study.
    f.studyCtrl.SetParamString(0, QStringLiteral("local::ws"));
    f.studyCtrl.SetParamString(1006, QStringLiteral("9.9"));
    f.studyCtrl.InsertPage();
    // Record fields 47, 45, 44, 39, 48 and 9 become info codes 1000, 1001, 1002, 1003, 1007 and
    // 1012 of the new study tab; the uid becomes 1006.
    for (auto [n, value] : {std::pair{47, "P001"}, {45, "张三"}, {44, "M"}, {39, "19800101"}, {48, "E77"},
                            {9, "2026年12月14日"}})
        f.record.m_fields[n] = QString::fromUtf8(value);
    f.state.CurrentStudyUID = QStringLiteral("1.2.840.1");
    f.Choose(0);
    f.Choose(3);
    // The request goes to the peer named in the study tab under code 5, carrying the study uid.
    EXPECT_EQ(f.link.Calls(), QStringList({"Text(local::ws,5,1.2.840.1)"}));
    EXPECT_FALSE(f.face.TabStripEnabled());
    EXPECT_EQ(f.palette.Calls(), QStringList({"LoadHidden()", "SetVisible(0)", "ChooseViewMode(0)"}));
    EXPECT_EQ(f.studyCtrl.GetPageCount(), 0) << "the other study was closed";
    // The record for the requested study is kept as the one being built until its page is
    // inserted.
    const StudyTabRecord* record = f.studyCtrl.Strip().BuildingRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->title, QStringLiteral("local::ws"));
    const std::pair<int, const char*> expected[] = {{1000, "P001"}, {1001, "张三"}, {1002, "M"}, {1003, "19800101"},
                                                    {1006, "1.2.840.1"}, {1007, "E77"}, {1012, "2026年12月14日"}};
    for (auto [code, value] : expected)
        EXPECT_EQ(record->InfoText(code), QString::fromUtf8(value)) << code;

    // The study is open in the tabs: no second request, no new record.
    f.studyCtrl.InsertPage();
    f.face.SetTabStripEnabled(true);
    // StudyWaitEnded ends the wait, so the next visit finds the study open and neither asks again
    // nor locks the strip.
    f.tabs->StudyWaitEnded();
    f.link.ClearCalls();
    f.Choose(0);
    f.Choose(3);
    EXPECT_TRUE(f.link.Calls().isEmpty());
    EXPECT_EQ(f.studyCtrl.Strip().BuildingRecord(), nullptr);
    EXPECT_TRUE(f.face.TabStripEnabled());
}

TEST(TabSwitch, ASilentPeerCannotLockTheWindow)
{
    for (bool answered : {false, true}) {
        TabSwitchFixture f;
        // A 50 ms wait keeps the test short; the strip is locked as soon as the request goes out.
        f.tabs->SetStudyWaitMs(50);
        f.state.CurrentStudyUID = QStringLiteral("1.2.3");
        f.Choose(3);
        ASSERT_FALSE(f.face.TabStripEnabled());
        // When the images came, the handler enables the strip and ends the wait, so no message
        // follows.
        if (answered) {  // the images came: whoever handles them enables the strip
            f.face.SetTabStripEnabled(true);
            f.tabs->StudyWaitEnded();
        }
        // The wait of 50 ms ends at the latest then (later on a loaded machine).
        for (int waited = 0; !f.face.TabStripEnabled() && waited < 30000; waited += 20)
            QTest::qWait(20);
        // Without an answer the wait ends by itself: the strip is enabled again and one message is
        // shown.
        EXPECT_TRUE(f.face.TabStripEnabled()) << answered;
        EXPECT_EQ(f.panel.Calls().filter(QStringLiteral("ShowMessage")).size(), answered ? 0 : 1) << answered;
    }
}

TEST(TabSwitch, CaptureTabPassesTheRecordOncePerExam)
{
    TabSwitchFixture f;
    // Fields 0 to 48 get values f0 to f48, so the commands expected can be derived from each
    // field's number.
    for (int n = 0; n <= 48; ++n)
        f.record.m_fields[n] = QStringLiteral("f%1").arg(n);
    f.state.CurrentExamNo = QStringLiteral("E1");
    f.Choose(5);
    QStringList expected = {"CreateTools(CT,1)", "ChangeMode(1)"};
    // Fields 48 down to 23 go out as commands 2450 + field, so 48 gives 2498 and 23 gives 2473.
    // Command 2499 with an empty value follows, 26 + 1 = 27 commands in all.
    for (int field = 48; field >= 23; --field)
        expected << QStringLiteral("PassCommand(%1,f%2)").arg(2450 + field).arg(field);
    expected << QStringLiteral("PassCommand(2499,)");
    EXPECT_EQ(f.capture.Calls(), expected);
    EXPECT_EQ(f.capture.Calls().filter(QStringLiteral("PassCommand")).size(), 27);
    f.capture.ClearCalls();
    f.Choose(0);
    // The record is passed once per exam number; returning with the same exam sends nothing.
    f.Choose(5);  // the same exam again
    EXPECT_TRUE(f.capture.Calls().isEmpty());
    f.state.CurrentExamNo = QStringLiteral("E2");
    f.Choose(5);
    // A new exam sends all 29 calls again: the two setup calls and the 27 commands.
    EXPECT_EQ(f.capture.Calls().size(), 29);

    // Without a study the open study tabs are closed.
    f.studyCtrl.CreatePage();
    // No study uid is set, so visiting tab 5 closes this open study tab.
    f.studyCtrl.InsertPage();
    f.Choose(5);
    EXPECT_EQ(f.studyCtrl.GetPageCount(), 0);
}

TEST(TabSwitch, InnerPageStrips)
{
    TabSwitchFixture f;
    // Page 1 of the second strip enables Command3 and focuses the section text; page 2 disables it
    // and raises the value-list hook.
    f.tabs->SSTab2_Click(1);
    EXPECT_TRUE(f.face.ButtonEnabled(QStringLiteral("Command3")));
    EXPECT_TRUE(f.panel.Calls().contains(QStringLiteral("FocusSectionText()")));
    f.tabs->SSTab2_Click(2);
    EXPECT_FALSE(f.face.ButtonEnabled(QStringLiteral("Command3")));
    EXPECT_EQ(f.valueListClicks, 1);

    f.panel.sectionCaptions = QStringList({"A", "B", "C"});
    f.panel.sectionPage = 2;
    f.panel.sectionText = QStringLiteral("text of A");
    // The click receives the page left: its caption, A, gets the text back, and the item of the
    // new page, C, is shown.
    f.tabs->SSTab3_Click(0);
    EXPECT_EQ(f.record.Calls(), QStringList({"ItemIndex(A)", "SetItemValue(0,-1,text of A)", "ItemIndex(C)",
                                             "ShowItem(0)"}));
    // Each of these two strips asks for a refresh of the field page.
    f.tabs->SSTab4_Click();
    f.tabs->SSTab6_Click();
    EXPECT_EQ(f.fieldPageRefreshes, 2);
}

}  // namespace
