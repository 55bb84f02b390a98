#pragma once
// The tool cursors of the view control (ids 223-246 as the tools name them),
// drawn in code: a black-outlined white glyph per tool on a 32 × 32 image with
// its hot spot. The current cursor id is module-wide; cells show the cursor of
// CurrentToolCursor(). User-interface thread; an unknown id gives the arrow.

#include <QCursor>

namespace tool_cursor {

constexpr int kSelect = 228;
// Ids the tools load.
bool IsToolCursorId(int id);
QCursor Make(int id);
// Loads the cursor of id as the current tool cursor.
void Load(int id);
int CurrentId();
QCursor CurrentToolCursor();

}  // namespace tool_cursor
