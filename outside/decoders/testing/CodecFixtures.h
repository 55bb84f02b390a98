#pragma once
// Test fixtures for the frame codecs, made at test time with dcmtk's tools:
// small source images written by dump2dcm, their compressed variants
// (dcmcjpeg, dcmcrle) and the reference samples that dcmdjpeg / dcmdrle decode
// from them. Test code only; failures come back as empty results.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace codec::testing {

enum class FixtureKind { Grey12, Grey8, Rgb8, Grey16Signed };

// Decoded samples, pixels interleaved (red first), top row first.
struct Pixels {
    int columns = 0;
    int rows = 0;
    int samples = 1;
    int bitsAllocated = 8;
    int frames = 1;
    std::vector<uint16_t> values;  // frames × rows × columns × samples
};

struct SourceImage {
    std::string path;
    Pixels pixels;
};

// Writes a native explicit little-endian image of the kind into folder.
// planar 1 stores three-sample data plane by plane; frames > 1 makes a
// multi-frame image whose frames differ.
std::optional<SourceImage> MakeSourceImage(FixtureKind kind, const std::string& folder, const std::string& name,
                                           int planar = 0, int frames = 1);

// Writes a native explicit little-endian 12-bit grey image (16 bits
// allocated) of the given samples, rows × columns, top row first.
std::optional<SourceImage> MakeGrey12Image(const std::string& folder, const std::string& name, int columns, int rows,
                                           std::vector<uint16_t> values);

// Runs "tool arguments source output" (tool: dcmcjpeg or dcmcrle); the output path or nothing.
std::optional<std::string> Compress(const std::string& tool, const std::string& arguments, const std::string& source,
                                    const std::string& output);

// The samples dcmtk decodes from any file: decompressed by dcmdjpeg or dcmdrle
// as its transfer syntax needs, then read as native little-endian data.
std::optional<Pixels> ReferencePixels(const std::string& file, const std::string& folder);

// The bytes of every fragment of the file's pixel data after the offset
// table, joined (a single-frame file's whole frame).
std::optional<std::vector<uint8_t>> JoinedFragments(const std::string& file, const std::string& folder);

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

// Largest absolute difference of two equally shaped pixel sets; -1 when shapes differ.
int MaxDifference(const Pixels& a, const Pixels& b);

}  // namespace codec::testing
