#include "workstation/library/ContentScroll.h"

#include <algorithm>

void ContentScroll::SetLineCount(std::int32_t lines)
{
    m_lines = std::max<std::int32_t>(0, lines);
    m_maximum = std::clamp<std::int32_t>(m_lines - 1, 0, kMaxPosition);
}

std::int32_t ContentScroll::LineAt(std::int32_t position) const
{
    const std::int32_t at = std::clamp<std::int32_t>(position, 0, m_maximum);
    const std::int32_t lastLine = std::max<std::int32_t>(0, m_lines - 1);
    if (lastLine <= kMaxPosition)
        return at;
    // Positions spread evenly over the lines: 0 is the first line, the maximum the last.
    return static_cast<std::int32_t>((static_cast<std::int64_t>(at) * lastLine + m_maximum / 2) / m_maximum);
}
