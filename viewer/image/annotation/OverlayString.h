#pragma once
// The annotation string: the text form of an image's shapes, one token per
// shape in drawing order ("|R", "|E", "|L", "|M" rectangles, "|A" angles, "|P"
// polygons with their points, "|T" texts with colour and box), closed by "|O".
// Texts are GBK bytes with every "|" byte doubled. The reader never fails: a
// token with missing numbers, a point count below 1 or unlike the points
// present, or coordinates beyond ±2^20 is skipped; unknown letters and stray
// "|" are passed over; reading ends at "|O" or the end. Any thread; no state.

#include "viewer/image/DrawUtil.h"

#include <QPoint>

#include <string>
#include <string_view>
#include <vector>

struct OverlayRecord {
    char letter = 'R';           // R E L M A P T
    Rect rect;                   // image pixels (texts: centre ± box size)
    std::vector<QPoint> points;  // A and P
    ColorRef colour = 0;         // T
    std::string text;            // T, GBK bytes without the doubling
    bool operator==(const OverlayRecord&) const = default;
};

// Coordinates the reader accepts, in image pixels.
constexpr int kOverlayCoordinateLimit = 1 << 20;

std::string WriteOverlayString(const std::vector<OverlayRecord>& records);
std::vector<OverlayRecord> ReadOverlayString(std::string_view overlay);
