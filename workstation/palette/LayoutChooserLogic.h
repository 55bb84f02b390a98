#pragma once
// The layout chooser frmLayout1 ("图象布局") without its window: the device's
// list of screen layouts (rows × columns, each 1-9) read from
// "data/<device>_layout.dat" through the message link's parameter reader (the
// main window calls Add per stored layout), the chosen cell, "添加", "删除",
// "确认" (SetView(cols, rows) on the viewer, then the file rewritten whole) and
// the scroll bar over more than three cells. Owns its list; UI thread only.

#include <QtCore/QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

struct WorkstationState;
class IParamFiles;
class IPaletteViewer;

class LayoutChooserLogic {
public:
    static constexpr int kVisibleCells = 3;

    struct Cell {
        std::int32_t rows = 1;
        std::int32_t cols = 1;
        bool operator==(const Cell&) const = default;
    };

    LayoutChooserLogic(WorkstationState& state, IPaletteViewer& viewer, IParamFiles& files,
                       std::filesystem::path programFolder);

    std::filesystem::path LayoutPath(const QString& device) const;

    // Form_Load: the list read anew, both lists at "1".
    void Load();
    // Appends a cell; values outside 1-9 and a layout the list already holds are
    // skipped (so the list never exceeds 81 cells).
    void Add(std::int32_t rows, std::int32_t cols);

    void CellClicked(int index);
    void CellDoubleClicked(int index);
    // "添加(&A)" with the texts of cobRows and cobCols.
    void cmdAdd_Click(const QString& rowsText, const QString& colsText);
    void cmdDelete_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

    const std::vector<Cell>& Cells() const { return m_cells; }
    int Chosen() const { return m_chosen; }
    bool OkEnabled() const { return m_okEnabled; }
    bool DeleteEnabled() const { return m_deleteEnabled; }
    bool ScrollEnabled() const { return m_scrollEnabled; }
    int ScrollMaximum() const { return m_scrollMax; }

    // Runs after every change of the list or the buttons; `unload` closes the form.
    std::function<void()> changed;
    std::function<void()> unload;

private:
    void UpdateScroll();
    void Changed();
    void Unload();

    WorkstationState& m_state;
    IPaletteViewer& m_viewer;
    IParamFiles& m_files;
    std::filesystem::path m_programFolder;
    std::vector<Cell> m_cells;
    int m_chosen = -1;
    bool m_okEnabled = false;
    bool m_deleteEnabled = false;
    bool m_scrollEnabled = false;
    int m_scrollMax = 0;
};
