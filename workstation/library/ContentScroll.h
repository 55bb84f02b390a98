#pragma once
// The content viewer's scroll bar VScroll1 as a model: it holds 16-bit signed
// positions, so a template of up to 32768 lines scrolls line by line (position =
// first line shown) and a longer one by a scaled position that still reaches its
// last line. Plain value type, any thread.

#include <cstdint>

class ContentScroll {
public:
    static constexpr std::int32_t kMaxPosition = 32767;

    // LineCount(n): the range becomes 0 to n - 1 (at most kMaxPosition), position 0.
    void SetLineCount(std::int32_t lines);
    std::int32_t Maximum() const { return m_maximum; }
    // The first line to show for a scroll bar position (clamped to the range).
    std::int32_t LineAt(std::int32_t position) const;

private:
    std::int32_t m_lines = 0;
    std::int32_t m_maximum = 0;
};
