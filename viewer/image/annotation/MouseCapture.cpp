/*
 * Records the one owner that holds the mouse capture; ReleaseAny asks that holder to release
 * itself, then clears the record.
 */
#include "viewer/image/annotation/IDrawOwner.h"

namespace {
IDrawOwner* g_holder = nullptr;
}

namespace mouse_capture {
IDrawOwner* Holder() { return g_holder; }
void Set(IDrawOwner* holder) { g_holder = holder; }
void Release(IDrawOwner* holder) {
    if (g_holder == holder) g_holder = nullptr;
}
void ReleaseAny() {
    if (g_holder != nullptr) g_holder->ReleaseCapture();
    g_holder = nullptr;
}
}  // namespace mouse_capture
