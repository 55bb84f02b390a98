#pragma once
// Our own decoder of 12-bit lossy JPEG grey frames (sequential DCT process,
// Huffman coding, one component, any quantisation and Huffman tables, restart
// intervals). Every sample is reconstructed as dcmtk's 12-bit IJG decoder
// reconstructs it (its accurate integer inverse DCT and range limiting), so
// both give the same pixels. Streams it does not take on (other processes and
// precisions, colour, subsampling, damaged entropy data that IJG would patch
// up) are left to dcmtk's decoders. Any thread; no state between calls.

#include "common/loadable/DecoderEntryPoints.h"
#include "outside/decoders/EntropyCoding.h"
#include "outside/decoders/InverseDct12.h"
#include "outside/decoders/JpegStream.h"

namespace codec {

// Decodes the frame eight rows at a time and hands each row to the callback as
// DeliverRows does (rowCounter 1..rows, 16-bit host-order samples).
// The inverse DCT runs on the widest path allowed (WidestTransformPath).
OwnDecodeOutcome DecodeLossyJpeg(const JpegStream& stream, CodecRowCallback callback, void* context);

// The same with the inverse DCT on no wider a path than `widest`.
OwnDecodeOutcome DecodeLossyJpegOn(TransformPath widest, const JpegStream& stream, CodecRowCallback callback,
                                   void* context);

// Decodes with DecodeLossyJpeg and, for a stream left to dcmtk, with dcmtk's
// decoders, whose rows then start again at rowCounter 1. 1 when every row was
// delivered, else 0.
int DecodeAndDeliverLossy(JpegStream& stream, CodecRowCallback callback, void* context);

}  // namespace codec
