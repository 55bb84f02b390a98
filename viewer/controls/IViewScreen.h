#pragma once
// What the view control needs of its screen (the display-mode window that lays
// the current study out in cells): the view messages sent to it, its widget
// (placed over the control's client area) and, for the histogram, the selection
// region of the first of its cells that shows an image. Screens are made by a
// factory per display mode; user-interface thread only.

#include "platform/handles/HandleTable.h"
#include "viewer/image/IViewControl.h"

#include <cstdint>
#include <functional>
#include <memory>

class CImageObject;
class QWidget;

class IViewScreen {
public:
    virtual ~IViewScreen() = default;
    // The screen's window, or null for one that shows nothing (tests).
    virtual QWidget* Widget() = 0;
    // Sent: handled before it returns (WM_VIEW_COMMAND / WM_VIEW_UPDATE codes).
    virtual intptr_t SendViewMessage(ViewMessage message, int code, intptr_t param) = 0;
    // A new region (kind Region, owned by the caller) of the first selected shape
    // of the first cell that shows the image; 0 when none.
    virtual platform::Handle SelectionRegion(CImageObject* image) = 0;
    // The control is about to delete the image (still whole and linked): every
    // cell that shows it is emptied, a placement waiting for it is dropped, and a
    // shown stack that starts at it is forgotten. A screen that keeps no image
    // needs nothing.
    virtual void ReleaseImage(CImageObject*) {}
};

// Makes the screen of a display mode (0..3) over parent with owner as its view
// control; null when the mode has no screen.
using ScreenFactory = std::function<std::unique_ptr<IViewScreen>(int mode, QWidget* parent, IViewControl& owner)>;
