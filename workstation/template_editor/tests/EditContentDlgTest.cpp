// The template code editor's window offscreen over the real content control
// (Folium's CReportContentCtrl) with template files in a temporary folder: keys
// and clicks through the widgets, the lock, hiding on deactivation and showing
// again as it was, and saving to the template the editor was loaded from.

#include "workstation/template_editor/CEditContentDlg.h"
#include "workstation/template_editor/TemplateEditorOpener.h"

#include "workstation/library/FoliumContentAdapter.h"

#include "outside/report_controls/folium/CReportContentCtrl.h"

#include <QtCore/QFile>
#include <QtCore/QStringDecoder>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextCursor>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void WriteGbk(const QString& path, const QString& text)
{
    QStringEncoder encoder("GBK");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encoder.encode(text));
}

QString ReadGbk(const QString& path)
{
    QStringDecoder decoder("GBK");
    return decoder.decode(ReadBytes(path));
}

// Keys that carry any text (QTest's own key clicks know ASCII only).
void Type(QWidget* widget, const QString& text)
{
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

void PlaceCaret(CEditContentDlg& dlg, int position)
{
    QTextCursor cursor = dlg.Text1()->textCursor();
    cursor.setPosition(position);
    dlg.Text1()->setTextCursor(cursor);
    // A click examines the caret where the mouse left it.
    QTest::mouseRelease(dlg.Text1()->viewport(), Qt::LeftButton, {}, dlg.Text1()->cursorRect(cursor).center());
}

struct EditorWindow : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        pathA = dir.filePath(QStringLiteral("肝脏A.dat"));
        pathB = dir.filePath(QStringLiteral("肝脏B.dat"));
        WriteGbk(pathA, QStringLiteral("肝脏@@大小正常^增大@@。\r\n胆囊@@未见^可见@@异常。"));
        WriteGbk(pathB, QStringLiteral("脾@@正常^增大@@。"));
        bytesB = ReadBytes(pathB);
        owner.show();
    }
    // What the library does on a click on a template node.
    void ShowTemplate(const QString& datPath) { ASSERT_TRUE(control.OpenContent(datPath.chopped(4))); }

    QTemporaryDir dir;
    QString pathA, pathB;
    QByteArray bytesB;
    QWidget owner;
    CReportContentCtrl control;
    FoliumContentAdapter content{control};
    TemplateEditorOpener opener{content, &owner};
};

TEST_F(EditorWindow, ShowsTheCodeWithItsControlsLockedAtTheStart)
{
    ShowTemplate(pathA);
    opener.OpenTemplateEditor(pathA);
    CEditContentDlg* dlg = opener.Editor();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("编辑模板代码 ..."));
    EXPECT_EQ(dlg->parentWidget(), &owner);
    EXPECT_TRUE(dlg->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(dlg->Text1()->toPlainText(), QStringLiteral("肝脏@@大小正常^增大@@。\n胆囊@@未见^可见@@异常。"));
    // The caret at the start lies before literal text.
    EXPECT_FALSE(dlg->Text1()->isReadOnly());
    EXPECT_FALSE(dlg->Button("Command4")->isEnabled());
    EXPECT_FALSE(dlg->Button("Command7")->isEnabled());
    for (const char* name : {"Command1", "Command2", "Command3", "Command4", "Command5", "Command6", "Command7"})
        EXPECT_NE(dlg->Button(name), nullptr) << name;
}

TEST_F(EditorWindow, CaretInAnObjectShowsItsOptionsAndLocksTheText)
{
    ShowTemplate(pathA);
    opener.OpenTemplateEditor(pathA);
    CEditContentDlg& dlg = *opener.Editor();
    PlaceCaret(dlg, 5);
    ASSERT_EQ(dlg.List1()->count(), 2);
    EXPECT_EQ(dlg.List1()->item(0)->text(), QStringLiteral("大小正常"));
    EXPECT_EQ(dlg.List1()->currentRow(), 0);
    EXPECT_EQ(dlg.Text2()->text(), QStringLiteral("大小正常"));
    EXPECT_TRUE(dlg.Text1()->isReadOnly());
    EXPECT_TRUE(dlg.Button("Command4")->isEnabled());
    // Typing changes nothing while locked; arrows still move the caret.
    QTest::keyClicks(dlg.Text1(), QStringLiteral("x"));
    EXPECT_EQ(dlg.Logic().Code(), dlg.Text1()->toPlainText());
    EXPECT_FALSE(dlg.Text1()->toPlainText().contains(QLatin1Char('x')));
    // Outside again: the list empties and typing works.
    PlaceCaret(dlg, 0);
    EXPECT_EQ(dlg.List1()->count(), 0);
    EXPECT_FALSE(dlg.Text1()->isReadOnly());
    QTest::keyClicks(dlg.Text1(), QStringLiteral("x"));
    EXPECT_TRUE(dlg.Text1()->toPlainText().startsWith(QStringLiteral("x肝脏")));
    EXPECT_EQ(dlg.Logic().Code(), dlg.Text1()->toPlainText());
}

TEST_F(EditorWindow, BackspaceAfterAClosingMarkerDeletesNothing)
{
    ShowTemplate(pathB);
    opener.OpenTemplateEditor(pathB);
    CEditContentDlg& dlg = *opener.Editor();
    PlaceCaret(dlg, 10);  // 脾@@正常^增大@@|。
    EXPECT_FALSE(dlg.Text1()->isReadOnly());
    QTest::keyClick(dlg.Text1(), Qt::Key_Backspace);
    EXPECT_EQ(dlg.Text1()->toPlainText(), QStringLiteral("脾@@正常^增大@@。"));
    QTest::keyClick(dlg.Text1(), Qt::Key_End);
    QTest::keyClick(dlg.Text1(), Qt::Key_Backspace);
    EXPECT_EQ(dlg.Text1()->toPlainText(), QStringLiteral("脾@@正常^增大@@"));
}

TEST_F(EditorWindow, OptionEditsThroughTheButtonsReachTheTemplateFile)
{
    ShowTemplate(pathB);
    opener.OpenTemplateEditor(pathB);
    CEditContentDlg& dlg = *opener.Editor();
    PlaceCaret(dlg, 4);
    QTest::mouseClick(dlg.List1()->viewport(), Qt::LeftButton, {},
                      dlg.List1()->visualItemRect(dlg.List1()->item(1)).center());
    EXPECT_EQ(dlg.Text2()->text(), QStringLiteral("增大"));
    dlg.Text2()->selectAll();
    Type(dlg.Text2(), QStringLiteral("缩小"));
    EXPECT_TRUE(dlg.Button("Command7")->isEnabled());
    QTest::mouseClick(dlg.Button("Command7"), Qt::LeftButton);
    QTest::mouseClick(dlg.Button("Command6"), Qt::LeftButton);  // caret 4: before the object
    EXPECT_EQ(dlg.Text1()->toPlainText(), QStringLiteral("脾@@select string@@@@正常^缩小@@。"));
    EXPECT_EQ(dlg.List1()->item(0)->text(), QStringLiteral("select string"));
    QTest::mouseClick(dlg.Button("Command1"), Qt::LeftButton);
    EXPECT_TRUE(dlg.Logic().Code() == ReadGbk(pathB));
    EXPECT_EQ(ReadGbk(pathB), QStringLiteral("脾@@select string@@@@正常^缩小@@。"));
    EXPECT_EQ(opener.Editor(), nullptr);
}

// Load A, let the editor lose activation (it hides), show B in the library, open
// the editor again (it comes back with A's text) and save: A's file changes, B's
// stays, and the content control goes on showing B.
TEST_F(EditorWindow, SavesToTheTemplateItWasLoadedFrom)
{
    ShowTemplate(pathA);
    opener.OpenTemplateEditor(pathA);
    QPointer<CEditContentDlg> dlg = opener.Editor();
    QApplication::setActiveWindow(dlg);
    PlaceCaret(*dlg, 0);
    QTest::keyClicks(dlg->Text1(), QStringLiteral("CT"));
    PlaceCaret(*dlg, 7);  // in 大小正常
    const QString edited = dlg->Text1()->toPlainText();

    QApplication::setActiveWindow(&owner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->isVisible(); }, 2000));

    ShowTemplate(pathB);
    opener.OpenTemplateEditor(pathB);
    ASSERT_EQ(opener.Editor(), dlg.data());
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Text1()->toPlainText(), edited);
    EXPECT_EQ(dlg->List1()->count(), 2);
    EXPECT_TRUE(dlg->Text1()->isReadOnly());

    QTest::mouseClick(dlg->Button("Command1"), Qt::LeftButton);
    EXPECT_EQ(ReadGbk(pathA), QStringLiteral("CT肝脏@@大小正常^增大@@。\r\n胆囊@@未见^可见@@异常。"));
    EXPECT_EQ(ReadBytes(pathB), bytesB);
    EXPECT_EQ(control.TemplateCode(), QStringLiteral("脾@@正常^增大@@。"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.isNull(); }, 2000));

    // The next opening loads anew.
    opener.OpenTemplateEditor(pathB);
    ASSERT_NE(opener.Editor(), nullptr);
    EXPECT_EQ(opener.Editor()->Text1()->toPlainText(), QStringLiteral("脾@@正常^增大@@。"));
}

TEST_F(EditorWindow, CancelLeavesTheFileAndTheNextOpeningLoadsAnew)
{
    ShowTemplate(pathB);
    opener.OpenTemplateEditor(pathB);
    CEditContentDlg* dlg = opener.Editor();
    Type(dlg->Text1(), QStringLiteral("左"));
    QTest::mouseClick(dlg->Button("Command2"), Qt::LeftButton);
    EXPECT_EQ(ReadBytes(pathB), bytesB);
    EXPECT_EQ(opener.Editor(), nullptr);
    opener.OpenTemplateEditor(pathB);
    EXPECT_EQ(opener.Editor()->Text1()->toPlainText(), QStringLiteral("脾@@正常^增大@@。"));
}

}  // namespace
