#pragma once
// One converted scanner image and the element template every converter fills:
// the template is one table (tag, value representation, field width, which
// formats write it); a text not filled is written empty. Write() makes the file
// through platform::DicomObject as a bare implicit-VR little-endian data set,
// appends the pixel element by hand, and renames it into place only when all of
// it is written and synced (the writers' file layer, WriterFile.h). Any thread
// (CTN calls hold the CTN lock); failures are a Status and leave no file.

#include "platform/core/Status.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace skiffle {

enum class ScannerFormat { Mr16P = 1, MagnetomP8 = 2, InterfileNm = 4 };

struct ScannerImage {
    explicit ScannerImage(ScannerFormat f) : format(f) {}

    ScannerFormat format;
    std::map<std::uint32_t, std::string> texts;  // by tag; cut to the field width when written
    std::uint16_t rows = 0;
    std::uint16_t columns = 0;
    std::uint16_t bitsAllocated = 16;
    std::uint16_t bitsStored = 16;
    std::uint16_t pixelRepresentation = 0;
    std::string pixels;  // little-endian pixel bytes, rows × columns × bitsAllocated / 8

    void Set(std::uint32_t tag, std::string value) { texts[tag] = std::move(value); }
    std::string Text(std::uint32_t tag) const;

    // The texts every format shares: transfer syntax, character set, image type,
    // manufacturer, model, photometric interpretation, frames, the creator UID.
    void FillFixed(const std::string& uidRoot);
    // The same date in every date element and the same time in every time element.
    void SetDateTime(const std::string& date, const std::string& time);

    // Writes the file; the folder must exist.
    platform::Status Write(const std::filesystem::path& file) const;
};

}  // namespace skiffle
