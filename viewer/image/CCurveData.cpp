/*
 * Holds one curve's 16-bit values with their minimum and maximum, and draws as a green polyline
 * the points that belong around one frame. SetValues fills the values and the range. PointRange
 * and Draw both split the points evenly over m_frameCount frames and clamp to the values actually
 * held, so a point count larger than the data never reads past it.
 */
#include "viewer/image/CCurveData.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

void CCurveData::Reset() {
    m_data.clear();
    m_maximum = m_minimum = 0;
    m_pointCount = 0;
    m_frameCount = 1;
    m_typeOfData.clear();
    m_axisUnits.clear();
}

void CCurveData::SetValues(std::vector<uint16_t> values, int frameCount) {
    m_data = std::move(values);
    m_pointCount = int(m_data.size());
    // A frame count of zero or less becomes 1, so the divisions by it in PointRange and Draw
    // always have a divisor.
    m_frameCount = frameCount > 0 ? frameCount : 1;
    if (m_data.empty()) {
        m_maximum = m_minimum = 0;
        return;
    }
    auto [lo, hi] = std::minmax_element(m_data.begin(), m_data.end());
    m_minimum = *lo;
    m_maximum = *hi;
}

std::pair<int, int> CCurveData::PointRange(int frame) const {
    // A point count larger than the block read from the file never reads past it.
    const int points = std::min<int>(m_pointCount, int(m_data.size()));
    if (points <= 0 || m_frameCount <= 0) return {0, 0};
    // With 100 points over 10 frames, frame 3 gives start 2 × 100 / 10 = 20 and end 4 × 100 / 10 =
    // 40, so [20, 40). Frame 0 gives a start of -10, which the clamp below raises to 0.
    int start = MulDiv(frame - 1, points, m_frameCount);
    int end = MulDiv(frame + 1, points, m_frameCount);
    start = std::clamp(start, 0, points);
    end = std::clamp(end, start, points);
    return {start, end};
}

void CCurveData::Draw(QPainter& painter, int frame, const Rect& rect) const {
    const int points = std::min<int>(m_pointCount, int(m_data.size()));
    if (points <= 0 || m_frameCount <= 0) return;
    // The span is measured before clamping so the curve keeps its horizontal scale.
    const int rawStart = MulDiv(frame - 1, points, m_frameCount);
    const int rawEnd = MulDiv(frame + 1, points, m_frameCount);
    const int span = rawEnd - rawStart;
    if (span <= 0) return;
    const auto [start, end] = PointRange(frame);
    // The + 1 keeps a flat curve (minimum equal to maximum) from dividing by zero. Each point is
    // also lifted 5 pixels above the bottom edge.
    const int range = int(m_maximum) - int(m_minimum) + 1;
    QPainterPath path;
    bool first = true;
    for (int i = start; i < end; ++i) {
        // x is measured from the unclamped start. At frame 0 of the example above, rawStart is -10
        // and span is 20, so point 0 (k = 10) lands in the middle of the rectangle, not at its
        // left edge.
        const int k = i - rawStart;
        const int x = rect.left + MulDiv(k, rect.right - rect.left, span);
        const int y = rect.bottom - MulDiv(rect.bottom - rect.top, int(m_data[size_t(i)]) - m_minimum, range) - 5;
        if (first) path.moveTo(x, y);
        else path.lineTo(x, y);
        first = false;
    }
    if (first) return;
    painter.save();
    painter.setPen(QPen(QColor(0, 0xFF, 0), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}
