// The 16P MR format: a 1,024-byte header of big-endian integers and NUL-terminated
// texts, then rows × columns big-endian 16-bit words.
#include "intake/ftp/ScannerConversion.h"
#include "intake/ftp/ScannerUid.h"
#include "platform/core/Log.h"
#include "platform/dicom/DicomElement.h"

#include <cstdio>

namespace skiffle {
namespace {

using platform::DicomTag;
using namespace conversion;

// The header is exactly this long, and the pixel words start at this offset.
constexpr std::size_t kPixelOffset = 1024;

// "yy/mm/dd hh:mm": date and time, or both empty when a separator is missing.
void ParseDateTime(const std::string& text, std::string& date, std::string& time)
{
    int yy = 0, mm = 0, dd = 0, h = 0, m = 0;
    char s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    int used = 0;
    // Each %c must be the expected separator; %n records the characters used but does not count
    // among the nine conversions. On failure, date and time are left as the caller passed them.
    // Example: "97/03/14 09:30" gives 19970314 and 093000.
    if (std::sscanf(text.c_str(), "%d%c%d%c%d%c%d%c%d%n", &yy, &s1, &mm, &s2, &dd, &s3, &h, &s4, &m, &used) != 9 ||
        s1 != '/' || s2 != '/' || s3 != ' ' || s4 != ':')
        return;
    // Two-digit years below 90 fall in the 2000s: 05 gives 2005, and 90 gives 1990.
    int year = yy < 90 ? 2000 + yy : 1900 + yy;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", year, mm, dd);
    date = buffer;
    // The text holds no seconds, so they are written as 00.
    std::snprintf(buffer, sizeof buffer, "%02d%02d%02d", h, m, 0);
    time = buffer;
}

}  // namespace

bool ConvertMr16P(const std::filesystem::path& input, const ConversionContext& context)
{
    std::optional<std::string> bytes = ReadRange(input, 0, kPixelOffset);
    if (!bytes || bytes->size() < kPixelOffset) {
        LOG_WARNING("16P: " << input << " is missing or shorter than its header");
        if (bytes)
            ReportCut(context);
        return false;
    }
    std::string_view data(*bytes);
    std::uint32_t columns = BigEndian32(data, 12);
    std::uint32_t rows = BigEndian32(data, 16);
    std::uint32_t bitsStored = BigEndian32(data, 20);
    std::uint32_t study = BigEndian32(data, 44);
    std::uint32_t series = BigEndian32(data, 148);
    std::uint32_t imageNumber = BigEndian32(data, 164);
    // Bits stored outside 1-16 cannot fit in a 16-bit pixel word; the matrix is checked before
    // rows and columns are cast to 16 bits below.
    if (!ValidMatrix(rows, columns) || bitsStored < 1 || bitsStored > 16) {
        LOG_WARNING("16P: " << input << " has an unusable matrix " << rows << "x" << columns << " or "
                            << bitsStored << " bits stored");
        return false;
    }
    // Two bytes per word: for example, 256x256 reads 131072 bytes starting at offset 1024.
    std::size_t words = std::size_t(rows) * columns;
    std::optional<std::string> pixels = ReadRange(input, kPixelOffset, 2 * words);
    // Unlike the header read, this path reports a cut even when the read fails outright.
    if (!pixels || pixels->size() < 2 * words) {
        LOG_WARNING("16P: " << input << " ends before its pixel data");
        ReportCut(context);
        return false;
    }

    ScannerImage image(ScannerFormat::Mr16P);
    image.FillFixed(context.uidRoot);
    std::string date, time;
    // The date and time text is taken from byte 130 with width 18.
    ParseDateTime(CText(data, 130, 18), date, time);
    image.SetDateTime(date, time);
    std::optional<std::string> sop =
        MakeScannerUid(context.uidRoot, "269",
                       {std::to_string(study), std::to_string(series), std::to_string(imageNumber)});
    // The study UID depends on the study number alone; the series UID adds the series number, and
    // the SOP UID adds the image number too.
    std::optional<std::string> studyUid = MakeScannerUid(context.uidRoot, "432", {std::to_string(study)});
    std::optional<std::string> seriesUid =
        MakeScannerUid(context.uidRoot, "654", {std::to_string(study), std::to_string(series)});
    if (!sop || !studyUid || !seriesUid) {
        LOG_WARNING("16P: the UID root \"" << context.uidRoot << "\" gives no valid UIDs");
        return false;
    }
    image.Set(DicomTag(0x0008, 0x0016), "1.2.840.10008.5.1.4.1.1.4");
    image.Set(DicomTag(0x0008, 0x0018), *sop);
    image.Set(DicomTag(0x0008, 0x0060), "MR");
    image.Set(DicomTag(0x0010, 0x0010), CText(data, 24, 64));
    // The study number serves as both the patient ID and the study ID, and the series number is
    // fixed at 1.
    image.Set(DicomTag(0x0010, 0x0020), std::to_string(study));
    image.Set(DicomTag(0x0010, 0x0040), CText(data, 52, 23));
    image.Set(DicomTag(0x0010, 0x1010), CText(data, 48, 23));
    image.Set(DicomTag(0x0020, 0x000D), *studyUid);
    image.Set(DicomTag(0x0020, 0x000E), *seriesUid);
    image.Set(DicomTag(0x0020, 0x0010), std::to_string(study));
    image.Set(DicomTag(0x0020, 0x0011), "1");
    image.rows = static_cast<std::uint16_t>(rows);
    image.columns = static_cast<std::uint16_t>(columns);
    image.bitsStored = static_cast<std::uint16_t>(bitsStored);
    // Images with eight or fewer stored bits get one byte per pixel, the rest two.
    image.bitsAllocated = bitsStored <= 8 ? 8 : 16;
    // pixelRepresentation 1 marks the samples as signed, unlike the unsigned words of the P8
    // converter.
    image.pixelRepresentation = 1;
    std::string_view source(*pixels);
    if (image.bitsAllocated == 8) {
        // Values of at most 8 bits live in the low byte of each big-endian word.
        image.pixels.resize(words);
        // Example: the word bytes 00 7F give the pixel 0x7F; the high byte is dropped.
        for (std::size_t i = 0; i < words; ++i)
            image.pixels[i] = source[2 * i + 1];
    } else {
        // With more than eight bits stored, the whole big-endian words are kept and byte-swapped.
        image.pixels = SwapWords(source);
    }
    return FileImage(image, context);
}

}  // namespace skiffle
