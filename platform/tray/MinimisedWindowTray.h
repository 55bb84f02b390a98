#pragma once
// The fallback face of ITrayIcon where no system tray exists: while the "icon" is
// shown the host window is kept on the task bar minimised (a hide of the host is
// turned into a minimise), and a user restoring it counts as a click on the icon.
// Deleting the icon restores the window. Watches the host with an event filter;
// UI thread only.

#include "platform/tray/ITrayIcon.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QIcon>

class QWidget;

namespace platform {

class MinimisedWindowTray final : public QObject, public ITrayIcon {
    Q_OBJECT
public:
    // `host` is the window to minimise (a control passes its top-level window).
    explicit MinimisedWindowTray(QWidget* host);
    ~MinimisedWindowTray() override;

    TrayFace Face() const override { return TrayFace::MinimisedWindow; }
    // False when the host window is gone.
    bool Show() override;
    void Hide() override;
    bool IsVisible() const override { return m_shown; }
    void SetIcon(const QIcon& icon) override;
    void SetIcon(const QPixmap& pixmap) override;
    void SetToolTip(const QString& tip) override;
    QString ToolTip() const override { return m_toolTip; }
    void SetActivationHandler(ActivationHandler handler) override;

    // The icon last set (shown as the window icon while minimised).
    QIcon Icon() const { return m_iconImage; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Minimise();

    QPointer<QWidget> m_host;
    bool m_shown = false;
    bool m_minimising = false;
    QIcon m_iconImage;
    QIcon m_savedWindowIcon;
    QString m_toolTip;
    QString m_savedTitle;
    ActivationHandler m_handler;
};

}  // namespace platform
