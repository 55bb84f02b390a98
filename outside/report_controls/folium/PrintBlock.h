#pragma once
// The print block a picture is printed through: while ReportFormat raises
// PrintImageRequest(n) for a picture, the active block carries the printer's
// QPainter, the picture's box in that painter's current coordinates (DeviceBox:
// in device pixels) and the image number. The host's viewer draws image n into
// the box (its PrintImage(n)) and marks the block drawn; a block nobody drew into
// is filled with the document's preview copy. UI thread only; the block lives
// only inside the event.

#include <QtCore/QRectF>

class QPainter;

namespace folium {

class PrintBlock {
public:
    PrintBlock(QPainter& painter, QRectF box, int imageNumber);
    ~PrintBlock();
    PrintBlock(const PrintBlock&) = delete;
    PrintBlock& operator=(const PrintBlock&) = delete;

    // The block of the picture being printed, or null outside PrintImageRequest.
    static PrintBlock* Active();

    QPainter& Painter() const { return m_painter; }
    QRectF Box() const { return m_box; }
    // The box in the printer's device pixels (what a print scale is taken from).
    QRectF DeviceBox() const;
    int ImageNumber() const { return m_imageNumber; }
    void MarkDrawn() { m_drawn = true; }
    bool Drawn() const { return m_drawn; }

private:
    QPainter& m_painter;
    QRectF m_box;
    int m_imageNumber;
    bool m_drawn = false;
    PrintBlock* m_previous;
};

}  // namespace folium
