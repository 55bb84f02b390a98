/*
 * Implements the DisplayIcon thumbnail strip. The dispatch table exposes properties 1-6 and
 * methods 7-11 over an IconStrip that holds the page position, selection and counts; the widget
 * itself keeps only a study handle and a series index. Every call that needs images (SetIcon,
 * SetPos, GetIcon, Update1, painting and clicks) rebuilds the stack through Stack(), so a study
 * that has left the handle table gives an empty stack. Draw lays out squares from the IconStrip,
 * reading each image only while it holds that image's busy bit. SetPos and clicks change the strip
 * and then raise SelectChange.
 */
#include "viewer/controls/strip/CDisplayIconCtrl.h"

#include "platform/automation/DispatchTableBuilder.h"
#include "platform/handles/DibImage.h"
#include "platform/loop/IMessageBox.h"
#include "viewer/controls/CTessarinCtrl.h"
#include "viewer/controls/StudyModel.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/UnshownPictureText.h"
#include "viewer/image/loading/PictureProblem.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>


namespace {

// Icon 208, drawn on thumbnails of images that a cell shows: a 32 × 32 eye.
void DrawShownIcon(QPainter& painter, int cx, int cy)
{
    // Saving and restoring keeps the caller's pen, brush and antialiasing intact for the outline
    // and number that Draw paints after the icon.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(255, 255, 0), 2));
    painter.setBrush(QColor(0, 160, 0));
    // The outer ellipse is 28 × 16, centred on (cx, cy): cx = 50, cy = 40 gives the box from (36,
    // 32) to (64, 48), and the 8 × 8 pupil then sits at (46, 36).
    painter.drawEllipse(QRect(cx - 14, cy - 8, 28, 16));
    painter.setBrush(QColor(255, 255, 0));
    painter.drawEllipse(QRect(cx - 4, cy - 4, 8, 8));
    painter.restore();
}

}  // namespace

CDisplayIconCtrl::CDisplayIconCtrl(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DisplayIcon"));
    // Draw fills the whole widget black before drawing anything else, so Qt need not erase the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_font.SetFont(QStringLiteral("宋体"), 10);
}

CDisplayIconCtrl::~CDisplayIconCtrl() = default;

const platform::EventSet& CDisplayIconCtrl::EventDecls()
{
    using platform::VarType;
    // Built once; SetPos and mousePressEvent fill the three I4 arguments with the position, the
    // selection and the sum.
    static const platform::EventSet events{
        {EVENT_SelectChange, "SelectChange", {VarType::I4, VarType::I4, VarType::I4}}};
    return events;
}

const platform::DispatchTable& CDisplayIconCtrl::Dispatch()
{
    using C = CDisplayIconCtrl;
    // The numbers 1-11 are the dispatch ids callers use; each property maps straight onto an
    // m_strip field.
    static const platform::DispatchTable table =
        platform::DispatchTableBuilder<C>()
            .Property(1, "IconSum", &C::GetIconSum, &C::SetIconSum)
            .Property(2, "imPos", &C::GetImPos, &C::SetImPos)
            .Property(3, "imSum", &C::GetImSum, &C::SetImSum)
            .Property(4, "imRow", &C::GetImRow, &C::SetImRow)
            .Property(5, "imSelect", &C::GetImSelect, &C::SetImSelect)
            .Property(6, "seltotle", &C::GetSeltotle, &C::SetSeltotle)
            .Method(7, "SetIcon", &C::SetIcon)
            .Method(8, "Update", &C::Update)
            .Method(9, "SetPos", &C::SetPos)
            .Method(10, "GetIcon", &C::GetIcon)
            .Method(11, "Update1", &C::Update1)
            .Method(platform::kDispIdAboutBox, "AboutBox", &C::AboutBox)
            .Build();
    return table;
}

std::vector<CImageObject*> CDisplayIconCtrl::Stack() const
{
    std::vector<CImageObject*> stack;
    if (m_study == 0)
        return stack;
    auto study = platform::HandleTable::Instance().Find<StudyHandle>(m_study, platform::HandleKind::Study);
    if (!study)
        return stack;
    // Series arrays and stack links change only on this thread (the workers just
    // walk them), so reading them here needs no image lock. Waiting for it here
    // would serve events inside a paint or inside a worker's send, whose sender
    // holds the lock until that very call returns.
    if (m_series < 0 || m_series >= int(study->series.size()))
        return stack;
    // The stack is walked from the series head through GetNext, so an index in the result is the
    // stack position that Draw prints.
    for (CImageObject* image = study->series[std::size_t(m_series)]; image; image = image->GetNext())
        stack.push_back(image);
    return stack;
}

void CDisplayIconCtrl::SetImSelect(std::int32_t v)
{
    m_strip.imSelect = v;
    // Unlike the inline setters, which only mark the control modified, this one repaints, because
    // Draw outlines selected squares in blue.
    SetModifiedFlag();
    Redraw();
}

void CDisplayIconCtrl::SetSeltotle(std::int32_t v)
{
    m_strip.seltotle = v;
    SetModifiedFlag();
    Redraw();
}

bool CDisplayIconCtrl::SetIcon(std::int32_t hd, std::int32_t series)
{
    // Both values are stored before calling Stack(), which reads them; when the stack is empty,
    // m_study is reset to 0, so HasSeries then fails for later calls.
    m_study = platform::Handle(hd);
    m_series = series;
    const std::vector<CImageObject*> stack = Stack();
    if (stack.empty())
        m_study = 0;  // no series: HD 0, a foreign value, a slot outside or empty
    // The page goes back to the first square and the selection to 0; imSum and the row count keep
    // their values.
    m_strip.iconSum = std::int32_t(stack.size());
    m_strip.imPos = 0;
    m_strip.imSelect = 0;
    Redraw();
    return true;
}

bool CDisplayIconCtrl::Update(std::int32_t icon)
{
    // Only an icon from imPos through imPos + imSum, both ends included, repaints; imPos 10 with
    // imSum 5 accepts 10 to 15.
    if (!HasSeries() || icon < m_strip.imPos || icon > m_strip.imPos + m_strip.imSum)
        return false;
    Redraw();
    return true;
}

bool CDisplayIconCtrl::SetPos(std::int32_t pos)
{
    if (!HasSeries())
        return false;
    // IconStrip::SetPos is given the current stack length, and the event reports the strip's
    // values after that call rather than pos itself.
    m_strip.SetPos(pos, int(Stack().size()));
    Redraw();
    FireEvent(EVENT_SelectChange, m_strip.imPos, m_strip.imSelect, m_strip.imSum);
    return true;
}

std::int32_t CDisplayIconCtrl::GetIcon(std::int32_t select)
{
    const std::vector<CImageObject*> stack = Stack();
    if (stack.empty())
        return 0;
    // A selection of 0 or below maps to the first image; an index past the end returns 0, as does
    // an empty stack.
    const std::size_t at = select <= 0 ? 0 : std::size_t(select);
    if (at >= stack.size())
        return 0;
    // The view control that owns the study names its images.
    auto owner = platform::HandleTable::Instance().FindOwner(m_study);
    if (!owner || !*owner)
        return 0;
    const auto* control = static_cast<const CTessarinCtrl*>(*owner);
    return std::int32_t(const_cast<CTessarinCtrl*>(control)->Model().HandleOf(stack[at]));
}

bool CDisplayIconCtrl::Update1(std::int32_t hd)
{
    if (!HasSeries())
        return false;
    // When hd names no image, the loop does not run and the call returns true without redrawing.
    auto image = platform::HandleTable::Instance().Find<CImageObject>(platform::Handle(hd), platform::HandleKind::Image);
    const std::vector<CImageObject*> stack = Stack();
    for (std::size_t p = 0; image && p < stack.size(); ++p) {
        if (stack[p] != image.get())
            continue;
        // A stack position outside the shown window (the same inclusive range that Update uses)
        // returns false.
        if (int(p) < m_strip.imPos || int(p) > m_strip.imPos + m_strip.imSum)
            return false;
        Redraw();
        return true;
    }
    return true;  // not in the stack: nothing to draw
}

void CDisplayIconCtrl::AboutBox()
{
    platform::ShowMessage(QStringLiteral("图标控件, Version 1.0"), QStringLiteral("About 图标控件"),
                          platform::MessageBoxStyle::kIconInformation, this);
}

void CDisplayIconCtrl::Redraw()
{
    // update() schedules one paint, so several changes made in one call are merged into a single
    // repaint.
    update();
}

void CDisplayIconCtrl::Draw(QPainter& painter, const std::vector<CImageObject*>& stack)
{
    // This black fill is also all that appears when LayOut gives no layout.
    painter.fillRect(QRect(0, 0, width(), height()), Qt::black);
    std::optional<StripLayout> layout = m_strip.LayOut(width(), height());
    if (!layout)
        return;
    painter.setFont(m_font.Font());
    const int n = int(stack.size());
    // FirstShown gives the stack position of square 0; squares past the stack's end are drawn as
    // empty white outlines.
    const int first = m_strip.FirstShown(n);
    for (int i = 0; i < layout->sum; ++i) {
        const int p = first + i;
        const Rect r = layout->Square(i);
        const QRect square(r.left, r.top, r.Width(), r.Height());
        painter.fillRect(square, Qt::black);
        CImageObject* image = p < n ? stack[std::size_t(p)] : nullptr;
        QImage thumbnail;
        PictureProblem problem;
        bool placed = false;
        // An image whose busy bit is held elsewhere counts as having no thumbnail and no problem
        // during this paint, so it gets a plain outline.
        if (image && image->TryAcquireBusy()) {
            problem = ProblemOf(*image);
            // When a problem has words, its explanation wins over any thumbnail.
            if (image->m_thumbnailDib && problem.words.empty())
                thumbnail = platform::DibImage::ToQImage(image->m_thumbnailDib);
            placed = (image->Flags() & kImagePlaced) != 0;
            image->ReleaseBusy();
        }
        const QRect outline = square.adjusted(0, 0, -1, -1);
        if (thumbnail.isNull() && problem.words.empty()) {
            painter.setPen(Qt::white);
            painter.drawRect(outline);
            continue;
        }
        if (!thumbnail.isNull()) {
            Rect fit = r;
            FitRect(fit, thumbnail.width(), thumbnail.height(), false);
            painter.drawImage(QRect(fit.left, fit.top, fit.Width(), fit.Height()), thumbnail);
            if (placed)
                DrawShownIcon(painter, r.left + r.Width() / 2, r.top + r.Height() / 2);
        } else {
            // A picture that cannot be shown says why, in brief, in the whole square
            // (a thumbnail's number and the shown-image icon would leave its words
            // too small to read).
            painter.save();
            painter.setPen(Qt::white);
            QFont words = m_font.Font();
            // The text is a third of the square's height but never smaller than the font: a
            // 90-pixel square gets 30-pixel text.
            words.setPixelSize(std::max(m_font.Height(), r.Height() / 3));
            painter.setFont(words);
            DrawPictureProblem(painter, square.adjusted(1, 1, -1, -1), QString::fromStdString(problem.words),
                               QString::fromStdString(problem.brief));
            painter.restore();
        }
        painter.setPen(m_strip.Selected(p) ? QColor(0, 0, 255) : QColor(255, 255, 255));
        painter.drawRect(outline);
        if (thumbnail.isNull())
            continue;
        painter.setPen(QColor(255, 0, 0));
        // Positions are printed with at least two digits: 7 shows as "07" and 123 as "123".
        painter.drawText(square.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         QString::asprintf("%02d", p));
    }
}

QImage CDisplayIconCtrl::Render()
{
    // Expanding to at least 1 × 1 gives a valid image even from a widget of zero size.
    QImage picture(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    QPainter painter(&picture);
    Draw(painter, Stack());
    return picture;
}

void CDisplayIconCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Draw(painter, Stack());
}

void CDisplayIconCtrl::resizeEvent(QResizeEvent*)
{
    // The layout depends on width and height, so each resize repaints.
    update();
}

void CDisplayIconCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    const std::optional<IconStrip::Selection> selection =
        m_strip.Click(at.x(), at.y(), width(), height(), int(Stack().size()));
    // A click that hits no square changes nothing and raises no event.
    if (!selection)
        return;
    Redraw();
    FireEvent(EVENT_SelectChange, selection->pos, selection->sel, selection->sum);
}
