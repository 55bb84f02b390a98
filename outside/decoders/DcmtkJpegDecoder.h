#pragma once
// Decodes a whole JPEG frame held in memory with the IJG decoders of dcmtk
// (8-, 12- or 16-bit build, chosen by the frame's own precision), for the
// lossless and the 12-bit libraries. Any thread, one call at a time per frame;
// failure is a false result.

#include "common/loadable/DecoderEntryPoints.h"
#include "outside/decoders/EntropyCoding.h"
#include "outside/decoders/JpegStream.h"

#include <cstdint>
#include <vector>

namespace codec {

// Fills samples with rows top first, components interleaved, 1 byte per sample
// for precision up to 8, else 2 (host order). bytesPerSample receives the size.
bool DecodeWithDcmtk(JpegStream& stream, std::vector<uint8_t>& samples, int& bytesPerSample);

// Decodes the frame as above and delivers its rows (see DeliverRows); 1 when
// every row was delivered, else 0.
int DecodeAndDeliverWithDcmtk(JpegStream& stream, CodecRowCallback callback, void* context);

// The answer of an entry point after one of our own decoders: 1 when it
// delivered every row, 0 when the callback refused one, and for a stream left
// to dcmtk what DecodeAndDeliverWithDcmtk answers (its rows start again at 1).
int DeliveredOrLeftToDcmtk(OwnDecodeOutcome outcome, JpegStream& stream, CodecRowCallback callback, void* context);

}  // namespace codec
