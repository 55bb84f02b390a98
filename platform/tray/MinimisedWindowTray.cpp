/*
 * Stands in for a tray icon by keeping the host window minimised. Show saves the host's window
 * icon, installs the event filter and minimises the host. eventFilter turns a hide by the program
 * into a queued minimise, and a restore from minimised into a LeftClick for the handler. Hide and
 * the destructor remove the filter and put the saved window icon back. m_minimising marks the
 * minimises this class makes itself, so they are not taken for user acts.
 */
#include "platform/tray/MinimisedWindowTray.h"

#include <QtCore/QEvent>
#include <QtGui/QWindowStateChangeEvent>
#include <QtCore/QMetaObject>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

namespace platform {

MinimisedWindowTray::MinimisedWindowTray(QWidget* host) : m_host(host) {}

// Cleans up only while shown, because the filter and the saved icon belong to a Show that has not
// been undone. The QPointer becomes null once the host is destroyed.
MinimisedWindowTray::~MinimisedWindowTray()
{
    if (m_host && m_shown) {
        m_host->removeEventFilter(this);
        m_host->setWindowIcon(m_savedWindowIcon);
    }
}

bool MinimisedWindowTray::Show()
{
    if (!m_host)
        return false;
    // Only the first Show saves the window icon and installs the filter. A repeated Show would
    // otherwise save the tray image as the "own" icon and filter twice.
    if (!m_shown) {
        m_shown = true;
        m_savedWindowIcon = m_host->windowIcon();
        m_host->installEventFilter(this);
    }
    // A null icon leaves the host's own icon in place.
    if (!m_iconImage.isNull())
        m_host->setWindowIcon(m_iconImage);
    Minimise();
    return true;
}

void MinimisedWindowTray::Hide()
{
    if (!m_shown)
        return;
    // The flag is cleared before the host check, so a destroyed host still leaves the icon hidden.
    m_shown = false;
    if (!m_host)
        return;
    m_host->removeEventFilter(this);
    m_host->setWindowIcon(m_savedWindowIcon);
    // Only a visible, minimised host is restored; a hidden host stays hidden.
    if (m_host->isVisible() && m_host->isMinimized())
        m_host->showNormal();
}

void MinimisedWindowTray::SetIcon(const QIcon& icon)
{
    m_iconImage = icon;
    // The icon is stored even while hidden, so the next Show applies it.
    if (m_shown && m_host && !icon.isNull())
        m_host->setWindowIcon(icon);
}

void MinimisedWindowTray::SetIcon(const QPixmap& pixmap)
{
    SetIcon(QIcon(pixmap));
}

void MinimisedWindowTray::SetToolTip(const QString& tip)
{
    m_toolTip = tip;
}

void MinimisedWindowTray::SetActivationHandler(ActivationHandler handler)
{
    m_handler = std::move(handler);
}

void MinimisedWindowTray::Minimise()
{
    if (!m_shown || !m_host)
        return;
    // The flag spans the showMinimized call, so hide and state-change events delivered during it
    // are not mistaken for the user's or the host's own acts.
    m_minimising = true;
    m_host->showMinimized();
    m_minimising = false;
}

bool MinimisedWindowTray::eventFilter(QObject* watched, QEvent* event)
{
    // Events for other objects, and all events while hidden, pass straight through.
    if (watched != m_host || !m_shown)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Hide:
        // The host hides itself to the tray; without a tray it would be lost, so it
        // comes back minimised once the hide has finished.
        if (!m_minimising && !event->spontaneous())
            QMetaObject::invokeMethod(this, &MinimisedWindowTray::Minimise, Qt::QueuedConnection);
        break;
    case QEvent::WindowStateChange: {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // A restore means the old state had the minimised bit and the host is no longer minimised.
        // For example, showNormal on a minimised host counts as a restore.
        const bool restored = (change->oldState() & Qt::WindowMinimized) && !m_host->isMinimized();
        if (restored && !m_minimising && m_handler) {
            // The user brought the window back: that is the click on the icon. The
            // handler may delete the icon (and this filter) while running.
            ActivationHandler handler = m_handler;
            handler(TrayActivation::LeftClick);
        }
        break;
    }
    default:
        break;
    }
    // The event is always passed on and never swallowed.
    return QObject::eventFilter(watched, event);
}

}  // namespace platform
