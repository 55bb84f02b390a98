#pragma once
// The inverse DCT of 12-bit lossy frames exactly as dcmtk's 12-bit IJG decoder
// computes it (its accurate integer transform and range limiting), on one of
// three paths: 64-bit integers, or vectors of doubles on AVX2 (with FMA) or on
// AVX-512 (F and DQ). The vector paths hold IJG's integers exactly only for
// quantisation values below kVectorQuantLimit, so the path is chosen per frame.
// Any thread; no state.

#include <array>
#include <cstddef>
#include <cstdint>

namespace codec {

enum class TransformPath { Scalar, Avx2, Avx512 };

// The lowercase name of a path, as LOSSY_JPEG_TRANSFORM takes it.
const char* TransformPathName(TransformPath path);

// True when this processor runs the path.
bool ProcessorRuns(TransformPath path);

// The widest path this processor runs, no wider than the one the environment
// variable LOSSY_JPEG_TRANSFORM names ("scalar", "avx2", "avx512"; unset or
// anything else: no limit). Read at each call, so a frame follows the
// variable as it is when the frame starts.
TransformPath WidestTransformPath();

// Every quantisation value must be below this for the vector paths: the
// dequantised coefficients then stay below 2^24 in magnitude.
constexpr uint16_t kVectorQuantLimit = 512;

// The path a frame with these quantisation values takes when paths up to
// `widest` are allowed: the widest one the processor runs and that is exact for
// them.
TransformPath ChooseTransformPath(TransformPath widest, const std::array<uint16_t, 64>& quant);

// One block: its 64 coefficients (natural order) dequantised with quant
// (natural order), transformed, range limited and written as 8 rows of 8
// samples at out, `stride` samples apart. The block is left all zero, ready
// for the next block's coefficients.
using BlockTransform = void (*)(int16_t* block, const uint16_t* quant, uint16_t* out, size_t stride);

// The transform of a path; a vector path only for a processor that runs it
// and quantisation values it is exact for (ChooseTransformPath).
BlockTransform TransformOf(TransformPath path);

// A block of DC only: every sample the same, as IJG's transform gives it.
void FlatBlock(int16_t dc, uint16_t quant, uint16_t* out, size_t stride);

}  // namespace codec
