#pragma once
// Helpers shared by the file shell's tests: fixtures made with dump2dcm, dcmdump
// output turned into comparable element lines, raw file access and image metrics.

#include "platform/testsupport/TempFolder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace edit_test {

using test_support::TempFolder;

// Writes `dump` to a file and runs dump2dcm with `options` to make `output`.
// Returns the output path, or empty when dump2dcm failed.
std::string MakeWithDump2dcm(const TempFolder& folder, const std::string& output, const std::string& dump,
                             const std::string& options = "");

// Runs a command; nullopt when it failed.
std::optional<std::string> RunTool(const std::string& commandLine);
std::string Quote(const std::string& text);
std::string Pydicom(const std::string& name);

// One element line of dcmdump's output: nesting depth, tag, VR and value text
// (sequence and item lengths left out, so undefined and defined lengths compare).
struct DumpLine {
    int depth = 0;
    std::string tag;  // "0010,0010"
    std::string vr;
    std::string value;
    std::string ToString() const;
};
// Element lines of dcmdump output; delimiters are dropped.
std::vector<DumpLine> ParseDump(const std::string& dcmdumpOutput);

// The bytes of a binary value as dcmdump shows it (OB and UN bytes, OW words and
// so on, little endian); nullopt for other VRs.
std::optional<std::vector<std::uint8_t>> BinaryValueBytes(const std::string& vr, const std::string& value);

// The value text of one top-level element as dcmdump shows it ("[text]" for
// texts), read with dcmdump's `readOptions`; nullopt when absent.
std::optional<std::string> DumpValue(const std::string& path, const std::string& tag,
                                     const std::string& readOptions = "");

// The pixel bytes that plain dcmdjpeg decodes from one of our JPEG files (a bare
// explicit-VR data set led by its group 0002); empty on failure.
std::vector<std::uint8_t> DecodeWithDcmdjpeg(const TempFolder& folder, const std::string& file);

std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Peak signal-to-noise ratio of two equally long 8-bit sample buffers (dB);
// +infinity when they are equal.
double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, double peak = 255.0);

// Samples of a binary PGM (P5) or PPM (P6) file as djpeg writes them.
std::vector<std::uint8_t> ReadNetpbmSamples(const std::string& path, int& width, int& height, int& channels);

}  // namespace edit_test
