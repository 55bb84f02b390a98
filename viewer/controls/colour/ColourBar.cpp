/*
 * Builds an output colour table from a source table and a grey window, and tracks the drags that
 * move the window's markers. Rebuild and MarkerRows read m_low and m_high, which the setters and
 * Move change. Press must start a drag before Move does anything, and Release copies the bounds
 * into StartGray and EndGray. The mode bits and the drag bits share m_flags.
 */
#include "viewer/controls/colour/ColourBar.h"

#include "viewer/image/DrawUtil.h"

#include <algorithm>

namespace {

// The smallest bar height whose marker travel (h - 20) is not zero.
constexpr int kMinimumDragHeight = 21;

}  // namespace

void ColourBar::ClampBounds()
{
    // Each bound is clamped on its own, then low is pulled down to high, so low ≤ high. For
    // example, 300 and 200 become 200 and 200.
    m_low = std::clamp(m_low, 0, 255);
    m_high = std::clamp(m_high, 0, 255);
    m_low = std::min(m_low, m_high);
}

bool ColourBar::Rebuild(const colour::PaletteEntries* src, colour::PaletteEntries& out)
{
    ClampBounds();
    if (src == nullptr)
        return false;
    // The fixed colour is kept as the host gave it (0x00BBGGRR); entries are blue,
    // green, red, reserved, and the reserved byte of an entry stays.
    const std::uint32_t colour = std::uint32_t(m_colorHD);
    const std::uint8_t red = std::uint8_t(colour & 0xFF);
    const std::uint8_t green = std::uint8_t((colour >> 8) & 0xFF);
    const std::uint8_t blue = std::uint8_t((colour >> 16) & 0xFF);
    auto fixed = [&](int i) {
        out[i].rgbBlue = blue;
        out[i].rgbGreen = green;
        out[i].rgbRed = red;
    };
    const int mode = Mode();
    for (int i = 0; i < 256; ++i) {
        // Stretch mode spreads low..high over all 256 source entries, and the divisor is at least
        // 1 because ClampBounds ran. With low 100 and high 163, entry 132 takes source (32 × 256)
        // / 64 = 128.
        if (mode == 2) {
            if (i < m_low)
                out[i] = (*src)[0];
            else if (i > m_high)
                out[i] = (*src)[255];
            else
                out[i] = (*src)[std::clamp(MulDiv(i - m_low, 256, m_high - m_low + 1), 0, 255)];
        } else if (mode == 1) {
            // Only entries strictly inside the bounds take the fixed colour; the bounds themselves
            // keep the source.
            if (m_low < i && i < m_high)
                fixed(i);
            else
                out[i] = (*src)[i];
        } else {
            if (i < m_low || i > m_high)
                fixed(i);
            else
                out[i] = (*src)[i];
        }
    }
    return true;
}

void ColourBar::SetMode(int mode)
{
    switch (mode) {
    // Only the mode bits change; drag bits stay as they were.
    case 0: m_flags &= ~(kMode1 | kMode2); break;
    case 1: m_flags = (m_flags | kMode1) & ~kMode2; break;
    case 2: m_flags = (m_flags | kMode2) & ~kMode1; break;
    default: break;
    }
}

int ColourBar::Mode() const
{
    // Mode 2 is tested first, so it wins when both bits are set.
    if (m_flags & kMode2)
        return 2;
    return (m_flags & kMode1) ? 1 : 0;
}

void ColourBar::SetStartGray(std::int32_t value)
{
    value = std::clamp(value, 0, 255);
    m_low = value;
    m_startGray = value;
    m_high = std::max<int>(value, m_high);
    m_endGray = m_high;
}

void ColourBar::SetEndGray(std::int32_t value)
{
    value = std::clamp(value, 0, 255);
    m_high = value;
    m_endGray = value;
    m_low = std::min<int>(m_low, value);
    m_startGray = m_low;
}

ColourBar::Markers ColourBar::MarkerRows(int h)
{
    if (m_low > m_high)
        m_low = m_high;
    const int travel = h - 20;
    Markers markers;
    // With h 275 the travel is 255, so low 50 and high 200 give rows 60 and 210.
    markers.lower = 10 + std::min(MulDiv(m_low, travel, 255), MulDiv(m_high, travel, 255));
    markers.upper = 10 + MulDiv(m_high, travel, 255);
    return markers;
}

bool ColourBar::Press(int x, int y, int w, int h)
{
    // The lower marker's band is tested first, so it wins where both bands overlap.
    if (Dragging() || h < kMinimumDragHeight || x < w / 2)
        return false;
    const Markers m = MarkerRows(h);
    if (m.lower - 5 <= y && y < m.lower + 5)
        m_flags |= kDragLower;
    else if (m.upper - 5 <= y && y < m.upper + 5)
        m_flags |= kDragUpper;
    else if (m.lower <= y && y < m.upper)
        m_flags |= kDragLower | kDragUpper;
    else
        return false;
    m_lastY = y;
    return true;
}

bool ColourBar::Move(int y, int h)
{
    if (!Dragging() || h < kMinimumDragHeight)
        return false;
    // Move divides by h - 20, which the height check keeps above zero. With h 275, 20 pixels move
    // 20 grey values. When both bounds move, each is clamped on its own, so at an end the gap
    // shrinks.
    const int delta = MulDiv(y - m_lastY, 255, h - 20);
    const bool lower = m_flags & kDragLower;
    const bool upper = m_flags & kDragUpper;
    if (lower && upper) {
        m_low = std::clamp(m_low + delta, 0, 255);
        m_high = std::clamp(m_high + delta, 0, 255);
    } else if (lower) {
        m_low = std::clamp(m_low + delta, 0, 255);
        if (m_low > m_high)
            m_high = m_low;
    } else {
        m_high = std::clamp(m_high + delta, 0, 255);
        if (m_high < m_low)
            m_low = m_high;
    }
    m_lastY = y;
    return true;
}

bool ColourBar::Release()
{
    if (!Dragging())
        return false;
    // Only here do StartGray and EndGray take the dragged bounds.
    m_startGray = m_low;
    m_endGray = m_high;
    m_flags &= ~(kDragLower | kDragUpper);
    return true;
}
