#pragma once
// What the tool palette asks of the main window: its tool-code handler
// menubar_TransStatus, whether the report-format panel is laid out (init_flags3)
// and showing one of its main tabs. UI thread only.

#include <cstdint>

class IPaletteHost {
public:
    virtual ~IPaletteHost() = default;
    virtual void menubar_TransStatus(std::int32_t status) = 0;
    virtual std::int32_t InitFlags3() const = 0;
    virtual void ShowMainTab(int tab) = 0;
};
