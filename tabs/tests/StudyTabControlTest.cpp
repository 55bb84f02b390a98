/*
 * Tests the study tab control through its dispatch methods and mouse clicks, using
 * StudyTabFixture. The fixture's events list holds each raised event as text, its answers queue
 * feeds the close dialog, and its presets list records the choice each dialog opened with. A study
 * is built with CreatePage, SetParam calls keyed by numeric codes, SetStudy and InsertPage, and
 * read back with GetParam calls by image ID. Tables cover closing, slot geometry and click hit
 * tests on a 700-pixel strip.
 */
#include "tabs/tests/StudyTabFixture.h"

#include "tabs/StudyTabStrip.h"

#include <gtest/gtest.h>

namespace {

// Before CreatePage nothing is under construction: every building call returns FALSE and raises
// nothing, and the getters give 0, FALSE or an empty string.
TEST(StudyTabControl, EveryBuildingCallBeforeCreatePageIsRefused)
{
    StudyTabFixture f;
    EXPECT_FALSE(f.CallBool("SetParamString", 1001, QStringLiteral("x")));
    EXPECT_FALSE(f.CallBool("SetParamLong", 1056, 1));
    EXPECT_FALSE(f.CallBool("SetParamDouble", 1057, 1.0));
    EXPECT_FALSE(f.CallBool("SetStudy", 5));
    EXPECT_FALSE(f.CallBool("InsertPage"));
    EXPECT_TRUE(f.events.isEmpty());
    EXPECT_EQ(f.Call("GetStudy").ToI4(), 0);
    EXPECT_FALSE(f.CallBool("GetSeries"));
    EXPECT_FALSE(f.CallBool("GetStudyInfo"));
    EXPECT_EQ(f.Call("GetParamString", QStringLiteral("x"), 1053).ToBStr(), QString());
}

TEST(StudyTabControl, InsertPageRaisesOneCreateStudyPerImageThenCurrentStudy)
{
    StudyTabFixture f;
    f.Call("CreatePage");
    EXPECT_TRUE(f.CallBool("SetParamString", 1050, QStringLiteral("before"))); // no item: ignored, TRUE
    f.Call("SetParamString", 0, QStringLiteral("local::host"));
    f.Call("SetParamString", 1102, QStringLiteral("S1"));
    // An empty series ID adds nothing; GetSeries below reports only S1.
    f.Call("SetParamString", 1102, QString());
    // Each 1100 starts a new image item, and 1101 and 1058 fill the latest one. So a.dcm is raised
    // with 3 and its icon, while b.dcm is raised with 0 and an empty icon.
    f.Call("SetParamString", 1100, QStringLiteral("a.dcm"));
    f.Call("SetParamString", 1101, QStringLiteral("a.ico"));
    f.Call("SetParamLong", 1058, 3);
    f.Call("SetParamString", 1100, QStringLiteral("b.dcm"));
    f.Call("SetStudy", 77);
    // Until InsertPage the record under construction is the current study.
    EXPECT_EQ(f.Call("GetStudy").ToI4(), 77);
    EXPECT_TRUE(f.CallBool("InsertPage"));
    // One CreateStudy per image, in insertion order, each as (study, 1058 value, file, icon),
    // followed by a single CurrentStudy.
    EXPECT_EQ(f.events, QStringList({"CreateStudy(77,3,a.dcm,a.ico)", "CreateStudy(77,0,b.dcm,)", "CurrentStudy(77)"}));
    EXPECT_EQ(f.Call("GetPageCount").ToI4(), 1);
    EXPECT_FALSE(f.CallBool("InsertPage"));  // nothing under construction any more
    f.events.clear();
    EXPECT_TRUE(f.CallBool("GetSeries"));
    EXPECT_EQ(f.events, QStringList({"GetSeries(S1)"}));
}

TEST(StudyTabControl, StoredPresentationStateIsReadByImageId)
{
    StudyTabFixture f;
    f.Call("CreatePage");
    f.Call("SetParamString", 0, QStringLiteral("t"));
    struct Image {
        const char* id;
        std::int32_t ww;
        double zoom;
    } images[] = {{"A", 400, 1.5}, {"B", 0, 2.0}, {"C", 300, 0.0}, {"A", 999, 9.0}, {"", 100, 1.0}};
    // Every item gets the same file, overlay and other values; only the ID, the window width
    // (1056) and the zoom (1057) vary.
    for (const Image& image : images) {
        f.Call("SetParamString", 1100, QStringLiteral("file"));
        f.Call("SetParamString", 1050, QString::fromLatin1(image.id));
        f.Call("SetParamString", 1053, QStringLiteral("|R0 0 1 1|O"));
        f.Call("SetParamString", 1051, QStringLiteral("second"));
        f.Call("SetParamLong", 1056, image.ww);
        f.Call("SetParamLong", 1055, 40);
        f.Call("SetParamLong", 1054, 6);
        f.Call("SetParamDouble", 1057, image.zoom);
        f.Call("SetParamDouble", 1052, 0.25);
    }
    f.Call("InsertPage");
    struct Case {
        const char* id;
        bool isImage;
        std::int32_t ww;
    } cases[] = {{"A", true, 400},   // the first of two items with one ID
                 {"B", false, 0},    // window width 0
                 {"C", false, 300},  // zoom 0.0
                 {"", false, 0},     // an empty ID is never found
                 {"Z", false, 0}};
    // IsImage is true only for a found item whose window width and zoom are both nonzero.
    // GetParamLong still reads a found non-image item, as C gives 300, while an ID that is not
    // found gives 0.
    for (const Case& c : cases) {
        const QString id = QString::fromLatin1(c.id);
        EXPECT_EQ(f.CallBool("IsImage", id), c.isImage) << c.id;
        EXPECT_EQ(f.Call("GetParamLong", id, 1056).ToI4(), c.ww) << c.id;
    }
    EXPECT_EQ(f.Call("GetParamLong", QStringLiteral("A"), 1055).ToI4(), 40);
    EXPECT_EQ(f.Call("GetParamLong", QStringLiteral("A"), 1054).ToI4(), 6);
    EXPECT_EQ(f.Call("GetParamLong", QStringLiteral("A"), 1057).ToI4(), 0);  // not an integer code
    EXPECT_EQ(f.Call("GetParamDouble", QStringLiteral("A"), 1057).ToR8(), 1.5);
    EXPECT_EQ(f.Call("GetParamDouble", QStringLiteral("A"), 1052).ToR8(), 0.25);
    EXPECT_EQ(f.Call("GetParamString", QStringLiteral("A"), 1053).ToBStr(), QStringLiteral("|R0 0 1 1|O"));
    EXPECT_EQ(f.Call("GetParamString", QStringLiteral("A"), 1051).ToBStr(), QStringLiteral("second"));
    EXPECT_EQ(f.Call("GetParamString", QStringLiteral("A"), 1100).ToBStr(), QStringLiteral("file"));
}

TEST(StudyTabControl, SaveModifyRaisesOnChangeAndStoresTheNewValues)
{
    StudyTabFixture f;
    f.Call("CreatePage");
    f.Call("SetParamString", 0, QStringLiteral("local::ws"));
    f.Call("SetParamString", 1100, QStringLiteral("f"));
    f.Call("SetParamString", 1050, QStringLiteral("I1"));
    f.Call("SetParamLong", 1056, 400);
    f.Call("SetParamLong", 1055, 40);
    f.Call("SetParamDouble", 1057, 1.0);
    f.Call("InsertPage");
    f.events.clear();
    // SaveModify takes the image ID, the zoom, a second double, the window width, 40 (the value
    // stored under 1055), another integer and the overlay. The event echoes them after the text
    // set with code 0.
    auto save = [&](double zoom, std::int32_t ww, const QString& overlay) {
        f.Call("SaveModify", QStringLiteral("I1"), zoom, 0.0, ww, 40, 0, overlay);
    };
    save(1.0, 400, QString());  // equal to the stored values
    EXPECT_TRUE(f.events.isEmpty());
    // The zoom differs from the stored 1.0, so this call raises and stores 2.0.
    save(2.0, 400, QString());
    EXPECT_EQ(f.events, QStringList({"SaveModify(local::ws,I1,2,0,400,40,0,)"}));
    save(2.0, 400, QString());  // stored: the same values again are no change
    EXPECT_EQ(f.events.size(), 1);
    // A change in the overlay alone is enough to raise.
    save(2.0, 400, QStringLiteral("|O"));
    EXPECT_EQ(f.events.size(), 2);
    EXPECT_EQ(f.Call("GetParamDouble", QStringLiteral("I1"), 1057).ToR8(), 2.0);
    EXPECT_EQ(f.Call("GetParamString", QStringLiteral("I1"), 1053).ToBStr(), QStringLiteral("|O"));
    f.Call("SaveModify", QStringLiteral("nope"), 5.0, 0.0, 1, 1, 1, QString());  // no such item
    EXPECT_EQ(f.events.size(), 2);
}

TEST(StudyTabControl, StudyInfoIsRaisedInItsOrder)
{
    StudyTabFixture f;
    f.Call("CreatePage");
    const std::int32_t codes[] = {1000, 1001, 1002, 1003, 1006, 1008, 1009, 1012};
    for (std::int32_t code : codes)
        f.Call("SetParamString", code, QStringLiteral("%1").arg(code - 1000));  // fits the 4-byte sex field
    f.Call("InsertPage");
    f.events.clear();
    EXPECT_TRUE(f.CallBool("GetStudyInfo"));
    // 1008 and 1009 are raised before 1006, and the value set under 1012 is not raised at all.
    EXPECT_EQ(f.events, QStringList({"EvenInfo(1000,0)", "EvenInfo(1001,1)", "EvenInfo(1002,2)", "EvenInfo(1003,3)",
                                     "EvenInfo(1008,8)", "EvenInfo(1009,9)", "EvenInfo(1006,6)"}));
}

TEST(StudyTabControl, FindAndSelectSkipTabsWithoutTitle)
{
    StudyTabFixture f;
    // The arguments are tab title, patient name, study UID and study number. The second study has
    // no title, so it can be neither found nor selected.
    f.AddStudy(QStringLiteral("t1"), QStringLiteral("甲"), QStringLiteral("1.1"), 11);
    f.AddStudy(QString(), QStringLiteral("乙"), QStringLiteral("1.2"), 12);
    f.AddStudy(QStringLiteral("t3"), QStringLiteral("丙"), QStringLiteral("1.3"), 13);
    f.events.clear();
    EXPECT_TRUE(f.CallBool("FindStudy", QStringLiteral("1.1")));
    EXPECT_FALSE(f.CallBool("FindStudy", QStringLiteral("1.2")));
    EXPECT_FALSE(f.CallBool("SelectPage", QStringLiteral("1.2")));
    EXPECT_TRUE(f.events.isEmpty());
    f.ctrl.SetSelectflags(1);  // SelectPage still works while images load
    EXPECT_TRUE(f.CallBool("SelectPage", QStringLiteral("1.1")));
    EXPECT_EQ(f.events, QStringList({"CurrentStudy(11)"}));
    // Selecting "1.1" makes the first tab, index 0, current.
    EXPECT_EQ(f.ctrl.Strip().CurrentIndex(), 0);
}

// Closing: dialog answer (or ClosePage argument), tabs before, what is left.
TEST(StudyTabControl, ClosingTable)
{
    // Answer 0 closes every tab and raises CloseStudy(0,); answer 1 closes the current tab and
    // raises CloseStudy(number,title). Closing the current tab raises CurrentStudy for the tab
    // that takes its index, or the last tab if none follows. In the uid0 case tab 2 (103) was
    // current, and removing tab 0 shifts it to index 1 with no CurrentStudy event.
    struct Case {
        const char* what;
        int tabs;
        int current;  // selected before closing (-1: leave the last inserted)
        std::optional<int> answer;  // CloseStudy with this answer; empty: cancelled
        const char* closePage;      // non-null: ClosePage(this) instead of CloseStudy
        bool result;
        QStringList events;
        int count;
        int currentAfter;
    } cases[] = {
        {"close all with the dialog", 3, -1, 0, nullptr, true, {"CloseStudy(0,)"}, 0, -1},
        {"cancel closes nothing", 2, -1, std::nullopt, nullptr, false, {}, 2, 1},
        {"close all without tabs is FALSE", 0, -1, 0, nullptr, false, {}, 0, -1},
        {"close current without tabs is FALSE", 0, -1, 1, nullptr, false, {}, 0, -1},
        {"closing the last of three makes the second current", 3, -1, 1, nullptr, true,
         {"CloseStudy(103,t2)", "CurrentStudy(102)"}, 2, 1},
        {"closing the first keeps the index on the next tab", 3, 0, 1, nullptr, true,
         {"CloseStudy(101,t0)", "CurrentStudy(102)"}, 2, 0},
        {"closing the only tab leaves none current", 1, -1, 1, nullptr, true, {"CloseStudy(101,t0)"}, 0, -1},
        {"ClosePage with an empty UID closes all", 2, -1, {}, "", true, {"CloseStudy(0,)"}, 0, -1},
        {"ClosePage empty without tabs is TRUE and silent", 0, -1, {}, "", true, {}, 0, -1},
        {"ClosePage closes the tab of that study, not the current", 3, -1, {}, "uid0", true,
         {"CloseStudy(101,t0)"}, 2, 1},
        {"ClosePage of the current study moves to the next", 3, 1, {}, "uid1", true,
         {"CloseStudy(102,t1)", "CurrentStudy(103)"}, 2, 1},
        {"ClosePage of an unknown study is FALSE", 2, -1, {}, "nope", false, {}, 2, 1},
    };
    for (const Case& c : cases) {
        StudyTabFixture f;
        for (int i = 0; i < c.tabs; ++i)
            f.AddStudy(QStringLiteral("t%1").arg(i), QStringLiteral("P%1").arg(i), QStringLiteral("uid%1").arg(i),
                       101 + i);
        // Without an explicit choice, the last inserted tab (index tabs - 1) stays current.
        if (c.current >= 0)
            f.Call("SelectPage", QStringLiteral("uid%1").arg(c.current));
        f.events.clear();
        bool result;
        if (c.closePage) {
            result = f.CallBool("ClosePage", QString::fromLatin1(c.closePage));
        } else {
            // An empty optional makes the dialog cancel.
            f.answers.push_back(c.answer);
            result = f.CallBool("CloseStudy");
        }
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(f.events, c.events) << c.what;
        EXPECT_EQ(f.Call("GetPageCount").ToI4(), c.count) << c.what;
        EXPECT_EQ(f.ctrl.Strip().CurrentIndex(), c.currentAfter) << c.what;
    }
}

TEST(StudyTabControl, TheCloseDialogRemembersTheLastChoiceAcrossControls)
{
    // The remembered choice is shared by all controls, so the test sets it to CloseAll first and
    // again at the end to keep other tests unaffected. a's dialog opens preset to 0; b's opens
    // with a's answer, 1.
    StudyTabStrip::SetLastCloseChoice(StudyTabStrip::CloseAll);
    StudyTabFixture a, b;
    a.AddStudy(QStringLiteral("t"), QStringLiteral("P"), QStringLiteral("u"), 1);
    a.AddStudy(QStringLiteral("t"), QStringLiteral("P"), QStringLiteral("v"), 2);
    a.answers.push_back(1);
    EXPECT_TRUE(a.CallBool("CloseStudy"));
    b.answers.push_back(std::nullopt);
    EXPECT_FALSE(b.CallBool("CloseStudy"));
    EXPECT_EQ(a.presets, std::vector<int>({0}));
    EXPECT_EQ(b.presets, std::vector<int>({1}));  // preset to the other control's choice
    StudyTabStrip::SetLastCloseChoice(StudyTabStrip::CloseAll);
}

TEST(StudyTabControl, RefusalsWhileBuildingOrWhileImagesLoad)
{
    // Mode 0 refuses because a page is under construction, mode 1 because selectflags is 1; both
    // modes must leave the study's series and images intact.
    for (int mode = 0; mode < 2; ++mode) {
        StudyTabFixture f;
        // The fifth argument makes two images, which the fixture names "u.0" and "u.1", with
        // series such as "u.s0"; the checks below rely on those names.
        f.AddStudy(QStringLiteral("t"), QStringLiteral("P"), QStringLiteral("u"), 1, 2);
        f.Call("SetParamString", 1102, QStringLiteral("unused"));  // refused: nothing under construction
        if (mode == 0)
            f.Call("CreatePage");
        else
            f.ctrl.InvokeByName(u"selectflags", platform::DispatchKind::PropertyPut,
                                std::vector<platform::Variant>{platform::Variant(std::int32_t{1})});
        f.events.clear();
        f.answers.push_back(0);
        EXPECT_FALSE(f.CallBool("CloseStudy")) << mode;
        // CloseStudy refuses before the dialog opens, so the queued answer is never consumed.
        EXPECT_TRUE(f.presets.empty()) << "refused before asking";
        EXPECT_FALSE(f.CallBool("ClosePage", QString())) << mode;
        EXPECT_FALSE(f.CallBool("DeletePicture", QStringLiteral("u.0"))) << mode;
        // DeleteSeries is refused too, as the surviving "u.s0" below shows.
        f.Call("DeleteSeries", 0);
        f.ctrl.SetSelectflags(0);
        if (mode == 0)
            f.Call("InsertPage");  // the empty record becomes a second tab
        EXPECT_TRUE(f.CallBool("SelectPage", QStringLiteral("u")));
        f.events.clear();
        EXPECT_TRUE(f.CallBool("GetSeries"));
        EXPECT_EQ(f.events, QStringList({"GetSeries(u.s0)"})) << "the series survived";
        EXPECT_EQ(f.Call("GetParamString", QStringLiteral("u.0"), 1100).ToBStr(), QStringLiteral("/img/u/0.dcm"))
            << "the image survived";
    }
}

TEST(StudyTabControl, DeletePictureAndDeleteSeriesOfTheCurrentStudy)
{
    StudyTabFixture f;
    f.AddStudy(QStringLiteral("t"), QStringLiteral("P"), QStringLiteral("u"), 1, 3);
    f.Call("CreatePage");
    f.Call("SetParamString", 0, QStringLiteral("t"));
    f.Call("SetParamString", 1102, QStringLiteral("A"));
    f.Call("SetParamString", 1102, QStringLiteral("B"));
    f.Call("SetParamString", 1102, QStringLiteral("C"));
    f.Call("InsertPage");
    f.Call("DeleteSeries", 3);   // out of range: nothing
    f.Call("DeleteSeries", -1);  // out of range: nothing
    // Index 1 removes B, leaving A and C in their order.
    f.Call("DeleteSeries", 1);
    f.events.clear();
    f.Call("GetSeries");
    EXPECT_EQ(f.events, QStringList({"GetSeries(A)", "GetSeries(C)"}));
    // The first study's images: only the current study is touched.
    EXPECT_TRUE(f.CallBool("SelectPage", QStringLiteral("u")));
    // After the switch to "u" only that study's images can be deleted; "u.1" goes and "u.2" stays.
    EXPECT_TRUE(f.CallBool("DeletePicture", QStringLiteral("u.1")));
    EXPECT_TRUE(f.CallBool("DeletePicture", QStringLiteral("nothing")));  // TRUE when nothing matched
    EXPECT_EQ(f.Call("GetParamString", QStringLiteral("u.1"), 1100).ToBStr(), QString());
    EXPECT_EQ(f.Call("GetParamString", QStringLiteral("u.2"), 1100).ToBStr(), QStringLiteral("/img/u/2.dcm"));
}

TEST(StudyTabControl, SlotGeometryByWidth)
{
    struct Case {
        int width, slotCount, pitch, margin;
    } cases[] = {{700, 5, 139, 2}, {100, 1, 98, 1}, {242, 2, 120, 1}, {241, 1, 239, 1}, {10, 1, 8, 1}};
    for (const Case& c : cases) {
        const StudyTabGeometry g = StudyTabGeometry::ForWidth(c.width);
        EXPECT_EQ(g.slotCount, c.slotCount) << c.width;
        EXPECT_EQ(g.pitch, c.pitch) << c.width;
        EXPECT_EQ(g.margin, c.margin) << c.width;
        // The control takes the geometry of its drawing once it has a tab.
        StudyTabFixture f(c.width);
        f.AddStudy(QStringLiteral("t"), QStringLiteral("P"), QStringLiteral("u"), 1);
        EXPECT_EQ(f.ctrl.Strip().DrawnGeometry().slotCount, c.slotCount) << c.width;
    }
}

TEST(StudyTabControl, ThirteenthTabBecomesCurrentAndScrollsTheStrip)
{
    StudyTabFixture f(700);
    for (int i = 0; i < 12; ++i)
        f.AddStudy(QStringLiteral("t"), QStringLiteral("P%1").arg(i), QStringLiteral("u%1").arg(i), 100 + i);
    // After the 13th tab the first visible stays 10, because index 12 already lies within slots 10
    // to 14.
    EXPECT_EQ(f.ctrl.Strip().FirstVisible(), 10);  // 12th tab: 5 * (11 div 5)
    f.AddStudy(QStringLiteral("t"), QStringLiteral("P12"), QStringLiteral("u12"), 112);
    EXPECT_EQ(f.ctrl.Strip().CurrentIndex(), 12);
    EXPECT_EQ(f.ctrl.Strip().FirstVisible(), 10);
    EXPECT_EQ(f.ctrl.Strip().DrawnGeometry().slotCount, 5);
}

// Clicks on a 700-pixel strip (5 slotCount of pitch 139 from x 2).
TEST(StudyTabControl, ClickTable)
{
    // Slot k starts at x 2 + 139k. So x 150 is in slot 1, while x 141 is that slot's left edge and
    // x 139 the gap before it, and both do nothing. x 500 is slot 3, with no tab among three.
    // (680,30) is the right arrow in slot 4 and (20,30) the left arrow in slot 0. Arrow clicks
    // scroll by one tab without changing the current tab, and slot 4 holds no arrow when its tab
    // is missing.
    struct Case {
        const char* what;
        int tabs;
        int first;  // scroll to this first visible tab with arrow clicks before the case
        int x, y;
        int selectflags;
        bool building;
        int currentAfter;
        int firstAfter;
        QStringList events;
    } cases[] = {
        {"a tab in slot 1", 3, 0, 150, 20, 0, false, 1, 0, {"CurrentStudy(101)"}},
        {"the current tab again", 3, 0, 300, 20, 0, false, 2, 0, {}},
        {"on the slot's left edge", 3, 0, 141, 20, 0, false, 2, 0, {}},
        {"between two tabs (x0 + d - 2)", 3, 0, 139, 20, 0, false, 2, 0, {}},
        {"below the band", 3, 0, 150, 48, 0, false, 2, 0, {}},
        {"an empty slot changes nothing", 3, 0, 500, 20, 0, false, 2, 0, {}},
        {"refused while images load", 3, 0, 150, 20, 1, false, 2, 0, {}},
        {"refused while building", 3, 0, 150, 20, 0, true, 2, 0, {}},
        {"right arrow of the last slot", 7, 0, 680, 30, 0, false, 6, 1, {}},
        {"the right arrow's place on an empty slot", 6, 5, 680, 30, 0, false, 5, 5, {}},
        {"left arrow of slot 0", 7, 5, 20, 30, 0, false, 6, 4, {}},
        {"slot 0 outside the arrow selects", 7, 5, 60, 30, 0, false, 5, 5, {"CurrentStudy(105)"}},
    };
    for (const Case& c : cases) {
        StudyTabFixture f(700);
        for (int i = 0; i < c.tabs; ++i)
            f.AddStudy(QStringLiteral("t"), QStringLiteral("P%1").arg(i), QStringLiteral("u%1").arg(i), 100 + i);
        // InsertPage scrolled to the page of the last tab; reach the wanted first tab
        // with arrow clicks (that is tested here too).
        while (f.ctrl.Strip().FirstVisible() > c.first)
            f.Click(20, 30);
        ASSERT_EQ(f.ctrl.Strip().FirstVisible(), c.first) << c.what;
        // CreatePage leaves a page under construction, which makes the control refuse clicks on
        // tabs.
        if (c.building)
            f.Call("CreatePage");
        f.ctrl.SetSelectflags(c.selectflags);
        f.events.clear();
        f.Click(c.x, c.y);
        // Where nothing is selected, the last inserted tab stays current, for example index 2 of
        // three tabs.
        EXPECT_EQ(f.ctrl.Strip().CurrentIndex(), c.currentAfter) << c.what;
        EXPECT_EQ(f.ctrl.Strip().FirstVisible(), c.firstAfter) << c.what;
        EXPECT_EQ(f.events, c.events) << c.what;
    }
}

}  // namespace
