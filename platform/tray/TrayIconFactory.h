#pragma once
// Picks the face of a tray icon: the system tray where the desktop has one, else the
// minimised-window fallback (always so offscreen and under a bare X server). UI
// thread only.

#include "platform/tray/ITrayIcon.h"

#include <memory>
#include <optional>

class QWidget;

namespace platform {

// `host` is the window the icon stands for (used by the fallback). `face` forces a
// face (tests); a forced system tray where none exists still gives the fallback.
std::unique_ptr<ITrayIcon> CreateTrayIcon(QWidget* host, std::optional<TrayFace> face = std::nullopt);

// True when the desktop offers a system tray.
bool SystemTrayAvailable();

}  // namespace platform
