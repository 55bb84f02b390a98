#pragma once
// The cine player: a worker thread that steps a multi-frame image's current frame
// at an interval (20 ms after Init), decodes the frame (or takes it from a per-frame
// cache of display pictures), renders deeper images through their window, and asks
// its owner to redraw. The thread sleeps until the next frame is due; Stop wakes and
// joins it. The owner (the bar) owns the player. Start, Stop, Init and the setters
// run on the user-interface thread; Stop must not be called while holding
// ImageLock(). The player never waits for the user-interface thread: redraws are
// posted, one at a time. A count of frames below 1 counts as 1.

#include "platform/handles/HandleTable.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CImageObject;

class CPlayMultiFrameImage {
public:
    enum Flags : std::uint32_t {
        kBounce = 0x800,
        kBackwards = 0x1000,
        kRunning = 0x2000,
        kFinished = 0x4000,
        kStopRequested = 0x8000,
    };
    static constexpr std::int64_t kCacheReserve = 12582912;  // 12 MB left to the system

    CPlayMultiFrameImage();
    ~CPlayMultiFrameImage();
    CPlayMultiFrameImage(const CPlayMultiFrameImage&) = delete;
    CPlayMultiFrameImage& operator=(const CPlayMultiFrameImage&) = delete;

    // Sets the image and the owner: `changed` runs on the owner's thread after each
    // step (dropped once the owner is gone). Keeps only the backwards flag; frame
    // and count from the image; interval 20 ms; makes the cache when it fits.
    void Init(QObject* owner, std::function<void()> changed, CImageObject* image);
    // Starts the thread and joins the running list; false without an image or
    // when it already ran.
    bool Start();
    // Requests the stop, wakes the thread, joins it and leaves the running list.
    // A player that never ran only clears its flags 0x1000-0x8000. Returns 1.
    int Stop();
    // One step by delta frames (the thread's step; tests call it directly).
    void Step(int delta);

    void SetIntervalMs(int ms);
    int IntervalMs() const { return m_interval.load(); }
    std::uint32_t FlagsValue() const { return m_flags.load(); }
    void SetFlag(std::uint32_t bits, bool on);
    int Frame() const { return m_frame.load(); }
    int FrameCount() const { return m_count; }
    bool HasCache() const { return !m_cache.empty(); }
    // Steps made by the thread so far.
    std::uint64_t Steps() const { return m_steps.load(); }

    // Module-wide: the players running now, and the cache budget in bytes.
    static int RunningCount();
    static std::int64_t CacheBudget();
    // Sets the budget (tests); a value below 1 lets the next construction compute it.
    static void SetCacheBudgetForTests(std::int64_t bytes);

private:
    void Run();
    void Notify();
    // The frame after delta steps with the bounce and wrap rules (changes the
    // backwards flag at a bounce).
    int NextFrame(int delta);
    bool IsCached(platform::Handle dib) const;

    CImageObject* m_image = nullptr;
    QPointer<QObject> m_owner;  // read on the user-interface thread only
    // Lives on the user-interface thread and goes with the player, so a redraw
    // posted by the thread is dropped once the player is gone.
    std::unique_ptr<QObject> m_context;
    std::function<void()> m_changed;
    std::vector<platform::Handle> m_cache;  // one display picture per frame, or none
    std::atomic<int> m_frame{0};
    int m_count = 0;
    std::atomic<int> m_interval{20};
    std::atomic<std::uint32_t> m_flags{0};
    std::atomic<bool> m_redrawPending{false};
    std::atomic<std::uint64_t> m_steps{0};
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_listed = false;
    bool m_started = false;  // a player runs once
};
