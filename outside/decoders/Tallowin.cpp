// Tallowin: the lossless JPEG frame decoder (processes 14 and 14 with the first
// predictor, 2 to 16 bits): our own decoder, and dcmtk's IJG decoders (picked
// by the frame's own sample precision) for the streams it leaves to them.
// Loaded by name; one entry point, LoadJpeg.

#include "outside/decoders/CodecEntry.h"
#include "outside/decoders/LosslessJpegDecoder.h"
#include "outside/decoders/RowDelivery.h"

CODEC_EXPORT int LoadJpeg(FILE* file, CodecRowCallback callback, void* context)
{
    return codec::LoadJpegFrame(file, callback, context, nullptr, codec::DecodeAndDeliverLossless);
}
