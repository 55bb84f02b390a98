#pragma once
// The system-tray face of ITrayIcon over QSystemTrayIcon. Owns the QSystemTrayIcon;
// UI thread only. Show() is false when the desktop has no tray.

#include "platform/tray/ITrayIcon.h"

#include <QtGui/QIcon>

#include <memory>

class QSystemTrayIcon;

namespace platform {

class SystemTrayIcon final : public ITrayIcon {
public:
    SystemTrayIcon();
    ~SystemTrayIcon() override;

    TrayFace Face() const override { return TrayFace::SystemTray; }
    bool Show() override;
    void Hide() override;
    bool IsVisible() const override;
    void SetIcon(const QIcon& icon) override;
    void SetIcon(const QPixmap& pixmap) override;
    void SetToolTip(const QString& tip) override;
    QString ToolTip() const override;
    void SetActivationHandler(ActivationHandler handler) override;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
    ActivationHandler m_handler;
};

}  // namespace platform
