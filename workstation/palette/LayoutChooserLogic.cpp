/*
 * Keeps the layout chooser's state without any widgets: the list of distinct rows×cols cells, the
 * chosen index, and the enabled flags of OK, delete and the scroll bar. Load clears everything and
 * asks the parameter reader to read the device's file. While that call runs, the main window
 * routes each stored layout back through Add. Every change ends in the changed callback so the
 * form can redraw. cmdOK_Click applies the chosen cell to the viewer, rewrites the whole file from
 * the list and closes the form through unload.
 */
#include "workstation/palette/LayoutChooserLogic.h"

#include "workstation/core/WorkstationState.h"
#include "workstation/palette/IPaletteViewer.h"
#include "workstation/palette/IParamFiles.h"
#include "workstation/palette/ImageLayoutGeometry.h"
#include "workstation/palette/ParamFileWriter.h"

#include "message_link/CommandCodes.h"
#include "platform/loop/IMessageBox.h"
#include "platform/text/FormNumbers.h"

#include <algorithm>

namespace {

bool InRange(std::int32_t v)
{
    return v >= ImageLayoutGeometry::kMinCount && v <= ImageLayoutGeometry::kMaxCount;
}

}  // namespace

LayoutChooserLogic::LayoutChooserLogic(WorkstationState& state, IPaletteViewer& viewer, IParamFiles& files,
                                       std::filesystem::path programFolder)
    : m_state(state), m_viewer(viewer), m_files(files), m_programFolder(std::move(programFolder))
{
}

std::filesystem::path LayoutChooserLogic::LayoutPath(const QString& device) const
{
    // A device name that could leave the data folder yields an empty path, which Load and
    // cmdOK_Click treat as no file to read or write.
    if (!param_file_writer::IsSafeNamePart(device))
        return {};
    return m_programFolder / "data" / (device + QStringLiteral("_layout.dat")).toStdString();
}

void LayoutChooserLogic::Load()
{
    // Reset before reading, so the records that Add receives during EvenParam build the list from
    // empty. UpdateScroll then puts the bar back to disabled with maximum 0.
    m_cells.clear();
    m_chosen = -1;
    m_okEnabled = m_deleteEnabled = false;
    UpdateScroll();
    const std::filesystem::path path = LayoutPath(m_state.LoginDevice);
    if (!path.empty())
        m_files.EvenParam(QString::fromStdString(path.string()), 0);
    Changed();
}

void LayoutChooserLogic::Add(std::int32_t rows, std::int32_t cols)
{
    // Out-of-range values, such as the 0 that a failed text conversion gives, add nothing.
    if (!InRange(rows) || !InRange(cols))
        return;
    // The chooser offers each rows x columns layout once ("添加" refuses a second),
    // so a list holds at most 9 x 9 layouts: repeats in a file are skipped, and a
    // file of any size builds no more cells than that.
    if (std::find(m_cells.begin(), m_cells.end(), Cell{rows, cols}) != m_cells.end())
        return;
    m_cells.push_back({rows, cols});
    UpdateScroll();
    Changed();
}

void LayoutChooserLogic::UpdateScroll()
{
    const int n = static_cast<int>(m_cells.size());
    // Example: 5 cells with 3 visible enable the bar with maximum 2. Three or fewer cells disable
    // it at maximum 0.
    m_scrollEnabled = n > kVisibleCells;
    m_scrollMax = m_scrollEnabled ? n - kVisibleCells : 0;
}

void LayoutChooserLogic::CellClicked(int index)
{
    if (index < 0 || index >= static_cast<int>(m_cells.size()))
        return;
    m_chosen = index;
    m_okEnabled = true;
    // Delete stays off when only one cell exists, so the button cannot empty the list. With more
    // cells, any valid click enables it.
    if (m_cells.size() > 1)
        m_deleteEnabled = true;
    Changed();
}

void LayoutChooserLogic::CellDoubleClicked(int index)
{
    // Selects first, then confirms only when the index was valid and OK became enabled.
    CellClicked(index);
    if (m_okEnabled)
        cmdOK_Click();
}

void LayoutChooserLogic::cmdAdd_Click(const QString& rowsText, const QString& colsText)
{
    // A text that does not convert gives 0, which Add rejects as out of range.
    const std::int32_t r = platform::CLng(platform::Val(rowsText.toStdString())).value_or(0);
    const std::int32_t c = platform::CLng(platform::Val(colsText.toStdString())).value_or(0);
    if (std::find(m_cells.begin(), m_cells.end(), Cell{r, c}) != m_cells.end())
        return;
    Add(r, c);
}

void LayoutChooserLogic::cmdDelete_Click()
{
    const int n = static_cast<int>(m_cells.size());
    // The chosen index must still lie within the list and delete must have been enabled by a click
    // since the last reset.
    if (n == 0 || !m_deleteEnabled || m_chosen < 0 || m_chosen >= n)
        return;
    m_cells.erase(m_cells.begin() + m_chosen);
    UpdateScroll();
    // OK and delete both go off until another cell is clicked.
    m_okEnabled = m_deleteEnabled = false;
    Changed();
}

void LayoutChooserLogic::cmdOK_Click()
{
    if (!m_okEnabled || m_chosen < 0 || m_chosen >= static_cast<int>(m_cells.size()))
        return;
    const Cell cell = m_cells[static_cast<std::size_t>(m_chosen)];
    // The viewer takes columns before rows, the reverse of the cell's field order.
    m_viewer.SetView(cell.cols, cell.rows);
    const std::filesystem::path path = LayoutPath(m_state.LoginDevice);
    if (!path.empty()) {
        // Each cell becomes a rows record followed by a cols record, in list order, so reading the
        // file back rebuilds the same list.
        std::vector<ParamFileRecord> records;
        for (const Cell& c : m_cells) {
            records.push_back(ParamFileRecord::Long(link_commands::PARAM_LAYOUT_ROWS, c.rows));
            records.push_back(ParamFileRecord::Long(link_commands::PARAM_LAYOUT_COLS, c.cols));
        }
        // A failed write only shows a message. The form still closes, and the viewer keeps the
        // layout already applied.
        if (!param_file_writer::Replace(path, records).ok())
            platform::ShowMessage(QStringLiteral("图象布局文件无法保存，原有的文件保持不变。"),
                                  QStringLiteral("Merevane"));
    }
    Unload();
}

void LayoutChooserLogic::cmdCancel_Click()
{
    Unload();
}

void LayoutChooserLogic::Unload()
{
    // Both callbacks are optional; an unset one makes the call do nothing.
    if (unload)
        unload();
}

void LayoutChooserLogic::Changed()
{
    if (changed)
        changed();
}
