// The Qt faces offscreen: the main window's caption, tabs and named panel
// controls, its layout on the widgets; the login box's fields, captions, tab
// order and what "确定" hands on; the splash picture and how it closes; the wait
// box driving its control.
#include "workstation/core/HostedControls.h"
#include "workstation/core/MainWindowLogic.h"
#include "workstation/core/WorkstationState.h"
#include "workstation/forms/CLoginForm.h"
#include "workstation/forms/CMainWindow.h"
#include "workstation/forms/CSplashForm.h"
#include "workstation/forms/CWaitForm.h"
#include "workstation/forms/ChineseQtTexts.h"
#include "workstation/forms/FileDialogDates.h"
#include "workstation/forms/FramePictureStyle.h"
#include "workstation/testing/RecordingWaitControl.h"

#include "message_link/CCorvinaCtrl.h"
#include "platform/loop/QtMessageBox.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QTranslator>
#include <QtGui/QFileSystemModel>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// Bundles a main window with the state and the peer link it is built on. Members are built in
// declaration order, so state and link exist before the window takes them and are destroyed after
// it.
struct Window {
    Window() : window(state, link, HostedControls{})
    {
        // The end handler records the code instead of ending the process, so a test sees whether
        // the program would end and with what code.
        window.SetEndHandler([this](int code) { exitCode = code; });
    }
    WorkstationState state;
    CCorvinaCtrl link;
    CMainWindow window;
    std::optional<int> exitCode;
};

TEST(MainWindowFace, HasItsCaptionSixTabsAndEveryPanelControl)
{
    Window w;
    // The caption includes the edition and version text exactly.
    EXPECT_EQ(w.window.windowTitle(), QStringLiteral("Merevane(单屏版)  v1.00.01a"));
    QTabWidget* strip = w.window.TabStrip();
    // A failure here stops the test before the caption loop reads tabs that do not exist.
    ASSERT_EQ(strip->count(), 6);
    const QStringList captions{"报告管理", "编写报告", "报告排版", "观察图象", "分析测量", "图象采集"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(strip->tabText(i), captions[i]);
    // Each name must be found through the window's Control lookup, the way the logic reaches its
    // widgets.
    for (const char* name :
         {"Frame2", "TreeView2", "Label2", "Command4", "Command5", "Command6", "Command7", "Command9", "SSTab4",
          "ListView1", "Text7", "SSTab6", "ListView6", "Frame1", "TreeView1", "Label1", "Command3", "ReportContent1",
          "VScroll1", "Command1", "Command2", "Command10", "Option1_0", "Option1_1", "Option1_2", "SSTab2", "Text1",
          "ListView4", "ListView5", "SSTab3", "Frame4", "Label3", "Combo1", "ReportFormat1", "PageLable2", "Frame5",
          "ListView2", "Text2", "Frame6", "Frame7", "Tessarin1", "PageLable1", "iconbar", "LeftMove", "RightMove",
          "DisplayIcon", "StudyPage", "SeriesUID1", "Grapnel1"})
        EXPECT_NE(w.window.Control(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(qobject_cast<QPushButton*>(w.window.Control("Command4"))->text(), QStringLiteral("用户登记"));
    EXPECT_EQ(qobject_cast<QPushButton*>(w.window.Control("Command9"))->text(), QStringLiteral("写报告"));
    // Controls sit on the tab their panel belongs to.
    EXPECT_TRUE(strip->widget(3)->isAncestorOf(w.window.Control("Tessarin1")));
    EXPECT_TRUE(strip->widget(0)->isAncestorOf(w.window.Control("Label2")));
}

TEST(MainWindowFace, FormLoadLocksTheStripAndTheFirstShowingLaysOutTabZero)
{
    Window w;
    w.window.Logic().FormLoad();
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    // FormLoad followed by the first showing brings up the splash.
    EXPECT_NE(w.window.SplashForm(), nullptr);
    EXPECT_FALSE(w.window.TabStrip()->isEnabled());
    // Tabs 1 to 5 are disabled and the whole strip is locked; only tab 0 stays open, for after
    // login.
    for (int tab = 1; tab <= 5; ++tab)
        EXPECT_FALSE(w.window.TabStrip()->isTabEnabled(tab));
    auto* tree = qobject_cast<QTreeWidget*>(w.window.Control("TreeView2"));
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("待写报告"));
    // The panels are laid out on the strip's page, below its tab row: Frame2 is
    // half of it, and the tree keeps its distance to the page's bottom.
    QWidget* page = w.window.TabStrip()->widget(0);
    QWidget* treeView = w.window.Control("TreeView2");
    EXPECT_NEAR(w.window.Control("Frame2")->width(), page->width() / 2.0, 1);
    // Distance from a widget's bottom edge to the bottom of the page, in page coordinates: with a
    // page 500 high and a widget whose bottom lands at y 460, it is 40.
    auto below = [page](QWidget* widget) { return page->height() - widget->mapTo(page, QPoint(0, widget->height())).y(); };
    const int gap = below(treeView);
    const int treeHeight = treeView->height();

    // The 60 extra pixels of height must all go to the tree, leaving its gap to the bottom
    // unchanged.
    w.window.resize(w.window.width() + 100, w.window.height() + 60);
    QCoreApplication::processEvents();
    EXPECT_NEAR(treeView->height(), treeHeight + 60, 1);
    EXPECT_NEAR(below(treeView), gap, 1);
    // A window far smaller than the layout must not drive any child to a negative width.
    w.window.resize(20, 20);  // tiny: every widget keeps a size of zero or more
    QCoreApplication::processEvents();
    for (QWidget* child : w.window.findChildren<QWidget*>())
        EXPECT_GE(child->width(), 0);
}

TEST(MainWindowFace, APanelFirstChosenAfterAResizeOnAnotherTabFitsTheWindow)
{
    // The window grows while tab 1 shows; tab 2, chosen then, is laid out for the
    // window as it is: its preview frame keeps its distance to the page's bottom.
    std::optional<int> designGap;
    // The first size sets designGap, so the larger size is compared against the gap at the smaller
    // one.
    for (const QSize& size : {QSize(622, 630), QSize(1100, 900)}) {
        Window w;
        w.window.Logic().FormLoad();
        w.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
        QTabWidget* strip = w.window.TabStrip();
        // FormLoad locked the strip and the tabs, so the test unlocks them itself to switch tabs.
        strip->setEnabled(true);
        for (int tab : {1, 2})
            strip->setTabEnabled(tab, true);
        // The order matters: tab 1 shows during the resize, so tab 2 gets its first layout only
        // when chosen afterwards, for the window as it then is.
        strip->setCurrentIndex(1);
        w.window.resize(size);
        QCoreApplication::processEvents();
        strip->setCurrentIndex(2);
        QCoreApplication::processEvents();
        QWidget* page = strip->widget(2);
        QWidget* frame = w.window.Control("Frame4");
        const int gap = page->height() - frame->mapTo(page, QPoint(0, frame->height())).y();
        EXPECT_GE(gap, 0) << size.height();
        if (!designGap)
            designGap = gap;
        EXPECT_NEAR(gap, *designGap, 1) << size.height();
    }
}

TEST(MainWindowFace, LoginBoxAcceptanceUnloadsItAndWritesTheStatusLine)
{
    Window w;
    w.window.Logic().FormLoad();
    WorkstationState& s = w.state;
    MainWindowLogic& logic = w.window.Logic();
    // The peer commands go straight into the logic's handlers, in this order, and leave the login
    // box shown with the user they named.
    logic.Corvina1_PutCommandMessage(s.LocalLinkTitle, 2708, QStringLiteral("127.0.0.1"));
    logic.Corvina1_PutCommandLong(s.LocalLinkTitle, 2709, 1);
    logic.Corvina1_PutCommandMessage(s.ReportLinkTitle, 2951, QStringLiteral("demo"));
    logic.Corvina1_PutCommandMessage(s.ReportLinkTitle, 2999, QString());
    CLoginForm* box = w.window.LoginForm();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->UserList()->currentText(), QStringLiteral("demo"));
    box->Password()->setText(QStringLiteral("pw"));
    // A click on OK disables it until the peer answers, so the login cannot be sent twice.
    QTest::mouseClick(box->OkButton(), Qt::LeftButton);
    EXPECT_FALSE(box->OkButton()->isEnabled());
    // These answers complete the login: the box goes away and the status line is written with the
    // user and the device.
    logic.Corvina1_PutCommandMessage(s.ReportLinkTitle, 2706, QStringLiteral("CT"));
    logic.Corvina1_PutCommandMessage(s.ReportLinkTitle, 2749, QString());
    EXPECT_EQ(w.window.LoginForm(), nullptr);
    EXPECT_TRUE(qobject_cast<QLabel*>(w.window.Control("Label2"))->text().startsWith(QStringLiteral("注册用户：demo  设备:CT  日期:")));
    EXPECT_TRUE(w.window.TabStrip()->isEnabled());
    // Logged in, no examination chosen: "写报告" has nothing to write, and
    // "加入当前报告项" no section to add to.
    for (const char* idle : {"Command9", "Command3"})
        EXPECT_FALSE(w.window.Control(idle)->isEnabled()) << idle;
    EXPECT_TRUE(w.window.Control("Command4")->isEnabled());
    // Once posted events run, the login still must not have triggered the end handler.
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.exitCode.has_value());
}

TEST(MainWindowFace, ClosedSplashBoxHidesAtOnceAndGoesOnceTheLoginBoxShows)
{
    Window w;
    MainWindowLogic& logic = w.window.Logic();
    logic.FormLoad();
    w.window.show();
    QPointer<CSplashForm> splash = w.window.SplashForm();
    ASSERT_FALSE(splash.isNull());
    // Unload hides the splash at once, but its deletion waits for the login box.
    splash->Unload();
    EXPECT_TRUE(splash->isHidden());
    // Its window's teardown is not on the road of the local peer's answers.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(splash.isNull());
    logic.Corvina1_PutCommandLong(w.state.LocalLinkTitle, 2709, 1);
    logic.Corvina1_PutCommandMessage(w.state.ReportLinkTitle, 2999, QString());
    ASSERT_NE(w.window.LoginForm(), nullptr);
    EXPECT_TRUE(w.window.LoginForm()->isVisible());
    // Once the login box shows, the splash is destroyed within two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }, 2000));
}

TEST(MainWindowFace, ClosingTheLoginBoxBeforeALoginEndsTheProgramAndCancelUnloadsTheWindow)
{
    // Both ways out of the box, closing it and pressing Cancel, must end the program with code 0
    // before anyone has logged in.
    for (bool cancel : {false, true}) {
        Window w;
        w.window.Logic().FormLoad();
        MainWindowLogic& logic = w.window.Logic();
        logic.Corvina1_PutCommandLong(w.state.LocalLinkTitle, 2709, 1);
        logic.Corvina1_PutCommandMessage(w.state.ReportLinkTitle, 2999, QString());
        ASSERT_NE(w.window.LoginForm(), nullptr);
        if (cancel)
            QTest::mouseClick(w.window.LoginForm()->CancelButton(), Qt::LeftButton);
        else
            w.window.LoginForm()->close();
        ASSERT_TRUE(w.exitCode.has_value()) << cancel;
        EXPECT_EQ(*w.exitCode, 0);
    }
}

TEST(LoginForm, FieldsCaptionsAndTabOrder)
{
    QWidget owner;
    CLoginForm box(&owner);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("用户登录"));
    EXPECT_EQ(box.Password()->echoMode(), QLineEdit::Password);
    box.Password()->setText(QStringLiteral("pw3"));
    // Three typed characters show as three masking stars.
    EXPECT_EQ(box.Password()->displayText(), QStringLiteral("***"));
    box.Password()->clear();
    EXPECT_TRUE(box.OkButton()->isDefault());
    EXPECT_EQ(box.OkButton()->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.CancelButton()->text(), QStringLiteral("取消"));
    // The fields for changing the password start disabled.
    for (const char* locked : {"Check1", "Text3", "Text4"})
        EXPECT_FALSE(box.findChild<QWidget*>(QString::fromLatin1(locked))->isEnabled()) << locked;
    QStringList labels;
    for (const char* name : {"Label1", "Label2", "Label3", "Label4"})
        labels << box.findChild<QLabel*>(QString::fromLatin1(name))->text();
    EXPECT_EQ(labels, (QStringList{"用户代码", "密码", "新密码", "确认密码"}));
    EXPECT_EQ(box.findChild<QCheckBox*>("Check1")->text(), QStringLiteral("修改密码"));

    QStringList order;
    QWidget* w = box.UserList();
    // Walks the focus chain from the user list and gathers the first seven named tab stops.
    // Widgets that take no tab focus, have no name, or carry Qt's internal "qt_" names are
    // skipped.
    for (int i = 0; i < 7; ++i, w = w->nextInFocusChain()) {
        while (!(w->focusPolicy() & Qt::TabFocus) || w->objectName().isEmpty() ||
               w->objectName().startsWith(QLatin1String("qt_")))
            w = w->nextInFocusChain();
        order << w->objectName();
    }
    EXPECT_EQ(order, (QStringList{"Combo1", "Text2", "Check1", "Text3", "Text4", "Command1", "Command2"}));

    // OkClicked hands on the password only: the text in the new-password field is not what arrives
    // as its first argument.
    QSignalSpy ok(&box, &CLoginForm::OkClicked);
    box.findChild<QLineEdit*>("Text3")->setText(QStringLiteral("never sent"));
    box.Password()->setText(QStringLiteral("secret"));
    QTest::mouseClick(box.OkButton(), Qt::LeftButton);
    ASSERT_EQ(ok.count(), 1);
    EXPECT_EQ(ok.at(0).at(0).toString(), QStringLiteral("secret"));
}

// The "用户" frame's border is painted in bands (FramePictureStyle); it must look exactly
// as the style paints a plain group box of its size, title, font and palette.
TEST(LoginForm, FramePaintsAsThePlainGroupBox)
{
    QWidget owner;
    CLoginForm box(&owner);
    auto* frame = box.findChild<QGroupBox*>("Frame1");
    ASSERT_NE(frame, nullptr);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // The frame must be taller than two bands, so the seams between bands show up in the picture.
    ASSERT_GT(frame->height(), 2 * FramePictureStyle::kBandRows) << "a frame of one band proves nothing";
    QWidget plainOwner;
    plainOwner.resize(frame->size());
    // A plain group box with the frame's title, font, palette and size is what the banded frame
    // must match pixel for pixel.
    QGroupBox plain(frame->title(), &plainOwner);
    plain.setFont(frame->font());
    plain.setPalette(frame->palette());
    plain.setGeometry(QRect(QPoint(0, 0), frame->size()));
    plainOwner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plainOwner));
    // The frames alone, without the fields on them.
    auto picture = [](QWidget* widget) {
        QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Only the window background is passed as a render flag, without drawing children, so the
        // fields on the frame stay out of the picture.
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        return image;
    };
    const QImage banded = picture(frame);
    const QImage whole = picture(&plain);
    // Image equality compares every pixel, so one stray band line fails the test.
    EXPECT_TRUE(banded == whole);
    // Not a picture of nothing: the frame's border and title are there.
    EXPECT_GT(std::count_if(reinterpret_cast<const QRgb*>(whole.constBits()),
                            reinterpret_cast<const QRgb*>(whole.constBits()) + whole.width() * whole.height(),
                            [&](QRgb pixel) { return pixel != whole.pixel(whole.width() / 2, whole.height() / 2); }),
              whole.width() * 2);
}

// Loading the box again empties what an earlier load left in it.
TEST(LoginForm, ResetEmptiesAUsedBox)
{
    QWidget owner;
    CLoginForm box(&owner);
    // Fill every part of the box that Reset must clear, including a disabled OK button.
    box.UserList()->addItems({QStringLiteral("demo"), QStringLiteral("张医生")});
    box.UserList()->setEditText(QStringLiteral("typed"));
    box.Password()->setText(QStringLiteral("secret"));
    box.findChild<QLineEdit*>("Text3")->setText(QStringLiteral("new"));
    box.findChild<QLineEdit*>("Text4")->setText(QStringLiteral("new"));
    box.OkButton()->setEnabled(false);
    box.Reset();
    EXPECT_EQ(box.UserList()->count(), 0);
    EXPECT_EQ(box.UserList()->currentText(), QString());
    for (const char* field : {"Text2", "Text3", "Text4"})
        EXPECT_EQ(box.findChild<QLineEdit*>(QString::fromLatin1(field))->text(), QString()) << field;
    // Reset also enables OK again, so a box left waiting after an earlier click can accept a new
    // login.
    EXPECT_TRUE(box.OkButton()->isEnabled());
}

TEST(SplashForm, DrawsItsPictureAndUnloadsOnACharacterKeyOrAnyButton)
{
    const QImage picture = CSplashForm::StartupPicture();
    // The picture is 400 by 300 at 24 bits per pixel; pixels near the top and bottom must differ.
    EXPECT_EQ(picture.size(), QSize(400, 300));
    EXPECT_EQ(picture.depth(), 24);
    EXPECT_NE(picture.pixel(10, 10), picture.pixel(10, 290));  // not a blank picture

    // Each case gives an action on a shown splash and how many Unloaded signals it must raise.
    struct Case {
        const char* what;
        std::function<void(CSplashForm&)> act;
        int unloads;
    };
    // Shift alone is not a character and leaves the splash open. The case with two clicks presses
    // the mouse and then calls Unload again, yet expects a single Unloaded signal.
    const Case cases[] = {
        {"shift alone", [](CSplashForm& s) { QTest::keyClick(&s, Qt::Key_Shift); }, 0},
        {"character", [](CSplashForm& s) { QTest::keyClick(&s, Qt::Key_A); }, 1},
        {"right button", [](CSplashForm& s) { QTest::mousePress(&s, Qt::RightButton); }, 1},
        {"two clicks", [](CSplashForm& s) { QTest::mousePress(&s, Qt::LeftButton); s.Unload(); }, 1},
    };
    for (const Case& c : cases) {
        QWidget owner;
        // Parented to owner, so each splash is destroyed with owner at the end of its loop pass.
        auto* splash = new CSplashForm(&owner);
        QSignalSpy unloaded(splash, &CSplashForm::Unloaded);
        splash->show();
        c.act(*splash);
        EXPECT_EQ(unloaded.count(), c.unloads) << c.what;
        // The splash is hidden exactly when it reported an unload.
        EXPECT_EQ(splash->isHidden(), c.unloads > 0) << c.what;
    }
}

TEST(WaitForm, ShowingStartsTheWaitControlAndClosingStopsIt)
{
    QWidget owner;
    RecordingWaitControl control;
    CWaitForm box(&owner, &control);
    EXPECT_EQ(box.Label()->text(), QStringLiteral("正在保存报告........"));
    box.show();
    box.close();
    // Showing starts the wait and closing stops it, in that order and exactly once each.
    EXPECT_EQ(control.Calls(), (QStringList{"StartWait()", "StopWait()"}));
    EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
}

}  // namespace

namespace {

// Texts with a Latin word of two letters or more (a mnemonic letter in brackets is no word).
QStringList LatinWords(const QStringList& texts)
{
    // Two or more ASCII letters in a row count as a word, so a mnemonic such as "(Y)" passes while
    // "Cancel" is caught.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList latin;
    for (const QString& text : texts)
        if (word.match(text).hasMatch())
            latin << text;
    return latin;
}

// What a modal dialog shows: its caption, labels, buttons with their tips and list headers.
QStringList ShownTexts(QWidget* dialog)
{
    // The caption comes first; the PDF dialog check relies on this when it drops the first entry.
    QStringList texts{dialog->windowTitle()};
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->isVisible())
            texts << label->text();
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->isVisible())
            texts << button->text() << button->toolTip();
    for (QHeaderView* header : dialog->findChildren<QHeaderView*>())
        if (header->isVisible() && header->model())
            for (int i = 0; i < header->count(); ++i)
                if (!header->isSectionHidden(i))
                    texts << header->model()->headerData(i, header->orientation()).toString();
    // Buttons without a tip add empty texts; they are removed here.
    texts.removeAll(QString());
    return texts;
}

// Runs act on the modal dialog of type T once it shows (polled, the dialog's own
// loop serving the timer).
template <typename T>
void WhenModal(std::function<void(T*)> act)
{
    // A timer polls every 20 ms. It fires while the dialog's own event loop runs, so WhenModal
    // must be called before the call that blocks on the dialog. It stops and deletes itself once
    // it has run act.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
            poll->stop();
            poll->deleteLater();
            act(dialog);
        }
    });
    poll->start(20);
}

}  // namespace

TEST(ChineseQtTexts, QuestionsAndTheFolderDialogSpeakTheSystemsLanguage)
{
    ChineseQtTexts chinese;
    // Installed on the application, so Qt's built-in texts are looked up in it.
    QCoreApplication::installTranslator(&chinese);

    // A question through the system's message box: "是" and "否".
    QStringList buttons;
    WhenModal<QMessageBox>([&buttons](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons())
            buttons << button->text();
        // Answering No makes the message box return No at once, which the check below expects.
        box->button(QMessageBox::No)->click();
    });
    using namespace platform::MessageBoxStyle;
    EXPECT_EQ(platform::QtMessageBox().Show(QStringLiteral("报告格式“胸部”已经存在，要用当前格式替换它吗？"),
                                            QStringLiteral("Merevane"), kYesNo | kIconQuestion | kDefaultButton2),
              platform::MessageBoxResult::No);
    // Sorted so the check does not depend on the order of the buttons.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("否"), QStringLiteral("是")}));

    // The folder dialog of the image export.
    QTemporaryDir folder;
    QStringList shown;
    WhenModal<QFileDialog>([&shown](QFileDialog* dialog) {
        shown = ShownTexts(dialog);
        dialog->reject();
    });
    // Blocks until the polling callback rejects the dialog.
    QFileDialog::getExistingDirectory(nullptr, QString(), folder.path());
    EXPECT_TRUE(shown.contains(QStringLiteral("选择文件夹"))) << shown.join(QLatin1Char('|')).toStdString();
    // More than five texts must be shown, so an empty list cannot pass the Latin-word check.
    EXPECT_GT(shown.size(), 5);
    EXPECT_EQ(LatinWords(shown), QStringList()) << shown.join(QLatin1Char('|')).toStdString();
    // Removed so later tests run without this translator.
    QCoreApplication::removeTranslator(&chinese);
}

// Qt's own Chinese translation loads beside the system's words and answers the
// texts their table does not hold (a question of the file dialog); the save
// dialog of a PDF file shows its dates as the system writes them, whole.
TEST(ChineseQtTexts, QtsOwnTranslationAndTheFileDialogsDates)
{
    QTranslator qtOwn;
    ASSERT_TRUE(LoadQtOwnChinese(qtOwn)) << "Qt's Chinese translation is not installed";
    const QString question = qtOwn.translate("QFileDialog", "Are you sure you want to delete '%1'?");
    EXPECT_FALSE(question.isEmpty());
    EXPECT_EQ(LatinWords({question}), QStringList()) << question.toStdString();
    ChineseQtTexts chinese;
    // The system's table lacks this text, so a Chinese question can only come from Qt's own
    // translation.
    EXPECT_TRUE(chinese.translate("QFileDialog", "Are you sure you want to delete '%1'?").isEmpty());
    // Qt searches the translators installed last first, so the system's words win wherever both
    // tables hold a text.
    QCoreApplication::installTranslator(&qtOwn);
    QCoreApplication::installTranslator(&chinese);
    FileDialogDates dates;
    qApp->installEventFilter(&dates);

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("报告.pdf"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The file needs content and a fixed modification time, so its date column has a known
        // text to check.
        out.write("%PDF-1.4\n");
    }
    const QDateTime written(QDate(2026, 12, 14), QTime(9, 30));
    {
        QFile touch(file);
        ASSERT_TRUE(touch.open(QIODevice::ReadWrite));
        ASSERT_TRUE(touch.setFileTime(written, QFileDevice::FileModificationTime));
    }
    QString dateText;
    int dateWidth = 0, columnWidth = 0;
    QStringList shown;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (view != nullptr) {
            // The dialog's date column must be drawn by the FileDateDelegate that FileDialogDates
            // installs.
            auto* delegate = dynamic_cast<FileDateDelegate*>(view->itemDelegateForColumn(FileDialogDates::kDateColumn));
            auto* model = qobject_cast<QFileSystemModel*>(view->model());
            QModelIndex index;
            // QFileSystemModel lists the folder in the background, so the test waits up to five
            // seconds for the file's row and its modification time.
            const bool listed = QTest::qWaitFor(
                [&] {
                    index = model ? model->index(file).siblingAtColumn(FileDialogDates::kDateColumn) : QModelIndex();
                    return index.isValid() && model->lastModified(index).isValid();
                },
                5000);
            // If the delegate is missing or the file never shows up, dateText stays empty and the
            // date check below fails.
            if (delegate != nullptr && listed)
                dateText = delegate->TextOf(index);
            dateWidth = view->fontMetrics().horizontalAdvance(dateText);
            columnWidth = view->header()->sectionSize(FileDialogDates::kDateColumn);
        }
        shown = ShownTexts(dialog);
        dialog->reject();
    });
    // The non-native dialog is forced so its Qt widgets, tree view and header exist to be
    // inspected.
    QFileDialog::getSaveFileName(nullptr, QStringLiteral("没有打印机：把报告输出为 PDF 文件"), folder.path(),
                                 QStringLiteral("PDF 文件 (*.pdf)"), nullptr, QFileDialog::DontUseNativeDialog);
    // The filter and both translators are taken away before the checks, so later tests never see
    // them.
    qApp->removeEventFilter(&dates);
    QCoreApplication::removeTranslator(&chinese);
    QCoreApplication::removeTranslator(&qtOwn);
    // The date is shown in full, year through minutes, as set when the file was written.
    EXPECT_EQ(dateText, QStringLiteral("2026-12-14 09:30"));
    // The column must be wider than the date text, so nothing is cut off.
    EXPECT_GT(columnWidth, dateWidth) << "the date column cuts its dates short";
    EXPECT_TRUE(shown.contains(QStringLiteral("修改日期"))) << shown.join(QLatin1Char('|')).toStdString();
    // Qt's texts, the caption (which names the file kind "PDF") left out.
    EXPECT_EQ(LatinWords(shown.mid(1)), QStringList()) << shown.join(QLatin1Char('|')).toStdString();
}
