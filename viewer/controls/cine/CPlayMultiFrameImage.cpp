#include "viewer/controls/cine/CPlayMultiFrameImage.h"

#include "platform/handles/GlobalMemory.h"
#include "viewer/controls/ViewStateWord.h"
#include "viewer/image/CImageObject.h"
#include "viewer/image/ImageLock.h"
#include "viewer/image/UiImageLock.h"
#include "viewer/image/loading/CLoadingImage.h"
#include "viewer/image/loading/CLutControl.h"

#include <QMetaObject>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

// The players in the running list; changed only under ImageLock().
std::vector<CPlayMultiFrameImage*>& RunningList()
{
    static std::vector<CPlayMultiFrameImage*> list;
    return list;
}

std::atomic<std::int64_t>& Budget()
{
    static std::atomic<std::int64_t> budget{0};
    return budget;
}

// Bytes of physical memory available now, from /proc/meminfo; 0 when unknown.
std::int64_t AvailableMemory()
{
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::int64_t value = 0;
    std::string unit;
    while (in >> key >> value) {
        std::getline(in, unit);
        if (key == "MemAvailable:")
            return value * 1024;
    }
    return 0;
}

}  // namespace

CPlayMultiFrameImage::CPlayMultiFrameImage()
{
    if (Budget().load() == 0)
        Budget() = std::max<std::int64_t>(AvailableMemory() - kCacheReserve, 0);
}

CPlayMultiFrameImage::~CPlayMultiFrameImage()
{
    Stop();
    // Every cached picture but the one the image shows goes.
    const platform::Handle shown = m_image ? m_image->m_displayDib : 0;
    for (platform::Handle dib : m_cache)
        if (dib && dib != shown)
            platform::GlobalMemory::Free(dib);
}

int CPlayMultiFrameImage::RunningCount()
{
    const UiImageLock lock;
    return int(RunningList().size());
}

std::int64_t CPlayMultiFrameImage::CacheBudget() { return Budget().load(); }

void CPlayMultiFrameImage::SetCacheBudgetForTests(std::int64_t bytes) { Budget() = std::max<std::int64_t>(bytes, 0); }

void CPlayMultiFrameImage::SetFlag(std::uint32_t bits, bool on)
{
    if (on)
        m_flags.fetch_or(bits);
    else
        m_flags.fetch_and(~bits);
}

void CPlayMultiFrameImage::SetIntervalMs(int ms)
{
    m_interval = std::max(ms, 0);
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_wake.notify_all();
}

void CPlayMultiFrameImage::Init(QObject* owner, std::function<void()> changed, CImageObject* image)
{
    m_image = image;
    m_owner = owner;
    if (!m_context)
        m_context = std::make_unique<QObject>();
    m_changed = std::move(changed);
    m_flags.fetch_and(kBackwards);
    m_count = image ? std::max<int>(image->m_numberOfFrames, 1) : 1;
    m_frame = image ? std::clamp(image->m_currentFrame, 0, m_count - 1) : 0;
    m_interval = 20;
    m_cache.clear();
    if (!image || image->m_displayDib == 0 || RunningCount() > 0 || Budget().load() < 1)
        return;
    const std::size_t size = std::max<std::size_t>(platform::GlobalMemory::Size(image->m_displayDib), 1);
    if (Budget().load() / std::int64_t(size) <= m_count)
        return;
    try {
        m_cache.assign(std::size_t(m_count), 0);
    } catch (const std::bad_alloc&) {
        return;  // runs without a cache
    }
    // The picture shown now is the first entry, so no picture is ever lost.
    m_cache[std::size_t(m_frame.load())] = image->m_displayDib;
}

bool CPlayMultiFrameImage::Start()
{
    if (m_started || !m_image)
        return false;
    m_started = true;
    {
        const UiImageLock lock;
        RunningList().push_back(this);
        m_listed = true;
        view_module::RunningCinePlayers() = int(RunningList().size());
    }
    m_flags.fetch_and(~(kFinished | kStopRequested));
    m_flags.fetch_or(kRunning);
    m_thread = std::thread([this] { Run(); });
    return true;
}

int CPlayMultiFrameImage::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_flags.fetch_or(kStopRequested);
        m_wake.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
    else
        m_flags.fetch_and(~(kBackwards | kRunning | kFinished | kStopRequested));
    if (m_listed) {
        const UiImageLock lock;
        auto& list = RunningList();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        m_listed = false;
        view_module::RunningCinePlayers() = int(list.size());
    }
    return 1;
}

void CPlayMultiFrameImage::Run()
{
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    while (!(m_flags.load() & kStopRequested)) {
        const auto due = last + std::chrono::milliseconds(m_interval.load());
        if (Clock::now() < due) {
            m_wake.wait_until(lock, due);
            continue;  // woken: the stop, a new interval, or the time came
        }
        if (!m_image->IsLoaded() || m_image->IsBusy()) {
            // Not stepped now; try again shortly, stepping once when it can.
            m_wake.wait_for(lock, std::chrono::milliseconds(1));
            continue;
        }
        // The next step is due an interval after this one was due, not after the
        // thread woke: wake-up latency and the step's own time do not add up, so
        // 20 ms holds 50 steps a second. A step more than an interval late (the
        // image was busy, the machine stalled) starts the count anew instead of
        // catching up with a burst.
        const auto now = Clock::now();
        last = now - due < std::chrono::milliseconds(m_interval.load()) ? due : now;
        lock.unlock();
        Step((m_flags.load() & kBackwards) ? -1 : 1);
        m_steps.fetch_add(1);
        lock.lock();
    }
    m_flags.fetch_and(~(kRunning | kStopRequested));
    m_flags.fetch_or(kFinished);
}

int CPlayMultiFrameImage::NextFrame(int delta)
{
    const bool bounce = m_flags.load() & kBounce;
    int frame = m_frame.load() + delta;
    if (frame < 0) {
        if (bounce) {
            frame = m_count == 1 ? 0 : 1;
            SetFlag(kBackwards, false);
        } else {
            frame = m_count - 1;
        }
    } else if (frame >= m_count) {
        if (bounce) {
            frame = m_count == 1 ? 0 : m_count - 2;
            SetFlag(kBackwards, true);
        } else {
            frame = 0;
        }
    }
    return std::clamp(frame, 0, m_count - 1);  // a delta beyond a whole loop stays in range
}

bool CPlayMultiFrameImage::IsCached(platform::Handle dib) const
{
    return dib && std::find(m_cache.begin(), m_cache.end(), dib) != m_cache.end();
}

void CPlayMultiFrameImage::Step(int delta)
{
    if (!m_image || !m_image->IsLoaded() || m_image->IsBusy())
        return;
    const int frame = NextFrame(delta);
    m_frame = frame;
    if (!m_image->TryAcquireBusy())
        return;
    const platform::Handle cached = m_cache.empty() ? 0 : m_cache[std::size_t(frame)];
    if (cached) {
        m_image->m_displayDib = cached;
        m_image->m_currentFrame = frame;
        m_image->ReleaseBusy();
    } else {
        // The picture shown goes with the decode unless the cache keeps it.
        if (IsCached(m_image->m_displayDib))
            m_image->m_displayDib = 0;
        CLoadingImage loader;
        loader.ReadImageFrame(m_image, frame);
        m_image->m_currentFrame = frame;
        m_image->ReleaseBusy();
        if (m_image->m_samplesPerPixel == 1 && m_image->m_bitsAllocated > 8) {
            CLutControl lut;
            lut.ApplyNow(m_image);
            lut.Stop();
        }
        if (!m_cache.empty())
            m_cache[std::size_t(frame)] = m_image->m_displayDib;
    }
    Notify();
}

void CPlayMultiFrameImage::Notify()
{
    if (!m_context || m_redrawPending.exchange(true))
        return;  // one redraw waits already: it shows the newest frame
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] {
            m_redrawPending = false;
            if (m_owner && m_changed)
                m_changed();
        },
        Qt::QueuedConnection);
}
