/*
 * Wraps an owned QSystemTrayIcon. The constructor maps its activated signal onto TrayActivation
 * and forwards it to the stored handler. The other methods forward straight to the
 * QSystemTrayIcon, so visibility, icon and tool tip live there and are not copied here.
 */
#include "platform/tray/SystemTrayIcon.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QSystemTrayIcon>

namespace platform {

SystemTrayIcon::SystemTrayIcon() : m_icon(std::make_unique<QSystemTrayIcon>())
{
    // The QSystemTrayIcon itself is the context object, so the connection ends when it is
    // destroyed with this object. The lambda reads m_handler at the moment the signal is emitted,
    // so a later SetActivationHandler takes effect without reconnecting.
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, m_icon.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (!m_handler)
                             return;
                         switch (reason) {
                         case QSystemTrayIcon::Trigger: m_handler(TrayActivation::LeftClick); break;
                         case QSystemTrayIcon::Context: m_handler(TrayActivation::RightClick); break;
                         case QSystemTrayIcon::DoubleClick: m_handler(TrayActivation::DoubleClick); break;
                         case QSystemTrayIcon::MiddleClick: m_handler(TrayActivation::MiddleClick); break;
                         // Any reason outside these four is dropped.
                         default: break;
                         }
                     });
}

SystemTrayIcon::~SystemTrayIcon() = default;

bool SystemTrayIcon::Show()
{
    // Without a tray, no show is attempted and the result is false.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    m_icon->show();
    // The result comes from isVisible after show() and is not assumed to be true.
    return m_icon->isVisible();
}

void SystemTrayIcon::Hide()
{
    m_icon->hide();
}

bool SystemTrayIcon::IsVisible() const
{
    return m_icon->isVisible();
}

void SystemTrayIcon::SetIcon(const QIcon& icon)
{
    m_icon->setIcon(icon);
}

void SystemTrayIcon::SetIcon(const QPixmap& pixmap)
{
    m_icon->setIcon(QIcon(pixmap));
}

void SystemTrayIcon::SetToolTip(const QString& tip)
{
    m_icon->setToolTip(tip);
}

QString SystemTrayIcon::ToolTip() const
{
    return m_icon->toolTip();
}

void SystemTrayIcon::SetActivationHandler(ActivationHandler handler)
{
    m_handler = std::move(handler);
}

}  // namespace platform
