/*
 * Keeps a line edit to the ASCII digits 0 to 9: typed printable non-digits are swallowed, and text
 * arriving in bulk by the paste shortcut, the context-menu paste or a drop goes through
 * FilterDigits before insert. Value reads the digits back as an int.
 */
#include "capture/tools/dialogs/NumericEdit.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtCore/QMimeData>
#include <QtWidgets/QMenu>

namespace grapnel {

NumericEdit::NumericEdit(QWidget* parent) : QLineEdit(parent) {}

QString NumericEdit::FilterDigits(const QString& text)
{
    QString digits;
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    return digits;
}

int NumericEdit::Value() const
{
    bool ok = false;
    // At most nine digits are read, which always fits an int: "1234567890" gives 123456789, and no
    // digits makes toInt fail and gives 0.
    const int value = FilterDigits(text()).left(9).toInt(&ok);
    return ok ? value : 0;
}

void NumericEdit::PasteDigits() { insert(FilterDigits(QGuiApplication::clipboard()->text())); }

void NumericEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        PasteDigits();
        return;
    }
    const QString text = event->text();
    // Keys with no text or a non-printable first character (backspace, arrows, shortcuts) reach
    // QLineEdit; a typed text holding any non-digit is dropped whole.
    if (!text.isEmpty() && text.at(0).isPrint() && FilterDigits(text) != text)
        return;  // a character other than a digit: dropped
    QLineEdit::keyPressEvent(event);
}

void NumericEdit::dropEvent(QDropEvent* event)
{
    if (event->mimeData() != nullptr && event->mimeData()->hasText()) {
        insert(FilterDigits(event->mimeData()->text()));
        event->acceptProposedAction();
    }
}

void NumericEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-paste")) {
            // The action's existing connections are removed so only the filtered paste runs.
            disconnect(action, nullptr, nullptr, nullptr);
            connect(action, &QAction::triggered, this, [this] { PasteDigits(); });
        }
    }
    menu->exec(event->globalPos());
    delete menu;
}

}  // namespace grapnel
