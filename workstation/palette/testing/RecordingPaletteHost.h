#pragma once
// The main window for the palette's tests: logs the tool codes and tab changes;
// init_flags3 is a field the test sets.

#include "workstation/palette/IPaletteHost.h"
#include "workstation/testing/CallLog.h"

#include <vector>

class RecordingPaletteHost : public IPaletteHost, public CallLog {
public:
    void menubar_TransStatus(std::int32_t status) override
    {
        Add("menubar_TransStatus", status);
        codes.push_back(status);
    }
    std::int32_t InitFlags3() const override { return initFlags3; }
    void ShowMainTab(int tab) override { Add("ShowMainTab", tab); }

    std::int32_t initFlags3 = 0;
    std::vector<std::int32_t> codes;
};
