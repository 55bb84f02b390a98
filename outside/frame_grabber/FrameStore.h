#pragma once
// What a device library built on the shared frame store provides: the source of
// its frames. The store (FrameStoreExports.cpp) keeps the frames, answers the
// VxD_ exports and runs the live thread; the source opens the device and fills
// frames. Frames are bottom-up rows of stride bytes (8-bit grey, or 24-bit
// blue, green, red). The live thread calls NextFrame; every other call comes
// from the host's thread under the store's lock.

#include "common/loadable/FrameGrabberDevice.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#define GRABBER_EXPORT extern "C" __attribute__((visibility("default")))

// The "DEVICE" section of the library's INI file.
struct Settings {
    int width = 768;
    int height = 576;
    int bits = 8;
    int capacity = 64;
    int rate = 0;       // frames per second of a simulated device (live and grabs); 0: none, immediate grabs
    int device = 0;     // camera number N of /dev/videoN
    bool noPicture = false;
    bool failInit = false;
};

struct FrameFormat {
    int columns = 0;
    int rows = 0;
    int bits = 8;
    std::size_t stride = 0;
};

class IFrameSource {
public:
    virtual ~IFrameSource() = default;
    // Opens the device; may change columns and rows to what it delivers. False
    // when the device cannot be used.
    virtual bool Open(const Settings& settings, int& columns, int& rows) = 0;
    // True when the store should run its live thread.
    virtual bool Live() const = 0;
    // Fills one grabbed frame (grab: the store's grab counter); false leaves it.
    virtual bool Grab(std::vector<std::uint8_t>& frame, const FrameFormat& format, std::uint32_t grab) = 0;
    // Live thread: waits at most `wait` for the next live frame and fills it.
    virtual bool NextFrame(std::vector<std::uint8_t>& frame, const FrameFormat& format, std::uint32_t grab,
                           std::chrono::milliseconds wait) = 0;
    // Frames per second at which the store paces grabs, as a card waits for the
    // camera's frames; 0: grabs are immediate (a real camera paces itself).
    virtual int PaceRate() const { return 0; }
    virtual void Close() = 0;
};

// Made by each library for every VxD_Initialize.
std::unique_ptr<IFrameSource> MakeFrameSource();

namespace frame_grabber {
// The call log of the store's exports (one line per call); cleared on request.
std::string CallLog(bool clear);
}  // namespace frame_grabber
