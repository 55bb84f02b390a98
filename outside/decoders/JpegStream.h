#pragma once
// Reads one JPEG stream from a C stream: marker segment by marker segment up to
// and including its EOI, so that nothing after the frame is consumed, and notes
// what the frame header says. Any thread; failure is an empty result.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace codec {

struct JpegFrameInfo {
    int precision = 0;   // sample precision of the SOF marker
    int columns = 0;
    int rows = 0;
    int components = 0;
    bool lossless = false;     // SOF3, SOF7, SOF11, SOF15
    bool arithmetic = false;   // SOF9 and up
};

struct JpegStream {
    std::vector<uint8_t> bytes;
    JpegFrameInfo frame;
};

// Reads from the stream's current position; the stream then stands right after
// EOI. Nothing when the data is not a complete JPEG stream with a frame header
// or exceeds maxBytes.
std::optional<JpegStream> ReadJpegStream(FILE* file, size_t maxBytes = size_t(1) << 30);

// The frame header of a JPEG stream held in memory; nothing without a SOF marker.
std::optional<JpegFrameInfo> ParseJpegFrameInfo(const uint8_t* data, size_t size);

}  // namespace codec
