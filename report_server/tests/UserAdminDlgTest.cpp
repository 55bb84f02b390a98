/*
 * Exercises the user administration dialog and the list editor through their widgets. A
 * UserAdminModel holds a zero-initialised UserTable that is saved to user.config in a TempFolder.
 * Text is entered as key events and buttons are clicked with QTest. Results are checked in the
 * widgets and in the file read back with LoadUserFile. Message boxes go to a RecordingMessageBox,
 * so refusals can be counted without blocking. List files end their lines with CRLF, and the
 * editor's saves are compared byte for byte.
 */
#include "report_server/CListEditorDlg.h"
#include "report_server/CUserAdminDlg.h"
#include "report_server/database/UserFile.h"

#include "platform/loop/RecordingMessageBox.h"
#include "platform/testsupport/TempFolder.h"
#include "platform/text/FixedField.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using test_support::TempFolder;
using Kind = UserAdminModel::ListKind;

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Draws one character centred in black on a white 40x40 image with the given font. Images are
// compared with QImage equality, so any pixel difference counts as a different drawing.
QImage Glyph(const QFont& font, char32_t ch)
{
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, 40, 40), Qt::AlignCenter, QString::fromUcs4(&ch, 1));
    return image;
}

// Types text into a widget as key presses carrying the characters (QTest's key
// helpers know only ASCII).
void TypeText(QWidget* widget, const QString& text)
{
    // Each character is sent synchronously as a press and a release with Key_unknown; the line
    // edit takes the character from the event's text.
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

// m_boxes is declared before m_scoped, so it is fully built when passed in. m_table is
// value-initialised, so every record's name starts empty.
class UserAdminDlgTest : public ::testing::Test {
protected:
    UserAdminDlgTest() : m_scoped(m_boxes) {}
    std::string UserFile() const { return m_folder.File("user.config"); }

    TempFolder m_folder;
    platform::RecordingMessageBox m_boxes;
    platform::ScopedMessageBox m_scoped;
    UserTable m_table{};
};

TEST_F(UserAdminDlgTest, TypingAndClickingStoresAUser)
{
    // A leading "0" line, then one GBK-encoded entry, which the department combo box must show as
    // its first item.
    std::ofstream(m_folder.File("部门.LST"), std::ios::binary) << "0\r\n\xB7\xC5\xC9\xE4\xBF\xC6\r\n";
    UserAdminModel model(m_table, UserFile(), m_folder.Path());
    CUserAdminDlg dialog(model, QString::fromStdString(m_folder.Path()));
    dialog.show();

    // Before any user is selected, the edit fields and Modify stay disabled.
    EXPECT_FALSE(dialog.NameEdit()->isEnabled());
    EXPECT_FALSE(dialog.ModifyButton()->isEnabled());
    EXPECT_EQ(dialog.List(Kind::Department)->itemText(0), QStringLiteral("放射科"));

    // New adds a "new user" placeholder line, selects it and enables editing.
    QTest::mouseClick(dialog.NewButton(), Qt::LeftButton);
    ASSERT_EQ(dialog.UserList()->count(), 1);
    EXPECT_EQ(dialog.UserList()->currentRow(), 0);
    EXPECT_TRUE(dialog.NameEdit()->isEnabled());
    EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("new user"));

    // Without a password the store is refused and the user is told why.
    dialog.NameEdit()->selectAll();
    TypeText(dialog.NameEdit(), QStringLiteral("王医生"));
    QTest::keyClicks(dialog.CodeEdit(), "D01");
    EXPECT_EQ(dialog.List(Kind::Department)->currentIndex(), -1) << "the new user has none yet";
    // Emitting activated stands in for the user picking the first line; the dialog must then
    // select it and enable Modify.
    emit dialog.List(Kind::Department)->activated(0);  // as a click on the line
    EXPECT_EQ(dialog.List(Kind::Department)->currentIndex(), 0);
    EXPECT_TRUE(dialog.ModifyButton()->isEnabled());
    // The store without a password raises exactly one box and creates no file.
    QTest::mouseClick(dialog.ModifyButton(), Qt::LeftButton);
    ASSERT_EQ(m_boxes.Boxes().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(UserFile()));

    QTest::keyClicks(dialog.PasswordEdit(), "pw");
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    // With a password the store succeeds without a new box. Modify is disabled again, the list
    // shows the new name, and the password edit is cleared.
    QTest::mouseClick(dialog.ModifyButton(), Qt::LeftButton);
    EXPECT_EQ(m_boxes.Boxes().size(), 1u);
    EXPECT_FALSE(dialog.ModifyButton()->isEnabled());
    EXPECT_EQ(dialog.UserList()->item(0)->text(), QStringLiteral("王医生"));
    EXPECT_TRUE(dialog.PasswordEdit()->text().isEmpty());

    UserTable onDisk{};
    ASSERT_TRUE(LoadUserFile(UserFile(), onDisk).ok());
    EXPECT_EQ(platform::ReadFixedField(onDisk[0].name), "\xCD\xF5\xD2\xBD\xC9\xFA");  // 王医生
    EXPECT_EQ(platform::ReadFixedField(onDisk[0].department), "\xB7\xC5\xC9\xE4\xBF\xC6");

    // Deleting the only user empties the list, disables Delete and clears the first record's name
    // in the file.
    QTest::mouseClick(dialog.DeleteButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.UserList()->count(), 0);
    EXPECT_FALSE(dialog.DeleteButton()->isEnabled());
    ASSERT_TRUE(LoadUserFile(UserFile(), onDisk).ok());
    EXPECT_EQ(onDisk[0].name[0], '\0');
}

TEST_F(UserAdminDlgTest, ChineseLabelsRenderAsGlyphs)
{
    UserAdminModel model(m_table, UserFile(), m_folder.Path());
    CUserAdminDlg dialog(model, QString::fromStdString(m_folder.Path()));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("用户管理员"));

    // Every character of every caption must draw differently from a character no
    // font has (which draws as an empty box or nothing).
    QStringList captions;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        captions << label->text();
    for (QGroupBox* box : dialog.findChildren<QGroupBox*>())
        captions << box->title();
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        captions << button->text();
    // Each expected caption must appear among the labels, group box titles and button texts.
    for (const char* expected : {"用户名", "用户代码", "密码", "部门", "检查组", "检查设备", "用户表",
                                 "属性", "新建", "修改", "删除", "保存", "放弃"})
        EXPECT_TRUE(captions.contains(QString::fromUtf8(expected))) << expected;

    // The drawing of this code point serves as the reference for a missing glyph.
    QImage missing = Glyph(dialog.font(), 0x10FFFD);
    for (const QString& caption : captions) {
        for (char32_t ch : caption.toUcs4()) {
            // Only non-ASCII characters are checked.
            if (ch < 0x80)
                continue;
            EXPECT_NE(Glyph(dialog.font(), ch), missing)
                << "no glyph for " << QString::fromUcs4(&ch, 1).toStdString();
        }
    }

    // Grabbing the widget must produce an image even without a visible screen.
    QImage picture = dialog.grab().toImage();
    EXPECT_FALSE(picture.isNull());
    // Only when SCREENSHOT_DIR is set: the test waits up to 60 s for exposure, repaints, syncs
    // with the window system, then saves a widget grab and a whole-screen grab.
    if (QByteArray folder = qgetenv("SCREENSHOT_DIR"); !folder.isEmpty()) {
        // On the screen once its window is exposed and has painted there, and the
        // window system has taken what it painted.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 60000));
        dialog.repaint();
        QGuiApplication::sync();
        dialog.grab().save(QString::fromUtf8(folder) + "/user-admin-dialog.png");
        if (QScreen* screen = dialog.screen())
            screen->grabWindow(0).save(QString::fromUtf8(folder) + "/user-admin-screen.png");
    }
}

TEST_F(UserAdminDlgTest, ListEditorSavesOnEnterAndCloseBoxButNotOnEscape)
{
    std::string path = m_folder.File("检查组.LST");
    struct Case {
        const char* how;
        bool saved;
    };
    const Case cases[] = {{"enter", true}, {"close", true}, {"escape", false}};
    for (const Case& c : cases) {
        // Removing the file each round makes its existence show whether this round saved.
        std::filesystem::remove(path);
        CListEditorDlg editor(QString::fromStdString(path));
        editor.show();
        QTest::keyClicks(editor.findChild<QLineEdit*>(), "CT");
        QPushButton* add = nullptr;
        for (QPushButton* button : editor.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("添加"))
                add = button;
        ASSERT_NE(add, nullptr);
        ASSERT_TRUE(add->isEnabled());
        // After adding, the Add button is disabled again.
        QTest::mouseClick(add, Qt::LeftButton);
        EXPECT_FALSE(add->isEnabled());
        if (std::string(c.how) == "enter")
            QTest::keyClick(&editor, Qt::Key_Return);
        else if (std::string(c.how) == "close")
            editor.close();
        else
            QTest::keyClick(&editor, Qt::Key_Escape);
        // Enter and the close box both accept and write "0\r\nCT\r\n"; Escape rejects and writes
        // nothing.
        EXPECT_EQ(editor.result(), c.saved ? QDialog::Accepted : QDialog::Rejected) << c.how;
        EXPECT_EQ(std::filesystem::exists(path), c.saved) << c.how;
        if (c.saved) {
            EXPECT_EQ(ReadBytes(path), "0\r\nCT\r\n");
        }
    }

    // At the lower right corner of its screen.
    CListEditorDlg editor(QString::fromStdString(path));
    editor.show();
    QRect screen = editor.screen()->geometry();
    QRect frame = editor.frameGeometry();
    // The dialog's frame sits 2 pixels in from the right and bottom edges of its screen.
    EXPECT_EQ(frame.right(), screen.right() - 2);
    EXPECT_EQ(frame.bottom(), screen.bottom() - 2);

    // A file it cannot write: told, and the dialog does not end with OK.
    std::filesystem::remove(path);
    // A folder at the list's path makes the write fail: accept raises a box, and the result stays
    // Rejected.
    std::filesystem::create_directory(path);
    CListEditorDlg blocked(QString::fromStdString(path));
    blocked.show();
    blocked.accept();
    EXPECT_EQ(blocked.result(), QDialog::Rejected);
    EXPECT_FALSE(m_boxes.Boxes().empty());
}

TEST_F(UserAdminDlgTest, StarButtonEditsTheListAndReloadsIt)
{
    UserAdminModel model(m_table, UserFile(), m_folder.Path());
    CUserAdminDlg dialog(model, QString::fromStdString(m_folder.Path()));
    dialog.show();
    // The editor runs modally; drive it from the event loop once it is up.
    QTimer::singleShot(0, [] {
        auto* editor = qobject_cast<CListEditorDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        editor->Model().SetEditText("US");
        editor->Model().Add();
        editor->accept();
    });
    QTest::mouseClick(dialog.ListEditButton(Kind::Device), Qt::LeftButton);
    // Once the click returns, the device combo box has been reloaded from the file just written.
    ASSERT_EQ(dialog.List(Kind::Device)->count(), 1);
    EXPECT_EQ(dialog.List(Kind::Device)->itemText(0), "US");
    EXPECT_EQ(ReadBytes(m_folder.File("设备.LST")), "0\r\nUS\r\n");
}

}  // namespace
