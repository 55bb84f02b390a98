/*
 * Pops up a frameless one-line label under an image cell and fills it with the pixel probe's text
 * while the mouse moves. showEvent places it at the cell's bottom-left on the screen and grabs the
 * mouse. Each move goes through ProbeAt: screen point to cell point, then to image pixel, then to
 * ProbeText. Releasing the button frees the mouse and closes the dialog.
 */
#include "viewer/image/cells/CPixelProbeDlg.h"

#include "viewer/image/cells/CImageCell.h"
#include "viewer/image/cells/PixelProbe.h"

#include <QLabel>
#include <QMouseEvent>

CPixelProbeDlg::CPixelProbeDlg(CImageCell* cell)
    : QDialog(cell, Qt::Popup | Qt::FramelessWindowHint), m_cell(cell) {
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(10);
    setFont(font);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("213"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setAutoFillBackground(true);
    // The label is one font line plus 2 pixels high.
    const int height = fontMetrics().height() + 2;
    resize(m_cell != nullptr ? m_cell->width() : 185, height);
    m_label->setGeometry(0, 0, width(), height);
}

void CPixelProbeDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_cell == nullptr) return;
    const QPoint bottomLeft = m_cell->mapToGlobal(QPoint(0, m_cell->height()));
    setGeometry(bottomLeft.x(), bottomLeft.y(), m_cell->width(), height());
    m_label->setGeometry(0, 0, m_cell->width(), height());
    // Without the grab, moves outside the popup and the button's release would not reach this
    // dialog.
    grabMouse();
}

bool CPixelProbeDlg::MapToImage(int& x, int& y) const {
    const auto point = ProbeMapToImage(m_cell, QPoint(x, y));
    if (!point) return false;
    x = point->x();
    y = point->y();
    return true;
}

void CPixelProbeDlg::ProbeAt(QPoint global) {
    if (m_cell == nullptr) return;
    const QRect cellArea(m_cell->mapToGlobal(QPoint(0, 0)), m_cell->size());
    if (!cellArea.contains(global)) return;  // off the cell the last text stays
    const QPoint local = m_cell->mapFromGlobal(global);
    int x = local.x(), y = local.y();
    if (!MapToImage(x, y)) return;
    m_text = ProbeText(m_cell->Image(), x, y);
    m_label->setText(m_text);
}

QString CPixelProbeDlg::Text() const { return m_text; }

void CPixelProbeDlg::mouseMoveEvent(QMouseEvent* event) {
    ProbeAt(event->globalPosition().toPoint());
    QDialog::mouseMoveEvent(event);
}

void CPixelProbeDlg::mouseReleaseEvent(QMouseEvent*) {
    releaseMouse();
    // done() closes the dialog, since accept and reject are overridden to do nothing.
    done(QDialog::Rejected);
}
