#pragma once
// Conversions of V4L2 camera images into frame-store frames: YUYV (4:2:2, BT.601
// limited range) or GREY, top row first with the driver's bytes per line, into
// bottom-up rows of 8-bit grey or 24-bit blue, green, red. Only the part both
// images cover is written; the rest of the frame stays as it was. Pure
// functions; any thread.

#include "outside/frame_grabber/FrameStore.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace v4l2_convert {

struct Rgb {
    std::uint8_t red, green, blue;
};

// One YUV sample as red, green, blue.
Rgb YuvToRgb(int y, int u, int v);

void YuyvToFrame(const std::uint8_t* image, std::size_t bytesPerLine, int width, int height,
                 std::vector<std::uint8_t>& frame, const FrameFormat& format);
void GreyToFrame(const std::uint8_t* image, std::size_t bytesPerLine, int width, int height,
                 std::vector<std::uint8_t>& frame, const FrameFormat& format);

}  // namespace v4l2_convert
