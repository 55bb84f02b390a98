#pragma once
// Connects the main window's parameter-file handlers (WorkstationHooks addLayout
// and addPreset) to the layout chooser and the preset tab. The chooser and the
// preset tab come from getters, so a form is made when its first record arrives.
// After each 1301 the pending row count is cleared, so a 1301 without its own
// 1300 is skipped (rows 0 is no layout). UI thread only.

#include "workstation/core/WorkstationHooks.h"

#include <functional>

struct WorkstationState;
class LayoutChooserLogic;
class PresetTabLogic;

void InstallPaletteHooks(WorkstationHooks& hooks, WorkstationState& state,
                         std::function<LayoutChooserLogic&()> layouts, std::function<PresetTabLogic&()> presets);
