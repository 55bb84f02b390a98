/*
 * Runs the palette logic against the real Tessarin viewer adapter instead of the recording one.
 * With an empty control, SetupButtonStatus leaves the tab strip off while all four view modes stay
 * enabled. The adapter must pack preset values exactly as the recording viewer does, so the other
 * palette tests hold for the real viewer too.
 */
#include "workstation/palette/TessarinPaletteViewer.h"
#include "workstation/palette/ToolPaletteLogic.h"
#include "workstation/palette/testing/RecordingPaletteHost.h"
#include "workstation/palette/testing/RecordingPaletteViewer.h"

#include "workstation/core/WorkstationState.h"

#include "viewer/controls/CTessarinCtrl.h"

#include <gtest/gtest.h>

namespace {

TEST(PaletteWithTessarin, AViewerWithoutStudiesLeavesOnlyTheViewModes)
{
    CTessarinCtrl ctrl;
    TessarinPaletteViewer viewer(ctrl);
    WorkstationState state;
    RecordingPaletteHost host;
    ToolPaletteLogic palette(state, host, viewer);
    palette.SetupButtonStatus(0);
    EXPECT_FALSE(palette.TabStripEnabled());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(palette.ViewModeEnabled(i));
    // The key (0, -1) asks for the current image; -1 means there is none.
    EXPECT_EQ(viewer.GetInfo(0, -1), -1);  // no current image
    // The preset word packs as the palette's tests assume.
    RecordingPaletteViewer packing;
    // The last pair sits at the limits of a signed 16-bit value, so both extremes of each half are
    // compared.
    for (const auto& [w, l] : {std::pair{400, 40}, std::pair{1500, -600}, std::pair{32767, -32768}})
        EXPECT_EQ(viewer.MakeLong(w, l), packing.MakeLong(w, l));
}

}  // namespace
