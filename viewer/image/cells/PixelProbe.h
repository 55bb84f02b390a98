#pragma once
// The pixel probe's reading: a cell point mapped to image pixels through the
// cell layer's view → image conversion (pan, zoom, quarter turns, flips), and
// the value stored there as the probe shows it: "(%d,%d)=%d" for grey,
// "(%d,%d)=(R:%d,G:%d,B:%d)" for colour; deeper images in the units of the file
// (signed samples less the decoder's offset, then slope, then intercept). Reads
// only under the image's busy bit and only inside the buffer. User-interface
// thread; an empty text when the image is busy, not loaded or the point is off it.

#include <QPoint>
#include <QString>

#include <optional>

class CImageCell;
class CImageObject;

// Cell client point → image pixel; none without a cell, image or layer.
std::optional<QPoint> ProbeMapToImage(const CImageCell* cell, QPoint point);
// The probe's text for image pixel (x, y) (unturned decoded pixels).
QString ProbeText(CImageObject* image, int x, int y);
