#pragma once
// The real thumbnail strip (CDisplayIconCtrl) behind the workstation's
// IThumbnailStrip, and its SelectChange event routed to the image panel. The
// control is not owned. UI thread only.

#include "workstation/controls/IThumbnailStrip.h"

#include "platform/automation/EventSource.h"

class CDisplayIconCtrl;
class ImagePanel;

class DisplayIconAdapter : public IThumbnailStrip {
public:
    explicit DisplayIconAdapter(CDisplayIconCtrl& ctrl) : m_ctrl(ctrl) {}
    bool SetIcon(std::int32_t hd, std::int32_t series) override;
    bool SetPos(std::int32_t pos) override;
    std::int32_t GetIcon(std::int32_t select) override;
    std::int32_t IconSum() const override;
    void SetSelTotle(std::int32_t perPage) override;
    bool Update(std::int32_t icon) override;
    bool Update1(std::int32_t hd) override;
    std::int32_t ImSelect() const override;
    void SetImSelect(std::int32_t icon) override;

private:
    CDisplayIconCtrl& m_ctrl;
};

// DisplayIcon's SelectChange(pos, sel, sum) to the panel.
platform::SinkCookie ConnectDisplayIcon(CDisplayIconCtrl& strip, ImagePanel& panel);
