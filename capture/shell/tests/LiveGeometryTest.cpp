// Where the live picture goes: layout in the panel, source and destination
// rectangles with zoom, mirroring and pan.

#include "capture/shell/LiveGeometry.h"

#include <gtest/gtest.h>

TEST(LiveGeometry, LayoutCentresSmallPicturesAndClipsLargeOnes)
{
    // Zoom 1000 is scale 1. A picture smaller than the 640 x 480 panel is centred, and a larger
    // one is clipped from 0, 0. For example, 333 x 241 at 500 rounds up to 167 x 121, and its
    // offsets (640 - 167) / 2 = 236.5 and (480 - 121) / 2 = 179.5 are cut down to 236 and 179.
    struct Case {
        int width, height, zoom;
        LiveRect expected;
    } cases[] = {
        {320, 240, 1000, {160, 120, 320, 240}},
        {768, 576, 1000, {0, 0, 640, 480}},
        {320, 240, 2000, {0, 0, 640, 480}},
        {320, 600, 1000, {160, 0, 320, 480}},
        {333, 241, 500, {236, 179, 167, 121}},  // 166.5 and 120.5 round up
    };
    for (const Case& c : cases) {
        LiveZoom zoom;
        zoom.xNumerator = zoom.yNumerator = c.zoom;
        const LiveRect r = LayoutLiveWindow(ZoomedSize(c.width, c.height, zoom), 640, 480);
        EXPECT_EQ(r.x, c.expected.x) << c.width;
        EXPECT_EQ(r.y, c.expected.y) << c.width;
        EXPECT_EQ(r.width, c.expected.width) << c.width;
        EXPECT_EQ(r.height, c.expected.height) << c.width;
    }
}

TEST(LiveGeometry, PanIsHeldInsideTheOverflowAndMirroringCountsFromTheOtherSide)
{
    // A 768 x 576 picture in 640 x 480 overflows by 128 across and 96 down, and the pan is held
    // inside that range and written back. Mirror 1 flips down, 2 across and 3 both. A flipped axis
    // counts its source start from the far side, and any mirroring sets stretched.
    struct Case {
        int mirror, panX, panY;
        int sourceX, sourceY, heldX, heldY;
    } cases[] = {
        {0, 50, 20, 50, 20, 50, 20},
        {0, -30, 500, 0, 96, 0, 96},   // held at 0 and at the overflow 576 - 480
        {2, 50, 20, 78, 20, 50, 20},   // across: 128 - 50
        {1, 50, 20, 50, 76, 50, 20},   // down: 96 - 20
        {3, 0, 0, 128, 96, 0, 0},
    };
    for (const Case& c : cases) {
        LiveZoom zoom;
        zoom.mirror = c.mirror;
        int panX = c.panX, panY = c.panY;
        const LiveDrawPlan plan = PlanLiveDraw(768, 576, zoom, panX, panY, 640, 480);
        SCOPED_TRACE(c.mirror);
        EXPECT_EQ(plan.sourceX, c.sourceX);
        EXPECT_EQ(plan.sourceY, c.sourceY);
        EXPECT_EQ(panX, c.heldX);
        EXPECT_EQ(panY, c.heldY);
        EXPECT_EQ(plan.sourceWidth, 640);
        EXPECT_EQ(plan.stretched, c.mirror != 0);
        EXPECT_EQ(plan.mirrorAcross, c.mirror >= 2);
        EXPECT_EQ(plan.mirrorDown, c.mirror % 2 == 1);
    }
}

TEST(LiveGeometry, ZeroZoomTermsReadAsThousand)
{
    // Sane gives 1000 for every zoom term checked here and mirror 0. PlanLiveDraw, given the raw
    // zoom, acts as if given those sane values: 100 x 80 at scale 1 in 50 x 40 keeps source width
    // 50 and leaves pan 5 inside the overflow of 50.
    LiveZoom zoom{0, -1, 0, 0, 7};
    const LiveZoom sane = zoom.Sane();
    EXPECT_EQ(sane.xNumerator, 1000);
    EXPECT_EQ(sane.yNumerator, 1000);
    EXPECT_EQ(sane.xDenominator, 1000);
    EXPECT_EQ(sane.mirror, 0);
    int panX = 5, panY = 5;
    const LiveDrawPlan plan = PlanLiveDraw(100, 80, zoom, panX, panY, 50, 40);
    EXPECT_EQ(plan.sourceWidth, 50);
    EXPECT_EQ(panX, 5);
}
