#pragma once
// The real page strip (Tambour's PageLable) behind the workstation's IPageStrip.
// The control is not owned. UI thread only.

#include "workstation/controls/IPageStrip.h"

#include "tabs/CPageLableCtrl.h"

class PageStripAdapter : public IPageStrip {
public:
    explicit PageStripAdapter(CPageLableCtrl& ctrl) : m_ctrl(ctrl) {}
    void SetTotle(std::int32_t pages) override { m_ctrl.SetTotle(pages); }
    std::int32_t Totle() const override { return m_ctrl.GetTotle(); }
    void SetSelect(std::int32_t page) override { m_ctrl.SetSelect(page); }
    std::int32_t Select() const override { return m_ctrl.GetSelect(); }
    void SetVisible(bool visible) override { m_ctrl.setVisible(visible); }

private:
    CPageLableCtrl& m_ctrl;
};
