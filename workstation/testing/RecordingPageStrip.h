/*
 * Stands in for the page strip in tests. Each call is logged in the inherited CallLog, and the
 * page total and the selected page are also kept so the getters answer what was last set.
 */
#pragma once
// A page strip for tests: logs every call; keeps its two properties.

#include "workstation/controls/IPageStrip.h"
#include "workstation/testing/CallLog.h"

class RecordingPageStrip : public IPageStrip, public CallLog {
public:
    void SetTotle(std::int32_t pages) override { Add("SetTotle", pages); m_totle = pages; }
    std::int32_t Totle() const override { return m_totle; }
    void SetSelect(std::int32_t page) override { Add("SetSelect", page); m_select = page; }
    std::int32_t Select() const override { return m_select; }
    // Visibility is logged as 1 or 0 and not kept.
    void SetVisible(bool visible) override { Add("SetVisible", visible ? 1 : 0); }

    std::int32_t m_totle = 0;
    std::int32_t m_select = 0;
};
