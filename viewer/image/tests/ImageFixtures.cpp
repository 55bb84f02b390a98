/*
 * Builds test pictures and moves them between three forms: a GreyPicture byte buffer, a packed DIB
 * made through platform::PackedDib, and an 8-bit DICOM file made by the dump2dcm command. dcmj2pnm
 * renders that file back to a raw PGM, which is parsed into a GreyPicture. MakePattern feeds
 * MakeDib or WriteGreyDicom, and ReadDib and RenderWithDcmj2pnm give pictures to compare with
 * operator==. The DICOM helpers need both commands to run through RunCommand and a writable
 * folder.
 */
#include "ImageFixtures.h"

#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/handles/PackedDib.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

using platform::testing::RunCommand;
using platform::testing::ShellQuote;

// Values wrap through the uint8_t cast: at seed 0, x 40, y 0 the byte is 280 mod 256 = 24. Each
// row holds width × bytesPerPixel bytes, so a 24-bit picture gets three separate bytes per pixel.
GreyPicture MakePattern(int width, int height, int seed, int bytesPerPixel) {
    GreyPicture p{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * bytesPerPixel; ++x) p.pixels.push_back(uint8_t(x * 7 + y * 31 + seed));
    return p;
}

platform::Handle MakeDib(const GreyPicture& picture, int bitCount) {
    const platform::Handle dib = platform::PackedDib::Create(picture.width, picture.height, bitCount);
    platform::LockedDib locked = platform::PackedDib::Lock(dib);
    if (!locked.ok()) return 0;
    // Only the unpadded row bytes are copied, e.g. 3 pixels at 24 bits are 9 bytes. RowFromTop
    // puts the picture's first row at the DIB's top. A DIB that cannot be locked gives 0.
    const size_t row = size_t(picture.width) * size_t(bitCount / 8);
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(locked.RowFromTop(y), picture.pixels.data() + size_t(y) * row, row);
    return dib;
}

GreyPicture ReadDib(platform::Handle dib) {
    platform::LockedDib locked = platform::PackedDib::Lock(dib);
    if (!locked.ok()) return {};
    const auto& layout = locked.Layout();
    GreyPicture p{layout.width, layout.height, {}};
    // The row length comes from the DIB's own layout, so padding is dropped and a MakeDib picture
    // reads back equal. A handle that does not lock gives an empty picture.
    const size_t row = size_t(layout.width) * size_t(layout.bitCount / 8);
    for (int y = 0; y < layout.height; ++y)
        p.pixels.insert(p.pixels.end(), locked.RowFromTop(y), locked.RowFromTop(y) + row);
    return p;
}

std::optional<std::string> WriteGreyDicom(const std::string& folder, const std::string& name,
                                          const GreyPicture& picture) {
    std::ostringstream dump;
    dump << "# Dicom-File-Format\n# Dicom-Meta-Information-Header\n"
         << "(0002,0010) UI =LittleEndianExplicit\n# Dicom-Data-Set\n"
         << "(0008,0016) UI =SecondaryCaptureImageStorage\n"
         << "(0008,0018) UI [1.2.826.0.1.3680043.2.1125.1.99." << picture.width << "." << picture.height << "]\n"
         << "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n"
         << "(0028,0010) US " << picture.height << "\n(0028,0011) US " << picture.width << "\n"
         << "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n"
         << "(7fe0,0010) OB ";
    std::vector<uint8_t> bytes = picture.pixels;
    // OB values must have even length, so a 3 × 3 picture's 9 bytes become 10.
    if (bytes.size() % 2) bytes.push_back(0);
    char hex[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        // Bytes go out as two-digit hex joined by backslashes, e.g. 00\07\0e. hex holds the two
        // digits and the terminator.
        dump << (i ? "\\" : "") << hex;
    }
    dump << "\n";
    const std::string dumpPath = folder + "/" + name + ".txt", dicomPath = folder + "/" + name + ".dcm";
    // The text dump stays in folder beside the .dcm file. Only a failing dump2dcm makes the result
    // nullopt.
    std::ofstream(dumpPath) << dump.str();
    if (!RunCommand("dump2dcm -q +te " + ShellQuote(dumpPath) + " " + ShellQuote(dicomPath))) return std::nullopt;
    return dicomPath;
}

std::optional<GreyPicture> RenderWithDcmj2pnm(const std::string& dicomPath, const std::string& options) {
    const std::string out = dicomPath + ".pgm";
    // options go in unquoted, so a caller can pass several flags. The PGM is read whole and
    // deleted before parsing.
    if (!RunCommand("dcmj2pnm -q --write-raw-pnm " + options + " " + ShellQuote(dicomPath) + " " + ShellQuote(out)))
        return std::nullopt;
    std::ifstream in(out, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(out.c_str());
    // P5 header: magic, width, height, maxval, separated by whitespace or comments.
    size_t pos = 0;
    // Skips whitespace and # comments up to the line end, then returns the next run of non-space
    // bytes. At the end of the data it returns an empty string: that fails the P5 and 255 checks,
    // while std::stoi throws on it.
    auto token = [&]() -> std::string {
        while (pos < data.size()) {
            if (data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') ++pos;
            } else if (std::isspace(static_cast<unsigned char>(data[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
        const size_t start = pos;
        while (pos < data.size() && !std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
        return data.substr(start, pos - start);
    };
    if (token() != "P5") return std::nullopt;
    GreyPicture p;
    p.width = std::stoi(token());
    p.height = std::stoi(token());
    if (token() != "255") return std::nullopt;
    // Exactly one byte is skipped instead of calling token, because token would eat a first pixel
    // value that happens to be a whitespace byte.
    ++pos;  // the one whitespace byte before the pixels
    // The rest must be exactly width × height bytes, since maxval 255 means one byte per sample. A
    // shorter or longer file gives nullopt.
    if (data.size() - pos != size_t(p.width) * size_t(p.height)) return std::nullopt;
    p.pixels.assign(data.begin() + long(pos), data.end());
    return p;
}
