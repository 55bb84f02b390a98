#pragma once
// The grey-level histogram chart of the histogram control: reading a histogram
// block out of global memory (bounded by the block's size), laying out axes,
// divisions, labels and bars by the chart's integer arithmetic, and drawing that
// layout with QPainter. Plain functions without state; any thread. A block whose
// size does not hold its bin count reads as nothing.

#include "platform/handles/HandleTable.h"
#include "viewer/image/DrawUtil.h"

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;

struct HistogramData {
    platform::Handle region = 0;  // first word of the block
    std::uint32_t maximum = 0;
    std::uint32_t minimum = 0;
    std::vector<std::uint32_t> counts;
};

// The block {region, max, min, bins, counts[bins]} as GetHistogram makes it;
// nothing when the handle is no global-memory block or is shorter than 16 + 4 × bins.
std::optional<HistogramData> ReadHistogramBlock(platform::Handle block);

struct HistogramLabel {
    long long value = 0;
    Rect box;  // the label is right-aligned and vertically centred in it
};

struct HistogramTick {
    int x = 0;
    int y = 0;
    HistogramLabel label;
};

struct HistogramBar {
    int x = 0;
    int height = 0;  // pixels above the horizontal axis, 0 .. plot height
};

struct HistogramLayout {
    bool axes = false;  // false: only the black area with its white border
    int verticalStep = 0;
    int horizontalStep = 0;
    int firstBin = 0;
    int lastBin = 0;
    int stride = 1;
    std::vector<HistogramTick> verticalTicks;    // top to bottom
    std::vector<HistogramTick> horizontalTicks;  // right to left
    std::vector<HistogramBar> bars;
};

HistogramLayout LayoutHistogram(const Rect& client, const HistogramData& data);

// Draws the whole chart into the client rectangle; without a font the labels are
// left out, never the chart.
void DrawHistogram(QPainter& painter, const Rect& client, const HistogramData& data, const CViewFont* font);
