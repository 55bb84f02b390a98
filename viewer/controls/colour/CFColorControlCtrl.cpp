/*
 * Draws a vertical colour bar with two draggable grey-bound markers and publishes a 256-entry
 * output table built from a source palette picture. SetColor picks the source by handle and
 * creates the output once, registering it in the handle table under this control. The property
 * setters and mouse drags change ColourBar's state and call RebuildTable. RebuildTable copies the
 * source's 256 colours, lets ColourBar fill the output, and raises ChangePalette with the output's
 * handle when Rebuild returns true. Painting renders the gradient and markers into an offscreen
 * picture.
 */
#include "viewer/controls/colour/CFColorControlCtrl.h"

#include "platform/automation/DispatchTableBuilder.h"
#include "platform/loop/IMessageBox.h"
#include "viewer/image/CImage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <cstring>

namespace {

// The marker icons (32 × 32 drawn at x = w/2): 218 the lower marker, its point on
// the line 27 below its top; 220 the upper marker and 221 both together, their
// points 5 below their tops; 219 the filler between them.
void DrawIcon(QPainter& painter, int id, int x, int y)
{
    // Saving and restoring keeps the translation and brush from carrying into the next icon, so
    // every shape is drawn relative to (x, y).
    painter.save();
    painter.translate(x, y);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor marker(255, 255, 0);
    switch (id) {
    case 218:
        painter.setBrush(marker);
        painter.setPen(Qt::black);
        painter.drawPolygon(QPolygon({QPoint(0, 27), QPoint(14, 17), QPoint(14, 26)}));
        painter.fillRect(QRect(0, 27, 24, 1), marker);
        break;
    case 219:
        painter.fillRect(QRect(4, 0, 3, 10), QColor(200, 200, 200));
        break;
    case 220:
        painter.setBrush(marker);
        painter.setPen(Qt::black);
        painter.drawPolygon(QPolygon({QPoint(0, 5), QPoint(14, 6), QPoint(14, 15)}));
        painter.fillRect(QRect(0, 5, 24, 1), marker);
        break;
    // Any id other than 218, 219 or 220 draws the combined marker.
    default:  // 221
        painter.setBrush(QColor(255, 128, 0));
        painter.setPen(Qt::black);
        painter.drawPolygon(QPolygon({QPoint(0, 5), QPoint(14, -4), QPoint(14, 14)}));
        painter.fillRect(QRect(0, 5, 24, 1), QColor(255, 128, 0));
        break;
    }
    painter.restore();
}

}  // namespace

CFColorControlCtrl::CFColorControlCtrl(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FColorControl"));
    // Render fills every pixel, so Qt need not clear the background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CFColorControlCtrl::~CFColorControlCtrl()
{
    // Releases every handle registered with this control as owner, which includes the output
    // entries made in MakeOutput.
    platform::HandleTable::Instance().FreeAllOwnedBy(this);
}

const platform::EventSet& CFColorControlCtrl::EventDecls()
{
    // ChangePalette carries one 32-bit integer: the output entries handle, as RebuildTable fires
    // it.
    static const platform::EventSet events{{EVENT_ChangePalette, "ChangePalette", {platform::VarType::I4}}};
    return events;
}

const platform::DispatchTable& CFColorControlCtrl::Dispatch()
{
    using C = CFColorControlCtrl;
    static const platform::DispatchTable table =
        platform::DispatchTableBuilder<C>()
            .Property(1, "colorHD", &C::GetColorHD, &C::SetColorHD)
            .Property(2, "StartGray", &C::GetStartGray, &C::SetStartGray)
            .Property(3, "EndGray", &C::GetEndGray, &C::SetEndGray)
            .Method(4, "SetColor", &C::SetColor)
            .Method(5, "SetMode", &C::SetMode)
            .Method(platform::kDispIdAboutBox, "AboutBox", &C::AboutBox)
            .Build();
    return table;
}

bool CFColorControlCtrl::MakeOutput()
{
    // Runs once: later calls keep the same entries and handle, so the handle a host got stays the
    // same across SetColor calls.
    if (m_output)
        return true;
    auto output = std::make_shared<colour::PaletteEntries>();
    // The output starts as an identity grey ramp, entry i being (i, i, i), until a source rebuilds
    // it.
    for (int i = 0; i < 256; ++i)
        (*output)[i] = platform::RgbQuad{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
    const platform::Handle handle =
        platform::HandleTable::Instance().Add(colour::kPaletteEntriesKind, output, this);
    // If the table refuses the entries, m_output stays null, so the control keeps drawing black
    // and the next SetColor tries again.
    if (handle == 0)
        return false;
    m_output = std::move(output);
    m_outputHandle = handle;
    return true;
}

void CFColorControlCtrl::RebuildTable()
{
    // The source is looked up again by handle on each rebuild, so colours changed in the source
    // picture since the last call are picked up.
    std::shared_ptr<CImage> source = colour::FindPaletteImage(m_source);
    if (!m_output) {
        colour::PaletteEntries unused;
        m_bar.Rebuild(nullptr, unused);  // clamps the bounds only
        return;
    }
    // Zero-filled so the copy never holds stray values; when no source is found, Rebuild gets null
    // instead of this copy.
    colour::PaletteEntries src{};
    if (source)
        std::copy(source->Colors(), source->Colors() + 256, src.begin());
    // The event fires only when Rebuild returns true, with the handle narrowed to 32 bits for the
    // I4 argument.
    if (m_bar.Rebuild(source ? &src : nullptr, *m_output))
        FireEvent(EVENT_ChangePalette, std::int32_t(m_outputHandle));
}

void CFColorControlCtrl::SetColorHD(std::int32_t value)
{
    m_bar.SetColorHD(value);
    SetModifiedFlag();
    // Before the first SetColor only ColourBar's value changes; nothing is rebuilt or repainted,
    // since Render draws plain black without output.
    if (m_output) {
        if (m_source)
            RebuildTable();
        m_offscreen = QImage();
        update();
    }
}

void CFColorControlCtrl::SetStartGray(std::int32_t value)
{
    m_bar.SetStartGray(value);
    SetModifiedFlag();
    // Unlike SetColorHD, this always calls RebuildTable: without output it only clamps the bounds,
    // and with output but no source ColourBar gets a null source.
    RebuildTable();
}

void CFColorControlCtrl::SetEndGray(std::int32_t value)
{
    m_bar.SetEndGray(value);
    SetModifiedFlag();
    RebuildTable();
}

bool CFColorControlCtrl::SetColor(std::int32_t hd)
{
    // 0 counts as known: SetColor(0) returns true, clears the source and still creates the
    // grey-ramp output, without firing ChangePalette.
    const bool known = hd == 0 || colour::FindPaletteImage(platform::Handle(hd)) != nullptr;
    m_source = known ? platform::Handle(hd) : 0;
    // Called even for a refused handle, so Output() is non-null after the first call; its result
    // is not checked here.
    MakeOutput();
    if (m_source)
        RebuildTable();
    m_offscreen = QImage();
    update();
    return known;
}

void CFColorControlCtrl::SetMode(std::int32_t mode)
{
    m_bar.SetMode(mode);
    if (m_output) {
        if (m_source)
            RebuildTable();
        m_offscreen = QImage();
        update();
    }
}

void CFColorControlCtrl::AboutBox()
{
    platform::ShowMessage(QStringLiteral("控制伪彩表, Version 1.0"), QStringLiteral("About 控制伪彩表"),
                          platform::MessageBoxStyle::kIconInformation, this);
}

QImage CFColorControlCtrl::Render()
{
    // Clamped to 1 so a zero-sized widget still yields a picture with at least one pixel.
    const int w = std::max(width(), 1);
    const int h = std::max(height(), 1);
    QImage picture(w, h, QImage::Format_RGB32);
    QPainter painter(&picture);
    if (!m_output) {
        painter.fillRect(picture.rect(), Qt::black);
        return picture;
    }
    painter.fillRect(picture.rect(), QColor(64, 64, 64));
    // The output picture: 48 × 256, row y holds the value y, so the bar shows the
    // table from index 0 at the top to 255 at the bottom.
    QImage bar(48, 256, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (const platform::RgbQuad& e : *m_output)
        table.append(qRgb(e.rgbRed, e.rgbGreen, e.rgbBlue));
    bar.setColorTable(table);
    // Each 48-byte row is filled with its own index; drawImage then stretches the 256 rows over h
    // − 20 pixels.
    for (int y = 0; y < 256; ++y)
        std::memset(bar.scanLine(y), y, 48);
    // The bar keeps a 10-pixel margin above and below and takes the left half; at a height of 20
    // or less only the markers are drawn.
    if (h > 20)
        painter.drawImage(QRect(0, 10, w / 2, h - 20), bar);
    const ColourBar::Markers m = m_bar.MarkerRows(h);
    const int x = w / 2;
    // Example: lower 40, upper 75 give fillers at 40, 50 and 60 (y up to 65), icon 220 at 70 so
    // its point lies on 75, and icon 218 at 13 so its point lies on 40. When upper exceeds lower
    // by 1 or less, a single 221 is drawn instead.
    if (m.upper - m.lower > 1) {
        if (m.upper - m.lower > 10)
            for (int y = m.lower; y <= m.upper - 10; y += 10)
                DrawIcon(painter, 219, x, y);
        DrawIcon(painter, 220, x, m.upper - 5);
        DrawIcon(painter, 218, x, m.lower - 27);
    } else {
        DrawIcon(painter, 221, x, m.upper - 5);
    }
    return picture;
}

void CFColorControlCtrl::paintEvent(QPaintEvent*)
{
    // Renders anew on every paint and keeps the result in m_offscreen.
    m_offscreen = Render();
    QPainter painter(this);
    painter.drawImage(0, 0, m_offscreen);
}

void CFColorControlCtrl::resizeEvent(QResizeEvent*)
{
    m_offscreen = QImage();
}

void CFColorControlCtrl::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // Grabs the mouse only when ColourBar takes the press, so a drag keeps being tracked outside
    // the widget.
    if (m_bar.Press(p.x(), p.y(), width(), height()))
        grabMouse();
}

void CFColorControlCtrl::mouseMoveEvent(QMouseEvent* event)
{
    // Without mouse tracking, Qt sends moves only while a button is held; nothing is rebuilt
    // unless Move reports a changed bound.
    if (m_bar.Move(event->position().toPoint().y(), height())) {
        RebuildTable();
        m_offscreen = QImage();
        update();
    }
}

void CFColorControlCtrl::mouseReleaseEvent(QMouseEvent*)
{
    // Releases the grab only when ColourBar ends a drag.
    if (m_bar.Release())
        releaseMouse();
}
