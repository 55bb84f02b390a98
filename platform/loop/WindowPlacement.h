#pragma once
// Where boxes and dialogs open: over the window they belong to. A program names
// its main window once; a box or dialog opened without an owner belongs to the
// modal dialog in front, else to the active window, else to the main window, as
// a box with no owner belongs to the program's main window on the platform.
// User-interface thread only; nothing fails (no window shown: the screen).

class QWidget;

namespace platform {

// Names the program's main window (null when it goes). Kept as a guarded
// pointer: a window destroyed without saying so is simply no longer there.
void SetMainWindow(QWidget* window);
QWidget* MainWindow();

// The window a box or dialog without an owner opens over: the active modal
// dialog, else the active window, else the main window while shown; null when
// none of them is shown.
QWidget* DefaultOwner();

// Places the top-level form with its centre on the centre of its owner's window
// (its parent's window) when that window is shown, else of the screen's
// available area, and keeps it inside that area. Call it before the form shows.
void CentreOnOwner(QWidget& form);

// For a form's show event, once its size is final: CentreOnOwner unless the
// caller placed the form itself (moved it or set its geometry). The placement
// made here counts as none, so the form is centred again at its next showing.
void CentreOnOwnerUnlessPlaced(QWidget& form);

}  // namespace platform
