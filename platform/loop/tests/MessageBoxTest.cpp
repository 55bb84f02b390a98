// Message boxes and beeps: the recorder tests use, the current instance, and the Qt
// face (driven offscreen by pressing its buttons).
#include "platform/loop/IMessageBox.h"
#include "platform/loop/PumpingWait.h"
#include "platform/loop/QtMessageBox.h"
#include "platform/loop/RecordingMessageBox.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using namespace platform;
namespace S = platform::MessageBoxStyle;

TEST(RecordingMessageBox, AnswersFromScriptThenWithTheFirstButtonOfEachStyle)
{
    RecordingMessageBox box;
    box.QueueReply(MessageBoxResult::No);
    box.QueueReply(MessageBoxResult::Cancel);
    // Queued replies come back in the order they were queued (No for the first box, Cancel for the
    // second), whatever buttons the style has.
    EXPECT_EQ(box.Show("删除该报告？", "确认", S::kYesNo | S::kIconQuestion), MessageBoxResult::No);
    EXPECT_EQ(box.Show("second", "", S::kOkCancel), MessageBoxResult::Cancel);

    struct Case {
        unsigned style;
        MessageBoxResult expected;
    };
    // Once the queue is empty, the answer is the style's first button. The default-button flag
    // does not change this, so YesNoCancel with kDefaultButton2 still answers Yes.
    const Case cases[] = {
        {S::kOk, MessageBoxResult::Ok},
        {S::kOkCancel | S::kIconWarning, MessageBoxResult::Ok},
        {S::kAbortRetryIgnore, MessageBoxResult::Abort},
        {S::kYesNoCancel | S::kDefaultButton2, MessageBoxResult::Yes},
        {S::kYesNo, MessageBoxResult::Yes},
        {S::kRetryCancel, MessageBoxResult::Retry},
    };
    for (const Case& c : cases)
        EXPECT_EQ(box.Show("t", "c", c.style), c.expected) << "style " << c.style;

    // A set default reply wins over the first-button rule, even for a style like YesNo that has no
    // Ignore button.
    box.SetDefaultReply(MessageBoxResult::Ignore);
    EXPECT_EQ(box.Show("t", "c", S::kYesNo), MessageBoxResult::Ignore);

    const auto boxes = box.Boxes();
    // Every call is recorded: 2 scripted replies, 6 cases and 1 default reply make 9.
    ASSERT_EQ(boxes.size(), 9u);
    EXPECT_EQ(boxes[0].text, QString::fromUtf8("删除该报告？"));
    EXPECT_EQ(boxes[0].caption, QString::fromUtf8("确认"));
    EXPECT_EQ(boxes[0].style, S::kYesNo | S::kIconQuestion);
    EXPECT_EQ(boxes[0].answer, MessageBoxResult::No);
    EXPECT_EQ(boxes[1].caption, QString());
}

TEST(RecordingMessageBox, InstalledInstanceReceivesBoxesAndBeepsFromAnyThread)
{
    RecordingMessageBox recorder;
    {
        // The scope installs the recorder as the current instance and restores the previous one
        // when it ends, as the check after the block shows.
        ScopedMessageBox scope(recorder);
        EXPECT_EQ(&CurrentMessageBox(), &recorder);
        ShowMessage("无法启动后台服务器！");
        std::thread worker([] {
            for (int i = 0; i < 50; ++i)
                ShowMessage(QString::number(i), {}, S::kOk);
            MessageBeep(BeepKind::Default);
        });
        // Joining the worker before the second beep fixes the beep order: Default from the worker,
        // then Warning from this thread.
        worker.join();
        MessageBeep(BeepKind::Warning);
    }
    EXPECT_NE(&CurrentMessageBox(), &recorder);  // the scope restored the default

    const QStringList texts = recorder.Texts();
    // One box from this thread plus 50 from the worker, in that order, since the worker starts
    // only after the first box.
    ASSERT_EQ(texts.size(), 51);
    EXPECT_EQ(texts.front(), QString::fromUtf8("无法启动后台服务器！"));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(texts[i + 1], QString::number(i));
    EXPECT_EQ(recorder.Beeps(), (std::vector<BeepKind>{BeepKind::Default, BeepKind::Warning}));
}

namespace {

// What the shown QMessageBox displayed, copied out before the button press closes it.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Waits for the next modal message box, notes what it shows and presses `press`
// (its default button when NoButton).
void PressWhenShown(SeenBox& seen, QMessageBox::StandardButton press)
{
    // Show blocks in the box's modal loop, so this timer fires inside that loop. It re-arms itself
    // every 5 ms until a message box is the active modal widget.
    QTimer::singleShot(5, [&seen, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            PressWhenShown(seen, press);
            return;
        }
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        QPushButton* def = box->defaultButton();
        // Maps the default push button back to its standard button, or to NoButton when the box
        // has no default.
        seen.defaultButton = def ? box->standardButton(def) : QMessageBox::NoButton;
        // When the box has no such button, it is rejected instead, so the test is not left on an
        // open box.
        QAbstractButton* target = box->button(press == QMessageBox::NoButton ? seen.defaultButton : press);
        if (target)
            target->click();
        else
            box->reject();
    });
}

}  // namespace

TEST(QtMessageBox, ShowsTheButtonsIconAndDefaultOfTheStyle)
{
    using B = QMessageBox;
    struct Case {
        unsigned style;
        B::StandardButtons buttons;
        B::Icon icon;
        B::StandardButton defaultButton;
        MessageBoxResult pressedDefault;
    };
    // kDefaultButtonN picks the Nth button of the style; for example, AbortRetryIgnore with
    // kDefaultButton3 gives Ignore. Without the flag, the first button is the default.
    const Case cases[] = {
        {S::kOk, B::Ok, B::NoIcon, B::Ok, MessageBoxResult::Ok},
        {S::kOkCancel | S::kIconError | S::kDefaultButton2, B::Ok | B::Cancel, B::Critical, B::Cancel,
         MessageBoxResult::Cancel},
        {S::kAbortRetryIgnore | S::kIconWarning | S::kDefaultButton3, B::Abort | B::Retry | B::Ignore,
         B::Warning, B::Ignore, MessageBoxResult::Ignore},
        {S::kYesNoCancel | S::kIconQuestion, B::Yes | B::No | B::Cancel, B::Question, B::Yes,
         MessageBoxResult::Yes},
        {S::kYesNo | S::kIconInformation | S::kDefaultButton2, B::Yes | B::No, B::Information, B::No,
         MessageBoxResult::No},
        {S::kRetryCancel, B::Retry | B::Cancel, B::NoIcon, B::Retry, MessageBoxResult::Retry},
    };
    QtMessageBox face;
    for (const Case& c : cases) {
        SeenBox seen;
        // Pressing the default button makes Show return that button's result.
        PressWhenShown(seen, QMessageBox::NoButton);
        EXPECT_EQ(face.Show("正文", "标题", c.style), c.pressedDefault) << "style " << c.style;
        EXPECT_EQ(seen.buttons, c.buttons) << "style " << c.style;
        EXPECT_EQ(seen.icon, c.icon) << "style " << c.style;
        EXPECT_EQ(seen.defaultButton, c.defaultButton) << "style " << c.style;
        EXPECT_EQ(seen.title, QString::fromUtf8("标题"));
        EXPECT_EQ(seen.text, QString::fromUtf8("正文"));
    }
}

TEST(QtMessageBox, EmptyCaptionIsTheApplicationName)
{
    // The application name is process-wide, so it stays set for the tests that follow.
    QCoreApplication::setApplicationName("Reporting");
    SeenBox seen;
    PressWhenShown(seen, QMessageBox::Ok);
    EXPECT_EQ(QtMessageBox().Show(" Hardware fail !!!", QString(), S::kOk), MessageBoxResult::Ok);
    EXPECT_EQ(seen.title, "Reporting");
}

TEST(QtMessageBox, BoxFromWorkerIsShownOnTheUiThreadAndAnswered)
{
    SeenBox seen;
    std::atomic<int> answer{-1};
    std::atomic<bool> done{false};
    // The press is armed on this thread before the worker starts, so it runs in this thread's
    // event loop, where the box is shown.
    PressWhenShown(seen, QMessageBox::No);
    std::thread worker([&] {
        answer = static_cast<int>(QtMessageBox().Show("worker", "w", S::kYesNo));
        done = true;
    });
    // The worker's Show blocks until the box is answered, and this thread must pump for the box to
    // appear and the press to happen.
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 20s));
    worker.join();
    EXPECT_EQ(answer, static_cast<int>(MessageBoxResult::No));
    EXPECT_EQ(seen.text, "worker");
}
