/*
 * Hands a decoded frame to a row callback one row at a time. DecodedRowRecord fills the record's
 * frame fields, and DeliverRows reuses that record, setting rowCounter and rowBuffer before each
 * call.
 */
#include "outside/decoders/RowDelivery.h"

#include <cstring>
#include <vector>

namespace codec {

CodecRowRecord DecodedRowRecord(const DecodedFrame& frame)
{
    CodecRowRecord record{};
    record.columns = frame.columns;
    record.rows = frame.rows;
    // bitsPerSample counts the bytes each sample takes, not the frame's precision: 12-bit samples
    // in two bytes give 16.
    record.bitsPerSample = frame.bytesPerSample * 8;
    record.components = frame.components;
    record.colourSpace = frame.components == 3 ? kCodecBgr : kCodecGrey;
    record.precision = frame.precision;
    return record;
}

bool DeliverRows(const DecodedFrame& frame, CodecRowCallback callback, void* context)
{
    if (!callback || !frame.samples || frame.columns <= 0 || frame.rows <= 0 ||
        (frame.components != 1 && frame.components != 3) ||
        (frame.bytesPerSample != 1 && frame.bytesPerSample != 2))
        return false;
    const size_t pixelBytes = size_t(frame.components) * size_t(frame.bytesPerSample);
    const size_t rowBytes = size_t(frame.columns) * pixelBytes;
    // Grey rows are never copied, so they need no buffer.
    std::vector<uint8_t> row(frame.components == 1 ? 0 : rowBytes);
    CodecRowRecord record = DecodedRowRecord(frame);
    for (int r = 0; r < frame.rows; ++r) {
        const uint8_t* source = frame.samples + size_t(r) * rowBytes;
        uint8_t* delivered = row.data();
        if (frame.components == 1) {
            // Grey rows go out as they lie in the frame: callbacks only read them.
            delivered = const_cast<uint8_t*>(source);
        } else {
            const size_t s = size_t(frame.bytesPerSample);
            for (size_t x = 0; x < size_t(frame.columns); ++x) {
                const uint8_t* in = source + x * pixelBytes;
                uint8_t* out = row.data() + x * pixelBytes;
                // Swaps the outer samples of each pixel: with two-byte samples, source bytes 4-5
                // become bytes 0-1, turning the frame's order into blue, green, red.
                std::memcpy(out, in + 2 * s, s);
                std::memcpy(out + s, in + s, s);
                std::memcpy(out + 2 * s, in, s);
            }
        }
        // Rows are counted from 1, not 0.
        record.rowCounter = r + 1;
        record.rowBuffer = delivered;
        // A zero from the callback stops delivery with false.
        if (callback(&record, context) == 0)
            return false;
    }
    return true;
}

}  // namespace codec
