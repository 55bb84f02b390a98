#include "platform/loop/QtMessageBox.h"

#include "platform/core/Log.h"
#include "platform/loop/CallTarget.h"
#include "platform/loop/WindowPlacement.h"

#include <QtCore/QThread>
#include <QtGui/QShowEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace platform {

namespace {

struct ButtonSet {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton order[3];
};

ButtonSet ButtonsOf(unsigned style)
{
    using B = QMessageBox;
    switch (style & MessageBoxStyle::kButtonsMask) {
    case MessageBoxStyle::kOkCancel: return {B::Ok | B::Cancel, {B::Ok, B::Cancel, B::NoButton}};
    case MessageBoxStyle::kAbortRetryIgnore:
        return {B::Abort | B::Retry | B::Ignore, {B::Abort, B::Retry, B::Ignore}};
    case MessageBoxStyle::kYesNoCancel: return {B::Yes | B::No | B::Cancel, {B::Yes, B::No, B::Cancel}};
    case MessageBoxStyle::kYesNo: return {B::Yes | B::No, {B::Yes, B::No, B::NoButton}};
    case MessageBoxStyle::kRetryCancel: return {B::Retry | B::Cancel, {B::Retry, B::Cancel, B::NoButton}};
    default: return {B::Ok, {B::Ok, B::NoButton, B::NoButton}};
    }
}

QMessageBox::Icon IconOf(unsigned style)
{
    switch (style & MessageBoxStyle::kIconMask) {
    case MessageBoxStyle::kIconError: return QMessageBox::Critical;
    case MessageBoxStyle::kIconQuestion: return QMessageBox::Question;
    case MessageBoxStyle::kIconWarning: return QMessageBox::Warning;
    case MessageBoxStyle::kIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

MessageBoxResult ResultOf(int button)
{
    switch (button) {
    case QMessageBox::Ok: return MessageBoxResult::Ok;
    case QMessageBox::Cancel: return MessageBoxResult::Cancel;
    case QMessageBox::Abort: return MessageBoxResult::Abort;
    case QMessageBox::Retry: return MessageBoxResult::Retry;
    case QMessageBox::Ignore: return MessageBoxResult::Ignore;
    case QMessageBox::Yes: return MessageBoxResult::Yes;
    case QMessageBox::No: return MessageBoxResult::No;
    default: return MessageBoxResult::Cancel;  // closed with Escape or the title bar
    }
}

// A box that opens centred on its owner's window once its size is known (the
// box sizes itself to its text as it shows; the placement Qt would make is
// worked out before that, from a guessed frame).
class OwnedMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        if (!event->spontaneous())
            CentreOnOwnerUnlessPlaced(*this);
    }
};

MessageBoxResult ShowOnUiThread(const QString& text, const QString& caption, unsigned style,
                                QWidget* owner)
{
    ButtonSet set = ButtonsOf(style);
    // A box without owner belongs to the window in front (or the main window),
    // and opens over it as a dialog opens over its parent.
    OwnedMessageBox box(IconOf(style), caption.isEmpty() ? QCoreApplication::applicationName() : caption,
                        text, set.buttons, owner != nullptr ? owner : DefaultOwner());
    int defaultIndex = static_cast<int>((style & MessageBoxStyle::kDefaultButtonMask) >> 8);
    if (defaultIndex < 3 && set.order[defaultIndex] != QMessageBox::NoButton)
        box.setDefaultButton(set.order[defaultIndex]);
    return ResultOf(box.exec());
}

}  // namespace

MessageBoxResult QtMessageBox::Show(const QString& text, const QString& caption, unsigned style,
                                    QWidget* owner)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        LOG_ERROR("message box without a user interface: " << text.toStdString());
        return MessageBoxResult::Failed;
    }
    if (QThread::currentThread() == app->thread())
        return ShowOnUiThread(text, caption, style, owner);
    // Boxes from workers are shown by the UI thread; the worker waits for the answer.
    MessageBoxResult result = MessageBoxResult::Failed;
    if (!SendCall(app, [&] { result = ShowOnUiThread(text, caption, style, owner); }))
        LOG_ERROR("message box could not reach the user interface: " << text.toStdString());
    return result;
}

void QtMessageBox::Beep(BeepKind)
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        PostCall(app, [] { QApplication::beep(); });
}

}  // namespace platform
