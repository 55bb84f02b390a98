#pragma once
// Draws a packed DIB stretched onto a rectangle of a painter, each target pixel
// taking the source pixel under its centre, mirrored inside the rectangle by the
// flips. 8- and 24-bit pictures drawn into a 32-bit QImage by a painter that only
// moves (no scaling, rectangular clip, opaque source-over or source) are scaled
// here, through the colour table straight into the image's rows, with the
// raster engine's own fixed-point stepping; every other case goes through
// QPainter with the DIB as an indexed or 24-bit QImage. Both give the same
// pixels. No state but a process-wide on/off switch (atomic); any thread that
// owns the painter. Bad input draws nothing.

#include "platform/handles/PackedDib.h"

#include <QRect>

class QPainter;

class DibStretcher {
public:
    // Stretches the whole DIB onto `target` (logical coordinates of the painter);
    // an empty target draws nothing.
    static void Draw(QPainter& painter, const platform::LockedDib& dib, const QRect& target, bool flipHorizontal,
                     bool flipVertical);

    // Whether Draw scales this drawing itself rather than through QPainter.
    static bool ScalesItself(const QPainter& painter, const platform::LockedDib& dib, const QRect& target,
                             bool flipHorizontal, bool flipVertical);

    // Turns the own scaling off (false) or on for this process, so benches can
    // time QPainter's drawing of the same picture; on by default.
    static void SetEnabled(bool enabled);
};
