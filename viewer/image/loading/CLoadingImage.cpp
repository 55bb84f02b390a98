#include "viewer/image/loading/CLoadingImage.h"

#include "platform/core/Log.h"
#include "platform/dicom/DicomObject.h"
#include "platform/dicom/DicomTags.h"
#include "platform/handles/GlobalMemory.h"
#include "platform/loop/CallTarget.h"
#include "platform/paths/RegularFile.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/ImageLock.h"
#include "viewer/image/loading/CLutControl.h"
#include "viewer/image/loading/DicomFileScanner.h"
#include "viewer/image/loading/FrameDecoder.h"
#include "viewer/image/loading/ImageAttributes.h"
#include "viewer/image/loading/PictureProblem.h"
#include "viewer/image/loading/Thumbnail.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The curve of group 5000: two-dimensional with points, its data known in size.
void ReadCurve(CImageObject& image, const DicomFileScanner& file)
{
    image.m_curve.Reset();
    auto dimensions = file.FindU16(platform::kCurveDimensionsTag);
    auto points = file.FindU16(platform::kCurveNumberOfPointsTag);
    if (!dimensions || !points || *dimensions != 2 || *points == 0)
        return;
    const ScannedElement* data = file.Find(platform::kCurveDataTag);
    if (!data || !data->held || data->length == platform::kUndefinedLength)
        return;
    const size_t count = std::min<size_t>(*points, data->value.size() / 2);
    std::vector<uint16_t> values(count);
    std::memcpy(values.data(), data->value.data(), count * 2);
    image.m_curve.SetValues(std::move(values), std::max<int>(1, image.m_numberOfFrames));
    image.m_curve.m_pointCount = int(count);
    if (auto v = file.FindText(platform::kCurveTypeOfDataTag))
        image.m_curve.m_typeOfData = v->substr(0, 64);
    if (auto v = file.FindText(platform::kCurveAxisUnitsTag))
        image.m_curve.m_axisUnits = v->substr(0, 64);
}

// What the cell says of a file the scanner did not read, and the log why: a
// deflated data set is a compression the viewer does not read, anything else
// a file that is no readable image.
void NoteUnread(CImageObject& image, const DicomFileScanner& file, const platform::Status& status)
{
    const bool deflated = file.TransferSyntax() == platform::kDeflatedSyntax;
    SetPictureProblem(image, deflated ? CompressionNotShown(file.TransferSyntax()) : FileNotRead());
    LOG_WARNING("image not loaded: " << status.text());
}

void NoteUnusable(CImageObject& image, const std::string& path)
{
    SetPictureProblem(image, FileNotRead());
    LOG_WARNING("image not loaded: " << platform::LogText(path)
                                     << " has no image attributes this viewer shows (rows, columns, 8 or 16 bits"
                                        " allocated, 1 or 3 samples, pixel data it can find)");
}

std::string PathOf(CImageObject* image)
{
    std::lock_guard<std::recursive_mutex> lock(ImageLock());
    return image->m_filePath;
}

}  // namespace

CLoadingImage::CLoadingImage() = default;

CLoadingImage::CLoadingImage(SeriesArray* series, IViewControl* owner) : m_series(series), m_owner(owner) {}

CLoadingImage::~CLoadingImage()
{
    Stop();
}

bool CLoadingImage::Start()
{
    if (!Launch())
        return false;
    // The thread may run through a short study before this wait looks: wait for its start only.
    WaitForWorkers([this] { return m_begun.load(); });
    return true;
}

bool CLoadingImage::Launch()
{
    if (m_started)
        return false;
    m_started = true;
    ++LoaderCount();
    m_threadAlive = true;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CLoadingImage::RequestStop()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_state.fetch_or(kStopRequested);
    }
    m_wake.notify_all();
}

int CLoadingImage::Stop()
{
    RequestStop();
    if (m_thread.joinable()) {
        WaitForWorkers([this] { return !m_threadAlive.load(); });
        m_thread.join();
    }
    m_state.fetch_and(~kStopRequested);
    m_state.fetch_or(kNotRunning);
    return 1;
}

void CLoadingImage::Run()
{
    try {
        WorkLoop();
    } catch (const std::exception& e) {
        LOG_ERROR("loader thread: " << e.what());
    } catch (...) {
        LOG_ERROR("loader thread: unknown failure");
    }
    m_state.fetch_or(kNotRunning);
    if (m_owner) {
        std::lock_guard<std::recursive_mutex> lock(ImageLock());
        m_owner->PostViewMessage(ViewMessage::Event, VE_LOAD_FINISHED, 1);
    }
    --LoaderCount();
    // A window/level thread waiting for images looks once more now: finding
    // nothing left to render after every loader ended, it rests at once.
    CLutControl::ImagesReadyEverywhere();
    m_threadAlive = false;
    NotifyWorkers();
}

intptr_t CLoadingImage::Send(ViewMessage message, int code, intptr_t param, bool locked)
{
    if (!m_owner)
        return 0;
    if (!locked)
        return m_owner->SendViewMessage(message, code, param);
    std::lock_guard<std::recursive_mutex> lock(ImageLock());
    return m_owner->SendViewMessage(message, code, param);
}

void CLoadingImage::WorkLoop()
{
    m_state.fetch_and(~kNotRunning);
    m_begun = true;
    NotifyWorkers();
    const auto stopping = [this] { return (m_state.load() & kStopRequested) != 0; };
    std::vector<int> revisit;  // stacks in which busy images were skipped
    int stackIndex = -1;
    bool startDone = false;
    auto walkStack = [&](CImageObject* head) {
        bool skippedBusy = false;
        CImageObject* image = head;
        while (image && !stopping()) {
            std::string path;
            {
                std::lock_guard<std::recursive_mutex> lock(ImageLock());
                while (image && (image->Flags() & (kImageLoadFailed | kImageLoaded)))
                    image = image->GetNext();
                if (image && image->IsBusy()) {
                    skippedBusy = true;  // revisited later, the rest of the stack goes on
                    image = image->GetNext();
                    continue;
                }
                if (image)
                    path = image->m_filePath;
            }
            if (!image)
                break;
            if (!path.empty()) {
                if (!LoadInThread(image, path))
                    skippedBusy = true;
            } else {
                image->SetFlags(kImageLoadFailed);
            }
            std::lock_guard<std::recursive_mutex> lock(ImageLock());
            image = image->GetNext();
        }
        return skippedBusy;
    };
    while (!stopping()) {
        CImageObject* head = nullptr;
        if (m_startImage) {
            if (startDone)
                break;
            startDone = true;
            head = m_startImage;
        } else {
            std::lock_guard<std::recursive_mutex> lock(ImageLock());
            if (stackIndex >= 0 && m_owner)
                m_owner->SendViewMessage(ViewMessage::Update, VU_PROGRESS, stackIndex);
            ++stackIndex;
            if (!m_series || size_t(stackIndex) >= m_series->size())
                break;
            head = (*m_series)[size_t(stackIndex)];
        }
        if (walkStack(head))
            revisit.push_back(m_startImage ? -1 : stackIndex);
    }
    // Busy images are visited again until they are loaded or a stop comes.
    while (!revisit.empty() && !stopping()) {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait_for(lock, std::chrono::milliseconds(10), stopping);
        }
        std::vector<int> again;
        for (int index : revisit) {
            CImageObject* head = nullptr;
            {
                std::lock_guard<std::recursive_mutex> lock(ImageLock());
                if (index < 0)
                    head = m_startImage;
                else if (m_series && size_t(index) < m_series->size())
                    head = (*m_series)[size_t(index)];
            }
            if (head && walkStack(head))
                again.push_back(index);
        }
        revisit.swap(again);
    }
}

CImageObject* CLoadingImage::LoadFirstHere()
{
    if (m_started)
        return nullptr;
    CImageObject* image = nullptr;
    std::string path;
    {
        std::lock_guard<std::recursive_mutex> lock(ImageLock());
        image = m_startImage ? m_startImage : m_series && !m_series->empty() ? m_series->front() : nullptr;
        while (image && (image->Flags() & (kImageLoadFailed | kImageLoaded)))
            image = image->GetNext();
        if (!image || image->IsBusy())
            return nullptr;
        path = image->m_filePath;
    }
    if (path.empty() || !LoadInThread(image, path))
        return nullptr;  // the thread marks it
    return image->IsLoaded() ? image : nullptr;
}

bool CLoadingImage::LoadInThread(CImageObject* image, const std::string& path)
{
    DicomFileScanner file;
    const platform::Status opened = file.Open(path);
    if (!image->TryAcquireBusy())
        return false;
    if (!opened.ok()) {
        NoteUnread(*image, file, opened);
        image->SetFlags(kImageLoadFailed);
        image->ReleaseBusy();
        TellCellsOfFailure(image);
        return true;
    }
    HostSteps steps;
    bool loaded = ReadAll(image, file, path, &steps);
    // A print file: the image lies in an item of the film box's image sequence.
    for (size_t i = 0; !loaded && i < file.ItemCount(platform::kGrayscaleImageSequenceTag); ++i) {
        DicomFileScanner item;
        loaded = item.OpenItem(file, platform::kGrayscaleImageSequenceTag, i).ok() && ReadAll(image, item, path, &steps);
    }
    if (loaded) {
        // LoadModify runs the host's code, which may change the stacks under
        // ImageLock(): sent without the lock, like the attributes.
        if (!steps.decodeStartTaken)
            Send(ViewMessage::Command, VC_DECODE_START, intptr_t(image), false);
        // A window the host restored from LoadModify (ModifyObject) stays the
        // image's window; one the decoder computes from the samples (a file
        // without a window) then only becomes the preset.
        const bool hostWindow = image->m_windowWidth != steps.fileWidth || image->m_windowCentre != steps.fileCentre;
        const int width = image->m_windowWidth, centre = image->m_windowCentre;
        AdoptRawBlock(image, steps.rawBlock);
        steps.rawBlock = 0;
        DecodeFirstFrame(image);
        if (hostWindow) {
            image->m_windowWidth = width;
            image->m_windowCentre = centre;
        }
        // Loaded and marked for rendering only now, before the busy bit goes: the
        // window/level thread reads the window of loaded images, which decoding
        // may still set, and renders the new frame once, not an empty picture first.
        image->SetFlags(kImageLoaded | kImageRender);
    } else {
        NoteUnusable(*image, path);
        image->SetFlags(kImageLoadFailed);
    }
    if (steps.rawBlock)
        platform::GlobalMemory::Free(steps.rawBlock);
    image->ReleaseBusy();
    if (!loaded)
        TellCellsOfFailure(image);
    if (loaded) {
        CLutControl::ImagesReadyEverywhere();
        // Posted: the redraw needs nothing back, and the loader goes on with the
        // next file instead of waiting for the user-interface thread. Queued
        // behind it, this loader's next message and its end are handled after it.
        if (m_owner)
            m_owner->PostViewMessage(ViewMessage::Command, VC_IMAGE_READY, intptr_t(image));
    }
    return true;
}

bool CLoadingImage::ReadAll(CImageObject* image, const DicomFileScanner& file, const std::string& path,
                            HostSteps* steps)
{
    if (!ReadImageAttributes(*image, file))
        return false;
    ReadCurve(*image, file);
    ReadPixelSpacing(*image, file);
    if (steps) {
        steps->fileWidth = image->m_windowWidth;
        steps->fileCentre = image->m_windowCentre;
    }
    ReportAttributes(image, path, steps);
    return true;
}

void CLoadingImage::ReportAttributes(CImageObject* image, const std::string& path, HostSteps* steps)
{
    if (!m_owner)
        return;
    // While the owner's thread handles the attributes (and the host's LoadModify),
    // the thread makes the raw buffer the decode will fill: its fresh pages cost
    // about as much as that round trip. A block apart from the image, handed over
    // only after the call.
    const size_t rawSize = steps ? RawBufferSize(*image) : 0;
    platform::Handle block = 0;
    intptr_t result = 0;
    {
        platform::WhileSendWaits meanwhile([&block, rawSize] { block = MakeRawBlock(rawSize); });
        // Not a redraw request: sent without ImageLock() (see Send), so that what the
        // control runs meanwhile may take the lock.
        result = Send(ViewMessage::Command, VC_ATTRIBUTES_READY, intptr_t(image), false);
    }
    if (steps) {
        if (steps->rawBlock)
            platform::GlobalMemory::Free(steps->rawBlock);
        steps->rawBlock = block;
    }
    if (steps && result == kDecodeStartTaken) {
        steps->decodeStartTaken = true;  // the overlay names no value to read: nothing to fill
        return;
    }
    if (image->m_overlay.m_items.empty())
        return;
    platform::DicomObject object;
    if (!object.OpenFile(path).ok())
        return;
    COverlayConfig& overlay = image->m_overlay;
    (void)object.Scan([&overlay](const platform::DicomElementView& element) {
        FillOverlayValue(element, overlay);
        return true;
    });
}

void CLoadingImage::TellCellsOfFailure(CImageObject* image)
{
    // Posted like the loader's redraw requests: the cells that show the image
    // draw what it says instead of "Loading ...".
    if (m_owner)
        m_owner->PostViewMessage(ViewMessage::Update, VU_IMAGE_CHANGED, intptr_t(image));
}

int CLoadingImage::DecodeFirstFrame(CImageObject* image)
{
    if (!image)
        return 0;
    const std::string path = PathOf(image);
    if (platform::FilePointer file = platform::OpenRegularFile(path, platform::kAnyFileSize)) {
        DecodeFrame(file.get(), image, 0);
    } else {
        SetPictureProblem(*image, FileNotRead());
        LOG_WARNING("image not decoded: " << platform::LogText(path) << " does not open");
    }
    MakeThumbnail(image);
    return 1;
}

void CLoadingImage::ReadImageFrame(CImageObject* image, int frame)
{
    if (!image)
        return;
    if (platform::FilePointer file = platform::OpenRegularFile(PathOf(image), platform::kAnyFileSize))
        DecodeFrame(file.get(), image, frame);
}

int CLoadingImage::LoadOne(CImageObject* image)
{
    if (!image || image->IsBusy())
        return 0;
    const std::string path = PathOf(image);
    if (path.empty())
        return 0;
    DicomFileScanner file;
    const platform::Status opened = file.Open(path);
    if (!image->TryAcquireBusy())
        return 0;
    if (!opened.ok()) {
        NoteUnread(*image, file, opened);
        image->ReleaseBusy();
        return 0;
    }
    const bool locked = IsRunning();
    const bool loaded = ReadAll(image, file, path, nullptr);
    if (loaded) {
        DecodeFirstFrame(image);
        image->SetFlags(kImageLoaded | kImageRender);  // after decoding, as in the thread
    } else {
        NoteUnusable(*image, path);
    }
    image->ReleaseBusy();
    if (!loaded)
        return 0;
    CLutControl::ImagesReadyEverywhere();
    Send(ViewMessage::Command, VC_IMAGE_READY, intptr_t(image), locked);
    return 1;
}

int OpenFile(const std::string& fileName, const std::function<void(int, int, platform::Handle)>& evenFrame)
{
    auto* image = new CImageObject(fileName);
    CLoadingImage loader;
    CLutControl renderer;
    if (loader.LoadOne(image)) {
        const int count = std::max<int>(1, image->m_numberOfFrames);
        renderer.ApplyNow(image);
        if (evenFrame)
            evenFrame(0, count, image->m_displayDib);
        if (count > 1) {
            if (platform::FilePointer file = platform::OpenRegularFile(fileName, platform::kAnyFileSize)) {
                for (int frame = 1; frame < count; ++frame) {
                    if (!image->TryAcquireBusy())
                        break;
                    DecodeFrame(file.get(), image, frame);
                    renderer.ApplyWindow(image);
                    image->ReleaseBusy();
                    if (evenFrame)
                        evenFrame(frame, count, image->m_displayDib);
                }
            }
        }
    }
    loader.Stop();
    image->Unlink();
    return 0;
}
