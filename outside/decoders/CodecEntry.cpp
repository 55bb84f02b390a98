/*
 * Shared entry-point steps: reading and filtering a JPEG stream for a library's decoder under
 * Guarded, and starting an encode by asking the callback for its record.
 */
#include "outside/decoders/CodecEntry.h"

namespace codec {

int LoadJpegFrame(FILE* file, CodecRowCallback callback, void* context, FrameFilter accept, FrameDecoder decode)
{
    return Guarded([&] {
        auto stream = ReadJpegStream(file);
        if (!stream || !callback || (accept && !accept(stream->frame)))
            return 0;
        return decode(*stream, callback, context);
    });
}

bool AskFrameRecord(FILE* out, CodecRowCallback callback, void* context, CodecRowRecord& record)
{
    if (!out || !callback)
        return false;
    // Zeroed first, so an unset quality reads 0 and EncodingQuality then gives 90.
    record = CodecRowRecord{};
    return callback(&record, context) != 0;
}

int EncodingQuality(const CodecRowRecord& record)
{
    return record.quality > 0 && record.quality <= 100 ? record.quality : 90;
}

}  // namespace codec
