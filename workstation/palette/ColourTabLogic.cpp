/*
 * ColourTabLogic fills the palette list once from the program's palettes folder. It keeps names
 * and files index-aligned, makes the chosen table into the bar's colours, and passes each palette
 * the bar produces on to the viewer.
 */
#include "workstation/palette/ColourTabLogic.h"

#include "workstation/palette/IColourControls.h"
#include "workstation/palette/IPaletteViewer.h"

ColourTabLogic::ColourTabLogic(IColourTable& table, IColourBar& bar, IPaletteViewer& viewer,
                               std::filesystem::path programFolder)
    : m_table(table), m_bar(bar), m_viewer(viewer), m_programFolder(std::move(programFolder))
{
}

void ColourTabLogic::TabShown()
{
    // A non-empty name list marks the list as loaded, so later showings rescan nothing.
    if (!m_names.isEmpty())
        return;
    m_files.clear();
    m_table.EvenFile(QString::fromStdString((m_programFolder / "data" / "palettes").string()) + QLatin1Char('/'));
    m_mode = 0;
    m_bar.SetMode(0);
    Changed();
    // The first table is chosen automatically only when at least one named table was found.
    if (!m_names.isEmpty())
        Choose(0);
}

void ColourTabLogic::FColorTable1_EvenFile(const QString& file)
{
    const QString name = m_table.GetName(file);
    // A file without a name adds to neither list, which keeps m_names[i] and m_files[i] describing
    // the same table.
    if (name.isEmpty())
        return;
    m_files << file;
    m_names << name;
}

void ColourTabLogic::Choose(int index)
{
    if (index < 0 || index >= m_files.size())
        return;
    m_chosen = index;
    m_bar.SetColor(m_table.Create(m_files[index]));
    Changed();
}

void ColourTabLogic::optSide_Click(int index)
{
    if (index < 0 || index > 2)
        return;
    m_mode = index;
    m_bar.SetMode(index);
    Changed();
}

void ColourTabLogic::FColorControl1_ChangePalette(std::int32_t hd)
{
    m_viewer.SetPalette(hd);
}

void ColourTabLogic::Changed()
{
    if (changed)
        changed();
}
