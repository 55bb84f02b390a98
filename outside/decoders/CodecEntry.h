#pragma once
// The parts every codec library's entry points share: a decoding entry point
// that reads one JPEG stream, checks its frame and hands it to the library's
// decoder, and the first step of an encoding entry point. Any thread; nothing
// throws out of these, failure is a 0 or false result.

#include "common/loadable/DecoderEntryPoints.h"
#include "outside/decoders/JpegStream.h"

#include <cstdio>

namespace codec {

// True when the library decodes a frame with this header.
using FrameFilter = bool (*)(const JpegFrameInfo& frame);
// Decodes a stream whose frame passed the filter and delivers its rows; 1 on success.
using FrameDecoder = int (*)(JpegStream& stream, CodecRowCallback callback, void* context);

// LoadJpeg of a library: reads the stream at the file's position (up to its EOI),
// then fails without a callback or for a frame the filter refuses (a null filter
// takes every frame), else returns what decode returns.
int LoadJpegFrame(FILE* file, CodecRowCallback callback, void* context, FrameFilter accept, FrameDecoder decode);

// SaveJpeg's first step: with an output stream and a callback, asks the callback
// to fill the zeroed record with the frame's geometry. False when either is
// missing or the callback refuses.
bool AskFrameRecord(FILE* out, CodecRowCallback callback, void* context, CodecRowRecord& record);

// The record's quality when it is within 1..100, else 90.
int EncodingQuality(const CodecRowRecord& record);

// Runs an entry point's body, turning any exception into a 0 result.
template <typename Body>
int Guarded(Body body)
{
    try {
        return body();
    } catch (...) {
        return 0;
    }
}

}  // namespace codec
