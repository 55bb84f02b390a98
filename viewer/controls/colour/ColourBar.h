#pragma once
// The rules of the colour control: the lower and upper grey bounds (0..255), the
// mode (0 window, 1 band, 2 stretch), the fixed colour, the output table built from
// a source table, the marker positions for a bar of a given height and the drags
// that move the markers. A plain class: the control draws it and raises
// ChangePalette whenever Rebuild reports a new table. Not thread-safe.

#include "viewer/controls/colour/PaletteHandles.h"

#include <cstdint>
#include <optional>

class ColourBar {
public:
    enum Flags : std::uint32_t {
        kMode1 = 0x1000,
        kMode2 = 0x2000,
        kDragUpper = 0x4000,
        kDragLower = 0x8000,
    };
    // Where the markers stand on a bar of height h (see MarkerRows).
    struct Markers {
        int lower = 0;  // yl
        int upper = 0;  // yh
    };

    // Rebuilds the output table into out from src and the bounds (clamping them
    // first); false when there is no source (nothing written).
    bool Rebuild(const colour::PaletteEntries* src, colour::PaletteEntries& out);

    void SetMode(int mode);  // 0, 1, 2; other values leave the mode
    int Mode() const;

    // The fixed colour as a Windows colour value 0x00BBGGRR, read back as set.
    std::int32_t ColorHD() const { return m_colorHD; }
    void SetColorHD(std::int32_t value) { m_colorHD = value; }

    std::int32_t StartGray() const { return m_startGray; }
    std::int32_t EndGray() const { return m_endGray; }
    void SetStartGray(std::int32_t value);
    void SetEndGray(std::int32_t value);

    int Low() const { return m_low; }
    int High() const { return m_high; }
    std::uint32_t FlagsValue() const { return m_flags; }

    // yl and yh for a bar of height h (low ≤ high is enforced first).
    Markers MarkerRows(int h);
    // Button down at (x, y) on a w × h bar: true when a drag starts. A bar under
    // 21 pixels high starts none.
    bool Press(int x, int y, int w, int h);
    // Mouse move while dragging: true when the bounds were moved (rebuild and redraw).
    bool Move(int y, int h);
    // Button up: StartGray and EndGray take the bounds; false when no drag ran.
    bool Release();
    bool Dragging() const { return (m_flags & (kDragUpper | kDragLower)) != 0; }

private:
    void ClampBounds();

    int m_low = 0;
    int m_high = 255;
    std::uint32_t m_flags = 0;
    int m_lastY = 0;
    std::int32_t m_colorHD = 0;
    std::int32_t m_startGray = 0;
    std::int32_t m_endGray = 255;
};
