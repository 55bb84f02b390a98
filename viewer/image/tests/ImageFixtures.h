#pragma once
// Fixtures for the image tests: small 8-bit and 24-bit packed DIBs, 8-bit DICOM
// files made by dump2dcm, and dcmj2pnm's rendering of them read back as bytes.

#include "platform/handles/HandleTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct GreyPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // top row first, no padding (bytes per pixel × width per row)
    bool operator==(const GreyPicture&) const = default;
};

// A picture of distinct-ish values: (x × 7 + y × 31 + seed) mod 256.
GreyPicture MakePattern(int width, int height, int seed = 0, int bytesPerPixel = 1);

// A new packed DIB (bottom-up, 8 or 24 bits) holding the picture.
platform::Handle MakeDib(const GreyPicture& picture, int bitCount = 8);
// The picture of a packed DIB, top row first; empty when the handle is no DIB.
GreyPicture ReadDib(platform::Handle dib);

// Writes an 8-bit MONOCHROME2 secondary-capture file with dump2dcm.
std::optional<std::string> WriteGreyDicom(const std::string& folder, const std::string& name,
                                          const GreyPicture& picture);
// Renders a DICOM file with dcmj2pnm and the given options as raw PGM.
std::optional<GreyPicture> RenderWithDcmj2pnm(const std::string& dicomPath, const std::string& options);
