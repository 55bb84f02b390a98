#pragma once
// Hands a decoded frame to a row callback one row at a time, and marks the
// exported entry points of every codec library (CODEC_EXPORT).
// Any thread; failure is a false result.

#include "common/loadable/DecoderEntryPoints.h"

#include <cstdint>

#define CODEC_EXPORT extern "C" __attribute__((visibility("default")))

namespace codec {

struct DecodedFrame {
    const uint8_t* samples = nullptr;  // rows top first, samples interleaved (red first)
    int columns = 0;
    int rows = 0;
    int components = 0;
    int bytesPerSample = 1;            // 1 or 2 (host order)
    int precision = 8;
};

// The row record of a decoded frame before its first row: geometry, sample
// container, precision, and blue-green-red order for three samples.
CodecRowRecord DecodedRowRecord(const DecodedFrame& frame);

// Calls callback for rows 1..rows with a row record; three-sample rows are
// delivered blue, green, red. False when the callback refuses a row.
bool DeliverRows(const DecodedFrame& frame, CodecRowCallback callback, void* context);

}  // namespace codec
