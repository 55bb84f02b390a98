/*
 * Implements the file-view control as a placeholder widget. Its dispatch table exposes only
 * CreateView, which ignores both arguments and returns true, and AboutBox, which shows a fixed
 * message box; no events are declared. The picture comes from the static DrawPicture, so
 * paintEvent and a caller painting into its own image get the same result.
 */
#include "viewer/controls/histogram/CFileViewForDICOMCtrl.h"

#include "platform/automation/DispatchTableBuilder.h"
#include "platform/loop/IMessageBox.h"

#include <QPainter>

CFileViewForDICOMCtrl::CFileViewForDICOMCtrl(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FileViewForDICOM"));
    // DrawPicture fills the whole rectangle, so Qt need not clear the background before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

const platform::EventSet& CFileViewForDICOMCtrl::EventDecls()
{
    static const platform::EventSet events{};
    return events;
}

const platform::DispatchTable& CFileViewForDICOMCtrl::Dispatch()
{
    using C = CFileViewForDICOMCtrl;
    // Built once, on the first call; later calls return the same table, with CreateView under
    // dispatch id 1.
    static const platform::DispatchTable table = platform::DispatchTableBuilder<C>()
                                                     .Method(1, "CreateView", &C::CreateView)
                                                     .Method(platform::kDispIdAboutBox, "AboutBox", &C::AboutBox)
                                                     .Build();
    return table;
}

bool CFileViewForDICOMCtrl::CreateView(std::int32_t, std::int32_t)
{
    return true;
}

void CFileViewForDICOMCtrl::AboutBox()
{
    platform::ShowMessage(QStringLiteral("文件观察控件, Version 1.0"), QStringLiteral("About 文件观察控件"),
                          platform::MessageBoxStyle::kIconInformation, this);
}

void CFileViewForDICOMCtrl::DrawPicture(QPainter& painter, const QRect& bounds)
{
    // The save/restore pair hands the painter back with the caller's pen, brush and font, since
    // this function changes all of them.
    painter.save();
    painter.fillRect(bounds, Qt::white);
    // The device context's default pen and brush: black, 1 pixel; white fill.
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    // QRect's right and bottom are inclusive, so shrinking by one keeps the 1-pixel outline inside
    // the bounds. For 200 × 100 the ellipse touches x = 0 at y = 50 and y = 0 at x = 100.
    painter.drawEllipse(bounds.adjusted(0, 0, -1, -1));
    // White text on the white interior leaves the centre white, so the word does not show against
    // the fill.
    painter.setPen(Qt::white);
    painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("FILE"));
    painter.restore();
}

void CFileViewForDICOMCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawPicture(painter, rect());
}
