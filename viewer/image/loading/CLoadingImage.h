#pragma once
// The image loader: a worker thread that walks every stack of the series
// array (or one stack from a start image), reads each image's attributes,
// decodes its first frame and makes its thumbnail, telling the view control
// after each step. The same object loads single images synchronously
// (LoadOne) for the view control. The thread is owned here: Stop (or the
// destructor) stops it between files and joins it. Failures mark the image
// (kImageLoadFailed, by the thread) or come back as 0 (LoadOne); either way the
// image says why in its m_pictureProblem, which its cells show, and the log
// says why in detail.
// Lock order: ImageLock() before this object's state lock.

#include "viewer/image/IViewControl.h"
#include "viewer/image/loading/WorkerCounters.h"

#include "platform/handles/HandleTable.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CImageObject;
class DicomFileScanner;

// What the owner's handler of the loader thread's VC_ATTRIBUTES_READY returns
// when, the image's overlay naming no value to read from its file, it has also
// taken the decode-start step (LoadModify) in the same call: the loader then
// sends no VC_DECODE_START for the image. Any other result: the loader fills the
// overlay values and sends VC_DECODE_START itself. One-shot loads (LoadOne)
// never take the step.
inline constexpr intptr_t kDecodeStartTaken = 0x5354;

class CLoadingImage {
public:
    enum State : uint32_t {
        kNotRunning = 0x4000,
        kStopRequested = 0x8000,
    };

    CLoadingImage();
    CLoadingImage(SeriesArray* series, IViewControl* owner);
    ~CLoadingImage();
    CLoadingImage(const CLoadingImage&) = delete;
    CLoadingImage& operator=(const CLoadingImage&) = delete;

    // Load along this image's stack from it onwards, then end (set before Start).
    void SetStartImage(CImageObject* image) { m_startImage = image; }
    // Starts the thread; returns once it runs. False when already started.
    bool Start();
    // Starts the thread and returns at once (false when already started), the
    // loader counted live already, so that a window/level thread can come up
    // beside it; the caller waits for Started() itself.
    bool Launch();
    bool Started() const { return m_begun.load(); }
    // Asks the thread to stop after the file it is reading, waits for it and
    // joins it (serving the user-interface thread's events meanwhile). 1.
    int Stop();
    // Asks the thread to stop after the file it is reading and returns at once;
    // Stop (or the destructor) joins it later.
    void RequestStop();
    // The thread's id while it was started and not joined (the controlling thread's view).
    std::thread::id ThreadId() const { return m_thread.get_id(); }
    bool IsRunning() const { return !(m_state.load() & kNotRunning); }

    // Before Launch: loads the first image the thread would load (of the start
    // image's stack, else of the first stack) now, in the caller's thread and
    // exactly as the thread does, with the same messages to the owner (its
    // sends then run directly, and VC_IMAGE_READY is posted); the thread passes
    // over it later. The image when it loaded; null when there was none to
    // load, it was busy, or its file failed.
    CImageObject* LoadFirstHere();
    // Loads one image now, in the caller's thread: 1 when its attributes were
    // read and its first frame decoded; 0 for no image, a busy one, an empty
    // path or an unreadable file.
    int LoadOne(CImageObject* image);
    // Decodes frame 0 of the image's file and makes its thumbnail. 1 (0 only
    // for no image).
    int DecodeFirstFrame(CImageObject* image);
    // Decodes one frame of the image's file into its buffers (cine player).
    void ReadImageFrame(CImageObject* image, int frame);

private:
    void Run();
    void WorkLoop();
    // One image of the walk: read, decode, report. Busy images are skipped (false).
    bool LoadInThread(CImageObject* image, const std::string& path);
    // What the thread notes around the host's steps for one image.
    struct HostSteps {
        bool decodeStartTaken = false;  // the owner took it with the attributes
        int fileWidth = 0, fileCentre = 0;  // the window as read from the file
        platform::Handle rawBlock = 0;  // the raw buffer made while the owner handled the attributes
    };
    // steps: null for one-shot loads.
    bool ReadAll(CImageObject* image, const DicomFileScanner& file, const std::string& path, HostSteps* steps);
    void ReportAttributes(CImageObject* image, const std::string& path, HostSteps* steps);
    // Has the cells that show an image the thread failed to load redraw it.
    void TellCellsOfFailure(CImageObject* image);
    // Sends to the owner, with ImageLock() held when `locked` (the redraw request
    // VC_IMAGE_READY of a one-shot load while a loader thread runs). The
    // attributes and decode-start messages go without it: their handlers touch
    // only the image this loader holds busy, and the host's LoadModify may change
    // the stacks, which takes the lock. The thread posts its VC_IMAGE_READY.
    intptr_t Send(ViewMessage message, int code, intptr_t param, bool locked);

    SeriesArray* m_series = nullptr;
    IViewControl* m_owner = nullptr;
    CImageObject* m_startImage = nullptr;
    std::atomic<uint32_t> m_state{kNotRunning};
    std::atomic<bool> m_threadAlive{false};
    std::atomic<bool> m_begun{false};
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_started = false;
};

// The view control's OpenFile: loads the file as a stand-alone image and hands
// each frame's display DIB to evenFrame(position, count, dib) in order;
// images over 8 bits are rendered with their window before they are handed
// out. A DIB is valid only during the call. Always 0.
int OpenFile(const std::string& fileName, const std::function<void(int, int, platform::Handle)>& evenFrame);
