// Marrowin08: 8-bit lossy JPEG over libjpeg-turbo: LoadJpeg decodes a frame
// (baseline, extended or progressive, 8-bit precision), SaveJpeg encodes a
// baseline frame. libjpeg errors are turned into a 0 result by a jump back to
// the entry point, before any C++ object with a destructor is left behind.

#include "outside/decoders/CodecEntry.h"
#include "outside/decoders/RowDelivery.h"

#include <csetjmp>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

struct ErrorJump {
    jpeg_error_mgr manager;
    jmp_buf back;
};

void ExitByJump(j_common_ptr info)
{
    longjmp(reinterpret_cast<ErrorJump*>(info->err)->back, 1);
}

void Silent(j_common_ptr, int) {}

// Points libjpeg's errors at error: messages are dropped, a fatal one jumps back
// to error.back. Returns the manager for the codec structure's err field.
jpeg_error_mgr* ErrorsByJump(ErrorJump& error)
{
    jpeg_error_mgr* manager = jpeg_std_error(&error.manager);
    manager->error_exit = ExitByJump;
    manager->emit_message = Silent;
    return manager;
}

// Decodes stream into rows; the libjpeg part lives in a function without
// objects that need destruction, so longjmp is safe.
int DecodeRows(const codec::JpegStream& stream, CodecRowCallback callback, void* context, uint8_t* row,
               CodecRowRecord* record)
{
    jpeg_decompress_struct info;
    ErrorJump error;
    info.err = ErrorsByJump(error);
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        return 0;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, stream.bytes.data(), (unsigned long)stream.bytes.size());
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return 0;
    }
    info.out_color_space = record->components == 3 ? JCS_EXT_BGR : JCS_GRAYSCALE;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    if (int(info.output_width) != record->columns || int(info.output_height) != record->rows ||
        info.output_components != record->components) {
        jpeg_destroy_decompress(&info);
        return 0;
    }
    int ok = 1;
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&info, rows, 1) != 1) {
            ok = 0;
            break;
        }
        record->rowCounter = int(info.output_scanline);
        record->rowBuffer = row;
        if (callback(record, context) == 0) {
            ok = 0;
            break;
        }
    }
    if (ok)
        jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return ok;
}

struct RowSource {
    CodecRowCallback callback;
    void* context;
    CodecRowRecord* record;
    uint8_t* buffer;
};

int EncodeRows(FILE* out, const RowSource& source, J_COLOR_SPACE space, int quality)
{
    jpeg_compress_struct info;
    ErrorJump error;
    info.err = ErrorsByJump(error);
    if (setjmp(error.back)) {
        jpeg_destroy_compress(&info);
        return 0;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    CodecRowRecord* record = source.record;
    info.image_width = JDIMENSION(record->columns);
    info.image_height = JDIMENSION(record->rows);
    info.input_components = record->components;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.dct_method = JDCT_ISLOW;
    // No JFIF marker: the frame lives inside a DICOM file that says what it holds.
    info.write_JFIF_header = FALSE;
    jpeg_start_compress(&info, TRUE);
    int ok = 1;
    for (int r = 0; r < record->rows; ++r) {
        record->rowCounter = r;
        record->rowBuffer = source.buffer;
        if (source.callback(record, source.context) == 0 || !record->rowBuffer) {
            ok = 0;
            break;
        }
        JSAMPROW rows[1] = {record->rowBuffer};
        jpeg_write_scanlines(&info, rows, 1);
    }
    if (ok)
        jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return ok;
}

// Lossy 8-bit frames of one or three samples.
bool IsEightBitLossy(const codec::JpegFrameInfo& f)
{
    return f.precision == 8 && !f.lossless && (f.components == 1 || f.components == 3) && f.columns > 0 &&
           f.rows > 0;
}

int DecodeFrame(codec::JpegStream& stream, CodecRowCallback callback, void* context)
{
    const codec::JpegFrameInfo& f = stream.frame;
    std::vector<uint8_t> row(size_t(f.columns) * size_t(f.components));
    CodecRowRecord record = codec::DecodedRowRecord({nullptr, f.columns, f.rows, f.components, 1, f.precision});
    return DecodeRows(stream, callback, context, row.data(), &record);
}

}  // namespace

CODEC_EXPORT int LoadJpeg(FILE* file, CodecRowCallback callback, void* context)
{
    return codec::LoadJpegFrame(file, callback, context, IsEightBitLossy, DecodeFrame);
}

CODEC_EXPORT int SaveJpeg(FILE* out, CodecRowCallback callback, void* context)
{
    return codec::Guarded([&] {
        CodecRowRecord record;
        if (!codec::AskFrameRecord(out, callback, context, record))
            return 0;
        if (record.columns <= 0 || record.rows <= 0 || record.columns > 65500 || record.rows > 65500 ||
            record.bitsPerSample != 8 || (record.components != 1 && record.components != 3))
            return 0;
        J_COLOR_SPACE space = JCS_GRAYSCALE;
        if (record.components == 3) {
            if (record.colourSpace == kCodecRgb)
                space = JCS_RGB;
            else if (record.colourSpace == kCodecBgr)
                space = JCS_EXT_BGR;
            else
                return 0;
        }
        const int quality = codec::EncodingQuality(record);
        std::vector<uint8_t> buffer(size_t(record.columns) * size_t(record.components));
        RowSource source{callback, context, &record, buffer.data()};
        return EncodeRows(out, source, space, quality);
    });
}
