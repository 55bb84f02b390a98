#pragma once
// Our own decoder of lossless JPEG frames (process 14: Huffman coding, one
// interleaved scan of one or three components with sampling factors 1,
// predictors 1 to 7, any point transform, restart intervals of whole rows,
// 2 to 16 bits). Every sample is reconstructed as the IJG decoders reconstruct
// it, so both give the same pixels. Streams it does not take on (other
// processes, several scans, restart intervals within a row, damaged entropy
// data that IJG would patch up with zeros) are left to dcmtk's decoders.
// Any thread; no state between calls.

#include "common/loadable/DecoderEntryPoints.h"
#include "outside/decoders/EntropyCoding.h"
#include "outside/decoders/JpegStream.h"

#include <cstdint>
#include <vector>

namespace codec {

using LosslessOutcome = OwnDecodeOutcome;

// Decodes the frame row by row and hands each row to the callback as
// DeliverRows does (rowCounter 1..rows, 16-bit host-order samples over 8 bits,
// three-sample rows blue, green, red).
LosslessOutcome DecodeLosslessJpeg(const JpegStream& stream, CodecRowCallback callback, void* context);

// Decodes with DecodeLosslessJpeg and, for a stream left to dcmtk, with dcmtk's
// decoders, whose rows then start again at rowCounter 1. 1 when every row was
// delivered, else 0.
int DecodeAndDeliverLossless(JpegStream& stream, CodecRowCallback callback, void* context);

}  // namespace codec
