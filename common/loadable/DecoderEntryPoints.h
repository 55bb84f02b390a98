#pragma once
// The C interface of the loadable frame codec libraries: the shared objects
// "Tallowin.so" (lossless JPEG), "Marrowin08.so" (8-bit lossy JPEG),
// "Marrowin12.so" (12-bit lossy JPEG) and "Cindrel.so" (RLE), found in the
// program folder and resolved by name with dlopen/dlsym. Every entry point is
// plain C, runs on the caller's thread, never throws and reports failure as 0.

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {

// The row record passed to a row callback. Byte offsets are fixed (32-bit
// integers, the row pointer at byte 120): callers and libraries may be built apart.
struct CodecRowRecord {
    int32_t columns;        // 0
    int32_t rows;           // 4
    int32_t bitsPerSample;  // 8: 8 or 16 (the container of one sample)
    int32_t components;     // 12: samples per pixel, 1 or 3
    int32_t rowCounter;     // 16: decoding: 1-based row number; encoding: 0-based row asked for
    int32_t reserved20;     // 20
    int32_t colourSpace;    // 24: one of CodecColourSpace
    int32_t precision;      // 28: decoding: the frame's sample precision from its SOF marker
    int32_t quality;        // 32: encoding: 1..100
    int32_t reserved[21];   // 36..119
    uint8_t* rowBuffer;     // 120: the row's bytes, columns × components × bitsPerSample / 8
};
static_assert(offsetof(CodecRowRecord, rowCounter) == 16, "row record layout");
static_assert(offsetof(CodecRowRecord, colourSpace) == 24, "row record layout");
static_assert(offsetof(CodecRowRecord, quality) == 32, "row record layout");
static_assert(offsetof(CodecRowRecord, rowBuffer) == 120, "row record layout");

// Colour spaces of CodecRowRecord::colourSpace.
enum CodecColourSpace : int32_t {
    kCodecGrey = 1,  // one sample per pixel
    kCodecRgb = 2,   // three samples in the order red, green, blue
    kCodecBgr = 8,   // three samples in the order blue, green, red
};

// Row callback: receives the record and the caller's context; returns 1 to go
// on, 0 to abandon the frame (the call then fails).
typedef int (*CodecRowCallback)(CodecRowRecord* record, void* context);

// LoadJpeg(file, callback, context): decodes the one JPEG frame that starts at
// the file's current position (the stream ends at its EOI marker; bytes after
// it are not read). The callback is called once per row, top row first, with
// rowCounter 1..rows; samples over 8 bits come as 16-bit host-order values
// holding the decoded bits unchanged; three-sample rows come as blue, green,
// red (colourSpace kCodecBgr). A decoder that finds its frame damaged part
// way may deliver the rows again from rowCounter 1 (decoded another way); the
// rows delivered last are the frame. Returns 1 when every row was delivered.
typedef int (*LoadJpegFunction)(FILE* file, CodecRowCallback callback, void* context);

// LoadRLE(file, columns, rows, bits, samples, output): decodes one RLE frame
// whose fragment starts at the file's current position into output, which must
// hold columns × rows × samples × ((bits + 7) / 8) bytes: rows top first, the
// samples of a pixel interleaved in their stored order, 16-bit samples in host
// order. bits is 8 or 16; samples 1 or 3. Returns 1 when the whole frame
// decoded; on failure output may be partly written.
typedef int (*LoadRleFunction)(FILE* file, int columns, int rows, int bits, int samples, unsigned char* output);

// SaveJpeg(out, callback, context): encodes one lossy JPEG frame at the
// stream's current position. The callback is called first with a zeroed record
// (rowBuffer null) and fills columns, rows, bitsPerSample (8; 16 for 12-bit
// samples in 16-bit containers), components, colourSpace (kCodecGrey, kCodecRgb
// or kCodecBgr) and quality (0 means 90). Then it is called once per row with
// rowCounter 0..rows−1 and rowBuffer pointing to a library buffer of one row,
// which it fills; it may instead point rowBuffer at its own row. 8-bit frames
// are baseline (Marrowin08), 12-bit ones extended sequential (Marrowin12,
// values above 4095 are clipped). On return the stream stands right after the
// EOI marker; the frame's length may be odd. Returns 1 on success.
typedef int (*SaveJpegFunction)(FILE* out, CodecRowCallback callback, void* context);

}  // extern "C"

// File names of the libraries in the program folder, and their export names.
inline constexpr const char* kTallowinLibrary = "Tallowin.so";
inline constexpr const char* kMarrowin08Library = "Marrowin08.so";
inline constexpr const char* kMarrowin12Library = "Marrowin12.so";
inline constexpr const char* kCindrelLibrary = "Cindrel.so";
inline constexpr const char* kLoadJpegExport = "LoadJpeg";
inline constexpr const char* kLoadRleExport = "LoadRLE";
inline constexpr const char* kSaveJpegExport = "SaveJpeg";
