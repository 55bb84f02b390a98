#pragma once
// The pictures of the library's icons, drawn by the library itself: page strip
// 201 (cell), 202/203 (arrows down/up), 204 (background tile), 212 (selected
// cell); study tabs 213 (background tile), 214/215 (tab ends/middle), 216/217
// (current tab ends/middle), 218 (empty strip), 219/220 (arrows right/left).
// Arrows are transparent around the arrow. Made once per process on first use;
// UI thread only. An unknown id gives a null image.

#include <QtGui/QImage>

namespace TambourIcon {
enum Id : int {
    PageCell = 201,
    PageArrowDown = 202,
    PageArrowUp = 203,
    PageBackground = 204,
    PageSelectedCell = 212,
    TabBackground = 213,
    TabEnd = 214,
    TabMiddle = 215,
    CurrentTabEnd = 216,
    CurrentTabMiddle = 217,
    EmptyStrip = 218,
    ArrowRight = 219,
    ArrowLeft = 220,
};

const QImage& Get(int id);
}  // namespace TambourIcon
