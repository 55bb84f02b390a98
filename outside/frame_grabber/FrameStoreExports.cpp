// The frame store and the 28 VxD_ exports every device library of the project
// shares; what fills the frames comes from the library's IFrameSource (a test
// pattern in "Pewterly.so", a V4L2 camera in "V4l2Grabber.so"). Settings come
// from the library's INI file (its module name followed by ".INI", beside the
// library, section "DEVICE"): Width, Height, Bits (8 or 24), Capacity, Rate,
// NoPicture, FailInit, and the source's own keys. A source with a pace rate
// makes grabs wait for their camera frame (command 7: the next frame; command
// 8: frame i of the sequence, from 0, (i + 1) x interval frames after the call). Every export call is written
// to a call log.
//
// State is guarded by one mutex. Notices to the live video window are sent or
// posted after the mutex is released; the live thread changes the store only
// through the window's run function, on the window's thread, so nobody draws a
// frame while it is being written.

#include "outside/frame_grabber/FrameStore.h"
#include "common/loadable/FrameGrabberDevice.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>


namespace {

// Once the log reaches this many lines, later calls are dropped and earlier ones are kept, so it
// holds the first 100000 calls until CallLog clears it.
constexpr std::size_t kMaxLogLines = 100000;

// Reads "key=value" lines of section [DEVICE] of the library's INI file.
Settings ReadSettings()
{
    // Defaults from Settings apply to every key the INI file does not give.
    Settings s;
    Dl_info info{};
    // dladdr on a function of this library gives the path of the shared object that holds it, so
    // each device library reads the INI file beside itself rather than one beside the host.
    if (dladdr(reinterpret_cast<void*>(&ReadSettings), &info) == 0 || info.dli_fname == nullptr)
        return s;
    const std::filesystem::path library(info.dli_fname);
    // Example: "/opt/x/Pewterly.so" gives "/opt/x/Pewterly.INI"; stem drops only the last
    // extension.
    std::filesystem::path ini = library.parent_path() / (library.stem().string() + ".INI");
    // When the file is missing, the stream fails, the loop reads nothing, and the clamped defaults
    // are returned.
    std::ifstream in(ini);
    std::string line;
    bool inDevice = false;
    while (std::getline(in, line)) {
        // Trailing carriage returns and spaces are stripped so that CRLF files still match;
        // leading spaces are kept, so an indented key or section is not recognised.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // With no ']', find gives npos and substr takes the rest of the line. Upper-casing
            // makes [device] and [Device] match too.
            std::string name = line.substr(1, line.find(']') - 1);
            std::transform(name.begin(), name.end(), name.begin(), ::toupper);
            inDevice = name == "DEVICE";
            continue;
        }
        // Lines outside [DEVICE], and lines without '=', are skipped.
        const auto eq = line.find('=');
        if (!inDevice || eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        // Keys match case-insensitively, but spaces around '=' are not trimmed, so "Width = 640"
        // gives the key "width " and is ignored.
        std::transform(key.begin(), key.end(), key.begin(), ::tolower);
        // atoi reads the leading integer and gives 0 for text that is not a number, so "Bits=abc"
        // sets 0, which the rule below turns into 8.
        const int value = std::atoi(line.c_str() + eq + 1);
        if (key == "width") s.width = value;
        else if (key == "height") s.height = value;
        else if (key == "bits") s.bits = value;
        else if (key == "capacity") s.capacity = value;
        else if (key == "rate") s.rate = value;
        else if (key == "nopicture") s.noPicture = value != 0;
        else if (key == "failinit") s.failInit = value != 0;
        else if (key == "device") s.device = value;
    }
    // Clamped after reading: Width=2 becomes 8, and Width=9000 becomes 4096.
    s.width = std::clamp(s.width, 8, 4096);
    s.height = std::clamp(s.height, 8, 4096);
    s.bits = s.bits == 24 ? 24 : 8;
    s.capacity = std::clamp(s.capacity, 1, 4096);
    s.rate = std::clamp(s.rate, 0, 1000);
    s.device = std::clamp(s.device, 0, 63);
    return s;
}

// One message for the live video window. Messages are collected under the store's lock and
// delivered by Notify afterwards; sent picks the window's send callback, otherwise post is used.
struct Notice {
    bool sent;
    std::uint32_t message;
    std::int32_t wParam;
};

// The single store behind every export (see Store). It holds the frames, the palette table, the
// grab counter and the live-thread state; apart from liveOn and liveStop, fields are used under
// mutex.
class FrameStore {
public:
    // Log takes this lock itself; being recursive, it may be locked again by a thread that already
    // holds it.
    std::recursive_mutex mutex;
    Settings settings;
    // Made by each successful VxD_Initialize and closed by Exit or by the next initialisation.
    std::unique_ptr<IFrameSource> source;
    VxdWindow window{};
    bool initialised = false;
    int columns = 0, rows = 0, bits = 8;
    // Each frame has its own heap vector, so its data address stays put while the outer vector
    // grows or shrinks; VxD_GetImageFrames hands that address to the host.
    std::vector<std::unique_ptr<std::vector<std::uint8_t>>> frames;
    // The frame that row calls read and write and that live frames replace; Allocate keeps it
    // below Held().
    int current = 0;
    // Passed to the source with each Grab and NextFrame; it advances for every grab and every live
    // frame taken.
    std::uint32_t grabs = 0;
    // 256 palette entries of 4 bytes each, copied after the bitmap header by VxD_GetImageFrames.
    std::uint8_t lut[1024]{};
    std::vector<std::string> log;

    // Live thread.
    std::thread live;
    // Guards only liveStop, so the live thread can check for a stop without the store's mutex.
    std::mutex liveMutex;
    std::condition_variable liveWake;
    bool liveStop = false;
    // Atomic because the live thread reads it outside the store's mutex; false keeps live frames
    // from overwriting the current frame.
    std::atomic<bool> liveOn{false};
    int playFrom = -1;  // playback position while playing back, else -1

    // Row bytes rounded up to a multiple of 4: 10 columns at 24 bits are 30 bytes, padded to 32;
    // 768 grey columns stay 768.
    std::size_t Stride() const { return (std::size_t(columns) * (bits / 8) + 3) & ~std::size_t(3); }
    std::size_t FrameBytes() const { return Stride() * std::size_t(rows); }
    int Held() const { return int(frames.size()); }

    // The text is cut at 159 characters by vsnprintf. The attribute makes the compiler check
    // arguments as for printf; the format is argument 2 because this is argument 1.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char line[160];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        std::lock_guard lock(mutex);
        if (log.size() < kMaxLogLines)
            log.emplace_back(line);
    }

    // Every frame is rebuilt zero-filled at the new size, and the frame count is kept (at least
    // 1). Old pixels are lost, and addresses given out by VxD_GetImageFrames no longer hold.
    void Format(int newBits, int newColumns, int newRows)
    {
        bits = newBits == 24 ? 24 : 8;
        columns = std::clamp(newColumns, 8, 4096);
        rows = std::clamp(newRows, 8, 4096);
        const int held = std::max(1, Held());
        // Clearing first makes Allocate build every frame at the new FrameBytes(); kept frames
        // would otherwise retain the old size.
        frames.clear();
        Allocate(held);
    }

    // The count is clamped to 1..capacity. Existing frames keep their pixels, new ones are zeroed,
    // and surplus ones are dropped from the end; with capacity 64, a count of 100 gives 64 frames.
    void Allocate(int count)
    {
        count = std::clamp(count, 1, settings.capacity);
        while (Held() > count)
            frames.pop_back();
        while (Held() < count)
            frames.push_back(std::make_unique<std::vector<std::uint8_t>>(FrameBytes(), 0));
        if (current >= Held())
            current = 0;
    }

    // Memory row of picture row y (bottom-up store).
    std::uint8_t* Row(int frame, int y) { return frames[frame]->data() + std::size_t(rows - 1 - y) * Stride(); }

    FrameFormat CurrentFormat() const { return FrameFormat{columns, rows, bits, Stride()}; }

    // The grab goes into a scratch picture, so a failing source or a wrong-sized result leaves the
    // frame's pixels unchanged; the counter advances either way.
    void GrabInto(int frame)
    {
        std::vector<std::uint8_t> picture(FrameBytes(), 0);
        // Copied into the frame's own bytes, whose address the window holds.
        if (source && source->Grab(picture, CurrentFormat(), grabs) && picture.size() == frames[frame]->size())
            std::copy(picture.begin(), picture.end(), frames[frame]->begin());
        ++grabs;
    }

    // A card grabs the frames the camera delivers: with a pace rate the k-th
    // camera frame after `start` is ready at start + k / rate on the steady
    // clock, and the grab waits for it (the store's lock stays held, as the
    // card is busy meanwhile). Without a rate grabs are immediate.
    void AwaitCameraFrame(std::chrono::steady_clock::time_point start, long long k) const
    {
        // The rate is asked of the source on each call; with no source or rate 0, the call returns
        // at once.
        const int rate = source ? source->PaceRate() : 0;
        if (rate <= 0)
            return;
        // Rounded up so that a frame is never ready before its time.
        const long long nanos = (k * 1000000000LL + rate - 1) / rate;
        // A time already past returns at once, and since every k counts from the same start, one
        // late frame does not shift the later ones.
        std::this_thread::sleep_until(start + std::chrono::nanoseconds(nanos));
    }

    // Offsets come from FrameGrabberDevice.h; memcpy stores each value in host byte order at any
    // alignment.
    void FillInfo(std::uint8_t* block)
    {
        std::memset(block, 0, VXD_INFO_SIZE);
        auto put16 = [block](int at, std::uint16_t v) { std::memcpy(block + at, &v, 2); };
        auto put32 = [block](int at, std::int32_t v) { std::memcpy(block + at, &v, 4); };
        put16(0, 1);
        // The flag is set only when NoPicture is given.
        put16(VXD_INFO_FLAGS, settings.noPicture ? 0x8000 : 0);
        // Format clamps columns and rows to 4096, so they fit in 16 bits.
        put16(VXD_INFO_COLUMNS, std::uint16_t(columns));
        put16(VXD_INFO_ROWS, std::uint16_t(rows));
        put16(VXD_INFO_BITS, std::uint16_t(bits));
        FillHeader(block + VXD_INFO_BITMAP_HEADER);
        put32(VXD_INFO_FRAMES_HELD, Held());
        put32(VXD_INFO_CURRENT_FRAME, current);
        put32(VXD_INFO_SINGLE_GRAB, 0);
        put32(VXD_INFO_CAPACITY, settings.capacity);
    }

    // Laid out as a Windows BITMAPINFOHEADER: size, width, positive height (rows bottom-up, as
    // stored), one plane, bit count, uncompressed, image bytes at 20, and colours used at 32 (256
    // for grey, 0 for 24-bit).
    void FillHeader(std::uint8_t* header) const
    {
        std::memset(header, 0, 40);
        auto put16 = [header](int at, std::uint16_t v) { std::memcpy(header + at, &v, 2); };
        auto put32 = [header](int at, std::uint32_t v) { std::memcpy(header + at, &v, 4); };
        put32(0, 40);
        put32(4, std::uint32_t(columns));
        put32(8, std::uint32_t(rows));
        put16(12, 1);
        put16(14, std::uint16_t(bits));
        put32(20, std::uint32_t(FrameBytes()));
        put32(32, bits == 8 ? 256 : 0);
    }

    // Called after the store's lock is released; a notice whose callback is null is dropped.
    void Notify(const std::vector<Notice>& notices)
    {
        for (const Notice& n : notices) {
            if (n.sent) {
                if (window.send != nullptr)
                    window.send(window.context, n.message, n.wParam, 0);
            } else if (window.post != nullptr) {
                window.post(window.context, n.message, n.wParam, 0);
            }
        }
    }

    // Starts at most one thread, and only for a source that reports Live().
    void StartLive()
    {
        if (live.joinable() || !source || !source->Live())
            return;
        {
            std::lock_guard lock(liveMutex);
            // Reset so that a thread started after a StopLive does not find the old stop request
            // and quit at once.
            liveStop = false;
        }
        live = std::thread([this] { LiveLoop(); });
    }

    // Must be called without the store's mutex held, because the joined thread takes that mutex in
    // every pass; it notices the stop only between passes, after up to 100 ms of NextFrame.
    void StopLive()
    {
        {
            std::lock_guard lock(liveMutex);
            liveStop = true;
        }
        liveWake.notify_all();
        if (live.joinable())
            live.join();
    }

    // Runs through window.run on the window's thread. Under the store's lock, it either steps
    // playback or copies the live picture into the current frame.
    static void CopyLiveFrame(void* arg)
    {
        auto* job = static_cast<std::pair<FrameStore*, std::vector<std::uint8_t>*>*>(arg);
        FrameStore& store = *job->first;
        std::lock_guard lock(store.mutex);
        if (!store.initialised || store.frames.empty())
            return;
        // During playback, each live frame only makes the next held frame current: with 3 frames
        // played from 1, frame 1 is shown, then 2, then playFrom returns to -1.
        if (store.playFrom >= 0) {
            store.current = store.playFrom;
            if (++store.playFrom >= store.Held())
                store.playFrom = -1;
            return;
        }
        // A capture, a chosen frame or written pixels froze the picture after this
        // frame was taken: it must not replace what the store now holds.
        if (!store.liveOn.load())
            return;
        // Copied into the frame's own bytes: the window draws from their address.
        std::vector<std::uint8_t>& frame = *store.frames[store.current];
        // A picture made in a format that Format has since replaced differs in size and is
        // skipped.
        if (job->second->size() == frame.size())
            std::copy(job->second->begin(), job->second->end(), frame.begin());
    }

    // Each pass checks for a stop, takes the format and grab counter under the lock, and lets the
    // source fill a zeroed picture within 100 ms. It then hands the picture to the window thread
    // and posts a new-frame notice. Frames are taken from the source even while frozen, but are
    // dropped unless live or playback is on.
    void LiveLoop()
    {
        std::vector<std::uint8_t> picture;
        for (;;) {
            {
                std::lock_guard lock(liveMutex);
                if (liveStop)
                    return;
            }
            FrameFormat format;
            std::uint32_t grab;
            {
                std::lock_guard lock(mutex);
                format = CurrentFormat();
                grab = grabs;
            }
            // Zeroed at the chosen size each pass, so no pixels are left over from an earlier
            // frame or format.
            picture.assign(format.stride * std::size_t(format.rows), 0);
            // A timeout or failed frame loops back, so a stop request is seen after at most one
            // wait.
            if (!source->NextFrame(picture, format, grab, std::chrono::milliseconds(100)))
                continue;
            if (!liveOn.load() && playFrom < 0)
                continue;
            {
                std::lock_guard lock(mutex);
                // Only frames that are shown, or that step playback, advance the counter.
                ++grabs;
            }
            std::pair<FrameStore*, std::vector<std::uint8_t>*> job{this, &picture};
            if (window.run != nullptr)
                window.run(window.context, &CopyLiveFrame, &job);
            if (window.post != nullptr)
                window.post(window.context, VXD_NOTICE_NEW_FRAME, 0, 0);
        }
    }

    // The live thread is stopped before the lock is taken, since it takes the lock itself. Exports
    // then give their not-initialised results until the next VxD_Initialize.
    void Exit()
    {
        StopLive();
        std::lock_guard lock(mutex);
        initialised = false;
        frames.clear();
        window = VxdWindow{};
        if (source)
            source->Close();
        source.reset();
    }
};

// A function-local static, built on the first export call; C++ builds it once even when first
// calls run at the same time.
FrameStore& Store()
{
    static FrameStore store;
    return store;
}

}  // namespace

namespace frame_grabber {

// Lines are returned in call order, each ending in a newline; clear empties the log after it is
// copied.
std::string CallLog(bool clear)
{
    FrameStore& s = Store();
    std::lock_guard lock(s.mutex);
    std::string all;
    for (const std::string& line : s.log)
        all += line + "\n";
    if (clear)
        s.log.clear();
    return all;
}

}  // namespace frame_grabber

namespace {

// Copies picture rows [y, y + count) of the current frame, columns 0..lastColumn,
// between the store and a top-row-first buffer. Written rows freeze the store.
int CopyRows(bool write, bool rgb, int firstRow, int lastRow, int lastColumn, std::uint8_t* buffer)
{
    // Returns 1 when copied, and 0 when not initialised, when the buffer is null, when there are
    // no frames, when the pixel kind differs from the store's bits, or when rows are out of range.
    FrameStore& s = Store();
    std::lock_guard lock(s.mutex);
    if (!s.initialised || buffer == nullptr || s.frames.empty())
        return 0;
    // The freeze comes before the checks, so even a rejected write stops live updates.
    if (write)
        s.liveOn = false;
    // Grey calls work only on an 8-bit store and RGB calls only on a 24-bit store; nothing is
    // converted.
    if ((s.bits == 24) != rgb)
        return 0;
    // Columns past the picture are not copied, but buffer rows stay lastColumn + 1 pixels long:
    // with 768 columns and lastColumn 1000, 768 pixels are copied per row and rows are 1001 pixels
    // apart.
    const int last = std::min(lastColumn, s.columns - 1);
    if (last < 0 || firstRow < 0 || lastRow >= s.rows || firstRow > lastRow)
        return 0;
    const int pixel = rgb ? 3 : 1;
    const std::size_t bufferRow = std::size_t(lastColumn + 1) * pixel;
    // The buffer is packed and top-row first; Row maps each picture row into the bottom-up, padded
    // store.
    for (int y = firstRow; y <= lastRow; ++y) {
        std::uint8_t* row = s.Row(s.current, y);
        std::uint8_t* line = buffer + std::size_t(y - firstRow) * bufferRow;
        for (int x = 0; x <= last; ++x) {
            if (!rgb) {
                if (write) row[x] = line[x];
                else line[x] = row[x];
            } else if (write) {
                // The store holds blue, green, red and the buffer red, green, blue, so the first
                // and third bytes swap in each direction.
                row[3 * x] = line[3 * x + 2];
                row[3 * x + 1] = line[3 * x + 1];
                row[3 * x + 2] = line[3 * x];
            } else {
                line[3 * x] = row[3 * x + 2];
                line[3 * x + 1] = row[3 * x + 1];
                line[3 * x + 2] = row[3 * x];
            }
        }
    }
    return 1;
}

}  // namespace

// Only logs the call.
GRABBER_EXPORT void Begin_HeadWare(void) { Store().Log("Begin_HeadWare"); }

GRABBER_EXPORT void Exit_HeadWare(void)
{
    Store().Log("Exit_HeadWare");
    Store().Exit();
}

// Returns 0 on success and 1 on failure. Any running live thread is stopped before the lock is
// taken, and it is restarted only on success.
GRABBER_EXPORT int32_t VxD_Initialize(const VxdWindow* window, int32_t reserved)
{
    FrameStore& s = Store();
    s.Log("Initialize %d", reserved);
    s.StopLive();
    {
        std::lock_guard lock(s.mutex);
        // The INI file is read again on every initialisation.
        s.settings = ReadSettings();
#ifdef PEWTERLY_FAIL_INIT
        s.settings.failInit = true;
#endif
        // A null window fails the same way as FailInit, before any source is made.
        if (s.settings.failInit || window == nullptr)
            return 1;
        s.window = *window;
        if (s.source)
            s.source->Close();
        s.source = MakeFrameSource();
        int columns = s.settings.width, rows = s.settings.height;
        // Open may change columns and rows; the store uses what the device delivers, not the INI
        // size.
        if (!s.source || !s.source->Open(s.settings, columns, rows)) {
            s.source.reset();
            s.window = VxdWindow{};
            return 1;
        }
        s.settings.width = columns;
        s.settings.height = rows;
        s.frames.clear();
        s.current = 0;
        s.grabs = 0;
        s.playFrom = -1;
        // Grey ramp: entry 100 becomes the bytes 100, 100, 100, 100.
        for (int i = 0; i < 256; ++i)
            std::memset(s.lut + 4 * i, i, 4);
        // With frames cleared just above, Format builds its minimum of one frame.
        s.Format(s.settings.bits, s.settings.width, s.settings.height);
        // The first frame is grabbed at once, so a picture exists before any live frame; grabs
        // becomes 1.
        s.GrabInto(0);
        s.initialised = true;
        // The live picture starts on only when the source is live.
        s.liveOn = s.source->Live();
    }
    s.StartLive();
    return 0;
}

// The block is filled even before initialisation; the result, 1 or 0, tells whether it describes
// an initialised store.
GRABBER_EXPORT int32_t VxD_GetImageDeviceInfo(uint8_t* block)
{
    FrameStore& s = Store();
    s.Log("GetImageDeviceInfo");
    if (block == nullptr)
        return 0;
    std::lock_guard lock(s.mutex);
    s.FillInfo(block);
    return s.initialised ? 1 : 0;
}

GRABBER_EXPORT int32_t VxD_GetImageFrames(int32_t frame, VxdFrameImageBlock* block)
{
    FrameStore& s = Store();
    s.Log("GetImageFrames %d", frame);
    std::lock_guard lock(s.mutex);
    if (!s.initialised || block == nullptr || frame < 0 || frame >= s.Held())
        return 0;
    std::memset(block, 0, sizeof *block);
    s.FillHeader(block->bitmapInfo);
    std::memcpy(block->bitmapInfo + 40, s.lut, 1024);
    // This address stays valid until Format, Exit, or an Allocate that drops this frame.
    block->bits = s.frames[frame]->data();
    return 1;
}

// Returns -1 when not initialised. Otherwise it returns result: 0, or -1 when a copy or
// settings-file command is rejected.
GRABBER_EXPORT int32_t VxD_HardwareContorl(int32_t command, int32_t first, intptr_t second)
{
    FrameStore& s = Store();
    s.Log("HardwareContorl %d %d %lld", command, first, static_cast<long long>(second));
    std::vector<Notice> notices;
    int32_t result = 0;
    {
        std::lock_guard lock(s.mutex);
        if (!s.initialised)
            return -1;
        // Grabbing, choosing a frame or showing given pixels freezes the store as
        // a card does: live frames no longer overwrite the current frame until
        // command 13 turns the live picture on again.
        if (command == VXD_CMD_SELECT_FRAME || command == VXD_CMD_PLAY || command == VXD_CMD_GRAB_ONE ||
            command == VXD_CMD_GRAB_SEQUENCE)
            s.liveOn = false;
        switch (command) {
        case VXD_CMD_SELECT_FRAME:
            if (second >= 0 && second < s.Held()) {
                s.current = int(second);
                notices.push_back({true, VXD_NOTICE_FRAME_SETUP, s.current});
            }
            break;
        case VXD_CMD_FORMAT:
            // Columns are in the low 16 bits and rows in the high 16 bits: 0x02400300 gives 768
            // columns and 576 rows.
            s.Format(first, int(second & 0xFFFF), int((second >> 16) & 0xFFFF));
            notices.push_back({true, VXD_NOTICE_FRAME_SETUP, s.current});
            break;
        case VXD_CMD_ALLOCATE:
            // A negative count asks for one frame; Allocate limits it to the capacity.
            s.Allocate(second < 0 ? 1 : int(second));
            notices.push_back({true, VXD_NOTICE_FRAME_SETUP, s.current});
            break;
        case VXD_CMD_COPY_FRAME: {
            auto* buffer = reinterpret_cast<std::uint8_t*>(second);
            if (buffer == nullptr || first < 0 || first >= s.Held()) {
                result = -1;
                break;
            }
            // Rows are copied packed, top row first, in the store's byte order (blue, green, red
            // for 24 bits); the buffer must hold columns × bytes per pixel × rows bytes.
            const std::size_t line = std::size_t(s.columns) * (s.bits / 8);
            for (int y = 0; y < s.rows; ++y)
                std::memcpy(buffer + std::size_t(y) * line, s.Row(first, y), line);
            break;
        }
        case VXD_CMD_PLAY:
            // first -1 writes a packed, top-first picture into the current frame; first ≤ -2 plays
            // back from frame -first - 2, so -2 plays from 0 and -5 from 3.
            if (first == -1) {
                const auto* buffer = reinterpret_cast<const std::uint8_t*>(second);
                if (buffer == nullptr)
                    break;
                const std::size_t line = std::size_t(s.columns) * (s.bits / 8);
                for (int y = 0; y < s.rows; ++y)
                    std::memcpy(s.Row(s.current, y), buffer + std::size_t(y) * line, line);
                notices.push_back({false, VXD_NOTICE_NEW_FRAME, 0});
            } else if (first <= -2 && -first - 2 < s.Held()) {
                s.playFrom = -first - 2;
                s.current = s.playFrom;
                notices.push_back({true, VXD_NOTICE_FRAME_SETUP, s.current});
            }
            break;
        case VXD_CMD_GRAB_ONE: {
            // A negative frame means 0. The store grows to reach the frame, up to its capacity, so
            // with capacity 4, frame 10 grabs into frame 3.
            const int frame = first < 0 ? 0 : first;
            if (frame >= s.Held())
                s.Allocate(frame + 1);
            // Waits for the next camera frame, 1/rate seconds from now.
            s.AwaitCameraFrame(std::chrono::steady_clock::now(), 1);
            s.GrabInto(std::min(frame, s.Held() - 1));
            s.current = std::min(frame, s.Held() - 1);
            notices.push_back({true, VXD_NOTICE_FRAME_SETUP, s.current});
            break;
        }
        case VXD_CMD_GRAB_SEQUENCE: {
            // Count frames, one every `interval` camera frames (1: each frame).
            const int count = int(second & 0xFFFF);
            // An interval of 0 counts as 1.
            const long long interval = std::max<long long>(1, (second >> 16) & 0xFFFF);
            const int start = std::max(0, first);
            if (start + count > s.Held())
                s.Allocate(start + count);
            const auto begun = std::chrono::steady_clock::now();
            // The bound checks Held() again because capacity may cap Allocate. At rate 25 with
            // interval 2, frames come 80, 160 and 240 ms after begun.
            for (int f = start; f < std::min(start + count, s.Held()); ++f) {
                s.AwaitCameraFrame(begun, (f - start + 1) * interval);
                s.GrabInto(f);
            }
            // A sequence leaves current unchanged; the notice is sent even when count is 0.
            notices.push_back({true, VXD_NOTICE_FRAME_SETUP, s.current});
            break;
        }
        case VXD_CMD_SETTINGS_FILE: {
            std::FILE* file = reinterpret_cast<std::FILE*>(second);
            if (file == nullptr) {
                result = -1;
                break;
            }
            // 1 writes the current format as three lines; any other value reads that same form,
            // and fewer than three values leave the format unchanged.
            if (first == 1) {
                std::fprintf(file, "Width=%d\nHeight=%d\nBits=%d\n", s.columns, s.rows, s.bits);
            } else {
                int w = 0, h = 0, b = 0;
                if (std::fscanf(file, "Width=%d\nHeight=%d\nBits=%d", &w, &h, &b) == 3) {
                    s.Format(b, w, h);
                    notices.push_back({true, VXD_NOTICE_FRAME_SETUP, s.current});
                } else {
                    result = -1;
                }
            }
            break;
        }
        case VXD_CMD_LIVE:
            // Any nonzero first turns the live picture on; playback is not cancelled.
            s.liveOn = first != 0;
            break;
        default:  // 9 settings dialog, 12 shoot: nothing to simulate
            break;
        }
    }
    s.Notify(notices);
    return result;
}

// Returns 0 when not initialised; otherwise it posts a format notice naming the current frame.
GRABBER_EXPORT int32_t VxD_UpDate(void)
{
    FrameStore& s = Store();
    s.Log("UpDate");
    int current;
    {
        std::lock_guard lock(s.mutex);
        if (!s.initialised)
            return 0;
        current = s.current;
    }
    s.Notify({{false, VXD_NOTICE_FORMAT, current}});
    return 1;
}

// 256 entries of 4 bytes; the table changes only what VxD_GetImageFrames reports, not the stored
// pixels.
GRABBER_EXPORT int32_t VxD_WriteImageLut(const uint8_t* lut)
{
    FrameStore& s = Store();
    s.Log("WriteImageLut");
    if (lut == nullptr)
        return 0;
    std::lock_guard lock(s.mutex);
    std::memcpy(s.lut, lut, 1024);
    return 1;
}

GRABBER_EXPORT int32_t VxD_ReadImageLut(uint8_t* lut)
{
    FrameStore& s = Store();
    s.Log("ReadImageLut");
    if (lut == nullptr)
        return 0;
    std::lock_guard lock(s.mutex);
    std::memcpy(lut, s.lut, 1024);
    return 1;
}

// Reads one row from column 0; x is only logged.
GRABBER_EXPORT int32_t VxD_ReadGrayRow(int32_t x, int32_t row, int32_t lastColumn, uint8_t* buffer)
{
    Store().Log("ReadGrayRow %d %d %d", x, row, lastColumn);
    return CopyRows(false, false, row, row, lastColumn, buffer);
}

GRABBER_EXPORT int32_t VxD_ReadRGBRow(int32_t x, int32_t row, int32_t lastColumn, uint8_t* buffer)
{
    Store().Log("ReadRGBRow %d %d %d", x, row, lastColumn);
    return CopyRows(false, true, row, row, lastColumn, buffer);
}

GRABBER_EXPORT int32_t VxD_WriteGrayRow(int32_t x, int32_t row, int32_t lastColumn, uint8_t* buffer)
{
    Store().Log("WriteGrayRow %d %d %d", x, row, lastColumn);
    return CopyRows(true, false, row, row, lastColumn, buffer);
}

GRABBER_EXPORT int32_t VxD_WriteRGBRow(int32_t x, int32_t row, int32_t lastColumn, uint8_t* buffer)
{
    Store().Log("WriteRGBRow %d %d %d", x, row, lastColumn);
    return CopyRows(true, true, row, row, lastColumn, buffer);
}

// Rows y to lastRow go to a buffer whose rows are lastColumn + 1 pixels long; x is only logged.
GRABBER_EXPORT int32_t VxD_ReadGrayRect(int32_t x, int32_t y, int32_t lastColumn, int32_t lastRow, uint8_t* buffer)
{
    Store().Log("ReadGrayRect %d %d %d %d", x, y, lastColumn, lastRow);
    return CopyRows(false, false, y, lastRow, lastColumn, buffer);
}

GRABBER_EXPORT int32_t VxD_ReadRGBRect(int32_t x, int32_t y, int32_t lastColumn, int32_t lastRow, uint8_t* buffer)
{
    Store().Log("ReadRGBRect %d %d %d %d", x, y, lastColumn, lastRow);
    return CopyRows(false, true, y, lastRow, lastColumn, buffer);
}

GRABBER_EXPORT int32_t VxD_WriteGrayRect(int32_t x, int32_t y, int32_t lastColumn, int32_t lastRow, uint8_t* buffer)
{
    Store().Log("WriteGrayRect %d %d %d %d", x, y, lastColumn, lastRow);
    return CopyRows(true, false, y, lastRow, lastColumn, buffer);
}

GRABBER_EXPORT int32_t VxD_WriteRGBRect(int32_t x, int32_t y, int32_t lastColumn, int32_t lastRow, uint8_t* buffer)
{
    Store().Log("WriteRGBRect %d %d %d %d", x, y, lastColumn, lastRow);
    return CopyRows(true, true, y, lastRow, lastColumn, buffer);
}

// Exports a device must offer that the controls never call.
#define GRABBER_UNUSED(name)                 \
    GRABBER_EXPORT int32_t VxD_##name(void)  \
    {                                         \
        Store().Log(#name);                   \
        return 0;                             \
    }
// Each of these logs its name and returns 0.
GRABBER_UNUSED(SetRegion)
GRABBER_UNUSED(GetImageBuffer)
GRABBER_UNUSED(SelectBank)
GRABBER_UNUSED(GrabFrame)
GRABBER_UNUSED(FreezeVideo)
GRABBER_UNUSED(UnFreezeVideo)
GRABBER_UNUSED(WriteInputLut)
GRABBER_UNUSED(ReadInputLut)
GRABBER_UNUSED(SetPen)
GRABBER_UNUSED(ReadGraphRow)
GRABBER_UNUSED(WriteGraphRow)
#ifndef PEWTERLY_OMIT_DRAWLINE
GRABBER_UNUSED(DrawLine)
#endif
GRABBER_UNUSED(ClearGraph)

