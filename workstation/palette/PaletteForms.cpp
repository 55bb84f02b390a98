/*
 * Builds and wires the palette forms. It owns the preset logic and the windows of the tool palette
 * and the layout chooser, and it hands the colour and preset pages to the palette's tabs. Showing
 * tab 1 or tab 2 makes that page fill itself. The destructor clears the callbacks that capture
 * this before the owned members are destroyed.
 */
#include "workstation/palette/PaletteForms.h"

#include "workstation/palette/CColourPage.h"
#include "workstation/palette/CPresetPage.h"
#include "workstation/palette/PaletteHooks.h"

PaletteForms::PaletteForms(WorkstationState& state, IPaletteHost& host, IPaletteViewer& viewer, IParamFiles& files,
                           std::filesystem::path programFolder, QWidget* owner)
    : m_state(state),
      m_presets(std::make_unique<PresetTabLogic>(state, viewer, files, programFolder)),
      m_palette(std::make_unique<CToolPaletteForm>(state, host, viewer, owner)),
      m_layout(std::make_unique<CLayoutForm>(state, viewer, files, programFolder, owner))
{
    // Created with new because SetPage gives these pages to the palette's tab strip, which owns
    // them.
    m_colours = new CColourPage(viewer, programFolder);
    m_presetPage = new CPresetPage(*m_presets);
    m_presets->changed = [this] { m_presetPage->Refresh(); };
    m_palette->SetPage(1, m_colours);
    m_palette->SetPage(2, m_presetPage);
    m_palette->Logic().tabShown = [this](int tab) {
        if (tab == 1)
            m_colours->Logic().TabShown();
        else if (tab == 2)
            m_presets->TabShown();
    };
}

PaletteForms::~PaletteForms()
{
    // The members are destroyed after this body, so callbacks that capture this are cleared first.
    m_presets->changed = nullptr;
    m_palette->Logic().tabShown = nullptr;
}

void PaletteForms::InstallHooks(WorkstationHooks& hooks)
{
    InstallPaletteHooks(
        hooks, m_state, [this]() -> LayoutChooserLogic& { return m_layout->Logic(); },
        [this]() -> PresetTabLogic& { return *m_presets; });
}

void PaletteForms::ShowLayoutChooser()
{
    m_layout->LoadAndShow();
}
