/*
 * Remembers the program's main window in a guarded pointer, chooses the window an ownerless box
 * should open over, and positions top-level forms. DefaultOwner takes the first shown window among
 * the active modal widget, the active window and the main window's top-level window. CentreOnOwner
 * centres a form on its parent's shown window, else on the screen's available area, and keeps it
 * inside that area; CentreOnOwnerUnlessPlaced calls it from show events.
 */
#include "platform/loop/WindowPlacement.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace platform {

namespace {

QPointer<QWidget>& TheMainWindow()
{
    // A function-local static built on first use; the QPointer reads as null once the window is
    // destroyed.
    static QPointer<QWidget> window;
    return window;
}

bool Shown(const QWidget* window) { return window != nullptr && window->isVisible(); }

}  // namespace

void SetMainWindow(QWidget* window) { TheMainWindow() = window; }

QWidget* MainWindow() { return TheMainWindow().data(); }

QWidget* DefaultOwner()
{
    if (QWidget* modal = QApplication::activeModalWidget(); Shown(modal))
        return modal;
    if (QWidget* active = QApplication::activeWindow(); Shown(active))
        return active;
    QWidget* main = MainWindow();
    return Shown(main) ? main->window() : nullptr;
}

void CentreOnOwner(QWidget& form)
{
    QWidget* owner = form.parentWidget() != nullptr ? form.parentWidget()->window() : nullptr;
    if (!Shown(owner))
        owner = nullptr;
    QScreen* screen = owner != nullptr ? owner->screen() : form.screen();
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    const QRect area = owner != nullptr ? owner->frameGeometry() : available;
    if (area.isEmpty())
        return;
    if (!form.testAttribute(Qt::WA_Resized))
        form.adjustSize();  // the size the form will show with
    QRect placed(QPoint(0, 0), form.frameGeometry().size().expandedTo(form.size()));
    placed.moveCenter(area.center());
    if (!available.isEmpty()) {
        // Clamps the form into the available area: for an area 0 to 1919 wide, a 300-wide form
        // with its left at 1800 moves to min(1800, 1620) = 1620.
        placed.moveLeft(std::max(available.left(), std::min(placed.left(), available.right() + 1 - placed.width())));
        placed.moveTop(std::max(available.top(), std::min(placed.top(), available.bottom() + 1 - placed.height())));
    }
    form.move(placed.topLeft());
}

void CentreOnOwnerUnlessPlaced(QWidget& form)
{
    // Qt's own placement as a dialog shows leaves the flag clear; a move or a
    // geometry set by the caller sets it.
    if (form.testAttribute(Qt::WA_Moved))
        return;
    CentreOnOwner(form);
    // Clears the flag that the move just set, so the form is centred again at its next showing.
    form.setAttribute(Qt::WA_Moved, false);
}

}  // namespace platform
