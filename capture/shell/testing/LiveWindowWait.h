#pragma once
// A test's wait for the camera shell's live video window to show its latest
// state: the notices posted to it so far handled and the redraw they asked for
// drawn into its back buffer. The window's (user-interface) thread, with an
// application object; the window must live through the wait.

#include "capture/shell/LiveVideoWindow.h"
#include "platform/loop/PumpingWait.h"

#include <chrono>

namespace camera_test {

// Runs the thread's events until what was posted to the window before the call
// (a device notice, the format notice a changed table brings, a redraw) has been
// handled and no redraw is left waiting: the back buffer holds what the window was
// last asked to show. False when a redraw still waits after `bound`.
inline bool WaitUntilDrawn(const LiveVideoWindow& window, std::chrono::milliseconds bound = std::chrono::seconds(30))
{
    platform::PumpPast(std::chrono::milliseconds(0));
    return platform::PumpUntil([&window] { return window.Requested() == window.Served(); }, bound);
}

}  // namespace camera_test
