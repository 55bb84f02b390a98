#pragma once
// Where the live video window puts the frame store's picture: the zoomed size,
// and for a destination of a given size the source rectangle (top-down picture
// rows), the destination rectangle, mirroring and the pan offsets held inside
// the picture. Plain values and functions; any thread. Zoom terms of 0 or below
// read as 1000, so nothing divides by zero.

#include <cstdint>

struct LiveZoom {
    int xNumerator = 1000;
    int yNumerator = 1000;
    int xDenominator = 1000;
    int yDenominator = 1000;
    int mirror = 0;  // 0 none, 1 down, 2 across, 3 both

    // The same zoom with every term of 0 or below read as 1000.
    LiveZoom Sane() const;
};

struct LiveSize {
    int width = 0;
    int height = 0;
};

struct LiveDrawPlan {
    int sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;  // top-down picture pixels
    int destX = 0, destY = 0, destWidth = 0, destHeight = 0;
    bool mirrorAcross = false;
    bool mirrorDown = false;
    bool stretched = false;  // false: copied unscaled from the source origin
};

// W = width × x numerator ÷ x denominator, H likewise, each to the nearest whole number.
LiveSize ZoomedSize(int width, int height, const LiveZoom& zoom);

// The plan for a destination of rw × rh; panX and panY are held inside the
// overflow (and set to 0 on an axis the destination covers).
LiveDrawPlan PlanLiveDraw(int width, int height, const LiveZoom& zoom, int& panX, int& panY, int rw, int rh);

// The window's place in the panel: min(W, panel) on each axis, centred (0 on an
// axis where the picture is not smaller than the panel).
struct LiveRect {
    int x = 0, y = 0, width = 0, height = 0;
};
LiveRect LayoutLiveWindow(const LiveSize& zoomed, int panelWidth, int panelHeight);
