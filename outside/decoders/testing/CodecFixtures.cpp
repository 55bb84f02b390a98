/*
 * Builds codec test data by writing dump2dcm input and running dcmtk command-line tools through
 * RunCommand, then reading what they leave in files. MakeSourceImage and MakeGrey12Image fill a
 * Pixels record and pass it to WriteSourceImage, which writes the raw samples and a dump text that
 * names them, then turns both into a DICOM file that Compress can hand to a compressor.
 * ReferencePixels and JoinedFragments go the other way: dcmdump +W spills the file's binary values
 * into a folder, and the helpers pick the pixel data or fragment files out of it. Failures come
 * back as empty optionals, and every work file goes under the caller's folder.
 */
#include "outside/decoders/testing/CodecFixtures.h"

#include "platform/dicom/testing/DicomTestTools.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace codec::testing {

using platform::testing::DcmdumpValue;
using platform::testing::RunCommand;
using platform::testing::ShellQuote;

namespace {

// The stream's state after the write is the result, so both a path that cannot be opened and a
// short write give false.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// A missing tag or an empty value gives fallback, but a non-numeric value gives 0 from atoi, not
// fallback.
int NumberOf(const std::string& file, const std::string& tag, int fallback)
{
    auto value = DcmdumpValue(file, tag);
    if (!value || value->empty())
        return fallback;
    return std::atoi(value->c_str());
}

}  // namespace

// Binary mode keeps bytes untranslated; a path that cannot be opened gives nothing, while an empty
// file gives an empty vector.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // The extra parentheses keep the first iterator from being parsed as a function parameter
    // declaration.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

namespace {

// Attributes WriteSourceImage writes that Pixels does not carry; the defaults describe 8-bit
// unsigned monochrome unless a fixture kind overrides them.
struct ImageHeader {
    int bitsStored = 8, highBit = 7, representation = 0, planar = 0;
    std::string photometric = "MONOCHROME2";
    std::string uid;
};

// Writes the image's pixels (image.pixels) with dump2dcm as a native explicit
// little-endian file folder/name.dcm, which becomes image.path.
bool WriteSourceImage(SourceImage& image, const ImageHeader& header, const std::string& folder,
                      const std::string& name)
{
    const Pixels& p = image.pixels;
    std::vector<uint8_t> raw;
    // Samples in one frame, so frame f of values starts at f × frameSamples.
    const size_t frameSamples = size_t(p.columns) * size_t(p.rows) * size_t(p.samples);
    for (int f = 0; f < p.frames; ++f) {
        const uint16_t* frame = p.values.data() + size_t(f) * frameSamples;
        // 16-bit samples go low byte first, as the explicit little-endian file needs; for example
        // 0x0ABC becomes 0xBC, 0x0A.
        if (p.bitsAllocated == 16) {
            for (size_t i = 0; i < frameSamples; ++i) {
                raw.push_back(uint8_t(frame[i] & 0xFF));
                raw.push_back(uint8_t(frame[i] >> 8));
            }
        } else if (p.samples == 3 && header.planar == 1) {
            for (size_t s = 0; s < 3; ++s)
                for (size_t i = s; i < frameSamples; i += 3)
                    raw.push_back(uint8_t(frame[i]));
        } else {
            for (size_t i = 0; i < frameSamples; ++i)
                raw.push_back(uint8_t(frame[i]));
        }
    }
    // DICOM value lengths must be even, so an odd byte count gets one zero byte of padding.
    if (raw.size() % 2)
        raw.push_back(0);
    const std::string rawPath = folder + "/" + name + ".pixels";
    const std::string dumpPath = folder + "/" + name + ".dump";
    // image.path is set before any file is written, so it names the intended file even when the
    // function returns false.
    image.path = folder + "/" + name + ".dcm";
    if (!WriteFile(rawPath, raw))
        return false;
    std::ofstream dump(dumpPath);
    dump << "(0002,0010) UI =LittleEndianExplicit\n"
         << "(0008,0016) UI =SecondaryCaptureImageStorage\n"
         << "(0008,0018) UI " << header.uid << "\n"
         << "(0008,0060) CS OT\n"
         << "(0010,0010) PN Fixture^Codec\n"
         << "(0028,0002) US " << p.samples << "\n"
         << "(0028,0004) CS " << header.photometric << "\n";
    // Planar configuration is written only for three-sample images, and the number of frames only
    // when there is more than one.
    if (p.samples == 3)
        dump << "(0028,0006) US " << header.planar << "\n";
    if (p.frames > 1)
        dump << "(0028,0008) IS " << p.frames << "\n";
    dump << "(0028,0010) US " << p.rows << "\n"
         << "(0028,0011) US " << p.columns << "\n"
         << "(0028,0100) US " << p.bitsAllocated << "\n"
         << "(0028,0101) US " << header.bitsStored << "\n"
         << "(0028,0102) US " << header.highBit << "\n"
         << "(0028,0103) US " << header.representation << "\n"
         << "(7fe0,0010) " << (p.bitsAllocated == 16 ? "OW" : "OB") << " =" << rawPath << "\n";
    dump.close();
    // The dump and raw sample files stay in folder beside the result; success is whether
    // RunCommand returned a value.
    return RunCommand("dump2dcm -q +te " + ShellQuote(dumpPath) + " " + ShellQuote(image.path)).has_value();
}

}  // namespace

// Shape and header come from kind; samples are generated from x, y and the frame index, so frames
// differ. For example, Grey12 at x=1, y=2, frame 1 is (53 + 58 + 300) % 4096 = 411.
std::optional<SourceImage> MakeSourceImage(FixtureKind kind, const std::string& folder, const std::string& name,
                                           int planar, int frames)
{
    SourceImage image;
    Pixels& p = image.pixels;
    p.frames = frames;
    ImageHeader header;
    header.planar = planar;
    // The instance UID takes kind, planar and frames, so fixtures made with different settings get
    // different UIDs.
    header.uid = "1.2.826.0.1.3680043.2.1125.9." + std::to_string(int(kind)) + "." + std::to_string(planar) + "." +
                 std::to_string(frames);
    switch (kind) {
    case FixtureKind::Grey12:
        p.columns = 61, p.rows = 47, p.samples = 1, p.bitsAllocated = 16, header.bitsStored = 12, header.highBit = 11;
        break;
    case FixtureKind::Grey16Signed:
        p.columns = 61, p.rows = 47, p.samples = 1, p.bitsAllocated = 16, header.bitsStored = 16, header.highBit = 15;
        header.representation = 1;
        break;
    case FixtureKind::Grey8:
        p.columns = 61, p.rows = 48, p.samples = 1, p.bitsAllocated = 8;
        break;
    case FixtureKind::Rgb8:
        p.columns = 62, p.rows = 47, p.samples = 3, p.bitsAllocated = 8;
        header.photometric = "RGB";
        break;
    }
    for (int f = 0; f < frames; ++f) {
        for (int y = 0; y < p.rows; ++y) {
            for (int x = 0; x < p.columns; ++x) {
                switch (kind) {
                case FixtureKind::Grey12:
                    p.values.push_back(uint16_t((x * 53 + y * 29 + f * 300) % 4096));
                    break;
                case FixtureKind::Grey16Signed:
                    // The value is shifted into the signed range and kept as its two's-complement
                    // bit pattern; x=y=f=0 gives -32768, stored as 0x8000.
                    p.values.push_back(uint16_t(int16_t((x * 1031 + y * 517 + f * 999) % 65536 - 32768)));
                    break;
                case FixtureKind::Grey8:
                    p.values.push_back(uint16_t((x * 3 + y * 5 + f * 40) % 256));
                    break;
                // Three samples per pixel, red first, matching the interleaved layout of Pixels.
                case FixtureKind::Rgb8:
                    p.values.push_back(uint16_t((x * 4 + f * 20) % 256));
                    p.values.push_back(uint16_t((y * 5) % 256));
                    p.values.push_back(uint16_t((x + y) * 2 % 256));
                    break;
                }
            }
        }
    }
    if (!WriteSourceImage(image, header, folder, name))
        return std::nullopt;
    return image;
}

// The aggregate sets columns, rows, 1 sample, 16 bits allocated, 1 frame and the values; a value
// count other than columns × rows, such as 11 for 4×3, returns nothing before any file is written.
std::optional<SourceImage> MakeGrey12Image(const std::string& folder, const std::string& name, int columns, int rows,
                                           std::vector<uint16_t> values)
{
    SourceImage image;
    image.pixels = Pixels{columns, rows, 1, 16, 1, std::move(values)};
    if (image.pixels.values.size() != size_t(columns) * size_t(rows))
        return std::nullopt;
    ImageHeader header;
    header.bitsStored = 12, header.highBit = 11;
    // The UID holds only the size, so two images of one size with different samples share a UID.
    header.uid = "1.2.826.0.1.3680043.2.1125.9.12." + std::to_string(columns) + "." + std::to_string(rows);
    if (!WriteSourceImage(image, header, folder, name))
        return std::nullopt;
    return image;
}

std::optional<std::string> Compress(const std::string& tool, const std::string& arguments, const std::string& source,
                                    const std::string& output)
{
    // Paths are quoted but arguments are not, so arguments may carry several options such as "+e1
    // +fs 1". The output file itself is not checked.
    if (!RunCommand(tool + " -q " + arguments + " " + ShellQuote(source) + " " + ShellQuote(output)))
        return std::nullopt;
    return output;
}

std::optional<Pixels> ReferencePixels(const std::string& file, const std::string& folder)
{
    // The transfer syntax picks the conversion: RLE through dcmdrle, JPEG through dcmdjpeg,
    // anything else except explicit little endian through dcmconv. Each test accepts either the
    // syntax's name form or its UID; explicit little-endian files are read as they are.
    auto syntax = DcmdumpValue(file, "0002,0010");
    if (!syntax)
        return std::nullopt;
    std::string native = file;
    // Converted copies are named after the input's file name, so two inputs with the same file
    // name share one copy in folder.
    const std::string base = folder + "/reference_" + std::filesystem::path(file).filename().string();
    if (syntax->find("RLE") != std::string::npos || *syntax == "1.2.840.10008.1.2.5") {
        native = base;
        if (!RunCommand("dcmdrle -q +te " + ShellQuote(file) + " " + ShellQuote(native)))
            return std::nullopt;
    } else if (syntax->find("JPEG") != std::string::npos || syntax->rfind("1.2.840.10008.1.2.4.", 0) == 0) {
        native = base;
        if (!RunCommand("dcmdjpeg -q +te +px " + ShellQuote(file) + " " + ShellQuote(native)))
            return std::nullopt;
    } else if (*syntax != "=LittleEndianExplicit" && *syntax != "1.2.840.10008.1.2.1") {
        native = base;
        if (!RunCommand("dcmconv -q +te " + ShellQuote(file) + " " + ShellQuote(native)))
            return std::nullopt;
    }
    Pixels p;
    p.columns = NumberOf(native, "0028,0011", 0);
    p.rows = NumberOf(native, "0028,0010", 0);
    p.samples = NumberOf(native, "0028,0002", 1);
    p.bitsAllocated = NumberOf(native, "0028,0100", 8);
    // At least one frame, even when the tag reads 0.
    p.frames = std::max(1, NumberOf(native, "0028,0008", 1));
    const int planar = NumberOf(native, "0028,0006", 0);
    const std::string dumpFolder = base + ".raw";
    std::filesystem::create_directories(dumpFolder);
    // The cd makes "." the dump folder, so dcmdump +W writes its binary value files there; its
    // text output is thrown away.
    if (!RunCommand("cd " + ShellQuote(dumpFolder) + " && dcmdump -q +W . " + ShellQuote(native) + " >/dev/null"))
        return std::nullopt;
    std::optional<std::vector<uint8_t>> raw;
    for (const auto& entry : std::filesystem::directory_iterator(dumpFolder)) {
        // dcmdump writes each binary value to "<name>.<n>.raw"; the pixel data is the largest.
        if (entry.path().extension() != ".raw")
            continue;
        auto bytes = ReadWholeFile(entry.path().string());
        // A file of the same size as the largest so far does not replace it.
        if (bytes && (!raw || bytes->size() > raw->size()))
            raw = std::move(bytes);
    }
    // count is zero when columns or rows are missing; raw may be longer than count samples
    // (padding), and only the first count are used.
    const size_t count = size_t(p.columns) * size_t(p.rows) * size_t(p.samples) * size_t(p.frames);
    const size_t bytesPerSample = p.bitsAllocated > 8 ? 2 : 1;
    if (!raw || count == 0 || raw->size() < count * bytesPerSample)
        return std::nullopt;
    std::vector<uint16_t> stored(count);
    for (size_t i = 0; i < count; ++i)
        stored[i] = bytesPerSample == 2 ? uint16_t((*raw)[2 * i] | (*raw)[2 * i + 1] << 8) : (*raw)[i];
    // Planar data is made interleaved: sample s of pixel i in frame f comes from plane s. For a
    // 2×1 frame, stored R0 R1 G0 G1 B0 B1 becomes R0 G0 B0 R1 G1 B1.
    if (p.samples == 3 && planar == 1) {
        const size_t framePixels = size_t(p.columns) * size_t(p.rows);
        p.values.resize(count);
        for (int f = 0; f < p.frames; ++f)
            for (size_t i = 0; i < framePixels; ++i)
                for (int s = 0; s < 3; ++s)
                    p.values[f * framePixels * 3 + i * 3 + s] = stored[f * framePixels * 3 + s * framePixels + i];
    } else {
        p.values = std::move(stored);
    }
    return p;
}

std::optional<std::vector<uint8_t>> JoinedFragments(const std::string& file, const std::string& folder)
{
    // A dump folder of its own, separate from the one ReferencePixels uses for the same file name.
    const std::string dumpFolder = folder + "/fragments_" + std::filesystem::path(file).filename().string();
    std::filesystem::create_directories(dumpFolder);
    if (!RunCommand("cd " + ShellQuote(dumpFolder) + " && dcmdump -q +W . " + ShellQuote(file) + " >/dev/null"))
        return std::nullopt;
    // dcmdump writes item n of the pixel sequence as "<name>.<n>.raw"; item 0 is the offset table.
    std::map<int, std::string> items;
    for (const auto& entry : std::filesystem::directory_iterator(dumpFolder)) {
        const std::string name = entry.path().filename().string();
        // Names shorter than five characters cannot be a stem plus ".raw".
        if (name.size() < 5 || name.substr(name.size() - 4) != ".raw")
            continue;
        const std::string stem = name.substr(0, name.size() - 4);
        const size_t dot = stem.rfind('.');
        if (dot == std::string::npos)
            continue;
        // Items are keyed by the number after the stem's last dot; std::map orders them
        // numerically, so item 10 follows item 9. A non-numeric suffix reads as 0 and is skipped
        // like the offset table, and a repeated key keeps the last file listed.
        items[std::atoi(stem.c_str() + dot + 1)] = entry.path().string();
    }
    std::vector<uint8_t> joined;
    for (const auto& [index, path] : items) {
        if (index == 0)
            continue;
        auto bytes = ReadWholeFile(path);
        if (!bytes)
            return std::nullopt;
        joined.insert(joined.end(), bytes->begin(), bytes->end());
    }
    // A file with only an offset table, or no pixel items, gives nothing rather than an empty
    // frame.
    if (joined.empty())
        return std::nullopt;
    return joined;
}

int MaxDifference(const Pixels& a, const Pixels& b)
{
    // Shape includes the value count, so frame count and layout must agree; bitsAllocated is not
    // compared.
    if (a.columns != b.columns || a.rows != b.rows || a.samples != b.samples || a.values.size() != b.values.size())
        return -1;
    int worst = 0;
    for (size_t i = 0; i < a.values.size(); ++i)
        worst = std::max(worst, std::abs(int(a.values[i]) - int(b.values[i])));
    return worst;
}

}  // namespace codec::testing
