/*
 * Keeps the split dialog's direction and count; Command1 reads the count back from Label1.
 */
#include "workstation/format_dialogs/RegionSplitLogic.h"

#include "workstation/controls/IReportFormatControl.h"

#include <algorithm>

RegionSplitLogic::RegionSplitLogic(IReportFormatControl& format) : m_format(format) {}

void RegionSplitLogic::HScroll1_Change(int value)
{
    // The value is clamped to 1–50, so 99 gives 50.
    m_value = std::clamp(value, kMinCount, kMaxCount);
    m_label = QString::number(m_value);
}

void RegionSplitLogic::Option1_Click(int index) { m_horizontal = index == 0; }

void RegionSplitLogic::Command1_Click()
{
    // The count is the number the label shows.
    const std::int32_t count = m_label.toInt();
    // A horizontal split sends direction 1, and a vertical one sends 0.
    m_format.SplitRegion(count, m_horizontal ? 1 : 0);
    m_format.Redraw(0);
    if (close)
        close();
}

void RegionSplitLogic::Command2_Click()
{
    if (close)
        close();
}
