#pragma once
// What an image cell needs of the windows above it: the display-mode window
// (WM_VIEW_UPDATE and WM_VIEW_COMMAND with the codes of IViewControl.h), the
// view control (WM_VIEW_EVENT), the view state word, the number of running
// cine players, and the cine bar that a play button opens (a hook the display
// modes fill). All calls are "sent": handled before the cell goes on. User-
// interface thread only.

#include "viewer/image/IViewControl.h"

#include <cstdint>
#include <memory>

class CImageCell;
class CImageObject;
class QWidget;

class ICellHost {
public:
    virtual ~ICellHost() = default;
    // To the display-mode window (the parent of the cell's parent).
    virtual intptr_t SendToScreen(ViewMessage message, int code, intptr_t param) = 0;
    // To the view control (WM_VIEW_EVENT).
    virtual intptr_t SendToControl(ViewMessage message, int code, intptr_t param) = 0;
    virtual uint32_t ViewState() const = 0;
    virtual int RunningCinePlayers() const = 0;
    // Opens the cine bar for the image with the cell as its owner (forward or
    // backward); the cell owns the returned window. Null: no cine bar.
    virtual std::unique_ptr<QWidget> OpenCineBar(CImageCell& cell, CImageObject* image, bool forward) = 0;
};
