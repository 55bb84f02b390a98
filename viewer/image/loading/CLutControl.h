#pragma once
// The window/level thread: keeps each loaded image's display DIB in step with
// its window. Deeper images are mapped through a 65,536-entry table built from
// the window into an 8-bit DIB laid out by the image's quarter turns (one-sample
// images by the vector form of the same ramp, WindowMapping, byte for byte the
// table's); 8-bit grey images get their palette rewritten. One thread per view
// control walks every stack of the series array; constructed without a thread
// the object renders single images on the caller's thread (ApplyNow). The
// thread is owned here: Stop (or the destructor) stops and joins it. Pause,
// Resume and Stop are for the controlling (user-interface) thread; results are 1/0.
// Lock order: ImageLock() before this object's state lock.

#include "viewer/image/IViewControl.h"
#include "viewer/image/loading/WindowMapping.h"
#include "viewer/image/loading/WorkerCounters.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CImageObject;

class CLutControl {
public:
    enum State : uint32_t {
        kIdle = 0x1000,
        kNotRunning = 0x2000,
        kPauseRequested = 0x4000,
        kStopRequested = 0x8000,
        kSuspended = 0x80000,
    };

    CLutControl();
    CLutControl(SeriesArray* series, IViewControl* owner);
    ~CLutControl();
    CLutControl(const CLutControl&) = delete;
    CLutControl& operator=(const CLutControl&) = delete;

    // Starts the thread; returns once it runs. False when already started.
    bool Start();
    // Starts the thread and returns at once (false when already started), so
    // that it comes up beside a loader; the caller waits for Started() itself.
    bool Launch();
    bool Started() const { return m_begun.load(); }
    // 1 when the thread is now held (it renders nothing until Resume); 0 when
    // it is still working and the caller should ask again.
    int Pause();
    // Lets a held or self-suspended thread go on; with an image, it works on
    // that image's stack only, pass after pass, until the next Pause.
    int Resume(CImageObject* image = nullptr);
    // Stops and joins the thread. 1.
    int Stop();
    // A loader has marked an image for rendering: a thread that waits for the
    // loaders to bring images looks again at once instead of at its next poll.
    void ImagesReady();
    // ImagesReady for every running window/level thread of the process: loaders
    // call it themselves, so no round trip through the user-interface thread
    // stands between a decoded image and its rendering.
    static void ImagesReadyEverywhere();
    // Renders one image now on the caller's thread: 1 when the DIB was
    // rendered, 0 for no image or a busy one.
    int ApplyNow(CImageObject* image);
    // Renders a loaded image marked for rendering now on the caller's thread,
    // as the thread does (its window applied, the mark cleared, a missing
    // thumbnail made), so that a thread walking the stack later passes over
    // it. 1 when the picture changed (the caller tells whoever shows it), 0
    // when it did not, or the image was busy or had nothing to render.
    int RenderMarked(CImageObject* image);

    int ApplyWindow(CImageObject* image);
    // Sets the window ramp for the image and fills the 65,536-entry table from
    // it: 1 when the window changed, 0 when it was the last one's (or no memory).
    int BuildLut(CImageObject* image);
    int EnsureDisplayDib(CImageObject* image);

    uint32_t StateFlags() const { return m_state.load(); }
    // The table of the last window, filled now if ApplyWindow left it for the
    // ramp alone; null before any window. Not while the thread renders.
    const uint8_t* Table();
    // The window the table was last built for, in stored units.
    const window_mapping::WindowRamp& Ramp() const { return m_ramp; }

private:
    // RenderMarked's work under the image's busy bit; false when it was busy.
    bool RenderHeld(CImageObject* image, int& changed, bool& madeThumbnail);
    void Run();
    void WorkLoop();
    void SetState(uint32_t bits);
    void ClearState(uint32_t bits);
    bool Has(uint32_t bits) const { return (m_state.load() & bits) != 0; }
    void PaletteWindow(CImageObject* image, uint8_t* palette);
    // The image's window as a ramp in stored units (marks it applied): true when
    // it differs from the last one, whose table is then out of date.
    bool SetRamp(CImageObject* image);
    // Fills the table from the ramp when it is out of date; false without memory.
    bool FillTable();
    // Maps a one-sample frame by the table's ramp into the DIB's rows for the
    // quarter turns; false when the turn found no memory.
    bool MapGrey(const uint16_t* source, size_t W, size_t H, int quarterTurns, uint8_t* bits, size_t stride);

    struct TableKey {
        int notMonochrome1 = -1, intercept = 0, bitsStored = 0, width = 0, centre = 0, representation = 0;
        double slope = 1.0;
        bool operator==(const TableKey&) const = default;
    };

    SeriesArray* m_series = nullptr;
    IViewControl* m_owner = nullptr;
    TableKey m_key;
    std::unique_ptr<uint8_t[]> m_table;
    window_mapping::WindowRamp m_ramp;  // the window of m_key in stored units
    bool m_haveRamp = false;
    bool m_tableFilled = false;  // m_table holds m_ramp
    std::vector<uint8_t> m_turned;      // mapped rows awaiting a quarter turn
    std::atomic<uint32_t> m_state{kIdle | kNotRunning};
    CImageObject* m_startImage = nullptr;  // under m_lock
    bool m_imagesReady = false;            // under m_lock

    std::mutex m_lock;
    std::condition_variable m_wake;  // the held or suspended thread waits here
    std::thread m_thread;
    bool m_started = false;
    std::atomic<bool> m_begun{false};
};
