/*
 * Paints the chain from the frame at index m_first, walking next links one cell at a time over the
 * grid that StripGrid computes from the widget size; cells past the chain's end stay empty with a
 * white outline. SetChain, Add, ShowNewHead and Delete keep m_count and m_first in step with the
 * chain. Indices count from the head, the newest frame.
 */
#include "capture/tools/strip/CaptureFrameStrip.h"

#include "common/simsun_font/CSimSunFont.h"
#include "platform/handles/DibImage.h"

#include <QtGui/QPainter>

#include <filesystem>

namespace grapnel {

namespace {

const CSimSunFont& StripFont()
{
    // Built once, on first use, and shared by every strip.
    static CSimSunFont font = [] {
        CSimSunFont f;
        f.SetFont(CSimSunFont::kDefaultFace, 10);
        return f;
    }();
    return font;
}

// The largest rectangle of the picture's aspect centred in cell.
QRect Fitted(const QRect& cell, const QSize& picture)
{
    if (picture.isEmpty())
        return cell;
    // A 200x100 picture in a 100x100 cell scales to 100x50 and is placed 25 pixels down.
    QSize size = picture.scaled(cell.size(), Qt::KeepAspectRatio);
    return QRect(cell.x() + (cell.width() - size.width()) / 2, cell.y() + (cell.height() - size.height()) / 2,
                 size.width(), size.height());
}

}  // namespace

CaptureFrameStrip::CaptureFrameStrip(QWidget* parent) : QWidget(parent) { setObjectName("9000"); }

void CaptureFrameStrip::SetGrid(int rows, int columns)
{
    m_rows = rows;
    m_columns = columns;
    update();
}

void CaptureFrameStrip::SetChain(CapturedFrame* frame)
{
    m_head = frame != nullptr ? frame->GetHead() : nullptr;
    m_count = CapturedFrame::Count(m_head);
    m_first = 0;
    m_selected = -1;
    update();
}

void CaptureFrameStrip::Add(CapturedFrame* frame)
{
    if (frame == nullptr)
        return;
    // InsertBefore makes the old head the frame's next, which is what ShowNewHead checks; with no
    // head the frame stays unlinked and becomes a chain of one.
    if (m_head != nullptr)
        m_head->InsertBefore(frame);
    ShowNewHead(frame);
}

void CaptureFrameStrip::ShowNewHead(CapturedFrame* frame)
{
    if (frame == nullptr)
        return;
    // A frame whose next is not the shown head starts a different chain, so the count cannot
    // simply grow by one.
    if (frame->GetNext() != m_head) {
        SetChain(frame);
        return;
    }
    m_head = frame;
    ++m_count;
    update();
}

CapturedFrame* CaptureFrameStrip::Nth(int n) const
{
    if (n < 0)
        return nullptr;
    CapturedFrame* frame = m_head;
    for (int i = 0; i < n && frame != nullptr; ++i)
        frame = frame->GetNext();
    return frame;
}

bool CaptureFrameStrip::Delete(int n)
{
    CapturedFrame* frame = Nth(n);
    if (frame == nullptr)
        return false;
    std::error_code error;
    // Errors go into error, so a missing file does not stop the frame being removed.
    std::filesystem::remove(frame->fileName.toStdString(), error);
    CapturedFrame* neighbour = frame->Unlink();
    // Unlink has already deleted frame; the head is found again from the surviving neighbour,
    // which also covers deleting the head itself.
    m_head = neighbour != nullptr ? neighbour->GetHead() : nullptr;
    // With pages of 6 and 7 frames shown from 6, deleting one leaves 6 frames and moves m_first
    // back to 0.
    --m_count;
    // Back a page only when the page shown became empty.
    if (m_first >= m_count)
        m_first = std::max(0, m_first - std::max(1, Grid().PageSize()));
    update();
    return true;
}

int CaptureFrameStrip::Page(int direction)
{
    if (m_head == nullptr)
        return 0;
    const int next = m_first + direction * Grid().PageSize();
    if (next >= 0 && next < m_count) {
        m_first = next;
        update();
        return 0;
    }
    // A refused move returns the out-of-range index: going back from 0 with pages of 6 returns -6.
    return next;
}

bool CaptureFrameStrip::HitTest(const QPoint& point)
{
    const int cell = Grid().CellAt(point);
    if (cell < 0 || m_first + cell >= m_count)
        return false;
    // Indices run from the head, so cell 2 on a page starting at 6 selects frame 8; a repaint
    // happens only when the selection changes.
    if (m_selected != m_first + cell) {
        m_selected = m_first + cell;
        update();
    }
    return true;
}

QString CaptureFrameStrip::Label(const CapturedFrame& frame) { return QString::asprintf("%02ld", frame.number); }

void CaptureFrameStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const StripGrid grid = Grid();
    painter.setFont(StripFont().Font());
    CapturedFrame* frame = Nth(m_first);
    for (int i = 0; i < grid.PageSize(); ++i) {
        const QRect cell = grid.cells[std::size_t(i)];
        painter.fillRect(cell, Qt::black);
        QColor outline = Qt::white;
        if (frame != nullptr) {
            const QImage thumbnail = frame->thumbnail != 0 ? platform::DibImage::ToQImage(frame->thumbnail) : QImage();
            if (!thumbnail.isNull())
                painter.drawImage(Fitted(cell, thumbnail.size()), thumbnail);
            if (m_first + i == m_selected)
                outline = Qt::blue;
        }
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        // Shrunk by one pixel so the outline stays inside the cell.
        painter.drawRect(cell.adjusted(0, 0, -1, -1));
        if (frame != nullptr) {
            painter.setPen(Qt::red);
            painter.drawText(cell.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                             Label(*frame));
            frame = frame->GetNext();
        }
    }
}

}  // namespace grapnel
