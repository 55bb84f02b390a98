#pragma once
// Helpers shared by the loading tests: an image object read from a file the way
// the loader reads it, and its decoded picture read back in source order.

#include "outside/decoders/testing/CodecFixtures.h"
#include "viewer/image/CImageObject.h"

#include <memory>
#include <optional>
#include <string>

namespace loading_test {

// An image object with the file's attributes read (null when they do not read).
std::unique_ptr<CImageObject> ImageFromFile(const std::string& path);

// Decodes one frame with the file opened as the loader opens it.
bool DecodeFile(CImageObject& image, int frame);

// The decoded picture, top row first and red first, whichever buffer holds it
// and whatever quarter turns laid it out; nothing when no buffer can be read.
std::optional<codec::testing::Pixels> DecodedPixels(const CImageObject& image);

// The display DIB's picture alone, top row first, red first.
std::optional<codec::testing::Pixels> DibPixels(const CImageObject& image);

}  // namespace loading_test
