#pragma once
// Conversion between packed DIBs in global memory and QImage, for drawing with
// QPainter, for bitmap export and for tests. Stateless; any thread (QImage is
// not a widget). Failures: a null QImage or handle 0.

#include <cstdint>

#include <QImage>

#include "platform/handles/PackedDib.h"

namespace platform {

class DibImage {
public:
    // The picture of a DIB, top row first: 1/4/8 bits give Format_Indexed8 with
    // a 256-entry colour table (entries the DIB lacks are black), 16 bits (5-5-5)
    // Format_RGB555, 24 bits Format_BGR888, 32 bits Format_RGB32 (the reserved
    // byte becomes an opaque alpha). Null when the DIB is not valid.
    static QImage ToQImage(const LockedDib& dib);
    static QImage ToQImage(Handle handle, HandleTable& table = HandleTable::Instance());

    // A new bottom-up DIB block (kind Dib) of the picture. bitCount 0 chooses:
    // 8 for indexed and grey pictures (with their colour table, or a grey ramp),
    // 24 otherwise. bitCount 8 or 24 or 32 forces that depth (8 from a colour
    // picture keeps its grey level). 0 for a null picture or other bit counts.
    static Handle FromQImage(const QImage& image, int bitCount = 0, HandleOwner owner = nullptr,
                             HandleTable& table = HandleTable::Instance());
};

}  // namespace platform
