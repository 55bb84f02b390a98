#pragma once
// The module-wide state of the view control library: the view state word (its
// fields in IViewControl.h), the full series index beside the word's 8-bit field, the count of running cine
// players, the open/close guard and the base folder of the viewer's data.
// Atomics: any thread reads; the user-interface thread writes.

#include "viewer/image/IViewControl.h"

#include <atomic>
#include <cstdint>
#include <string>

// The drawing kinds of the annotation tools. The current one is kept by the
// tools themselves (CShapeTool::DrawingKind), which the cells' layers read.
enum class DrawingKindValue : int {
    Select = 0, Line = 1, Rectangle = 2, Ellipse = 4, Freehand = 5, Text = 6, Measure = 7, Angle = 8,
};

namespace view_module {

std::atomic<uint32_t>& ViewState();
// Replaces the bits under mask by value (already shifted into place).
void AssignViewState(uint32_t mask, uint32_t value);
// The shown series index in full (the word keeps only its low 8 bits).
std::atomic<int>& FullSeriesIndex();
void SetSeriesIndex(int index);
std::atomic<int>& RunningCinePlayers();
// Set while OpenDicom or CloseDicom waits for threads (StudySession holds it).
std::atomic<bool>& OpenCloseGuard();
// Base folder of the viewer's data, UTF-8, ending in "/"; at start the folder of
// the program. Setting `currentpath` replaces it.
std::string BasePath();
void SetBasePath(const std::string& path);
// Back to the state of a freshly loaded module (tests).
void ResetForTests();

}  // namespace view_module
