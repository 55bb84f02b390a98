#pragma once
// The tool palette as the main window holds it: the palette window with its
// colour page (tab 1) and preset page (tab 2), which fill themselves when their
// tab is shown, and the layout chooser; the main window's parameter-file hooks
// (1300-1322) go to the chooser and the preset tab. Owns the forms; the state,
// host, viewer and parameter reader outlive it. UI thread only.

#include "workstation/palette/CLayoutForm.h"
#include "workstation/palette/CToolPaletteForm.h"
#include "workstation/palette/PresetTabLogic.h"

#include <filesystem>
#include <memory>

struct WorkstationHooks;
class CColourPage;
class CPresetPage;

class PaletteForms {
public:
    PaletteForms(WorkstationState& state, IPaletteHost& host, IPaletteViewer& viewer, IParamFiles& files,
                 std::filesystem::path programFolder, QWidget* owner);
    ~PaletteForms();

    // Sets hooks.addLayout and hooks.addPreset.
    void InstallHooks(WorkstationHooks& hooks);

    CToolPaletteForm& Palette() { return *m_palette; }
    PresetTabLogic& Presets() { return *m_presets; }
    CColourPage& Colours() { return *m_colours; }
    CPresetPage& PresetPage() { return *m_presetPage; }
    // Code 407: the chooser loaded (its file read) and shown.
    void ShowLayoutChooser();
    CLayoutForm& LayoutChooser() { return *m_layout; }

private:
    WorkstationState& m_state;
    std::unique_ptr<PresetTabLogic> m_presets;
    std::unique_ptr<CToolPaletteForm> m_palette;
    CColourPage* m_colours = nullptr;     // owned by the palette's tab strip
    CPresetPage* m_presetPage = nullptr;  // owned by the palette's tab strip
    std::unique_ptr<CLayoutForm> m_layout;
};
