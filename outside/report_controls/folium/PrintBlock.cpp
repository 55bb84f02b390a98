/*
 * Stacks print blocks through one global pointer: each block remembers the one active before it
 * and restores it when destroyed.
 */
#include "outside/report_controls/folium/PrintBlock.h"

#include <QtGui/QPainter>

namespace folium {

namespace {
PrintBlock* g_active = nullptr;  // UI thread only
}

PrintBlock::PrintBlock(QPainter& painter, QRectF box, int imageNumber)
    : m_painter(painter), m_box(box), m_imageNumber(imageNumber), m_previous(g_active)
{
    g_active = this;
}

PrintBlock::~PrintBlock() { g_active = m_previous; }

PrintBlock* PrintBlock::Active() { return g_active; }

// Maps the box through the painter's whole device transform.
QRectF PrintBlock::DeviceBox() const { return m_painter.deviceTransform().mapRect(m_box); }

}  // namespace folium
