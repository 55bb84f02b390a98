/*
 * Computes the divider lines, caption and colours of one layout cell from the fixed twips
 * constants in the header. Each entry point that takes rows or cols clamps them to 1-9 first, so
 * no input yields zero or negative parts.
 */
#include "workstation/palette/ImageLayoutGeometry.h"

#include "platform/text/FormNumbers.h"

#include <algorithm>

namespace {

std::int32_t Step(std::int32_t length, std::int32_t parts)
{
    return platform::CLng(static_cast<double>(length) / parts).value_or(0);
}

}  // namespace

std::int32_t ImageLayoutGeometry::Clamp(std::int32_t value)
{
    return std::clamp(value, kMinCount, kMaxCount);
}

std::vector<TwipsLine> ImageLayoutGeometry::RowLines(std::int32_t rows)
{
    rows = Clamp(rows);
    const std::int32_t step = Step(kBorderHeight, rows);
    std::vector<TwipsLine> lines;
    // Example: rows 3 gives step CLng(1215 / 3) = 405, so there are lines at y = 90 + 405 = 495
    // and y = 90 + 810 = 900. Rows 1 gives no line.
    for (std::int32_t k = 0; k <= rows - 2; ++k) {
        const std::int32_t y = kBorderTop + (k + 1) * step;
        lines.push_back({kBorderLeft, y, kBorderLeft + kBorderWidth, y});
    }
    return lines;
}

std::vector<TwipsLine> ImageLayoutGeometry::ColumnLines(std::int32_t cols)
{
    cols = Clamp(cols);
    const std::int32_t step = Step(kBorderWidth, cols);
    std::vector<TwipsLine> lines;
    for (std::int32_t k = 0; k <= cols - 2; ++k) {
        const std::int32_t x = kBorderLeft + (k + 1) * step;
        lines.push_back({x, kBorderTop, x, kBorderTop + kBorderHeight});
    }
    return lines;
}

QString ImageLayoutGeometry::Caption(std::int32_t rows, std::int32_t cols)
{
    return QString::number(Clamp(rows)) + QStringLiteral("×") + QString::number(Clamp(cols));
}

LayoutCellColours ImageLayoutGeometry::Colours(bool selected)
{
    // The selected look inverts the normal one: lines and border go from white to black, the
    // caption back goes from black to white, and the control colour goes from light yellow to
    // black.
    constexpr std::uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kLightYellow = 0xFFFFC0;
    if (selected)
        return {kBlack, kWhite, kBlack, kBlack, kWhite, kWhite, kBlack};
    return {kWhite, kBlack, kWhite, kWhite, kBlack, kBlack, kLightYellow};
}
