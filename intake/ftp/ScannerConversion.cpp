/*
 * Dispatches a fetched scanner file to its converter by the exact device text, and holds the
 * helpers those converters share: bounded reads of the input, decoding of big-endian and C-string
 * fields, byte swapping of 16-bit pixels, header range checks and the final filing step. FileImage
 * ends a conversion. It names the file after the SOP instance UID and puts it under the modality
 * folder of its SOP class. Only after the write succeeds does it call the saved callback.
 */
#include "intake/ftp/ScannerConversion.h"

#include "common/modality/ModalityFolderTable.h"
#include "intake/ftp/SkiffleSettings.h"
#include "platform/core/Log.h"
#include "platform/dicom/DicomElement.h"
#include "platform/paths/PathNames.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace skiffle {

bool ConvertByDevice(std::string_view device, const std::filesystem::path& input,
                     const ConversionContext& context)
{
    // Device texts are compared exactly, so a difference in case or any surrounding blank makes
    // the device unknown and the result false.
    if (device == kDevice16P)
        return ConvertMr16P(input, context);
    if (device == kDeviceP8)
        return ConvertMagnetomP8(input, context);
    if (device == kDeviceEct)
        return ConvertInterfileNm(input, context);
    return false;
}

namespace conversion {

std::optional<std::string> ReadRange(const std::filesystem::path& file, std::uint64_t offset, std::size_t length)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec)
        return std::nullopt;
    // An offset at or past the end is not an error: it gives an empty text, which the caller then
    // finds too short. For example, a 120-byte file read at 100 for 50 bytes gives 20 bytes.
    if (offset >= size)
        return std::string();
    std::string bytes(static_cast<std::size_t>(std::min<std::uintmax_t>(length, size - offset)), '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!in)
        return std::nullopt;
    return bytes;
}

std::uint32_t BigEndian32(std::string_view bytes, std::size_t offset)
{
    // Each byte goes through unsigned char first, so bytes of 0x80 and up do not sign-extend into
    // the high bits; for example, 00 00 01 00 gives 256.
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

std::string CText(std::string_view bytes, std::size_t offset, std::size_t limit)
{
    if (offset >= bytes.size())
        return {};
    std::string_view rest = bytes.substr(offset, limit);
    // With no NUL in the slice, the text is the whole slice of at most limit bytes.
    return std::string(rest.substr(0, rest.find('\0')));
}

std::string SwapWords(std::string_view bigEndian)
{
    std::string out(bigEndian.size(), '\0');
    for (std::size_t i = 0; i + 1 < bigEndian.size(); i += 2) {
        out[i] = bigEndian[i + 1];
        out[i + 1] = bigEndian[i];
    }
    return out;
}

bool ValidMatrix(long rows, long columns) { return rows >= 1 && rows <= 4096 && columns >= 1 && columns <= 4096; }

void ReportCut(const ConversionContext& context)
{
    if (context.inputCut)
        context.inputCut();
}

bool UsablePixelSpacing(double millimetres)
{
    return std::isfinite(millimetres) && millimetres >= kSmallestPixelSpacing && millimetres <= kLargestPixelSpacing;
}

bool FileImage(const ScannerImage& image, const ConversionContext& context)
{
    std::string sopClass = image.Text(platform::DicomTag(0x0008, 0x0016));
    std::string sopInstance = image.Text(platform::DicomTag(0x0008, 0x0018));
    std::optional<ModalityRow> row = FindModalityBySopClass(sopClass);
    std::string shortName = row ? std::string(row->shortName) : std::string("Report");
    // The UID is checked before any folder is made because it becomes the file name.
    if (!platform::IsConformingDicomUid(sopInstance)) {
        LOG_WARNING("no usable SOP instance UID for a converted image");
        return false;
    }
    std::filesystem::path folder = context.imagePath / shortName;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::filesystem::path file = folder / sopInstance;
    if (platform::Status status = image.Write(file); !status.ok()) {
        LOG_WARNING("conversion: " << status.text());
        return false;
    }
    if (context.saved)
        context.saved(file.string(), image.Text(platform::DicomTag(0x0020, 0x000D)));
    return true;
}

}  // namespace conversion
}  // namespace skiffle
