/*
 * Holds one image placed in a print cell and draws it into a given place. The item refers to its
 * image only by handle, and Image() looks that handle up in the handle table on every call, so a
 * closed image resolves to null and Draw leaves the place empty. AttachImage copies the image's
 * zoom, frame and pan into the item. Clone makes a separate item holding its own copy of the
 * image's display DIB, which the destructor frees. Draw paints either the reason a picture cannot
 * be shown, or the clipped picture with its overlays, and then a frame counter.
 */
#include "viewer/controls/print/CPrintCell.h"

#include "platform/handles/GlobalMemory.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/UnshownPictureText.h"
#include "viewer/image/loading/PictureProblem.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

// Why a picture is not shown is the place's whole content: it is written no
// smaller than this (pixels), though the overlay texts of a small place are.
constexpr int kSmallestProblemPixels = 12;

}  // namespace

CPrintCell::~CPrintCell()
{
    // Only a clone owns bitmap; an attached item draws the image's live DIB and must not free it.
    if (ownsCopy && bitmap)
        platform::GlobalMemory::Free(bitmap);
}

std::shared_ptr<CImageObject> CPrintCell::Image() const
{
    // A zero handle skips the lookup entirely; any other handle is resolved anew, so a closed
    // image gives null here.
    return image ? platform::HandleTable::Instance().Find<CImageObject>(image, platform::HandleKind::Image) : nullptr;
}

void CPrintCell::AttachImage(platform::Handle handle)
{
    // Rebinding drops any owned snapshot first, so after this call the item draws the live DIB of
    // the new image.
    if (ownsCopy && bitmap)
        platform::GlobalMemory::Free(bitmap);
    ownsCopy = false;
    bitmap = 0;
    image = handle;
    // When the handle does not resolve, the view falls back to zoom 1.0, frame 1 and no pan.
    if (auto object = Image()) {
        zoom = object->m_zoom;
        frame = object->m_currentFrame;
        panX = object->m_panX;
        panY = object->m_panY;
    } else {
        zoom = 1.0;
        frame = 1;
        panX = panY = 0;
    }
}

std::unique_ptr<CPrintCell> CPrintCell::Clone() const
{
    auto object = Image();
    // A clone is never cloned again, and an item needs a live image with a display DIB to take its
    // snapshot from.
    if (ownsCopy || !object || !object->m_displayDib)
        return nullptr;
    const platform::Handle copy = platform::GlobalMemory::Copy(object->m_displayDib, nullptr);
    if (!copy)
        return nullptr;
    auto item = std::make_unique<CPrintCell>();
    item->image = image;
    item->ownsCopy = true;
    item->bitmap = copy;
    // The whole state word is copied, so the clone starts with the same hot and marked bits.
    item->state = state;
    item->zoom = zoom;
    item->frame = frame;
    item->panX = panX;
    item->panY = panY;
    return item;
}

bool CPrintCell::SetHot(bool on)
{
    const std::uint32_t before = state;
    // Example: state 0x40000000 (marked only) with on=true becomes 0x60000000 and returns true; a
    // second identical call returns false.
    state = on ? (state | kHot) : (state & ~kHot);
    return state != before;
}

void CPrintCell::Draw(QPainter& painter, const Rect& place, const CViewFont* font, bool overlayHidden) const
{
    auto object = Image();
    if (!object)
        return;  // the image was closed: an empty place
    painter.save();
    if (font)
        painter.setFont(font->Font());
    painter.setPen(Qt::white);
    const int lineStep = font ? QFontMetrics(font->Font()).height() : 0;
    // A picture that cannot be shown (a compression without a decoder, a frame
    // that did not decode, a file that did not load) is not drawn: the place says
    // why instead, on black, and shows no window of it.
    PictureProblem problem;
    // The problem is read only when the image has loaded or has failed to load, and only if the
    // busy lock is free; otherwise words stay empty and the picture branch may still run.
    if ((object->IsLoaded() || (object->Flags() & kImageLoadFailed)) && object->TryAcquireBusy()) {
        problem = ProblemOf(*object);
        object->ReleaseBusy();
    }
    const QRect area(place.left, place.top, place.Width(), place.Height());
    if (!problem.words.empty()) {
        painter.fillRect(area, Qt::black);
        if (font) {
            QFont words = font->Font();
            // Example: a font height of 9 gives 12-pixel words, while a height of 16 stays 16.
            words.setPixelSize(std::max(font->Height(), kSmallestProblemPixels));
            painter.setFont(words);
            DrawPictureProblem(painter, area.adjusted(4, 1, -4, -1), QString::fromStdString(problem.words),
                               QString::fromStdString(problem.brief));
            // The normal font is restored so that the frame counter below is not drawn at the
            // enlarged problem size.
            painter.setFont(font->Font());
        }
    } else if (object->IsLoaded() && object->TryAcquireBusy()) {
        // A clone draws its own snapshot, so later changes to the image's display DIB do not reach
        // it.
        const platform::Handle dib = ownsCopy ? bitmap : object->m_displayDib;
        painter.save();
        // The clip keeps a zoomed or panned picture inside its place; the inner save/restore drops
        // the clip before the overlays are drawn.
        painter.setClipRect(QRect(place.left, place.top, place.Width(), place.Height()));
        const double scale = object->DrawClipped(dib, &painter, place, zoom, panX, panY);
        painter.restore();
        const Rect inset{place.left + 2, place.top + 2, place.right - 2, place.bottom - 2};
        if (font && !overlayHidden) {
            object->m_overlay.Draw(painter, inset);
            // The ruler needs both pixel spacings to be nonzero, and it uses the scale that
            // DrawClipped returned.
            if (object->m_rowSpacing != 0 && object->m_columnSpacing != 0)
                object->DrawScale(&painter, inset, scale);
            if (!object->m_curve.m_data.empty()) {
                // The curve takes the middle third of the inset in a band 40 pixels tall; for
                // example, an inset 300 wide puts it from left+100 to right-100.
                const int third = inset.Width() / 3;
                object->m_curve.Draw(painter, object->m_currentFrame,
                                     Rect{inset.left + third, inset.bottom - 42, inset.right - third, inset.bottom - 2});
            }
        }
        // Level and width are shown only for one-sample images, stacked up from the bottom edge (L
        // under W), each line one font line tall and ending 10 pixels short of the right edge.
        if (font && !overlayHidden && object->m_samplesPerPixel == 1) {
            const Rect levelLine{inset.left, inset.bottom - lineStep, inset.right - 10, inset.bottom};
            const Rect widthLine{inset.left, levelLine.top - lineStep, inset.right - 10, levelLine.top};
            DrawTextOutlined(painter, QString::asprintf("L:%4d", object->m_windowCentre), levelLine,
                             kTextRight | kTextSingleLine);
            DrawTextOutlined(painter, QString::asprintf("W:%4d", object->m_windowWidth), widthLine,
                             kTextRight | kTextSingleLine);
        }
        object->ReleaseBusy();
    }
    // A file that did not load has no frames to count.
    if (font && !(object->Flags() & kImageLoadFailed)) {
        // The total frame count comes first, then the zero-based current frame plus one.
        const QString counter = QString::asprintf("(%d/%d)", int(object->m_numberOfFrames), object->m_currentFrame + 1);
        const int textWidth = QFontMetrics(font->Font()).horizontalAdvance(counter);
        // The counter is centred: for a place 200 wide and text 50 wide, left = place.left + 1 +
        // 74.
        const int left = place.left + 1 + (place.Width() - 2 - textWidth) / 2;
        TextOutOutlined(painter, left, place.top + 1 + 3, counter);
    }
    painter.restore();
}
