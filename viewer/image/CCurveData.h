#pragma once
// The curve (DICOM group 5000) of one image: its values and their range, and the
// drawing of the stretch of it that belongs to the frame on screen. Owned by its
// image object; used on the user-interface thread; bad data draws nothing.

#include "viewer/image/DrawUtil.h"

#include <cstdint>
#include <string>
#include <vector>

class QPainter;

class CCurveData {
public:
    CCurveData() { Reset(); }

    void Reset();
    // Takes the curve's values; maximum and minimum follow from them.
    void SetValues(std::vector<uint16_t> values, int frameCount);

    // Index range [first, end) of the points drawn for frame f: those of the
    // frames before and after it, clamped to the values held.
    std::pair<int, int> PointRange(int frame) const;
    void Draw(QPainter& painter, int frame, const Rect& rect) const;

    std::vector<uint16_t> m_data;
    uint16_t m_maximum = 0;
    uint16_t m_minimum = 0;
    int m_pointCount = 0;
    int m_frameCount = 1;
    std::string m_typeOfData;
    std::string m_axisUnits;
};
