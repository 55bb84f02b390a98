/*
 * Tests the page strip control through its dispatch interface and mouse presses. The cases cover
 * the setter rules for totle, pos and select, the hit table of a single click, and that a click
 * made from inside another click's event handler is dropped. PageFixture records the first
 * argument of every raised event as a page number. Properties are read back the same way, with -99
 * standing for a value that is not an integer.
 */
#include "tabs/CPageLableCtrl.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QMouseEvent>

#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace {

// A page strip of a given height whose CurrentPage events are recorded; the
// properties are set through the dispatch table, as a host does.
struct PageFixture {
    explicit PageFixture(int height)
    {
        // The width stays 40 throughout, so only the height changes how many cells fit.
        ctrl.resize(40, height);
        ctrl.Advise([this](platform::DispId, std::span<const platform::Variant> args) {
            pages.push_back(args[0].ToI4().value_or(-99));
        });
    }
    void Put(const char* name, std::int32_t value)
    {
        const platform::Variant arg(value);
        // Because ASSERT_TRUE sits in a void helper, a failed put ends only this Put call, not the
        // test.
        ASSERT_TRUE(ctrl.InvokeByName(QString::fromLatin1(name), platform::DispatchKind::PropertyPut,
                                      std::span<const platform::Variant>(&arg, 1))
                        .ok());
    }
    std::int32_t Get(const char* name)
    {
        return ctrl.InvokeByName(QString::fromLatin1(name), platform::DispatchKind::PropertyGet).value.ToI4().value_or(-99);
    }
    void Press(int x, int y)
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, y), QPointF(x, y), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&ctrl, &press);
    }
    CPageLableCtrl ctrl;
    std::vector<std::int32_t> pages;
};

// Each case starts a fresh control, applies its puts in order, then checks all three properties
// and the raised pages. The control must count as modified exactly when at least one put happened.
// In the first case, with 5 cells, select 7 needs pos 7 - 5 + 1 = 3 to bring page 7 into the
// bottom cell. Select 25 clamps to 19 and scrolls to pos 19 - 5 + 1 = 15.
TEST(PageLableControl, SetterRules)
{
    struct Step {
        const char* property;
        std::int32_t value;
    };
    struct Case {
        const char* what;
        int height;
        std::vector<Step> steps;
        std::int32_t totle, pos, select;
        std::vector<std::int32_t> pages;
    } cases[] = {
        {"select 7 of 20 in 5 cells scrolls to pos 3", 170, {{"totle", 20}, {"select", 7}}, 20, 3, 7, {7}},
        {"then select 2 scrolls up to pos 2", 170, {{"totle", 20}, {"select", 7}, {"select", 2}}, 20, 2, 2, {7, 2}},
        {"select past the end picks the last page", 170, {{"totle", 20}, {"select", 25}}, 20, 15, 19, {19}},
        {"a negative select picks page 0", 170, {{"totle", 20}, {"pos", 4}, {"select", -3}}, 20, 0, 0, {0}},
        {"totle that fits resets pos", 170, {{"totle", 30}, {"pos", 4}, {"totle", 3}}, 3, 0, 0, {}},
        {"totle that does not fit keeps pos", 170, {{"totle", 3}, {"pos", 4}, {"totle", 30}}, 30, 4, 0, {}},
        {"any pos is accepted", 170, {{"pos", -5}}, 0, -5, 0, {}},
        {"select without pages stays 0 and raises nothing", 170, {{"select", 4}}, 0, 0, 0, {}},
        {"without cells select does not scroll", 30, {{"totle", 20}, {"select", 12}}, 20, 0, 12, {12}},
        {"selecting the selected page raises again", 170, {{"totle", 5}, {"select", 1}, {"select", 1}}, 5, 0, 1, {1, 1}},
    };
    for (const Case& c : cases) {
        PageFixture f(c.height);
        for (const Step& step : c.steps)
            f.Put(step.property, step.value);
        EXPECT_EQ(f.Get("totle"), c.totle) << c.what;
        EXPECT_EQ(f.Get("pos"), c.pos) << c.what;
        EXPECT_EQ(f.Get("select"), c.select) << c.what;
        EXPECT_EQ(f.pages, c.pages) << c.what;
        EXPECT_EQ(f.ctrl.IsModified(), !c.steps.empty()) << c.what;
    }
}

// The hits rely on the cell layout: with pos 3, y 20 is the top cell (page 3), and (20,15) and
// (20,160) are the up and down arrow places. With totle 8 and pos 3, the bottom cell already shows
// page 3 + 4 = 7, so the down arrow place selects page 7 instead of scrolling.
TEST(PageLableControl, ClickTable)
{
    struct Case {
        const char* what;
        int height;
        std::int32_t totle, pos;
        int x, y;
        std::int32_t posAfter, selectAfter;
        std::vector<std::int32_t> pages;
    } cases[] = {
        {"top cell with pos 3 selects page 3", 170, 20, 3, 10, 20, 3, 3, {3}},
        {"the up arrow scrolls to pos 2", 170, 20, 3, 20, 15, 2, 0, {}},
        {"up arrow place without pages above selects", 170, 20, 0, 20, 15, 0, 0, {0}},
        {"the down arrow scrolls one page down", 170, 20, 3, 20, 160, 4, 0, {}},
        {"down arrow place on the last page selects it", 170, 8, 3, 20, 160, 3, 7, {7}},
        {"third cell", 170, 20, 0, 10, 80, 0, 2, {2}},
        {"a cell without a page does nothing", 170, 3, 0, 10, 120, 0, 0, {}},
        {"the border between cells (y 42)", 170, 20, 0, 10, 42, 0, 0, {}},
        {"left of the cells", 170, 20, 0, 4, 20, 0, 0, {}},
        {"right of the cells", 170, 20, 0, 37, 20, 0, 0, {}},
        {"below the last whole cell", 180, 20, 0, 10, 175, 0, 0, {}},
        {"a strip lower than 42 has no cells", 41, 20, 0, 10, 20, 0, 0, {}},
        {"a negative pos counts as 0", 170, 20, -2, 10, 20, -2, 0, {0}},
    };
    for (const Case& c : cases) {
        PageFixture f(c.height);
        f.Put("totle", c.totle);
        f.Put("pos", c.pos);
        // The flag and the recorded pages are cleared after the puts, so the checks see only the
        // press.
        f.ctrl.SetModifiedFlag(false);
        f.pages.clear();
        f.Press(c.x, c.y);
        EXPECT_EQ(f.Get("pos"), c.posAfter) << c.what;
        EXPECT_EQ(f.Get("select"), c.selectAfter) << c.what;
        EXPECT_EQ(f.pages, c.pages) << c.what;
        // A click never sets the modified flag, whether it selects or scrolls.
        EXPECT_FALSE(f.ctrl.IsModified()) << c.what << ": a click does not mark the control modified";
    }
}

TEST(PageLableControl, ClicksAreNotReenteredFromAnEventHandler)
{
    // The second press goes to a different control, so the test requires the re-entry guard to
    // span controls, not just one instance.
    PageFixture a(170), b(170);
    a.Put("totle", 5);
    b.Put("totle", 5);
    // A handler that pumps messages might deliver a second click meanwhile.
    a.ctrl.Advise([&](platform::DispId, std::span<const platform::Variant>) { b.Press(10, 50); });
    a.Press(10, 20);
    // The fixture's recorder still sees page 0, so Advise adds a handler alongside the first one.
    EXPECT_EQ(a.pages, std::vector<std::int32_t>({0}));
    EXPECT_TRUE(b.pages.empty());
    b.Press(10, 50);  // once the first click is done, clicks work again
    EXPECT_EQ(b.pages, std::vector<std::int32_t>({1}));
}

}  // namespace
