/*
 * Holds the chooser's tab, the listed names and the picked index. Changing the tab clears the list
 * and the selection before EnumItems refills the list through AddName during the call, so "选取"
 * stays disabled until a click within range.
 */
#include "workstation/format_dialogs/ValueChooserLogic.h"

#include "workstation/controls/IPropertyGrid.h"
#include "workstation/controls/IReportFormatControl.h"

#include "common/report_controls/ILarderCtrl.h"

ValueChooserLogic::ValueChooserLogic(ILarderCtrl& record, IReportFormatControl& format, IPropertyGrid& grid)
    : m_record(record), m_format(format), m_grid(grid)
{
}

void ValueChooserLogic::Load() { SSTab1_Click(0); }

void ValueChooserLogic::SSTab1_Click(int tab)
{
    // A tab out of range is ignored and the current list is kept.
    if (tab < 0 || tab >= kTabs)
        return;
    m_tab = tab;
    m_names.clear();
    m_listIndex = -1;
    m_chooseEnabled = false;
    m_record.EnumItems(tab);
}

void ValueChooserLogic::AddName(const QString& name) { m_names << name; }

void ValueChooserLogic::List1_Click(int index)
{
    m_listIndex = index >= 0 && index < m_names.size() ? index : -1;
    // An index out of range disables "选取".
    m_chooseEnabled = m_listIndex >= 0 && !m_names.isEmpty();
}

void ValueChooserLogic::Command1_Click()
{
    if (m_listIndex < 0 || m_listIndex >= m_names.size())
        return;
    const QString name = m_names.at(m_listIndex);
    // Without a grid row under edit, nothing is written, but the chooser still closes.
    if (m_grid.HasSelectedRow()) {
        const int row = m_grid.SelectItem();
        m_grid.SetRowValue(row, name);
        // The property's name is the grid row's name, and the value is the chosen item name.
        m_format.SetProperty(m_format.GetCurrentObject(), m_grid.RowName(row), name);
        m_format.SetVariable(name, m_record.GetValue(name, -1));
        m_format.Redraw(0);
    }
    if (close)
        close();
}

void ValueChooserLogic::Command2_Click()
{
    if (close)
        close();
}
