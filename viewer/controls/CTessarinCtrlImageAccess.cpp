// The view control's image access (GetInfo, labels, UIDs, thumbnails, DIBs,
// clipboard, bitmaps, histograms, palettes, modality), the presentation state a
// host gives back (ModifyObject) and the report print (PrintImage): the members
// of CTessarinCtrl that reach one image by its handle or ID.

#include "viewer/controls/CTessarinCtrl.h"

#include "common/modality/ModalityFolderTable.h"
#include "platform/core/Log.h"
#include "platform/handles/DibImage.h"
#include "platform/loop/PumpingWait.h"
#include "viewer/controls/AutomationText.h"
#include "viewer/controls/ImageExport.h"
#include "viewer/controls/PrintRequestBlock.h"
#include "viewer/controls/ReportPrintDrawing.h"
#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/UiImageLock.h"

#include <QClipboard>
#include <QGuiApplication>

#include <chrono>

using platform::Handle;
using view_text::FromGbk;
using view_text::ToGbk;

namespace {

int StackCount(CImageObject* image)
{
    int count = 0;
    for (CImageObject* i = image->GetHead(); i; i = i->GetNext())
        ++count;
    return count;
}

}  // namespace

CImageObject* CTessarinCtrl::ImageFromHandle(int hd) const
{
    return m_model.FindImage(Handle(hd));
}

int CTessarinCtrl::GetInfo(int hd, int index)
{
    if (index == 12)
        return int(m_model.Studies().size());
    if (index == 13)
        return m_session.Current() ? int(m_session.Current()->series.size()) : -1;
    if (index > 13)
        return -1;
    CImageObject* image = nullptr;
    if (hd == 0) {
        if (!m_screen)
            return -1;
        ToScreen(ViewMessage::Update, VU_GET_CURRENT, reinterpret_cast<intptr_t>(&image));
        // Only an image of this control's studies is read.
        if (!image || !m_model.HandleOf(image))
            return -1;
    } else {
        image = ImageFromHandle(hd);
        if (!image)
            return -1;
    }
    switch (index) {
    case 0: return image->m_bitsStored;
    case 1: return image->m_bitsAllocated;
    case 2: return image->m_rows;
    case 3: return image->m_columns;
    case 4: return image->m_samplesPerPixel;
    case 5: return image->m_currentFrame;
    case 6: return image->m_numberOfFrames;
    case 7: return (image->Flags() & kImageMarked) ? 1 : 0;
    case 8: return image->m_windowWidth;
    case 9: return image->m_windowCentre;
    case 11: return StackCount(image);
    default: return int(m_model.HandleOf(image));
    }
}

QString CTessarinCtrl::GetLable(int hd, int index)
{
    CImageObject* image = ImageFromHandle(hd);
    if (!image)
        return QString();
    if (index == 0)
        return FromGbk(image->m_overlayString);
    if (index == 1)
        return FromGbk(image->m_privateText);
    return QString();
}

bool CTessarinCtrl::SetLable(int hd, int index, const QString& text)
{
    if (hd == 0 || text.isNull())
        return true;
    CImageObject* image = ImageFromHandle(hd);
    if (!image)
        return false;
    if (index == 0)
        image->m_overlayString = ToGbk(text);
    else if (index == 1)
        image->m_privateText = ToGbk(text);
    ToScreen(ViewMessage::Update, VU_REFRESH_IMAGE, reinterpret_cast<intptr_t>(image));
    return true;
}

QString CTessarinCtrl::GetUID(int hd)
{
    CImageObject* image = ImageFromHandle(hd);
    return image ? FromGbk(image->m_sopInstanceUid) : QString();
}

int CTessarinCtrl::GetIcon(const QString& uid)
{
    if (uid.isEmpty())
        return 0;
    CImageObject* image = m_model.FindById(ToGbk(uid));
    return image ? int(image->m_thumbnailDib) : 0;
}

bool CTessarinCtrl::SetIcon(const QString& id, const QString& filename)
{
    CImageObject* image = id.isEmpty() ? nullptr : m_model.FindById(ToGbk(id));
    if (!image)
        return false;
    image->m_iconPath = filename.toStdString();
    return true;
}

bool CTessarinCtrl::ModifyObject(const QString& id, double zoom, double measure, int ww, int wl, int status,
                                 const QString& overlay)
{
    if (id.isEmpty())
        return false;
    const std::string uid = ToGbk(id);
    // The window/level thread reads the window and the picture of a loaded image
    // while it holds the image's busy bit, and compares windows under the image
    // lock: the fields are written while this thread holds both. A loader that
    // holds the image waits inside a call this thread serves (the host's
    // LoadModify) and touches nothing meanwhile; any other holder lets go soon,
    // and its messages are served while this thread waits (the image may be
    // deleted meanwhile, so it is looked up again).
    CImageObject* image = nullptr;
    bool held = false;
    const auto takeImage = [&] {
        image = m_model.FindById(uid);
        if (!image)
            return true;
        held = image->TryAcquireBusy();
        return held || m_session.HeldByServedLoader(*image);
    };
    if (!takeImage() && !platform::PumpUntil(takeImage, std::chrono::seconds(30))) {
        LOG_ERROR("ModifyObject: image " << uid << " stayed busy");
        return false;
    }
    if (!image)
        return false;
    const bool turnPicture = image->IsLoaded() && image->m_displayDib;
    {
        const UiImageLock lock;
        image->m_windowWidth = ww;
        image->m_windowCentre = wl;
    }
    // A saved zoom outside what a drag can reach is taken to its nearest bound.
    image->m_zoom = CImageObject::BoundedZoom(zoom);
    image->m_measureScale = measure;
    const uint32_t modified = image->Flags() & kImageModified;
    image->AssignFlags(kImageFlipVertical | kImageFlipHorizontal, uint32_t(status) & 0xC00);
    const int turns = int((uint32_t(status) >> 8) & 3);
    if (held)
        image->ReleaseBusy();
    if (turnPicture) {
        // A loaded picture is turned by the difference, so it matches its flags.
        const int delta = (turns - image->QuarterTurns() + 4) % 4;
        if (delta == 1 || delta == 2)
            for (int k = 0; k < delta; ++k)
                image->Rotate(+1);
        else if (delta == 3)
            image->Rotate(-1);
    } else {
        image->SetQuarterTurns(turns);
    }
    image->AssignFlags(kImageModified, modified);
    image->m_overlayString = ToGbk(overlay);
    return true;
}

int CTessarinCtrl::GetDIB(int hd)
{
    CImageObject* image = ImageFromHandle(hd);
    return image ? int(image_export::CopyDisplayDib(*image)) : 0;
}

bool CTessarinCtrl::Copy(int hd)
{
    CImageObject* image = ImageFromHandle(hd);
    if (!image || !image->m_displayDib)
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || !image->TryAcquireBusy())
        return false;
    const QImage picture = platform::DibImage::ToQImage(image->m_displayDib);
    image->ReleaseBusy();
    if (picture.isNull())
        return false;
    clipboard->setImage(picture);
    return true;
}

bool CTessarinCtrl::SaveBitmap(int hd, const QString& filename)
{
    CImageObject* image = ImageFromHandle(hd);
    return image && image_export::WriteBitmapFile(*image, filename.toStdString());
}

int CTessarinCtrl::GetHistogram(int hd)
{
    CImageObject* image = ImageFromHandle(hd);
    if (!image || image->m_samplesPerPixel != 1)
        return 0;
    const Handle region = m_screen ? m_screen->SelectionRegion(image) : 0;
    const Handle block = image_export::MakeHistogram(*image, region);
    if (!block && region)
        platform::HandleTable::Instance().FreeAny(region, {platform::HandleKind::Region});
    return int(block);
}

bool CTessarinCtrl::SetPalette(int hd)
{
    ToScreen(ViewMessage::Command, VC_PALETTE, hd);
    return true;
}

QString CTessarinCtrl::GetModality(int hd)
{
    CImageObject* image = ImageFromHandle(hd);
    if (!image)
        return QString();
    auto row = FindModalityBySopClass(image->m_sopClassUid);
    return row ? QString::fromLatin1(row->shortName.data(), int(row->shortName.size())) : QString();
}

bool CTessarinCtrl::PrintImage(int hd)
{
    auto block = platform::HandleTable::Instance().Find<PrintRequestBlock>(Handle(hd), platform::HandleKind::PrintRequest);
    if (!block || block->id.empty())
        return false;
    CImageObject* image = m_model.FindById(block->id);
    if (!image)
        return false;
    if (!block->painter)
        return true;
    if (image->IsLoaded() && image->TryAcquireBusy()) {
        DrawReportPrint(*image, *block, ViewStateOverlayHidden(ViewState()));
        image->ReleaseBusy();
    }
    return true;
}
