#pragma once
// Decodes one frame of a DICOM file into an image object's buffers: frames of
// at most 8 bits into the display DIB, laid out by the image's quarter turns;
// deeper frames into the 16-bit raw sample buffer that the window/level thread
// renders. Native data is read directly; RLE and JPEG frames go to the codec
// libraries loaded by name for the frame. Called with the image's busy bit held
// (by the loader, the cine player, OpenFile); a failed decode leaves zeroed
// buffers and a false result.

#include "common/loadable/DecoderEntryPoints.h"
#include "viewer/image/CImageObject.h"

#include <cstdio>

// Sides above this are reduced to kReducedSide on the long side while reading.
constexpr int kLargestUnreducedSide = 2068;
constexpr int kReducedSide = 2048;

// Decodes frame `frame` of the open file (mode "rb") into image. True when
// every row of the frame was decoded.
bool DecodeFrame(FILE* file, CImageObject* image, int frame);

// Frees the old buffers and allocates zeroed new ones for the decoded size
// (the display DIB with its header and palette, or the raw buffer), and the
// offset table. A raw buffer of the right size is kept. With zeroFill false the
// caller writes every sample itself: the raw buffer's samples are then left as
// they are (only its spare rows are cleared). True when they are ready.
bool PrepareFrameBuffer(CImageObject* image, bool zeroFill = true);

// The byte size of the raw sample buffer PrepareFrameBuffer makes for the image's
// frames (decoded size plus two spare rows); 0 for frames of at most 8 bits,
// which go to the display DIB.
size_t RawBufferSize(const CImageObject& image);
// A raw buffer made ahead, its pages already in memory (fresh pages cost about
// as much as reading the frame). 0 when there is no memory.
platform::Handle MakeRawBlock(size_t size);
// Gives the image a block from MakeRawBlock as its raw buffer, its spare rows
// cleared, when the image has none and the size is its RawBufferSize; frees
// the block otherwise. Called with the image's busy bit held.
void AdoptRawBlock(CImageObject* image, platform::Handle block);

// Row callback for the JPEG libraries; context is the decoder's row target.
int StoreDecodedRow(CodecRowRecord* record, void* context);

// Brings the raw samples of a one-sample image to 0 .. 2^(bits stored) − 1
// (shifted down from the high bit, masked, signed values offset by
// 2^(bits stored − 1)) and, when the image has no window preset, sets the
// window to the samples' range. Returns 1.
int NormalizeSamples(CImageObject* image);
