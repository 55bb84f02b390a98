#pragma once
// What PrintImage draws from: the block a report-format component hands its host
// and the host passes on as a handle of kind PrintRequest. The painter is the
// device context to draw into (null: draw nothing); the ID names the image; the
// target rectangle is in the painter's units; dib is the picture to draw; marker
// is handed to the histogram curve.

#include "platform/handles/HandleTable.h"
#include "viewer/image/DrawUtil.h"

#include <string>

class QPainter;

struct PrintRequestBlock {
    QPainter* painter = nullptr;
    std::string id;
    Rect target;
    platform::Handle dib = 0;
    int marker = 0;
};
