#pragma once
// The module-wide state of the view control library: the view state word
// (tool, series index, grid, overlay switch, display mode, double-click and
// interaction bits), the drawing kind of the annotation tools, the full series
// index beside the word's 8-bit field, the count of running cine players, the
// open/close guard and the base folder of the viewer's data. Atomics: any thread
// reads; the user-interface thread writes.

#include <atomic>
#include <cstdint>
#include <string>

// Fields of the view state word.
constexpr uint32_t kInitialViewState = 0x00022000;  // 2 × 2 grid, tool 0, series 0, mode 0
constexpr uint32_t kViewStateSeriesMask = 0xFF0;
constexpr uint32_t kViewStateColsMask = 0xF000;
constexpr uint32_t kViewStateRowsMask = 0xF0000;
constexpr uint32_t kViewStateModeMask = 0xC00000;
constexpr uint32_t kViewStateDoubleFlag = 0x2000000;
constexpr uint32_t kViewStateInteractionOff = 0x4000000;

constexpr int ViewStateSeries(uint32_t w) { return int((w & kViewStateSeriesMask) >> 4); }
constexpr int ViewStateCols(uint32_t w) { return int((w & kViewStateColsMask) >> 12); }
constexpr int ViewStateRows(uint32_t w) { return int((w & kViewStateRowsMask) >> 16); }
constexpr int ViewStateMode(uint32_t w) { return int((w & kViewStateModeMask) >> 22); }

// The drawing kinds of the annotation tools.
enum class DrawingKindValue : int {
    Select = 0, Line = 1, Rectangle = 2, Ellipse = 4, Freehand = 5, Text = 6, Measure = 7, Angle = 8,
};

namespace view_module {

std::atomic<uint32_t>& ViewState();
// Replaces the bits under mask by value (already shifted into place).
void AssignViewState(uint32_t mask, uint32_t value);
std::atomic<int>& DrawingKind();
// The shown series index in full (the word keeps only its low 8 bits).
std::atomic<int>& FullSeriesIndex();
void SetSeriesIndex(int index);
std::atomic<int>& RunningCinePlayers();
// Set while OpenDicom or CloseDicom waits for threads.
std::atomic<bool>& OpenCloseGuard();
// Base folder of the viewer's data, UTF-8, ending in "/"; at start the folder of
// the program. Setting `currentpath` replaces it.
std::string BasePath();
void SetBasePath(const std::string& path);
// Back to the state of a freshly loaded module (tests).
void ResetForTests();

}  // namespace view_module
