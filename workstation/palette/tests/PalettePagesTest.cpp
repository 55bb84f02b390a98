/*
 * Builds the palette's colour page, preset page, layout chooser and the PaletteForms bundle on a
 * temporary program folder filled by a demo script, with a viewer fake that records calls.
 * DemoFolder turns the parameter records the forms write into calls on WorkstationHooks, so new
 * layouts and presets reach whichever logic the hooks were installed for. The tests check what
 * each page lists, what reaches the viewer when something is picked, and that tabs fill themselves
 * only when first shown.
 */
#include "workstation/palette/CColourPage.h"
#include "workstation/palette/CImageLayout.h"
#include "workstation/palette/CLayoutForm.h"
#include "workstation/palette/CPresetPage.h"
#include "workstation/palette/PaletteForms.h"
#include "workstation/palette/PaletteHooks.h"
#include "workstation/palette/testing/RecordingPaletteHost.h"
#include "workstation/palette/PresetTabLogic.h"
#include "workstation/palette/testing/FileParamFiles.h"
#include "workstation/palette/testing/RecordingPaletteViewer.h"

#include "workstation/core/WorkstationState.h"

#include "viewer/controls/colour/CFColorControlCtrl.h"

#include "message_link/CommandCodes.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

// A workstation program folder with the demo files of the palette.
struct DemoFolder {
    QTemporaryDir dir;
    // Initialised from dir, so dir must stay declared before it.
    std::filesystem::path program{dir.path().toStdString()};
    WorkstationState state;
    RecordingPaletteViewer viewer;
    FileParamFiles files;
    WorkstationHooks hooks;

    DemoFolder()
    {
        // Runs the demo script with python3 on the program path; the test fails unless the script
        // exits with status 0. Single quotes keep paths with spaces whole in the shell.
        const std::string cmd = "/usr/bin/python3 '" + std::string(PALETTE_DEMO_SCRIPT) + "' '" + program.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        state.LoginDevice = QStringLiteral("CT");
        // Rows and columns arrive as two records: the rows wait in state until the columns record
        // arrives, and then the pair goes to addLayout. Every other command is treated as a
        // preset.
        files.onRecord = [this](std::int32_t command, const QString& text, std::int32_t value) {
            using namespace link_commands;
            if (command == PARAM_LAYOUT_ROWS)
                state.PendingLayoutRows = value;
            else if (command == PARAM_LAYOUT_COLS)
                hooks.addLayout(state.PendingLayoutRows, value);
            else
                hooks.addPreset(command, text);
        };
    }
};

TEST(ColourPage, ListsTheDemoTablesAndPassesEveryOutputPaletteToTheViewer)
{
    DemoFolder d;
    // A table without a name is left out.
    std::ofstream(d.program / "data" / "palettes" / "noname.pal", std::ios::binary) << std::string(842, '\0');
    CColourPage page(d.viewer, d.program);
    page.Logic().TabShown();
    QStringList names = page.Logic().Names();
    // Sorted first, so the comparison does not depend on the order the files are found in.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("彩虹"), QStringLiteral("灰度"), QStringLiteral("热金属")}));
    EXPECT_EQ(page.PaletteList()->count(), 3);
    // The first entry is chosen and its palette is sent at once, so a SetPalette call ends the
    // log.
    EXPECT_EQ(page.PaletteList()->currentIndex(), 0);
    EXPECT_TRUE(page.SideOption(0)->isChecked());
    ASSERT_FALSE(d.viewer.Calls().isEmpty());
    EXPECT_TRUE(d.viewer.Calls().last().startsWith(QStringLiteral("SetPalette(")));
    EXPECT_NE(d.viewer.Calls().last(), QStringLiteral("SetPalette(0)"));

    // A mode change sends the rebuilt palette; a second showing lists nothing anew.
    d.viewer.ClearCalls();
    // A mode option sends exactly one rebuilt palette.
    page.SideOption(2)->click();
    EXPECT_EQ(d.viewer.Calls().size(), 1);
    d.viewer.ClearCalls();
    page.Logic().TabShown();
    EXPECT_TRUE(d.viewer.Calls().isEmpty());
    EXPECT_EQ(page.Logic().Names().size(), 3);
    EXPECT_EQ(page.Bar()->Bar().StartGray(), 0);
}

TEST(ColourPage, AMissingFolderGivesAnEmptyList)
{
    QTemporaryDir dir;
    RecordingPaletteViewer viewer;
    // No demo script runs here, so the palettes folder does not exist.
    CColourPage page(viewer, dir.path().toStdString());
    page.Logic().TabShown();
    EXPECT_EQ(page.PaletteList()->count(), 0);
    EXPECT_TRUE(viewer.Calls().isEmpty());
}

TEST(PresetPage, ShowsTheDemoPresetsAndAppliesAPick)
{
    DemoFolder d;
    PresetTabLogic logic(d.state, d.viewer, d.files, d.program);
    CPresetPage page(logic);
    // Refresh runs on each change the logic reports, keeping the list in step.
    logic.changed = [&] { page.Refresh(); };
    // Only the preset getter is given; the layout getter is left empty.
    InstallPaletteHooks(d.hooks, d.state, {}, [&]() -> PresetTabLogic& { return logic; });
    logic.TabShown();
    // The frame's title is the login device set in DemoFolder.
    EXPECT_EQ(page.Frame()->title(), QStringLiteral("CT"));
    ASSERT_EQ(page.NameList()->count(), 4);
    EXPECT_EQ(page.NameList()->item(1)->text(), QStringLiteral("肺窗"));
    EXPECT_FALSE(page.ModifyButton()->isEnabled());
    EXPECT_FALSE(page.DeleteButton()->isEnabled());
    d.viewer.ClearCalls();
    const QRect r = page.NameList()->visualItemRect(page.NameList()->item(1));
    // A real mouse click at the centre of item 1's row, so the list's own selection handling
    // drives the logic.
    QTest::mouseClick(page.NameList()->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(page.Text(1)->text(), QStringLiteral("1500"));
    // The pick goes to the viewer as one call whose third value is MakeLong(1500, -600); 1500 also
    // shows in text box 1.
    EXPECT_EQ(d.viewer.Calls(), QStringList{QStringLiteral("CallAPI(1,4,%1)").arg(d.viewer.MakeLong(1500, -600))});
    EXPECT_TRUE(page.DeleteButton()->isEnabled());
    // Typing enables "修改".
    QTest::keyClicks(page.Text(0), QStringLiteral("x"));
    EXPECT_TRUE(page.ModifyButton()->isEnabled());
    // Text box 0 holds the preset's name, so the typed letter is appended to "肺窗".
    EXPECT_EQ(logic.Text(0), QStringLiteral("肺窗x"));
}

TEST(LayoutForm, CellsScrollChooseAndConfirm)
{
    DemoFolder d;
    CLayoutForm form(d.state, d.viewer, d.files, d.program, nullptr);
    // Keeps the chooser loaded when the test takes focus away.
    form.SetUnloadOnDeactivate(false);
    InstallPaletteHooks(d.hooks, d.state, [&]() -> LayoutChooserLogic& { return form.Logic(); }, {});
    int unloads = 0;
    // Counting Unloaded shows that OK unloads the form exactly once.
    QObject::connect(&form, &CLayoutForm::Unloaded, [&] { ++unloads; });
    form.LoadAndShow();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("图象布局"));
    ASSERT_EQ(form.Logic().Cells().size(), 4u);  // 1x1 1x2 2x2 3x3
    EXPECT_TRUE(form.ScrollBar()->isEnabled());
    // Four cells give a maximum of 1, and five cells give 2 below: one scroll step per extra cell.
    EXPECT_EQ(form.ScrollBar()->maximum(), 1);
    EXPECT_FALSE(form.OkButton()->isEnabled());
    EXPECT_FALSE(form.DeleteButton()->isEnabled());

    // Index 4 in both lists, followed by Add, appends a fifth cell.
    form.RowsList()->setCurrentIndex(4);
    form.ColsList()->setCurrentIndex(4);
    form.AddButton()->click();
    EXPECT_EQ(form.ScrollBar()->maximum(), 2);  // five cells
    const int h = form.Cell(0)->height();
    form.ScrollBar()->setValue(2);
    // Scrolling to 2 moves the cell column up two cell heights, so its top sits at -2h.
    EXPECT_EQ(form.CellColumn()->y(), -2 * h);

    // A click takes the selected look (black control background) before Click.
    CImageLayout* cell = form.Cell(2);
    // grab renders the cell off screen, so its colours can be read without a visible window.
    const QImage normal = cell->grab().toImage();
    EXPECT_EQ(normal.pixelColor(2, 2), QColor(255, 255, 192));
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(cell->Selected());
    EXPECT_EQ(cell->grab().toImage().pixelColor(2, 2), QColor(0, 0, 0));
    EXPECT_TRUE(form.OkButton()->isEnabled());
    EXPECT_TRUE(form.DeleteButton()->isEnabled());
    form.OkButton()->click();
    // Cell 2 is the third layout, 2x2, so OK sends SetView(2,2).
    EXPECT_EQ(d.viewer.Calls().last(), QStringLiteral("SetView(2,2)"));
    EXPECT_EQ(unloads, 1);
    EXPECT_FALSE(form.isVisible());

    // Shown again: the stored list now holds the fifth layout.
    form.LoadAndShow();
    // The fifth layout was stored, and reloading starts with nothing selected, so OK is disabled
    // again.
    EXPECT_EQ(form.Logic().Cells().size(), 5u);
    EXPECT_FALSE(form.OkButton()->isEnabled());
}

TEST(PaletteForms, TabsFillThemselvesWhenShownAndTheHooksReachTheForms)
{
    DemoFolder d;
    RecordingPaletteHost host;
    d.viewer.info[{0, 12}] = 1;
    d.viewer.info[{0, -1}] = 7;
    d.viewer.info[{7, 4}] = 1;
    PaletteForms forms(d.state, host, d.viewer, d.files, d.program, nullptr);
    forms.InstallHooks(d.hooks);
    forms.Palette().SetupButtonStatus(0);
    // Presets stay empty until tab 2 is shown, and colours until tab 1 is.
    EXPECT_TRUE(forms.Presets().Names().isEmpty());
    forms.Palette().Tabs()->setCurrentIndex(2);
    EXPECT_EQ(forms.PresetPage().NameList()->count(), 4);
    EXPECT_TRUE(forms.Colours().Logic().Names().isEmpty());
    forms.Palette().Tabs()->setCurrentIndex(1);
    EXPECT_EQ(forms.Colours().PaletteList()->count(), 3);
    forms.LayoutChooser().SetUnloadOnDeactivate(false);
    forms.ShowLayoutChooser();
    // The chooser reads the demo's four layouts when first shown.
    EXPECT_EQ(forms.LayoutChooser().Logic().Cells().size(), 4u);
}

TEST(ImageLayoutCell, PropertyBagAndLooks)
{
    CImageLayout cell;
    QVariantMap bag;
    cell.WriteProperties(bag);
    // A default cell writes 1 row and 1 column.
    EXPECT_EQ(bag.value(QStringLiteral("Rows")).toInt(), 1);
    EXPECT_EQ(bag.value(QStringLiteral("Cols")).toInt(), 1);
    CImageLayout loaded;
    loaded.ReadProperties({{QStringLiteral("Rows"), 3}, {QStringLiteral("Cols"), 2}});
    EXPECT_EQ(loaded.rows(), 3);
    EXPECT_EQ(loaded.cols(), 2);
    // An empty bag puts rows back to 1.
    loaded.ReadProperties({});
    EXPECT_EQ(loaded.rows(), 1);
    const QImage before = cell.grab().toImage();
    // Reversing changes the drawing, and turning it off restores it pixel for pixel.
    cell.ReverseLayout(true);
    EXPECT_NE(cell.grab().toImage(), before);
    cell.ReverseLayout(false);
    EXPECT_EQ(cell.grab().toImage(), before);
}

}  // namespace
