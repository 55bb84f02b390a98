// The MAGNETOM P8 MR format: a 6,144-byte header of big-endian integers and
// doubles and fixed-width ASCII fields, then rows × columns big-endian words.
#include "intake/ftp/ScannerConversion.h"
#include "intake/ftp/ScannerUid.h"
#include "platform/core/Log.h"
#include "platform/dicom/DicomElement.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace skiffle {
namespace {

using platform::DicomTag;
using namespace conversion;

// Pixel words start right after the header, so this is both the header length read and the pixel
// offset.
constexpr std::size_t kPixelOffset = 6144;

// A fixed-width field without the blanks and NULs around it.
std::string Field(std::string_view data, std::size_t offset, std::size_t width)
{
    // string_view::substr shortens a field that runs past the end of the data instead of failing.
    std::string text(data.substr(offset, width));
    // Text stops at the first NUL; when there is none, find gives npos and the whole field is
    // kept.
    text = text.substr(0, text.find('\0'));
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    std::size_t last = text.find_last_not_of(' ');
    // Example: "  42 " gives first 2 and last 3, so "42".
    return text.substr(first, last - first + 1);
}

// The decimal number a fixed-width field starts with (0 without digits).
unsigned long Number(std::string_view data, std::size_t offset, std::size_t width)
{
    std::string text = Field(data, offset, width);
    unsigned long value = 0;
    // Digits are read up to the first non-digit, so "12.5" gives 12 and "-3" gives 0; very long
    // digit runs wrap, since the arithmetic is unsigned.
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return value;
}

double BigEndianDouble(std::string_view data, std::size_t offset)
{
    // The first four bytes form the high half, so the eight bytes are read most significant first
    // whatever the host's byte order, then taken as a double's bit pattern.
    std::uint64_t bits = (std::uint64_t(BigEndian32(data, offset)) << 32) | BigEndian32(data, offset + 4);
    return std::bit_cast<double>(bits);
}

}  // namespace

bool ConvertMagnetomP8(const std::filesystem::path& input, const ConversionContext& context)
{
    std::optional<std::string> bytes = ReadRange(input, 0, kPixelOffset);
    // A read that returns fewer bytes than the header means a cut file and reports it; a read that
    // fails outright only logs.
    if (!bytes || bytes->size() < kPixelOffset) {
        LOG_WARNING("P8: " << input << " is missing or shorter than its header");
        if (bytes)
            ReportCut(context);
        return false;
    }
    std::string_view data(*bytes);
    // One three-digit field serves as both rows and columns, so every P8 image is square; for
    // example "256" gives 256x256.
    unsigned long matrix = Number(data, 5700, 3);
    if (!ValidMatrix(static_cast<long>(matrix), static_cast<long>(matrix))) {
        LOG_WARNING("P8: " << input << " has an unusable matrix size " << matrix);
        return false;
    }
    // Pixel spacing is written as "%f": only real spacings make a valid value.
    const double rowSpacing = BigEndianDouble(data, 5000);
    const double columnSpacing = BigEndianDouble(data, 5008);
    if (!UsablePixelSpacing(rowSpacing) || !UsablePixelSpacing(columnSpacing)) {
        LOG_WARNING("P8: " << input << " has an unusable pixel spacing " << rowSpacing << " \\ " << columnSpacing);
        return false;
    }
    // Each pixel is a 16-bit word, so a 256x256 image needs 131072 bytes after the header.
    std::size_t words = std::size_t(matrix) * matrix;
    std::optional<std::string> pixels = ReadRange(input, kPixelOffset, 2 * words);
    if (!pixels || pixels->size() < 2 * words) {
        LOG_WARNING("P8: " << input << " ends before its pixel data");
        ReportCut(context);
        return false;
    }

    ScannerImage image(ScannerFormat::MagnetomP8);
    image.FillFixed(context.uidRoot);
    char buffer[128];
    // The formats take the integers at bytes 0, 4 and 8 as year, month and day, and those at 36,
    // 40 and 44 as hour, minute and second.
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", int(BigEndian32(data, 0)), int(BigEndian32(data, 4)),
                  int(BigEndian32(data, 8)));
    std::string date = buffer;
    std::snprintf(buffer, sizeof buffer, "%02d%02d%02d", int(BigEndian32(data, 36)), int(BigEndian32(data, 40)),
                  int(BigEndian32(data, 44)));
    image.SetDateTime(date, buffer);

    // Patient text: name, the sex letter, "/", the age; without "/" all of it is the name.
    std::string patient(data.substr(3323, 40));
    patient = patient.substr(0, patient.find('\0'));
    std::size_t slash = patient.find('/');
    // slash > 0 keeps slash - 1 in range. Example: "SMITH J M/045" gives name "SMITH J", sex "M"
    // and age 45.
    if (slash != std::string::npos && slash > 0) {
        std::string name = patient.substr(0, slash - 1);
        // For an all-blank name, find_last_not_of gives npos, and npos + 1 wraps to 0, leaving an
        // empty name.
        name = name.substr(0, name.find_last_not_of(' ') + 1);
        image.Set(DicomTag(0x0010, 0x0010), name);
        image.Set(DicomTag(0x0010, 0x0040), patient.substr(slash - 1, 1));
        image.Set(DicomTag(0x0010, 0x1010), std::to_string(Number(patient, slash + 1, 10)));
    } else {
        image.Set(DicomTag(0x0010, 0x0010), patient.substr(0, patient.find_last_not_of(' ') + 1));
    }

    // c is also written as the patient ID, and together with b it forms the study ID below.
    unsigned long c = Number(data, 3350, 10);
    unsigned long b = Number(data, 5943, 2);
    unsigned long a = Number(data, 5546, 3);
    std::string d = Field(data, 5723, 3);
    std::string cs = std::to_string(c), bs = std::to_string(b), as = std::to_string(a);
    // Each UID uses its own type string and parts: the SOP UID uses c, b and a, the study UID c
    // and b, and the series UID c and d.
    std::optional<std::string> sop = MakeScannerUid(context.uidRoot, "269", {cs, bs, as});
    std::optional<std::string> studyUid = MakeScannerUid(context.uidRoot, "432", {cs, bs});
    std::optional<std::string> seriesUid = MakeScannerUid(context.uidRoot, "654", {cs, d});
    // If any UID fails, the conversion stops before anything is filed.
    if (!sop || !studyUid || !seriesUid) {
        LOG_WARNING("P8: the UID root \"" << context.uidRoot << "\" gives no valid UIDs");
        return false;
    }
    image.Set(DicomTag(0x0008, 0x0016), "1.2.840.10008.5.1.4.1.1.4");
    image.Set(DicomTag(0x0008, 0x0018), *sop);
    image.Set(DicomTag(0x0008, 0x0060), "MR");
    image.Set(DicomTag(0x0010, 0x0020), cs);
    image.Set(DicomTag(0x0020, 0x000D), *studyUid);
    image.Set(DicomTag(0x0020, 0x000E), *seriesUid);
    image.Set(DicomTag(0x0020, 0x0010), cs + "_" + bs);
    // The same d text fills the series, acquisition and instance numbers.
    image.Set(DicomTag(0x0020, 0x0011), d);
    image.Set(DicomTag(0x0020, 0x0012), d);
    image.Set(DicomTag(0x0020, 0x0013), d);
    image.Set(DicomTag(0x0020, 0x1041), Field(data, 5806, 7));
    image.Set(DicomTag(0x0018, 0x0050), Field(data, 5794, 7));
    image.Set(DicomTag(0x0018, 0x0080), Field(data, 5734, 7));
    image.Set(DicomTag(0x0018, 0x0081), Field(data, 5746, 5));
    image.Set(DicomTag(0x0018, 0x1130), Field(data, 5878, 7));
    // Example: spacings of 1.5 and 1.5 write "1.500000\1.500000", well within the 128-byte buffer.
    std::snprintf(buffer, sizeof buffer, "%f\\%f", rowSpacing, columnSpacing);
    image.Set(DicomTag(0x0028, 0x0030), buffer);
    image.rows = image.columns = static_cast<std::uint16_t>(matrix);
    image.bitsAllocated = 16;
    // Sixteen bits are allocated, of which twelve are stored; pixelRepresentation 0 marks the
    // samples as unsigned.
    image.bitsStored = 12;
    image.pixelRepresentation = 0;
    // The big-endian words are byte-swapped before filing.
    image.pixels = SwapWords(*pixels);
    return FileImage(image, context);
}

}  // namespace skiffle
