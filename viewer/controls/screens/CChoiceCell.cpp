/*
 * Sets or clears the cell's marked bit outright and redraws its frame only when that bit changes.
 */
#include "viewer/controls/screens/CChoiceCell.h"

void CChoiceCell::Select(bool on)
{
    const uint32_t flags = on ? (m_cellFlags | kCellMarked) : (m_cellFlags & ~kCellMarked);
    if (flags == m_cellFlags)
        return;
    m_cellFlags = flags;
    DrawFrame();
}
