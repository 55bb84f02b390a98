#include "outside/decoders/DcmtkJpegDecoder.h"

#include "outside/decoders/RowDelivery.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmjpeg/djcparam.h>
#include <dcmtk/dcmjpeg/djdijg12.h>
#include <dcmtk/dcmjpeg/djdijg16.h>
#include <dcmtk/dcmjpeg/djdijg8.h>

#include <memory>

namespace codec {

bool DecodeWithDcmtk(JpegStream& stream, std::vector<uint8_t>& samples, int& bytesPerSample)
{
    const JpegFrameInfo& f = stream.frame;
    if (f.precision < 2 || f.precision > 16 || f.columns <= 0 || f.rows <= 0 ||
        (f.components != 1 && f.components != 3) || stream.bytes.size() > 0xFFFFFFF0u)
        return false;
    // Colour conversion only for lossy frames: lossless colour frames carry
    // their samples untransformed.
    DJCodecParameter parameters(ECC_lossyYCbCr, EDC_lossyOnly, EUC_never, EPC_colorByPixel);
    std::unique_ptr<DJDecoder> decoder;
    if (f.precision <= 8) {
        decoder = std::make_unique<DJDecompressIJG8Bit>(parameters, OFFalse);
    } else if (f.precision <= 12) {
        decoder = std::make_unique<DJDecompressIJG12Bit>(parameters, OFFalse);
    } else {
        decoder = std::make_unique<DJDecompressIJG16Bit>(parameters, OFFalse);
    }
    bytesPerSample = decoder->bytesPerSample();
    const uint64_t size = uint64_t(f.columns) * uint64_t(f.rows) * uint64_t(f.components) * uint64_t(bytesPerSample);
    if (size > 0xFFFFFFF0u)
        return false;
    // The frame buffer is bounded by what the stream can expand to: a Huffman
    // code takes at least one bit, per sample in a lossless frame, per 8x8 block
    // of a component in a lossy one (64 samples; up to 16 times that for
    // subsampled chrominance shown at full size). A header that claims more is
    // refused before anything is allocated. (Arithmetic coding, which could
    // undercut this, is not decoded here.)
    const uint64_t sampleCount = uint64_t(f.columns) * uint64_t(f.rows) * uint64_t(f.components);
    const uint64_t perByte = f.lossless ? 8 : 8 * 64 * 16;
    if (f.arithmetic || sampleCount > uint64_t(stream.bytes.size()) * perByte)
        return false;
    samples.assign(size_t(size), 0);
    if (decoder->init().bad())
        return false;
    OFCondition result = decoder->decode(stream.bytes.data(), Uint32(stream.bytes.size()), samples.data(),
                                         Uint32(samples.size()), OFFalse);
    return result.good();
}

int DecodeAndDeliverWithDcmtk(JpegStream& stream, CodecRowCallback callback, void* context)
{
    std::vector<uint8_t> samples;
    int bytesPerSample = 1;
    if (!DecodeWithDcmtk(stream, samples, bytesPerSample))
        return 0;
    const DecodedFrame frame{samples.data(), stream.frame.columns, stream.frame.rows,
                             stream.frame.components, bytesPerSample, stream.frame.precision};
    return DeliverRows(frame, callback, context) ? 1 : 0;
}

int DeliveredOrLeftToDcmtk(OwnDecodeOutcome outcome, JpegStream& stream, CodecRowCallback callback, void* context)
{
    switch (outcome) {
    case OwnDecodeOutcome::Delivered: return 1;
    case OwnDecodeOutcome::Refused: return 0;
    case OwnDecodeOutcome::LeftToDcmtk: break;
    }
    return DecodeAndDeliverWithDcmtk(stream, callback, context);
}

}  // namespace codec
