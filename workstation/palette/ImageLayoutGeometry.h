#pragma once
// The drawing of one layout cell ImageLayout in twips: the background, the
// border that the row and column lines divide (lines at steps of the border's
// height / rows and width / cols, a half going to the even neighbour), the
// caption "r×c" and the colours of the selected and normal looks. rows and cols
// are kept within 1-9. Pure value type, any thread.

#include <QtCore/QString>

#include <cstdint>
#include <vector>

struct TwipsLine {
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct LayoutCellColours {
    std::uint32_t lines, captionBack, captionText, border, backFill, backOutline, control;  // 0x00RRGGBB
};

class ImageLayoutGeometry {
public:
    static constexpr std::int32_t kWidth = 1890, kHeight = 1365;  // design size
    static constexpr std::int32_t kBackLeft = 45, kBackTop = 75, kBackWidth = 1785, kBackHeight = 1245;
    static constexpr std::int32_t kBorderLeft = 75, kBorderTop = 90, kBorderWidth = 1725, kBorderHeight = 1215;
    static constexpr std::int32_t kCaptionLeft = 480, kCaptionTop = 555, kCaptionWidth = 915, kCaptionHeight = 315;
    static constexpr std::int32_t kMinCount = 1, kMaxCount = 9;

    // A value outside 1-9 is taken to the nearest end.
    static std::int32_t Clamp(std::int32_t value);
    // rows - 1 horizontal and cols - 1 vertical dividers.
    static std::vector<TwipsLine> RowLines(std::int32_t rows);
    static std::vector<TwipsLine> ColumnLines(std::int32_t cols);
    static QString Caption(std::int32_t rows, std::int32_t cols);
    static LayoutCellColours Colours(bool selected);
};
