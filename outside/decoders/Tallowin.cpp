// Tallowin: the lossless JPEG frame decoder (processes 14 and 14 with the first
// predictor, 2 to 16 bits) over dcmtk's IJG decoders, picked by the frame's own
// sample precision. Loaded by name; one entry point, LoadJpeg.

#include "outside/decoders/DcmtkJpegDecoder.h"
#include "outside/decoders/JpegStream.h"
#include "outside/decoders/RowDelivery.h"

CODEC_EXPORT int LoadJpeg(FILE* file, CodecRowCallback callback, void* context)
{
    try {
        auto stream = codec::ReadJpegStream(file);
        if (!stream || !callback)
            return 0;
        std::vector<uint8_t> samples;
        int bytesPerSample = 1;
        if (!codec::DecodeWithDcmtk(*stream, samples, bytesPerSample))
            return 0;
        codec::DecodedFrame frame{samples.data(), stream->frame.columns, stream->frame.rows,
                                  stream->frame.components, bytesPerSample, stream->frame.precision};
        return codec::DeliverRows(frame, callback, context) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
