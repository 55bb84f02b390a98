/*
 * Turns a filled ScannerImage into a DICOM file. Write walks the element template in tag order and
 * skips rows whose format bits do not include the image's format. Short rows take their values
 * from the image's numeric fields through ShortValue, and text rows come from the texts map cut to
 * their width. CTN writes that data set into a hidden writers' file, the pixel element is appended
 * by hand to the same file, and only a whole write is renamed over the target. FillFixed and
 * SetDateTime fill texts the converters share.
 */
#include "intake/ftp/ScannerImage.h"

#include "platform/dicom/DicomElement.h"
#include "platform/dicom/DicomObject.h"
#include "platform/paths/AbandonedFiles.h"
#include "platform/paths/WriterFile.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

namespace skiffle {
namespace {

using platform::DicomTag;
using platform::DicomVr;

// This is the OR of the three ScannerFormat bits (1, 2 and 4), so a row marked with it is written
// for every format.
constexpr unsigned kAll = 7;
constexpr unsigned kP8 = static_cast<unsigned>(ScannerFormat::MagnetomP8);

enum class Kind { Text, Short };

// One row of the template. A Short row takes its value from ShortValue and ignores width; a Text
// row takes its value from the texts map.
struct TemplateElement {
    std::uint32_t tag;
    DicomVr vr;
    std::size_t width;  // text field width; the value keeps at most width - 1 characters
    unsigned formats;   // formats that write the element
    Kind kind = Kind::Text;
};

// The element template, in tag order. Short fields (dates, times, codes, numbers,
// the age) are 24 wide, names and identifiers 65 wide so a UID of 64 fits.
const TemplateElement kTemplate[] = {
    {DicomTag(0x0002, 0x0010), DicomVr::UI, 65, kAll},
    {DicomTag(0x0008, 0x0005), DicomVr::CS, 65, kAll},
    {DicomTag(0x0008, 0x0008), DicomVr::CS, 65, kAll},
    {DicomTag(0x0008, 0x0012), DicomVr::DA, 24, kAll},
    {DicomTag(0x0008, 0x0013), DicomVr::TM, 24, kAll},
    {DicomTag(0x0008, 0x0014), DicomVr::UI, 65, kAll},
    {DicomTag(0x0008, 0x0016), DicomVr::UI, 65, kAll},
    {DicomTag(0x0008, 0x0018), DicomVr::UI, 65, kAll},
    {DicomTag(0x0008, 0x0020), DicomVr::DA, 24, kAll},
    {DicomTag(0x0008, 0x0021), DicomVr::DA, 24, kAll},
    {DicomTag(0x0008, 0x0023), DicomVr::DA, 24, kAll},
    {DicomTag(0x0008, 0x0030), DicomVr::TM, 24, kAll},
    {DicomTag(0x0008, 0x0031), DicomVr::TM, 24, kAll},
    {DicomTag(0x0008, 0x0033), DicomVr::TM, 24, kAll},
    {DicomTag(0x0008, 0x0050), DicomVr::SH, 24, kAll},
    {DicomTag(0x0008, 0x0060), DicomVr::CS, 24, kAll},
    {DicomTag(0x0008, 0x0070), DicomVr::LO, 65, kAll},
    {DicomTag(0x0008, 0x0080), DicomVr::LO, 65, kAll},
    {DicomTag(0x0008, 0x0090), DicomVr::PN, 65, kAll},
    {DicomTag(0x0008, 0x1010), DicomVr::SH, 65, kAll},
    {DicomTag(0x0008, 0x1030), DicomVr::LO, 65, kAll},
    {DicomTag(0x0008, 0x1090), DicomVr::LO, 65, kAll},
    {DicomTag(0x0010, 0x0010), DicomVr::PN, 65, kAll},
    {DicomTag(0x0010, 0x0020), DicomVr::LO, 65, kAll},
    {DicomTag(0x0010, 0x0040), DicomVr::CS, 24, kAll},
    {DicomTag(0x0010, 0x1010), DicomVr::AS, 24, kAll},
    {DicomTag(0x0010, 0x4000), DicomVr::LT, 65, kAll},
    {DicomTag(0x0018, 0x0050), DicomVr::DS, 24, kP8},
    {DicomTag(0x0018, 0x0080), DicomVr::DS, 24, kP8},
    {DicomTag(0x0018, 0x0081), DicomVr::DS, 24, kP8},
    {DicomTag(0x0018, 0x0082), DicomVr::DS, 24, kP8},
    {DicomTag(0x0018, 0x1130), DicomVr::DS, 24, kP8},
    {DicomTag(0x0020, 0x000D), DicomVr::UI, 65, kAll},
    {DicomTag(0x0020, 0x000E), DicomVr::UI, 65, kAll},
    {DicomTag(0x0020, 0x0010), DicomVr::SH, 65, kAll},
    {DicomTag(0x0020, 0x0011), DicomVr::IS, 24, kAll},
    {DicomTag(0x0020, 0x0012), DicomVr::IS, 24, kAll},
    {DicomTag(0x0020, 0x0013), DicomVr::IS, 24, kAll},
    {DicomTag(0x0020, 0x1041), DicomVr::DS, 24, kAll},
    {DicomTag(0x0028, 0x0002), DicomVr::US, 0, kAll, Kind::Short},
    {DicomTag(0x0028, 0x0004), DicomVr::CS, 24, kAll},
    {DicomTag(0x0028, 0x0008), DicomVr::IS, 24, kAll},
    {DicomTag(0x0028, 0x0010), DicomVr::US, 0, kAll, Kind::Short},
    {DicomTag(0x0028, 0x0011), DicomVr::US, 0, kAll, Kind::Short},
    {DicomTag(0x0028, 0x0030), DicomVr::DS, 65, kP8},
    {DicomTag(0x0028, 0x0100), DicomVr::US, 0, kAll, Kind::Short},
    {DicomTag(0x0028, 0x0101), DicomVr::US, 0, kAll, Kind::Short},
    {DicomTag(0x0028, 0x0102), DicomVr::US, 0, kAll, Kind::Short},
    {DicomTag(0x0028, 0x0103), DicomVr::US, 0, kAll, Kind::Short},
    // Pixel data (7FE0,0010) is appended by hand after the set.
};

// Gives the values of the US rows. Samples per pixel is always 1, and high bit is bitsStored - 1,
// so 12 stored bits give a high bit of 11. A tag not listed gives 0.
std::uint16_t ShortValue(const ScannerImage& image, std::uint32_t tag)
{
    switch (tag) {
    case DicomTag(0x0028, 0x0002): return 1;
    case DicomTag(0x0028, 0x0010): return image.rows;
    case DicomTag(0x0028, 0x0011): return image.columns;
    case DicomTag(0x0028, 0x0100): return image.bitsAllocated;
    case DicomTag(0x0028, 0x0101): return image.bitsStored;
    case DicomTag(0x0028, 0x0102): return static_cast<std::uint16_t>(image.bitsStored - 1);
    case DicomTag(0x0028, 0x0103): return image.pixelRepresentation;
    default: return 0;
    }
}

}  // namespace

std::string ScannerImage::Text(std::uint32_t tag) const
{
    // A tag that was never set reads as empty, and Write then stores an empty element rather than
    // leaving the element out.
    auto it = texts.find(tag);
    return it == texts.end() ? std::string() : it->second;
}

void ScannerImage::FillFixed(const std::string& uidRoot)
{
    Set(DicomTag(0x0002, 0x0010), "1.2.840.10008.1.2");
    Set(DicomTag(0x0008, 0x0005), "ISO_IR 100");
    Set(DicomTag(0x0008, 0x0008), "ORIGINAL\\PRIMARY\\LOCALIZER\\NORMAL ");
    // The creator UID is the root itself, with nothing appended.
    Set(DicomTag(0x0008, 0x0014), uidRoot);
    Set(DicomTag(0x0008, 0x0070), "Vantorell CO.LTD");
    Set(DicomTag(0x0008, 0x1090), "Tessarin-II V1.00.2");
    Set(DicomTag(0x0028, 0x0004), "MONOCHROME2");
    Set(DicomTag(0x0028, 0x0008), "1");
}

void ScannerImage::SetDateTime(const std::string& date, const std::string& time)
{
    // The instance creation, study, series and content dates all get the same date, and the four
    // times below are set the same way.
    for (std::uint16_t e : {0x0012, 0x0020, 0x0021, 0x0023})
        Set(DicomTag(0x0008, e), date);
    for (std::uint16_t e : {0x0013, 0x0030, 0x0031, 0x0033})
        Set(DicomTag(0x0008, e), time);
}

platform::Status ScannerImage::Write(const std::filesystem::path& file) const
{
    // The writers' file beside the target, named while CTN writes the data set
    // into it by name, and renamed over the target once whole and synced.
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    // Built once on the first call and reused for every later write.
    static const std::regex kHiddenName = platform::HiddenNamePattern("scanner");
    platform::ClaimAbandonedFilesOnce(folder, "scanner", kHiddenName, "scanner conversion");
    platform::WriterFile written;
    platform::Status made = written.Create(folder, "scanner");
    // The hidden name is asked for only after a successful Create; GiveHiddenName may itself set
    // `made` to a failure, which the next check returns.
    const std::filesystem::path temp = made.ok() ? written.GiveHiddenName(&made) : std::filesystem::path();
    if (!made.ok())
        return made;
    {
        platform::DicomObject object;
        // Without group length elements, which the file does not carry anyway:
        // CTN updates a group's length element with an 8-byte store into its
        // 4-byte value on every element added to the group.
        if (platform::Status status = object.CreateEmpty(platform::DicomObject::GroupLengths::Omitted); !status.ok())
            return status;
        for (const TemplateElement& row : kTemplate) {
            // For example, the rows marked kP8 are written only for MagnetomP8 images, because 2 &
            // 1 and 2 & 4 are both zero.
            if ((row.formats & static_cast<unsigned>(format)) == 0)
                continue;
            platform::Status status;
            if (row.kind == Kind::Short) {
                status = object.AddU16(row.tag, ShortValue(*this, row.tag));
            } else {
                // Values are cut to width - 1 characters: a 65-wide UID row keeps up to 64 and a
                // 24-wide row up to 23. A 63-character UID then gets one NUL to reach 64.
                std::string value = Text(row.tag).substr(0, row.width - 1);
                // Values keep an even length: UIDs are padded with NUL, texts with a blank.
                if (value.size() % 2 != 0)
                    value.push_back(row.vr == DicomVr::UI ? '\0' : ' ');
                status = object.AddElement(row.tag, row.vr, value);
            }
            if (!status.ok())
                return status;
        }
        if (platform::Status status = object.WriteDataSetFile(temp.string()); !status.ok())
            return status;  // the file goes with `written`
    }
    // The pixels are copied so an odd-length buffer can get its pad byte without changing the
    // image; the element length below counts that pad.
    std::string pixelBytes = pixels;
    if (pixelBytes.size() % 2 != 0)
        pixelBytes.push_back('\0');
    // This is an implicit-VR element header. It holds the pixel data tag as group then element,
    // each little-endian, followed by the 4-byte little-endian length that the loop fills; 512 ×
    // 512 × 2 bytes gives 524288.
    std::array<unsigned char, 8> header{0xE0, 0x7F, 0x10, 0x00};
    auto length = static_cast<std::uint32_t>(pixelBytes.size());
    for (int i = 0; i < 4; ++i)
        header[4 + i] = static_cast<unsigned char>(length >> (8 * i));
    // CTN wrote through a descriptor of its own: the pixels follow what it wrote.
    if (::lseek(written.Fd(), 0, SEEK_END) < 0)
        return platform::Status::Error("cannot write " + file.string() + ": " + std::strerror(errno));
    platform::Status status =
        written.Write(std::string_view(reinterpret_cast<const char*>(header.data()), header.size()));
    // Each write runs only after the previous one succeeded, and Replace comes last, so a failed
    // header or pixel write never reaches the target name.
    if (status.ok())
        status = written.Write(pixelBytes);
    if (status.ok())
        status = written.Replace(file.filename().string());
    return status;
}

}  // namespace skiffle
