#pragma once
// The camera shell's thumbnail of a frame: a packed DIB 64 pixels wide and
// 64 x height / width rows high (to the nearest whole number), each pixel the
// nearest source pixel. The frame is read through `memoryRow`, which gives the
// bytes of a bottom-up memory row of the frame (8-bit grey, or 24-bit blue,
// green, red). Any thread; 0 when the DIB cannot be made.

#include "platform/handles/HandleTable.h"

#include <cstdint>
#include <functional>

platform::Handle MakeFrameThumbnail(int width, int height, int bitCount,
                                    const std::function<const std::uint8_t*(int memoryRow)>& memoryRow);
