#pragma once
// The real view control (Tessarin3's CTessarinCtrl) behind the workstation's
// IViewerControl, and its events routed to the image panel's handlers. The control
// is not owned. UI thread only.

#include "workstation/controls/IViewerControl.h"

#include "platform/automation/EventSource.h"

class CTessarinCtrl;
class ImagePanel;

class ViewerControlAdapter : public IViewerControl {
public:
    explicit ViewerControlAdapter(CTessarinCtrl& ctrl) : m_ctrl(ctrl) {}

    void SetCurrentPath(const QString& path) override;
    QString CurrentPath() const override;
    void SetEnableFlags(std::int32_t flags) override;
    std::int32_t EnableFlags() const override;
    std::int32_t ViewType() const override;
    std::int32_t CallAPI(std::int32_t message, std::int32_t wParam, std::int32_t lParam) override;
    std::int32_t NewDicom() override;
    bool OpenDicom(std::int32_t hd) override;
    bool CloseDicom(std::int32_t hd) override;
    bool AddFile(std::int32_t hd, const QString& fileName, std::int32_t series) override;
    bool ModifyObject(const QString& id, double zoom, double measure, std::int32_t width, std::int32_t centre,
                      std::int32_t status, const QString& overlay) override;
    bool SetIcon(const QString& id, const QString& fileName) override;
    std::int32_t GetInfo(std::int32_t hd, std::int32_t index) override;
    bool EvenPicture(std::int32_t flags) override;
    bool SortImage() override;
    QString GetUID(std::int32_t hd) override;
    std::int32_t GetDIB(std::int32_t hd) override;
    bool SaveBitmap(std::int32_t hd, const QString& fileName) override;
    std::int32_t OpenFile(const QString& fileName) override;
    bool PrintImage(std::int32_t n) override;

private:
    CTessarinCtrl& m_ctrl;
};

// Tessarin1's StatusChange, SaveModify, LoadModify, PopMenu, EvenPicture,
// DeletePicture and DeleteSeries to the panel (the other events have no handler).
platform::SinkCookie ConnectViewer(CTessarinCtrl& viewer, ImagePanel& panel);
