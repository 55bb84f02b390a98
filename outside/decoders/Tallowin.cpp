// Tallowin: the lossless JPEG frame decoder (processes 14 and 14 with the first
// predictor, 2 to 16 bits) over dcmtk's IJG decoders, picked by the frame's own
// sample precision. Loaded by name; one entry point, LoadJpeg.

#include "outside/decoders/CodecEntry.h"
#include "outside/decoders/DcmtkJpegDecoder.h"
#include "outside/decoders/RowDelivery.h"

CODEC_EXPORT int LoadJpeg(FILE* file, CodecRowCallback callback, void* context)
{
    return codec::LoadJpegFrame(file, callback, context, nullptr, codec::DecodeAndDeliverWithDcmtk);
}
