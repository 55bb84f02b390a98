#pragma once
// The video playback panel (dialog 204, the empty device name): binds the device of
// the configuration last chosen here ("videoOut.dat" in CurrentPath) and shows its
// picture, zoomed down to fit the camera window with the picture's aspect kept;
// "选择" chooses another configuration (dialog 135), binds it and remembers it.
// Hosts write into the device through the control's AllocFrame and SetDIB. Child
// of the capture control; UI thread only.

#include "capture/tools/control/ICapturePanel.h"
#include "capture/tools/panels/PanelModals.h"

#include <QtWidgets/QWidget>

#include <filesystem>
#include <map>

class QLabel;
class QPushButton;

namespace grapnel {

class CGrapnelCtrl;

class CPlaybackPanel : public QWidget, public ICapturePanel {
public:
    CPlaybackPanel(CGrapnelCtrl* control, QWidget* parent);

    QWidget* Widget() override { return this; }
    ICameraShell* Camera() override { return m_camera; }
    void Notify(CaptureNotify, std::intptr_t) override {}  // every other code is ignored
    void Retire() override;
    bool DeleteAfterModals() override { return m_modals.DeleteWhenDone(); }

    // Button 1000: the configuration choice; true when one was chosen.
    bool Choose();
    // The zoom that fits a W x H picture into a window cw wide: (zx, zy) per mille,
    // the same on both axes; none when the picture fits or has no size.
    static std::optional<std::pair<long, long>> FitZoom(long width, long height, long clientWidth);
    QString ConfigName() const;
    std::filesystem::path VideoOutFile() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Bind();
    void Zoom();

    CGrapnelCtrl* m_control;
    ICameraShell* m_camera;
    QWidget* m_cameraWindow;  // the camera's window, a child of the panel
    QLabel* m_name;
    QPushButton* m_choose;
    QSize m_design{640, 480};
    std::map<QWidget*, QRect> m_places;
    bool m_retired = false;
    PanelModals m_modals{this};  // held around the configuration choice
};

}  // namespace grapnel
