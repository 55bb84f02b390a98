/*
 * Wraps a camera shell created by ProgID in a panel that shows the device chosen by a stored
 * configuration. The constructor restores that configuration from videoOut.dat, binds its device,
 * then zooms the picture to fit. Choose runs the configuration dialog, then rebinds, rewrites the
 * file and zooms again. CaptureLibrary::Instance().config is the shared record that Bind reads and
 * Choose replaces. Retire closes the device and drops the control, so any later path lookups fall
 * back to an empty current path.
 */
#include "capture/tools/panels/CPlaybackPanel.h"

#include "capture/shell/ICameraShell.h"
#include "capture/shell/NimbrelModule.h"
#include "capture/tools/dialogs/CConfigChoiceDlg.h"
#include "capture/tools/control/CGrapnelCtrl.h"
#include "capture/tools/records/CaptureLibrary.h"
#include "capture/tools/records/ConfigChoice.h"
#include "platform/automation/CreateControl.h"
#include "platform/core/Log.h"
#include "platform/paths/PathNames.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace grapnel {

CPlaybackPanel::CPlaybackPanel(CGrapnelCtrl* control, QWidget* parent)
    : QWidget(parent), m_control(control),
      m_camera(platform::CreateControl<ICameraShell>(NimbrelModule(), kCameraShellProgId).release()),
      m_cameraWindow(m_camera->Automation().Widget())
{
    setObjectName("204");
    setAutoFillBackground(true);
    resize(m_design);
    m_cameraWindow->setParent(this);  // the panel owns the window, and with it the camera
    m_cameraWindow->setObjectName("1002");
    m_name = new QLabel(this);
    m_name->setObjectName("1007");
    m_choose = new QPushButton(QString::fromUtf8("选择"), this);
    m_choose->setObjectName("1000");
    // These are design-size rectangles for a 640x480 panel; resizeEvent offsets every widget from
    // them rather than from its current geometry.
    m_places = {{m_cameraWindow, QRect(4, 4, 632, 436)}, {m_name, QRect(4, 448, 520, 24)}, {m_choose, QRect(532, 446, 104, 28)}};
    for (const auto& [widget, place] : m_places)
        widget->setGeometry(place);
    connect(m_choose, &QPushButton::clicked, this, [this] { Choose(); });

    // If the file is missing or unreadable, the library's configuration is left as it was and the
    // name label stays empty.
    if (std::optional<CaptureConfigRecord> record = CaptureConfigRecord::ReadOne(VideoOutFile())) {
        CaptureLibrary::Instance().config = *record;
        m_name->setText(record->name);
    }
    // The places were laid out for the design size, so taking the parent's size here leaves
    // resizeEvent to shift them by the difference.
    if (parentWidget() != nullptr)
        resize(parentWidget()->size());
    Bind();
    Zoom();
}

std::filesystem::path CPlaybackPanel::VideoOutFile() const
{
    const QString current = m_control != nullptr ? m_control->GetCurrentPath() : QString();
    // The current path is joined by plain string concatenation, so it is expected to end in a
    // separator; with no control the result is a bare relative "videoOut.dat".
    return std::filesystem::path(platform::ToNativeSeparators(current.toStdString()) + "videoOut.dat");
}

void CPlaybackPanel::Retire()
{
    // Choose checks this flag after its modal dialog returns, because the panel can be retired
    // while the dialog runs.
    m_retired = true;
    m_camera->CloseDevice();
    m_control = nullptr;
}

QString CPlaybackPanel::ConfigName() const { return m_name->text(); }

void CPlaybackPanel::Bind()
{
    const CaptureConfigRecord& config = CaptureLibrary::Instance().config;
    // When the device library cannot be selected, no per-configuration file is loaded either.
    if (!m_camera->SelectDevice(config.deviceLibrary))
        return;
    const QString current = m_control != nullptr ? m_control->GetCurrentPath() : QString();
    if (std::optional<std::filesystem::path> file = PerConfigFile(current, "video_", config.suffix))
        m_camera->LoadConfig(QString::fromStdString(file->string()));
}

std::optional<std::pair<long, long>> CPlaybackPanel::FitZoom(long width, long height, long clientWidth)
{
    // Only a positive size can fit, and only a picture wider than the window is scaled, so the fit
    // is decided by width alone and height merely has to be positive.
    if (width <= 0 || height <= 0 || clientWidth >= width)
        return std::nullopt;
    // This is rounded per mille. For example, a 1280-wide picture in a 632-wide window gives
    // (632000 + 640) / 1280 = 494, used for both axes so the aspect is kept.
    const long z = long((1000LL * clientWidth + width / 2) / width);
    return std::make_pair(z, z);
}

void CPlaybackPanel::Zoom()
{
    const long width = m_camera->GetInfo(ICameraShell::kInfoFrameWidth);
    const long height = m_camera->GetInfo(ICameraShell::kInfoFrameHeight);
    if (auto zoom = FitZoom(width, height, m_cameraWindow->width()))
        m_camera->SetZoom(zoom->first, zoom->second, 0);
}

bool CPlaybackPanel::Choose()
{
    const QString current = m_control != nullptr ? m_control->GetCurrentPath() : QString();
    CaptureConfigRecord& config = CaptureLibrary::Instance().config;
    // The dialog edits a copy, so a cancelled or abandoned choice leaves the shared configuration
    // untouched.
    CaptureConfigRecord chosen = config;
    CConfigChoiceDlg dialog(ConfigFilePath(current), chosen, this);
    int result;
    {
        // The scope is held only while the dialog runs; DeleteAfterModals consults m_modals to
        // know whether a deletion must wait for it.
        PanelModals::Scope modal(m_modals);
        result = dialog.exec();
    }
    if (result != QDialog::Accepted || m_retired)
        return false;
    config = chosen;
    m_name->setText(config.name);
    // The old device is closed before Bind selects the newly chosen one.
    m_camera->CloseDevice();
    Bind();
    // A failed write is only logged; the new choice stays in force for this session.
    if (!config.WriteOne(VideoOutFile()))
        LOG_WARNING("playback panel: " << VideoOutFile().string() << " not written");
    Zoom();
    return true;
}

void CPlaybackPanel::resizeEvent(QResizeEvent*)
{
    // As an example, at 800x600 dx=160 and dy=120, so the camera grows to 792x556, the button
    // moves to (692,566), and the label drops to y=568 and widens to 680.
    const int dx = width() - m_design.width(), dy = height() - m_design.height();
    m_cameraWindow->setGeometry(m_places[m_cameraWindow].adjusted(0, 0, dx, dy));
    m_choose->setGeometry(m_places[m_choose].translated(dx, dy));
    m_name->setGeometry(m_places[m_name].translated(0, dy).adjusted(0, 0, dx, 0));
}

void CPlaybackPanel::keyPressEvent(QKeyEvent* event)
{
    // Return, Enter and Escape are swallowed here so the base handler never passes them on to the
    // parent.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape)
        return;
    QWidget::keyPressEvent(event);
}

}  // namespace grapnel
