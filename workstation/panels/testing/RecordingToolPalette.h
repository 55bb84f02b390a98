#pragma once
// A tool palette for tests: logs every call; loading sets menubar_flags in the
// state; choosing a view mode runs `onViewMode` (the palette's click handler sends
// the option's tool code to the main window).

#include "workstation/core/WorkstationState.h"
#include "workstation/panels/IToolPalette.h"
#include "workstation/testing/CallLog.h"

#include <functional>

class RecordingToolPalette : public IToolPalette, public CallLog {
public:
    explicit RecordingToolPalette(WorkstationState& state) : m_state(state) {}
    void LoadHidden() override { Add("LoadHidden"); m_state.menubar_flags = 1; }
    void SetVisible(bool visible) override { Add("SetVisible", visible ? 1 : 0); m_visible = visible; }
    bool Visible() const override { return m_visible; }
    void ShowModeless() override { Add("ShowModeless"); m_state.menubar_flags = 1; m_visible = true; }
    bool ViewModeChosen(int option) const override { return option == m_viewMode; }
    void ChooseViewMode(int option) override
    {
        Add("ChooseViewMode", option);
        m_viewMode = option;
        if (onViewMode)
            onViewMode(2001 + option);
    }
    void SetupButtonStatus(std::int32_t flags) override { Add("SetupButtonStatus", flags); }
    std::int32_t CurrButtonStatus() const override { return m_buttonStatus; }

    std::function<void(std::int32_t code)> onViewMode;
    int m_viewMode = -1;
    bool m_visible = false;
    std::int32_t m_buttonStatus = 0;

private:
    WorkstationState& m_state;
};
