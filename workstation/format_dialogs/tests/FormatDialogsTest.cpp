// The format designer's dialogs offscreen through FormatDialogs, against the real
// report document (Folium's CReportFormatCtrl) holding the demo CT format and the
// real record control (Larder) with the demo item definitions: the font table
// listed, edited and written back, the region split, the variable chooser.

#include "workstation/format_dialogs/CFontDlg.h"
#include "workstation/format_dialogs/CGroupBoxDlg.h"
#include "workstation/format_dialogs/CSelectValueDlg.h"
#include "workstation/format_dialogs/FormatDialogs.h"
#include "workstation/format_dialogs/IFontChooser.h"
#include "workstation/format_dialogs/tests/FoliumRecorder.h"
#include "workstation/format_dialogs/tests/LarderRecorder.h"

#include "workstation/controls/IPropertyGrid.h"

#include "platform/loop/RecordingMessageBox.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A font picker that never shows anything: it always answers SimKai at 9 points and reports the
// choice as accepted, which is the row the insert button appends.
class ScriptedFontChooser : public IFontChooser {
public:
    bool ChooseFont(QString& face, double& pointSize) override
    {
        face = QStringLiteral("SimKai");
        pointSize = 9;
        return true;
    }
};

// Rows are numbered from 1, so RowName(1) is rows[0]; a row past the list gives an empty name.
// Each SetRowValue is logged as "SetRowValue(row,value)".
class RecordingPropertyGrid : public IPropertyGrid, public CallLog {
public:
    bool HasSelectedRow() const override { return !rows.empty(); }
    int SelectItem() const override { return selectItem; }
    QString RowName(int row) const override { return rows.value(row - 1); }
    void SetRowValue(int row, const QString& value) override { Add("SetRowValue", row, value); }
    QStringList rows;
    int selectItem = 1;
};

// Runs step once the modal dialog is up; whatever the step leaves open is
// cancelled so a failed check cannot hang the run.
void WhileModal(std::function<void(QWidget&)> step)
{
    // Queued before the call that opens the dialog, the step fires inside that dialog's modal
    // loop.
    QTimer::singleShot(0, [step] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        step(*modal);
        // The modal widget is read again after the step, because the step may already have closed
        // the dialog.
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
}

// Each character goes as a key press with an unknown key code and the character as its text, so
// the widget inserts the text itself; no key release is sent.
void Type(QWidget* widget, const QString& text)
{
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
    }
}

// One string per row, its three columns joined by spaces, e.g. "0 SimSun 10".
QStringList RowTexts(QTreeWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        out << item->text(0) + QLatin1Char(' ') + item->text(1) + QLatin1Char(' ') + item->text(2);
    }
    return out;
}

// A double click as the platform delivers it: press, release, double click.
void DoubleClickRow(QTreeWidget* list, int row)
{
    const QPoint at = list->visualItemRect(list->topLevelItem(row)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
}

void ClickRow(QTreeWidget* list, int row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(row)).center());
}

// Each test gets a fresh directory, freshly generated demo data and its own controls. Members are
// built in declaration order, so the recorders wrap control and larder only after those exist, and
// dialogs, which takes all of them, comes last and is destroyed first. While the fixture lives,
// message boxes go to the recording box, whose texts the tests count.
struct Dialogs : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The demo script comes from REPORT_DEMO_SCRIPT; when it is unset, set-up fails before
        // anything is generated.
        const QString script = qEnvironmentVariable("REPORT_DEMO_SCRIPT");
        ASSERT_FALSE(script.isEmpty());
        ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/python3"), {script, dir.filePath(QStringLiteral("data"))}), 0);
        formatPath = dir.filePath(QStringLiteral("data/format/CT/常规报告.rep"));
        ASSERT_TRUE(control.OpenFormat(formatPath));
        ASSERT_TRUE(larder.LoadTemplate(dir.filePath(QStringLiteral("data/format/value/default.dat"))));
        // What the designer does with the events while a dialog is open.
        format.fontEntry = [this](const QString& name, std::int32_t size) { dialogs.AddFontRow(name, size); };
        record.itemListed = [this](const QString& name) {
            if (dialogs.ValueChooserOpen())
                dialogs.AddValueName(name);
        };
        owner.show();
    }
    // Reads the document's font table directly, as "face size" per entry, so the results do not
    // depend on what the dialogs show.
    QStringList Fonts() const
    {
        QStringList out;
        for (const auto& font : control.Document().fonts)
            out << QStringLiteral("%1 %2").arg(font.face).arg(font.size);
        return out;
    }

    QTemporaryDir dir;
    QString formatPath;
    platform::RecordingMessageBox box;
    platform::ScopedMessageBox scoped{box};
    QWidget owner;
    CReportFormatCtrl control;
    FoliumRecorder format{control};
    CLarderCtrl larder;
    LarderRecorder record{larder};
    RecordingPropertyGrid grid;
    ScriptedFontChooser chooser;
    FormatDialogs dialogs{format, record, grid, chooser, &owner};
};

// The demo format's font table, in table order.
const QStringList kDemoFonts{"SimSun 10", "SimHei 16", "SimSun 12"};

TEST_F(Dialogs, FontDialogListsTheFormatsFontsAndCancelKeepsThem)
{
    ASSERT_EQ(Fonts(), kDemoFonts);
    WhileModal([this](QWidget& modal) {
        CFontDlg* dlg = dialogs.FontDialog();
        ASSERT_EQ(dlg, &modal);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("编辑字体表"));
        EXPECT_EQ(dlg->parentWidget(), &owner);
        EXPECT_EQ(dlg->ListView1()->headerItem()->text(0), QStringLiteral("序号"));
        EXPECT_EQ(dlg->ListView1()->headerItem()->text(1), QStringLiteral("字体名"));
        EXPECT_EQ(dlg->ListView1()->headerItem()->text(2), QStringLiteral("字高"));
        EXPECT_EQ(RowTexts(dlg->ListView1()), (QStringList{"0 SimSun 10", "1 SimHei 16", "2 SimSun 12"}));
        EXPECT_EQ(dlg->Button("Command4")->text(), QStringLiteral("保存"));
        EXPECT_FALSE(dlg->Text1()->isVisible());
        // The resize rule: "字体名" three quarters of what "序号" leaves.
        const int rest = dlg->ListView1()->viewport()->width() - dlg->ListView1()->columnWidth(0);
        EXPECT_NEAR(dlg->ListView1()->columnWidth(1), rest * 3 / 4, 1);
        EXPECT_NEAR(dlg->ListView1()->columnWidth(2), rest / 4 - 5, 1);
        // Command3 closes without saving: EditFonts then returns false, leaves the flags alone and
        // drops the dialog, and the table is read but never written.
        QTest::mouseClick(dlg->Button("Command3"), Qt::LeftButton);
    });
    std::int32_t modleFlags = -1;
    EXPECT_FALSE(dialogs.EditFonts(modleFlags));
    EXPECT_EQ(modleFlags, -1);
    EXPECT_EQ(dialogs.FontDialog(), nullptr);
    EXPECT_EQ(format.Calls(), (QStringList{"ListFonts()"}));
    EXPECT_EQ(Fonts(), kDemoFonts);
}

TEST_F(Dialogs, DeletingAFontAndSavingRewritesTheTableInOrder)
{
    WhileModal([this](QWidget&) {
        CFontDlg* dlg = dialogs.FontDialog();
        // Row 0 is selected and then deleted with Command2; the remaining rows keep their old
        // numbers.
        ClickRow(dlg->ListView1(), 0);
        QTest::mouseClick(dlg->Button("Command2"), Qt::LeftButton);
        EXPECT_EQ(RowTexts(dlg->ListView1()), (QStringList{"1 SimHei 16", "2 SimSun 12"}));
        // The row at position 1 is the one left selected, and EditFonts hands that position back
        // in modleFlags.
        ClickRow(dlg->ListView1(), 1);
        QTest::mouseClick(dlg->Button("Command4"), Qt::LeftButton);
    });
    std::int32_t modleFlags = -1;
    format.ClearCalls();
    EXPECT_TRUE(dialogs.EditFonts(modleFlags));
    EXPECT_EQ(modleFlags, 1);
    EXPECT_EQ(Fonts(), (QStringList{"SimHei 16", "SimSun 12"}));
    // The changed table is written back from its head: for the three-entry table, RemoveFont(0) is
    // logged four times.
    EXPECT_EQ(format.Calls().count(QStringLiteral("RemoveFont(0)")), 4);
    // Saved and opened again, the format keeps the new table.
    const QString saved = dir.filePath(QStringLiteral("saved.rep"));
    // A save and a reopen show the new table reached the file and not only the document in memory.
    ASSERT_TRUE(control.SaveFormat(saved));
    CReportFormatCtrl reopened;
    ASSERT_TRUE(reopened.OpenFormat(saved));
    EXPECT_EQ(reopened.Document().fonts, control.Document().fonts);
}

TEST_F(Dialogs, SavingWithoutAChangeWritesNothing)
{
    // Selecting the row and saving still returns true and hands back its position, but with no
    // change the table is only read.
    WhileModal([this](QWidget&) {
        CFontDlg* dlg = dialogs.FontDialog();
        ClickRow(dlg->ListView1(), 2);
        QTest::mouseClick(dlg->Button("Command4"), Qt::LeftButton);
    });
    std::int32_t modleFlags = -1;
    EXPECT_TRUE(dialogs.EditFonts(modleFlags));
    EXPECT_EQ(modleFlags, 2);
    EXPECT_EQ(format.Calls(), (QStringList{"ListFonts()"}));
}

TEST_F(Dialogs, ModleFlagsNamingNoRowLeavesTheSelection)
{
    // With two fonts left, flags 2 names no row and flags 1 names the second; with a row flag, the
    // save button reads "确定" rather than "保存".
    ASSERT_TRUE(control.RemoveFont(2));
    for (const int flags : {2, 1}) {
        SCOPED_TRACE(flags);
        WhileModal([this, flags](QWidget&) {
            CFontDlg* dlg = dialogs.FontDialog();
            EXPECT_EQ(dlg->Button("Command4")->text(), QStringLiteral("确定"));
            if (flags == 2) {
                EXPECT_EQ(dlg->ListView1()->currentItem(), nullptr);
                EXPECT_TRUE(dlg->ListView1()->selectedItems().isEmpty());
            } else {
                EXPECT_EQ(dlg->ListView1()->currentItem(), dlg->ListView1()->topLevelItem(1));
            }
            QTest::mouseClick(dlg->Button("Command4"), Qt::LeftButton);
        });
        std::int32_t modleFlags = flags;
        EXPECT_TRUE(dialogs.EditFonts(modleFlags));
        EXPECT_EQ(modleFlags, flags);
    }
}

TEST_F(Dialogs, TheSizeBoxEditsTheCellAndABadSizeIsRefused)
{
    WhileModal([this](QWidget&) {
        CFontDlg* dlg = dialogs.FontDialog();
        // The dialog is made the active window, so that taking the focus away later can hide the
        // size box.
        QApplication::setActiveWindow(dlg);
        QTreeWidget* list = dlg->ListView1();
        const QRect row = list->visualItemRect(list->topLevelItem(0));
        // The double click opens the size box over the "字高" cell, holding that cell's text.
        DoubleClickRow(list, 0);
        ASSERT_TRUE(dlg->Text1()->isVisible());
        EXPECT_EQ(dlg->Text1()->text(), QStringLiteral("10"));
        // Laid over the "字高" cell.
        const QPoint cell = list->viewport()->mapTo(dlg, QPoint(list->header()->sectionViewportPosition(2), row.top()));
        // The box sits 5 pixels right of and 3 pixels below the cell's top-left corner, in the
        // dialog's coordinates.
        EXPECT_NEAR(dlg->Text1()->x(), cell.x() + 5, 1);
        EXPECT_NEAR(dlg->Text1()->y(), cell.y() + 3, 1);
        dlg->Text1()->selectAll();
        // "大" replaces the selected text, and the cell follows as it is typed; saving then shows
        // exactly one message box and keeps the dialog open.
        Type(dlg->Text1(), QStringLiteral("大"));
        EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("大"));
        QTest::mouseClick(dlg->Button("Command4"), Qt::LeftButton);
        EXPECT_EQ(box.Texts().size(), 1u);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_FALSE(dlg->Text1()->isVisible());  // it lost the focus
        DoubleClickRow(list, 0);
        dlg->Text1()->selectAll();
        Type(dlg->Text1(), QStringLiteral("14"));
        // Insert asks the font chooser, and its answer is appended with the next number, 3.
        QTest::mouseClick(dlg->Button("Command1"), Qt::LeftButton);  // the chooser answers SimKai 9
        EXPECT_EQ(RowTexts(list).last(), QStringLiteral("3 SimKai 9"));
        QTest::mouseClick(dlg->Button("Command4"), Qt::LeftButton);
    });
    // Starting from 0, the first row is selected when the dialog opens.
    std::int32_t modleFlags = 0;
    EXPECT_TRUE(dialogs.EditFonts(modleFlags));
    // "14" typed over the first row's size is kept, and the inserted font is appended at the end.
    EXPECT_EQ(Fonts(), (QStringList{"SimSun 14", "SimHei 16", "SimSun 12", "SimKai 9"}));
}

TEST_F(Dialogs, RegionSplitSendsTheBarsCountAndTheDirection)
{
    // The bar value to set, whether to tick the second direction button, and the document call
    // expected from it.
    struct Case {
        int bar;
        bool vertical;
        const char* call;
    };
    for (const Case& c : {Case{50, true, "SplitRegion(50,0)"}, Case{3, false, "SplitRegion(3,1)"}}) {
        WhileModal([c](QWidget& modal) {
            auto* dlg = qobject_cast<CGroupBoxDlg*>(&modal);
            ASSERT_NE(dlg, nullptr);
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("区域拆分"));
            EXPECT_TRUE(dlg->Option1(0)->isChecked());
            EXPECT_EQ(dlg->Label1()->text(), QStringLiteral("1"));
            // One page step takes the bar from 1 to 5.
            dlg->HScroll1()->triggerAction(QAbstractSlider::SliderPageStepAdd);
            EXPECT_EQ(dlg->Label1()->text(), QStringLiteral("5"));
            dlg->HScroll1()->setValue(c.bar);
            EXPECT_EQ(dlg->Label1()->text(), QString::number(c.bar));
            if (c.vertical)
                dlg->Option1(1)->click();
            QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
        });
        format.ClearCalls();
        dialogs.SplitRegion();
        // The first case ticks Option1(1) and gets direction 0; the second keeps the default
        // Option1(0) and gets 1. A Redraw(0) follows each split.
        EXPECT_EQ(format.Calls(), (QStringList{QString::fromUtf8(c.call), "Redraw(0)"}));
    }
    // On an empty region the document does split it.
    control.NewFormat();
    // A new format's first page has no children, so a split into 3 can be checked on the document
    // itself.
    const int root = control.Document().pages.front()->id;
    control.Select(root);
    WhileModal([](QWidget& modal) {
        auto* dlg = qobject_cast<CGroupBoxDlg*>(&modal);
        ASSERT_NE(dlg, nullptr);
        dlg->HScroll1()->setValue(3);
        QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    });
    dialogs.SplitRegion();
    EXPECT_EQ(control.Document().pages.front()->children.size(), 3u);
    EXPECT_EQ(control.Document().pages.front()->splitDirection, 1);
    // "取消" splits nothing.
    WhileModal([](QWidget& modal) { QTest::mouseClick(qobject_cast<CGroupBoxDlg*>(&modal)->CancelButton(), Qt::LeftButton); });
    format.ClearCalls();
    dialogs.SplitRegion();
    EXPECT_TRUE(format.Calls().isEmpty());
}

TEST_F(Dialogs, ValueChooserListsEachKindAndPutsTheChoiceIntoTheFormat)
{
    // Finds the id of the first Variable object in the first page; 0 means none was found.
    int variable = 0;
    static_cast<const folium::ReportObject&>(*control.Document().pages.front()).Walk([&](const folium::ReportObject& o) {
        if (o.kind == folium::ObjectKind::Variable && variable == 0)
            variable = o.id;
    });
    ASSERT_NE(variable, 0);
    control.Select(variable);
    // Gives "诊断意见" a value, so choosing it can be seen to carry that value into the format.
    larder.SetItemValue(larder.ItemIndex(QStringLiteral("诊断意见")), -1, QStringLiteral("肝脏未见异常"));
    // Grid row 1 is "变量" and is the selected item, so the choice is written to row 1.
    grid.rows = {QStringLiteral("变量"), QStringLiteral("字体")};
    grid.selectItem = 1;

    // The chooser opens modeless as a tool window, so the test drives it directly after
    // ChooseValue returns.
    dialogs.ChooseValue();
    CSelectValueDlg* dlg = dialogs.ValueChooser();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("选变量"));
    EXPECT_TRUE(dlg->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(dlg->SSTab1()->tabText(0), QStringLiteral("申请"));
    EXPECT_EQ(dlg->SSTab1()->tabText(1), QStringLiteral("报告"));
    EXPECT_EQ(dlg->SSTab1()->tabText(2), QStringLiteral("附加"));
    EXPECT_EQ(dlg->List1()->item(0)->text(), QStringLiteral("姓名"));
    // Choosing stays disabled until a name is picked.
    EXPECT_FALSE(dlg->ChooseButton()->isEnabled());
    dlg->SSTab1()->setCurrentIndex(2);
    EXPECT_EQ(dlg->List1()->item(0)->text(), QStringLiteral("报告医生"));
    dlg->SSTab1()->setCurrentIndex(1);
    ASSERT_EQ(dlg->List1()->count(), 3);
    EXPECT_EQ(dlg->List1()->item(1)->text(), QStringLiteral("诊断意见"));
    // Each tab lists its names when shown: 0 when the chooser opens, then 2 and 1 as the tabs are
    // visited.
    EXPECT_EQ(record.Calls(), (QStringList{"EnumItems(0)", "EnumItems(2)", "EnumItems(1)"}));

    QTest::mouseClick(dlg->List1()->viewport(), Qt::LeftButton, {},
                      dlg->List1()->visualItemRect(dlg->List1()->item(1)).center());
    EXPECT_TRUE(dlg->ChooseButton()->isEnabled());
    // Choosing writes the name to the grid row, sets the variable's name and value in the
    // document, and closes the chooser.
    QTest::mouseClick(dlg->ChooseButton(), Qt::LeftButton);
    EXPECT_EQ(grid.Calls(), (QStringList{"SetRowValue(1,诊断意见)"}));
    const folium::ReportObject* object = control.Document().Find(variable);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->name, QStringLiteral("诊断意见"));
    EXPECT_EQ(object->value, QStringLiteral("肝脏未见异常"));
    EXPECT_FALSE(dialogs.ValueChooserOpen());
}

TEST_F(Dialogs, ValueChooserClosesWhenAnotherWindowIsActivated)
{
    dialogs.ChooseValue();
    // QPointer turns null once the dialog object is destroyed, which the end of the test waits
    // for.
    QPointer<CSelectValueDlg> dlg = dialogs.ValueChooser();
    ASSERT_TRUE(dlg);
    QApplication::setActiveWindow(dlg);
    // A second call while the chooser is open reuses it rather than making a new one.
    dialogs.ChooseValue();  // open already: the same one
    EXPECT_EQ(dialogs.ValueChooser(), dlg.data());
    // Activating another window closes the chooser; qWaitFor lets events run for up to two
    // seconds.
    QApplication::setActiveWindow(&owner);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialogs.ValueChooserOpen(); }, 2000));
    // Names listed now reach no chooser.
    record.EnumItems(0);
    // The dialog object is destroyed only after it closes, so the guarded pointer is polled until
    // it turns null.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.isNull(); }, 2000));
}

TEST_F(Dialogs, CloseModelessClosesTheChooserAndTheNameDialog)
{
    int named = 0, closedName = 0;
    // The two hooks only count their calls, so the test sees that each is called once.
    dialogs.newFormatName = [&named] { ++named; };
    dialogs.closeNameDialog = [&closedName] { ++closedName; };
    dialogs.NewFormatName();
    EXPECT_EQ(named, 1);
    dialogs.ChooseValue();
    ASSERT_TRUE(dialogs.ValueChooserOpen());
    // CloseModeless closes the open chooser and calls the name-dialog hook exactly once.
    dialogs.CloseModeless();
    EXPECT_FALSE(dialogs.ValueChooserOpen());
    EXPECT_EQ(closedName, 1);
}

}  // namespace
