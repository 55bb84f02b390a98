/*
 * Decides which ITrayIcon implementation a caller gets.
 */
#include "platform/tray/TrayIconFactory.h"

#include "platform/tray/MinimisedWindowTray.h"
#include "platform/tray/SystemTrayIcon.h"

#include <QtWidgets/QSystemTrayIcon>

namespace platform {

bool SystemTrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

std::unique_ptr<ITrayIcon> CreateTrayIcon(QWidget* host, std::optional<TrayFace> face)
{
    // Without a face, the system tray is wanted. A forced SystemTray on a desktop without a tray
    // still falls through to MinimisedWindowTray.
    const bool wantTray = face.value_or(TrayFace::SystemTray) == TrayFace::SystemTray;
    if (wantTray && SystemTrayAvailable())
        return std::make_unique<SystemTrayIcon>();
    return std::make_unique<MinimisedWindowTray>(host);
}

}  // namespace platform
