#include "workstation/palette/CToolPaletteForm.h"
#include "workstation/palette/testing/RecordingPaletteHost.h"
#include "workstation/palette/testing/RecordingPaletteViewer.h"

#include "workstation/core/WorkstationState.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

using Bar = ToolPaletteLogic::Bar;

TEST(ToolPaletteForm, WidgetsFollowTheLogicAndClicksSendCodes)
{
    WorkstationState state;
    RecordingPaletteHost host;
    RecordingPaletteViewer viewer;
    CToolPaletteForm form(state, host, viewer, nullptr);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("菜单条"));
    ASSERT_EQ(form.Tabs()->count(), 4);
    EXPECT_EQ(form.Tabs()->tabText(2), QStringLiteral("窗宽/窗位"));
    form.LoadHidden();
    EXPECT_EQ(state.menubar_flags, 1);
    EXPECT_FALSE(form.isVisible());

    // Captions of Option2 in index order, option 0 chosen, selector and overlay down.
    EXPECT_EQ(form.ViewModeOption(2)->text(), QStringLiteral("堆栈"));
    EXPECT_TRUE(form.ViewModeOption(0)->isChecked());
    EXPECT_TRUE(form.ToolButton(Bar::Toolbar4, 1)->isChecked());
    EXPECT_TRUE(form.ToolButton(Bar::Toolbar4, 8)->isChecked());
    EXPECT_EQ(form.ToolButton(Bar::Toolbar2, 10)->toolTip(), QStringLiteral("删除"));

    // A push button clicked: its code sent, it does not stay down.
    form.ToolButton(Bar::Toolbar1, 4)->click();
    EXPECT_EQ(host.codes, std::vector<int>{104});
    EXPECT_FALSE(form.ToolButton(Bar::Toolbar1, 4)->isChecked());
    // A group button clicked twice stays down.
    form.ToolButton(Bar::Toolbar1, 1)->click();
    form.ToolButton(Bar::Toolbar1, 1)->click();
    EXPECT_TRUE(form.ToolButton(Bar::Toolbar1, 1)->isChecked());
    EXPECT_FALSE(form.ToolButton(Bar::Toolbar4, 1)->isChecked());

    // "堆栈" clicked on screen: 401 then 2003, selector shown down.
    form.ViewModeOption(2)->click();
    EXPECT_EQ(host.codes, (std::vector<int>{104, 101, 101, 401, 2003}));
    EXPECT_TRUE(form.ToolButton(Bar::Toolbar4, 1)->isChecked());
    EXPECT_TRUE(form.ViewModeChosen(2));

    // A colour image: tabs 1 and 2 greyed and not choosable, inverse disabled.
    viewer.info[{0, 12}] = 1;
    viewer.info[{0, -1}] = 5;
    viewer.info[{5, 4}] = 3;
    form.SetupButtonStatus(0);
    EXPECT_FALSE(form.Tabs()->isTabEnabled(1));
    EXPECT_FALSE(form.ToolButton(Bar::Toolbar1, 7)->isEnabled());
    form.Tabs()->setCurrentIndex(2);
    EXPECT_EQ(form.Tabs()->currentIndex(), 0);
    form.SetupButtonStatus(-1);
    EXPECT_FALSE(form.Tabs()->isEnabled());
}

// Shown at its own size, every button of every bar is on screen (none behind an
// overflow button, which outside a main window opens nothing), "转换格式" too.
TEST(ToolPaletteForm, EveryToolButtonIsShownAtTheFormsOwnSize)
{
    WorkstationState state;
    RecordingPaletteHost host;
    RecordingPaletteViewer viewer;
    CToolPaletteForm form(state, host, viewer, nullptr);
    form.LoadHidden();
    form.show();
    bool sawConvert = false;
    for (const auto& [bar, tab] : {std::pair{Bar::Toolbar1, 0}, std::pair{Bar::Toolbar2, 0}, std::pair{Bar::Toolbar4, 3}}) {
        form.Tabs()->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        for (int pos = 1; QToolButton* button = form.ToolButton(bar, pos); ++pos) {
            SCOPED_TRACE(button->text().toStdString());
            sawConvert = sawConvert || button->text() == QStringLiteral("转换格式");
            EXPECT_TRUE(button->isVisible());
            const QRect shown(button->mapTo(&form, QPoint(0, 0)), button->size());
            EXPECT_TRUE(form.rect().contains(shown));
        }
    }
    EXPECT_TRUE(sawConvert);
}

TEST(ToolPaletteForm, ShowsAtTheOwnersLowerRightAndHidesWhenClosed)
{
    WorkstationState state;
    RecordingPaletteHost host;
    RecordingPaletteViewer viewer;
    QWidget owner;
    owner.setGeometry(0, 0, 1200, 900);
    CToolPaletteForm form(state, host, viewer, &owner);
    form.ShowModeless();
    EXPECT_TRUE(form.Visible());
    const QRect frame = owner.frameGeometry();
    EXPECT_NEAR(form.x(), frame.left() + frame.width() - form.frameGeometry().width() - 100 / 15.0, 1.0);
    EXPECT_NEAR(form.y(), frame.top() + frame.height() - form.frameGeometry().height() - 100 / 15.0, 1.0);
    form.close();
    EXPECT_FALSE(form.Visible());
    EXPECT_EQ(state.menubar_flags, 1);  // hidden, still loaded
}

}  // namespace
