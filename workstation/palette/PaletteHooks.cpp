/*
 * Binds the two parameter-record hooks to lambdas that call the given getters on each record, so
 * the chooser or the preset tab is fetched only when a record arrives. The captured state must
 * outlive the hooks.
 */
#include "workstation/palette/PaletteHooks.h"

#include "workstation/core/WorkstationState.h"
#include "workstation/palette/LayoutChooserLogic.h"
#include "workstation/palette/PresetTabLogic.h"

void InstallPaletteHooks(WorkstationHooks& hooks, WorkstationState& state,
                         std::function<LayoutChooserLogic&()> layouts, std::function<PresetTabLogic&()> presets)
{
    hooks.addLayout = [&state, layouts = std::move(layouts)](std::int32_t rows, std::int32_t cols) {
        layouts().Add(rows, cols);
        state.PendingLayoutRows = 0;
    };
    hooks.addPreset = [presets = std::move(presets)](std::int32_t command, const QString& text) {
        presets().AddPreset(command, text);
    };
}
