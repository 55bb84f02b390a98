// The desk's face, the dictionary editor and the execution dialog offscreen:
// typed keys reach the desk, a chosen phrase replaces the selected text, read-only
// fields look read-only, and the dialogs write only what their rules allow.
#include "report_server/CDictEditorDlg.h"
#include "report_server/CExecuteRequestDlg.h"
#include "report_server/DictEditorModel.h"
#include "report_server/DictQuickInputBox.h"
#include "report_server/RegistrationDeskPane.h"
#include "report_server/tests/DeskTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using desk_test::DeskFixture;

class DeskPaneTest : public DeskFixture {
protected:
    void SetUp() override
    {
        // Shown, exposed and made the active window, so focus changes and key events reach the
        // pane's fields offscreen.
        desk = MakeDesk(41);
        pane = std::make_unique<RegistrationDeskPane>(*desk);
        pane->resize(900, 520);
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        QApplication::setActiveWindow(pane.get());
    }
    void TearDown() override { pane.reset(); }

    // Focus is set and events are processed so focus handlers run. selectAll then makes the typed
    // text replace what the field held.
    void TypeInto(int id, const QString& text)
    {
        QLineEdit* edit = pane->Field(id);
        edit->setFocus();
        QApplication::processEvents();
        edit->selectAll();
        // Key clicks for what a keyboard types directly, an input method's
        // insertion for Chinese text.
        bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii)
            QTest::keyClicks(edit, text);
        else
            edit->insert(text);
    }
    void Click(int id) { QTest::mouseClick(pane->Button(id), Qt::LeftButton); }
    // Clicks the centre of the row's rectangle in the viewport, as a mouse would, instead of
    // setting the current row in code.
    void ClickLine(int row)
    {
        QListWidget* list = pane->QuickInputBox()->List();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }

    std::unique_ptr<RegistrationDesk> desk;
    std::unique_ptr<RegistrationDeskPane> pane;
};

TEST_F(DeskPaneTest, TypedIdShowsThePatientWithReadOnlyFieldsAndDisplayOnlyStates)
{
    TypeInto(1000, "P1");
    EXPECT_EQ(pane->Field(1002)->text(), QStringLiteral("张三"));
    EXPECT_EQ(pane->Field(1011)->text(), "000000001_05");
    // Field 1044 is a QLabel, not an edit; the cast fails if it is anything else.
    auto* time = qobject_cast<QLabel*>(pane->Control(1044));
    ASSERT_TRUE(time);
    EXPECT_EQ(time->text(), "2026-03-01 08:00:05");
    EXPECT_TRUE(pane->StateRadio(1032)->isChecked());
    EXPECT_TRUE(pane->Field(1003)->isReadOnly());
    EXPECT_FALSE(pane->Field(1000)->isReadOnly());
    // Read-only and editable fields must differ in their base colour.
    EXPECT_NE(pane->Field(1003)->palette().color(QPalette::Base), pane->Field(1000)->palette().color(QPalette::Base));
    EXPECT_EQ(pane->Field(1002)->font().pointSize(), 9);

    // A click on a state radio changes nothing.
    QTest::mouseClick(pane->StateRadio(1034), Qt::LeftButton);
    // The clicked radio stays unchecked and 1032 stays checked.
    EXPECT_FALSE(pane->StateRadio(1034)->isChecked());
    EXPECT_TRUE(pane->StateRadio(1032)->isChecked());

    Click(1042);
    // After 1042 the desk shows request 000000002_10 in state 1033, and 1030 is disabled.
    EXPECT_EQ(pane->Field(1011)->text(), "000000002_10");
    EXPECT_TRUE(pane->StateRadio(1033)->isChecked());
    EXPECT_FALSE(pane->StateRadio(1032)->isChecked());
    EXPECT_FALSE(pane->Button(1030)->isEnabled());
}

TEST_F(DeskPaneTest, ChosenPhraseReplacesTheSelectionOfTheFocusedField)
{
    TypeInto(1000, "P1");
    Click(1026);
    // 1026 disables itself and moves the focus to 1027.
    EXPECT_FALSE(pane->Button(1026)->isEnabled());
    EXPECT_TRUE(pane->Button(1027)->hasFocus());
    TypeInto(1012, "CT");
    TypeInto(1013, QStringLiteral("甲乙丙"));
    QLineEdit* subClass = pane->Field(1013);
    // The quick input caption follows the class field, and the list holds that key's two phrases.
    EXPECT_EQ(pane->QuickInputBox()->Caption()->text(), "CT");
    ASSERT_EQ(pane->QuickInputBox()->List()->count(), 2);
    // Selects one character starting at index 1.
    subClass->setSelection(1, 1);  // 乙
    ClickLine(1);                   // 增强
    EXPECT_EQ(subClass->text(), QStringLiteral("甲增强丙"));
    EXPECT_EQ(desk->Text(1013), "甲增强丙");
    EXPECT_TRUE(subClass->hasFocus()) << "the list never takes the focus";
    // With no selection left, the phrase goes in at the caret, which sits after the first 增强.
    ClickLine(1);  // nothing selected now: goes in at the caret
    EXPECT_EQ(subClass->text(), QStringLiteral("甲增强增强丙"));

    // Browsing mode: focus leaves the list as it is and a click changes nothing.
    Click(1029);
    pane->Field(1012)->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(pane->QuickInputBox()->List()->count(), 2);
    EXPECT_FALSE(pane->QuickInputBox()->AddButton()->isEnabled());
    EXPECT_EQ(pane->QuickInputBox()->Caption()->text(), "");
    ClickLine(0);
    EXPECT_EQ(pane->Field(1012)->text(), "CT");
}

TEST_F(DeskPaneTest, AddButtonOpensTheEditorOnTheKeyAndRefillsTheList)
{
    Click(1026);
    TypeInto(1012, "CT");
    pane->Field(1013)->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(pane->QuickInputBox()->AddButton()->isEnabled());
    int shown = 0;
    // The click below blocks in the modal editor's event loop. A zero-delay timer fires inside
    // that loop, finds the editor, adds 薄层 and accepts it.
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<CDictEditorDlg*>(QApplication::activeModalWidget());
        ASSERT_TRUE(editor);
        ++shown;
        EXPECT_EQ(editor->KeyText()->text(), "CT");
        editor->Edit()->setText(QStringLiteral("薄层"));
        QTest::mouseClick(editor->AddButton(), Qt::LeftButton);
        editor->accept();
    });
    QTest::mouseClick(pane->QuickInputBox()->AddButton(), Qt::LeftButton);
    // The count of 1 shows exactly one modal editor was opened.
    EXPECT_EQ(shown, 1);
    QListWidget* list = pane->QuickInputBox()->List();
    // The list is refilled from the store after the editor closes: a third line, and a third
    // dict_index row for CT.
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("薄层"));
    EXPECT_EQ(Cli("SELECT count(*) FROM dict_index WHERE key_index = 'CT';"), "3\n");
}

TEST_F(DeskPaneTest, DictionaryEditorFaceAddsAndDeletes)
{
    DictEditorModel model(dictionary, "CT");
    ASSERT_TRUE(model.Open());
    CDictEditorDlg dialog(model);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("字典编辑器"));
    EXPECT_EQ(dialog.KeyText()->text(), "CT");
    // Both buttons start disabled: the edit is empty and no line is current.
    EXPECT_FALSE(dialog.AddButton()->isEnabled());
    EXPECT_FALSE(dialog.DeleteButton()->isEnabled());
    dialog.Edit()->insert(QStringLiteral("增强"));
    // A phrase already in the list keeps Add disabled.
    EXPECT_FALSE(dialog.AddButton()->isEnabled()) << "already a line";
    dialog.Edit()->setText(QStringLiteral("薄层"));
    EXPECT_TRUE(dialog.AddButton()->isEnabled());
    QTest::mouseClick(dialog.AddButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.List()->count(), 3);
    EXPECT_EQ(dialog.List()->currentRow(), 2);
    EXPECT_TRUE(dialog.DeleteButton()->isEnabled());
    // After an add, the new line is current and the edit is cleared for the next phrase.
    EXPECT_TRUE(dialog.Edit()->text().isEmpty());
    dialog.List()->setCurrentRow(0);
    QTest::mouseClick(dialog.DeleteButton(), Qt::LeftButton);
    // Deleting row 0 leaves the other two phrases in rowid order, and with no line current Delete
    // is disabled again.
    EXPECT_EQ(Cli("SELECT key_text FROM dict_index WHERE key_index = 'CT' ORDER BY rowid;"), "增强\n薄层\n");
    EXPECT_FALSE(dialog.DeleteButton()->isEnabled());
}

TEST_F(DeskPaneTest, ExecutionDialogKeepsOpenUntilBothTextsAndWritesTheRow)
{
    TypeInto(1000, "P1");
    ASSERT_TRUE(pane->Button(1028)->isEnabled());
    int shown = 0;
    // The same zero-delay timer drives the modal dialog that 1028 opens.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CExecuteRequestDlg*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        ++shown;
        QApplication::setActiveWindow(dialog);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("执行检查单"));
        EXPECT_EQ(dialog->NumberLabel()->text(), QStringLiteral("CT号"));
        EXPECT_EQ(dialog->ClassEdit()->text(), "CT");
        // OK with an empty number keeps the dialog open and focuses the number. With a number but
        // no department, it focuses the department.
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->NumberEdit()->hasFocus());
        QTest::keyClicks(dialog->NumberEdit(), "CT-77");
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->DepartmentEdit()->hasFocus());
        EXPECT_EQ(dialog->QuickInputBox()->Caption()->text(), QStringLiteral("执行科室"));
        QListWidget* list = dialog->QuickInputBox()->List();
        ASSERT_EQ(list->count(), 2);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        EXPECT_EQ(dialog->DepartmentEdit()->text(), QStringLiteral("MR室"));
        // Still A before the final OK: nothing is written while the dialog is open.
        EXPECT_EQ(Cli("SELECT result_status FROM master_index WHERE exam_no = '000000001_05';"), "A\n");
        QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    });
    Click(1028);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(Cli("SELECT ct_id, performed_by, result_status, exam_date_time FROM master_index "
                  "WHERE exam_no = '000000001_05';"),
              "CT-77|MR室|B|2026-03-14 10:15:07\n");
    EXPECT_TRUE(pane->StateRadio(1033)->isChecked());
    // Once the request is in state 1033, 1028 is disabled.
    EXPECT_FALSE(pane->Button(1028)->isEnabled()) << "not offered for execution again";
}

}  // namespace
