/*
 * Wraps the DICOM command-line tools used by the shell's tests and turns their text output into
 * data. Fixtures are made by writing dump text and running dump2dcm. Values are read back by
 * running dcmdump and parsing each element line into depth, lower-case tag, VR and value text.
 * Other helpers read and write raw bytes, decode pixel data through dcmdjpeg, read 8-bit Netpbm
 * files and measure PSNR between sample buffers.
 */
#include "capture/shell/testing/EditTestSupport.h"

#include "platform/dicom/testing/DicomTestTools.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <sstream>

namespace edit_test {

std::optional<std::string> RunTool(const std::string& commandLine) { return platform::testing::RunCommand(commandLine); }
std::string Quote(const std::string& text) { return platform::testing::ShellQuote(text); }
std::string Pydicom(const std::string& name) { return platform::testing::PydicomFile(name); }

std::string MakeWithDump2dcm(const TempFolder& folder, const std::string& output, const std::string& dump,
                             const std::string& options) {
    const std::string dumpPath = folder.File(output + ".dump");
    // The temporary stream is flushed and closed at the end of this statement, before dump2dcm
    // reads the file.
    std::ofstream(dumpPath) << dump;
    const std::string out = folder.File(output);
    if (!RunTool("dump2dcm -q " + options + " " + Quote(dumpPath) + " " + Quote(out) + " 2>&1")) return {};
    return out;
}

std::string DumpLine::ToString() const {
    return std::string(std::size_t(depth) * 2, ' ') + "(" + tag + ") " + vr + " " + value;
}

std::vector<DumpLine> ParseDump(const std::string& output) {
    // "    (0008,1150) UI =CTImageStorage            #  26, 1 ReferencedSOPClassUID"
    std::vector<DumpLine> lines;
    std::istringstream in(output);
    std::string text;
    while (std::getline(in, text)) {
        // A line counts only if it has the shape "(gggg,eeee) VR value": '(' at the first
        // non-space, ')' ten characters later, the VR at open+12 and the value from open+15.
        // Headers and blank lines fail this and are skipped.
        const std::size_t open = text.find_first_not_of(' ');
        if (open == std::string::npos || text[open] != '(' || text.size() < open + 15 || text[open + 10] != ')')
            continue;
        // The value ends at the last '#', where dcmdump's length column begins. Using the last one
        // keeps the "#=2" inside a sequence's value text.
        const std::size_t hash = text.rfind('#');
        if (hash == std::string::npos || hash < open + 15) continue;
        DumpLine line;
        // Indentation is two spaces per nesting level, so four leading spaces give depth 2;
        // ToString writes depth * 2 spaces back.
        line.depth = int(open / 2);
        line.tag = text.substr(open + 1, 9);
        for (char& c : line.tag) c = char(std::tolower(static_cast<unsigned char>(c)));
        line.vr = text.substr(open + 12, 2);
        line.value = text.substr(open + 15, hash - open - 15);
        while (!line.value.empty() && line.value.back() == ' ') line.value.pop_back();
        // Dropping item and sequence delimiters lets files written with defined and undefined
        // lengths give the same line lists.
        if (line.tag == "fffe,e00d" || line.tag == "fffe,e0dd") continue;
        // "(Sequence with undefined length #=2)" and "(Item with explicit length #=3)"
        // differ only in how the length was written.
        for (const char* kind : {"Sequence", "Item"}) {
            const std::string prefix = std::string("(") + kind + " with ";
            const std::size_t count = line.value.find("#=");
            // For example, "(Sequence with undefined length #=2)" becomes "(Sequence #=2)".
            if (line.value.rfind(prefix, 0) == 0 && count != std::string::npos)
                line.value = std::string("(") + kind + " " + line.value.substr(count);
        }
        lines.push_back(line);
    }
    return lines;
}

std::optional<std::vector<std::uint8_t>> BinaryValueBytes(const std::string& vr, const std::string& value) {
    // OB and UN show bytes, OW 16-bit words, OL 32-bit, OD/OV 64-bit, all in hex.
    std::size_t width = 1;
    // OF is read as 4-byte words as well.
    if (vr == "OW") width = 2;
    else if (vr == "OL" || vr == "OF") width = 4;
    else if (vr == "OD" || vr == "OV") width = 8;
    else if (vr != "OB" && vr != "UN") return std::nullopt;
    std::vector<std::uint8_t> bytes;
    // A value that is empty or a parenthesised note gives no bytes, but still succeeds.
    if (value.empty() || value[0] == '(') return bytes;
    std::istringstream in(value);
    std::string part;
    while (std::getline(in, part, '\\')) {
        // Each backslash-separated hex number is split into width bytes, lowest first: for OW,
        // "1234" gives 0x34 then 0x12.
        unsigned long long number = std::stoull(part, nullptr, 16);
        for (std::size_t i = 0; i < width; ++i) bytes.push_back(std::uint8_t(number >> (8 * i)));
    }
    return bytes;
}

std::optional<std::string> DumpValue(const std::string& path, const std::string& tag,
                                     const std::string& readOptions) {
    auto out = RunTool("dcmdump -q +L " + readOptions + " +P " + tag + " " + Quote(path) + " 2>/dev/null");
    if (!out) return std::nullopt;
    // Only a top-level line with the asked tag counts, so a nested element with the same tag is
    // not returned.
    for (const DumpLine& line : ParseDump(*out)) {
        if (line.depth == 0 && line.tag == tag) return line.value;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> DecodeWithDcmdjpeg(const TempFolder& folder, const std::string& file) {
    const std::string decoded = folder.File("decoded.dcm");
    if (!RunTool("dcmdjpeg " + Quote(file) + " " + Quote(decoded) + " 2>&1")) return {};
    const std::string into = folder.File("decoded");
    // The output folder is emptied on each call, so a raw file from an earlier run cannot be read
    // as this one's.
    std::filesystem::remove_all(into);
    std::filesystem::create_directory(into);
    // With +W, dcmdump writes binary values into files in that folder; the pixel data is expected
    // in decoded.dcm.0.raw.
    if (!RunTool("dcmdump -q +W " + Quote(into) + " " + Quote(decoded) + " >/dev/null 2>&1")) return {};
    return ReadBytes(into + "/decoded.dcm.0.raw");
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, double peak) {
    // A result of -1 marks buffers of different length, or empty buffers.
    if (a.size() != b.size() || a.empty()) return -1.0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0) return std::numeric_limits<double>::infinity();
    // For example, 4 samples with one differing by 16 give an MSE of 64, and 10 * log10(65025 /
    // 64) is about 30.07 dB.
    return 10.0 * std::log10(peak * peak / (sum / double(a.size())));
}

std::vector<std::uint8_t> ReadNetpbmSamples(const std::string& path, int& width, int& height, int& channels) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    // This skips the single whitespace byte after the maximum value, so the read starts at the
    // first sample.
    in.get();
    // The channel count is set before validation, so it is set even when the samples come back
    // empty.
    channels = magic == "P6" ? 3 : 1;
    if ((magic != "P5" && magic != "P6") || maxValue != 255 || width <= 0 || height <= 0) return {};
    std::vector<std::uint8_t> samples(std::size_t(width) * std::size_t(height) * std::size_t(channels));
    in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size()));
    if (!in) return {};
    return samples;
}

}  // namespace edit_test
