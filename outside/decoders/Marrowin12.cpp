// Marrowin12: lossy JPEG of 12-bit samples (extended sequential process):
// LoadJpeg decodes a frame, grey frames with our own decoder, the others (and
// any our decoder leaves) with dcmtk's 12-bit IJG build; SaveJpeg encodes one
// with that build. Frames of 8-bit precision met here are decoded by the
// 8-bit build.

#include "outside/decoders/CodecEntry.h"
#include "outside/decoders/LossyJpegDecoder.h"
#include "outside/decoders/RowDelivery.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmjpeg/djcparam.h>
#include <dcmtk/dcmjpeg/djeijg12.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Lossy frames of up to 12 bits; 8-bit ones go to the 8-bit build.
bool IsLossyTwelveBitOrLess(const codec::JpegFrameInfo& frame)
{
    return !frame.lossless && frame.precision <= 12;
}

}  // namespace

CODEC_EXPORT int LoadJpeg(FILE* file, CodecRowCallback callback, void* context)
{
    return codec::LoadJpegFrame(file, callback, context, IsLossyTwelveBitOrLess, codec::DecodeAndDeliverLossy);
}

CODEC_EXPORT int SaveJpeg(FILE* out, CodecRowCallback callback, void* context)
{
    return codec::Guarded([&] {
        CodecRowRecord record;
        if (!codec::AskFrameRecord(out, callback, context, record))
            return 0;
        const int columns = record.columns, rows = record.rows, components = record.components;
        const int bytes = record.bitsPerSample == 16 ? 2 : record.bitsPerSample == 8 ? 1 : 0;
        const bool colour = components == 3;
        if (columns <= 0 || rows <= 0 || columns > 65535 || rows > 65535 || bytes == 0 ||
            (components != 1 && components != 3) ||
            (colour && record.colourSpace != kCodecRgb && record.colourSpace != kCodecBgr))
            return 0;
        const bool bgr = colour && record.colourSpace == kCodecBgr;
        const int quality = codec::EncodingQuality(record);
        const size_t rowSamples = size_t(columns) * size_t(components);
        std::vector<uint8_t> rowBuffer(rowSamples * size_t(bytes));
        std::vector<Uint16> frame(rowSamples * size_t(rows));
        for (int r = 0; r < rows; ++r) {
            record.rowCounter = r;
            record.rowBuffer = rowBuffer.data();
            if (callback(&record, context) == 0 || !record.rowBuffer)
                return 0;
            Uint16* target = frame.data() + size_t(r) * rowSamples;
            for (size_t i = 0; i < rowSamples; ++i) {
                unsigned v;
                if (bytes == 2) {
                    uint16_t s;
                    std::memcpy(&s, record.rowBuffer + 2 * i, 2);
                    v = s;
                } else {
                    v = record.rowBuffer[i];
                }
                target[i] = Uint16(std::min(v, 4095u));
            }
            if (bgr)
                for (size_t x = 0; x < size_t(columns); ++x)
                    std::swap(target[3 * x], target[3 * x + 2]);
        }
        DJCodecParameter parameters(ECC_lossyYCbCr, EDC_photometricInterpretation, EUC_never, EPC_colorByPixel);
        DJCompressIJG12Bit encoder(parameters, EJM_sequential, Uint8(quality));
        Uint8* encoded = nullptr;
        Uint32 length = 0;
        OFCondition result = encoder.encode(Uint16(columns), Uint16(rows), colour ? EPI_RGB : EPI_Monochrome2,
                                            Uint16(components), frame.data(), encoded, length);
        if (result.bad() || !encoded) {
            delete[] encoded;
            return 0;
        }
        // The encoder pads to an even length; the stream is to end at EOI.
        Uint32 end = length;
        while (end >= 2 && !(encoded[end - 2] == 0xFF && encoded[end - 1] == 0xD9))
            --end;
        const bool written = end >= 2 && fwrite(encoded, 1, end, out) == end;
        delete[] encoded;
        return written ? 1 : 0;
    });
}
