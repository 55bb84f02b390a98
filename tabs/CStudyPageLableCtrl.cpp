/*
 * Wraps a StudyTabStrip in a widget. The dispatch table maps the selectflags property and DISPIDs
 * 2–22 to thin wrappers over the strip, and the six IStudyTabEvents overrides turn the strip's
 * callbacks into FireEvent calls. The constructor installs the close asker, so the strip asks its
 * close question through CCloseChoiceDialog. Render draws into the cached image and passes the
 * geometry StudyTabPainter returns back to the strip with SetDrawnGeometry. Clicks and inserts
 * therefore use what was last drawn, which is why Redraw and resize render at once instead of
 * waiting for a paint.
 */
#include "tabs/CStudyPageLableCtrl.h"

#include "tabs/CCloseChoiceDialog.h"
#include "tabs/StudyTabPainter.h"

#include "platform/automation/DispatchTableBuilder.h"
#include "platform/loop/IMessageBox.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

using platform::VarType;

CStudyPageLableCtrl::CStudyPageLableCtrl(QWidget* parent) : QWidget(parent), m_strip(*this)
{
    setObjectName(QStringLiteral("StudyPageLable"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    // "宋体" 16; where it is not installed the CJK fallback font draws the names.
    m_font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
                        QStringLiteral("Noto Sans CJK SC")});
    // Pixel size rather than point size, so the text height is 16 pixels whatever the screen DPI.
    m_font.setPixelSize(kFontHeight);
    // The strip calls this with a preset choice; the dialog opens modally over this widget and
    // gives 0, 1 or nothing when cancelled.
    m_strip.SetCloseAsker([this](int preset) { return CCloseChoiceDialog::Ask(preset, this); });
}

CStudyPageLableCtrl::~CStudyPageLableCtrl() = default;

const platform::EventSet& CStudyPageLableCtrl::EventDecls()
{
    // The dispatch argument types match the event overrides below in order; SaveModify carries
    // eight: two strings, two doubles, three integers and a string.
    static const platform::EventSet events{
        {EVENT_CurrentStudy, "CurrentStudy", {VarType::I4}},
        {EVENT_CreateStudy, "CreateStudy", {VarType::I4, VarType::I4, VarType::BStr, VarType::BStr}},
        {EVENT_CloseStudy, "CloseStudy", {VarType::I4, VarType::BStr}},
        {EVENT_SaveModify, "SaveModify",
         {VarType::BStr, VarType::BStr, VarType::R8, VarType::R8, VarType::I4, VarType::I4, VarType::I4,
          VarType::BStr}},
        {EVENT_GetSeries, "GetSeries", {VarType::BStr}},
        {EVENT_EvenInfo, "EvenInfo", {VarType::I4, VarType::BStr}},
    };
    return events;
}

const platform::DispatchTable& CStudyPageLableCtrl::Dispatch()
{
    using C = CStudyPageLableCtrl;
    // The casts pick the public methods, because CloseStudy, SaveModify and GetSeries are also
    // names of private event overrides with other parameters. SaveModify has seven parameters here
    // against eight on the event.
    static const platform::DispatchTable table =
        platform::DispatchTableBuilder<C>()
            .Property(1, "selectflags", &C::GetSelectflags, &C::SetSelectflags)
            .Method(2, "CreatePage", &C::CreatePage)
            .Method(3, "InsertPage", &C::InsertPage)
            .Method(4, "SetParamString", &C::SetParamString)
            .Method(5, "SetParamLong", &C::SetParamLong)
            .Method(6, "SetParamDouble", &C::SetParamDouble)
            .Method(7, "SetStudy", &C::SetStudy)
            .Method(8, "GetParamLong", &C::GetParamLong)
            .Method(9, "GetParamDouble", &C::GetParamDouble)
            .Method(10, "GetParamString", &C::GetParamString)
            .Method(11, "GetPageCount", &C::GetPageCount)
            .Method(12, "FindStudy", &C::FindStudy)
            .Method(13, "CloseStudy", static_cast<bool (C::*)()>(&C::CloseStudy))
            .Method(14, "IsImage", &C::IsImage)
            .Method(15, "SaveModify",
                    static_cast<void (C::*)(const QString&, double, double, std::int32_t, std::int32_t,
                                            std::int32_t, const QString&)>(&C::SaveModify))
            .Method(16, "GetSeries", static_cast<bool (C::*)()>(&C::GetSeries))
            .Method(17, "GetStudy", &C::GetStudy)
            .Method(18, "GetStudyInfo", &C::GetStudyInfo)
            .Method(19, "ClosePage", &C::ClosePage)
            .Method(20, "DeletePicture", &C::DeletePicture)
            .Method(21, "DeleteSeries", &C::DeleteSeries)
            .Method(22, "SelectPage", &C::SelectPage)
            .Method(platform::kDispIdAboutBox, "AboutBox", &C::AboutBox)
            .Build();
    return table;
}

void CStudyPageLableCtrl::SetSelectflags(std::int32_t flags)
{
    // The only setter here that marks the control modified itself; the other wrappers leave that
    // to the strip.
    m_strip.SetSelectFlags(flags);
    SetModifiedFlag();
}

void CStudyPageLableCtrl::AboutBox()
{
    platform::ShowMessage(QStringLiteral("检查页标签, Version 1.0"), QStringLiteral("About 检查页标签"),
                          platform::MessageBoxStyle::kIconInformation, this);
}

const QImage& CStudyPageLableCtrl::Picture()
{
    // Renders only when the cache is missing or the widget size has changed since.
    if (m_cache.isNull() || m_cache.size() != size().expandedTo(QSize(1, 1)))
        Render();
    return m_cache;
}

void CStudyPageLableCtrl::Render()
{
    const QSize size = this->size().expandedTo(QSize(1, 1));
    m_cache = QImage(size, QImage::Format_RGB32);
    // The strip takes the slot geometry from the painter, so its hit tests match the image just
    // drawn.
    m_strip.SetDrawnGeometry(StudyTabPainter::Render(m_cache, m_strip, m_font));
}

void CStudyPageLableCtrl::Redraw()
{
    // Re-renders at once rather than just dropping the cache, so the strip's geometry is current
    // before the next click.
    Render();
    update();
}

void CStudyPageLableCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, Picture());
}

void CStudyPageLableCtrl::resizeEvent(QResizeEvent* event)
{
    m_cache = QImage();
    // The slot geometry follows the new width at once, for clicks and InsertPage.
    Render();
    QWidget::resizeEvent(event);
}

void CStudyPageLableCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    // Study tabs react to the left button's release, unlike the page strip, which reacts to the
    // press.
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        m_strip.Click(at.x(), at.y());
    }
    QWidget::mouseReleaseEvent(event);
}

// Each of these forwards the strip's callback as a synchronous event, arguments in the declared
// order.
void CStudyPageLableCtrl::CurrentStudy(std::int32_t hd) { FireEvent(EVENT_CurrentStudy, hd); }

void CStudyPageLableCtrl::CreateStudy(std::int32_t hd, std::int32_t series, const QString& filename,
                                      const QString& iconfile)
{
    FireEvent(EVENT_CreateStudy, hd, series, filename, iconfile);
}

void CStudyPageLableCtrl::CloseStudy(std::int32_t hd, const QString& title) { FireEvent(EVENT_CloseStudy, hd, title); }

void CStudyPageLableCtrl::SaveModify(const QString& title, const QString& id, double zoom, double measure,
                                     std::int32_t ww, std::int32_t wl, std::int32_t state, const QString& overlay)
{
    FireEvent(EVENT_SaveModify, title, id, zoom, measure, ww, wl, state, overlay);
}

void CStudyPageLableCtrl::GetSeries(const QString& seriesUid) { FireEvent(EVENT_GetSeries, seriesUid); }

void CStudyPageLableCtrl::EvenInfo(std::int32_t command, const QString& text)
{
    FireEvent(EVENT_EvenInfo, command, text);
}
