#pragma once
// Tab 1 of the tool palette ("伪彩色") without its window: the colour tables of
// "data/palettes/" listed once per palette (names in CobPalette, files in
// file1, tables without a name left out), the chosen table made into a picture
// and handed to the grey-window bar, the mapping mode optSide, and every output
// palette of the bar passed on to the viewer with SetPalette. UI thread only;
// a missing or empty folder gives an empty list and nothing is applied.

#include <QtCore/QStringList>

#include <cstdint>
#include <filesystem>
#include <functional>

class IColourBar;
class IColourTable;
class IPaletteViewer;

class ColourTabLogic {
public:
    ColourTabLogic(IColourTable& table, IColourBar& bar, IPaletteViewer& viewer, std::filesystem::path programFolder);

    // The palette's tab 1 shown: fills the list when it is empty.
    void TabShown();
    // FColorTable1's EvenFile event.
    void FColorTable1_EvenFile(const QString& file);
    // CobPalette clicked.
    void Choose(int index);
    // optSide(index) clicked.
    void optSide_Click(int index);
    // FColorControl1's ChangePalette event.
    void FColorControl1_ChangePalette(std::int32_t hd);

    const QStringList& Names() const { return m_names; }
    const QStringList& Files() const { return m_files; }
    int Chosen() const { return m_chosen; }
    int Mode() const { return m_mode; }

    std::function<void()> changed;

private:
    void Changed();

    IColourTable& m_table;
    IColourBar& m_bar;
    IPaletteViewer& m_viewer;
    std::filesystem::path m_programFolder;
    QStringList m_names;  // CobPalette
    QStringList m_files;  // file1
    int m_chosen = -1;
    int m_mode = 0;
};
