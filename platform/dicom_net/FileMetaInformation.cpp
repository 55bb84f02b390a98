/*
 * Builds the bytes written before a data set in a DICOM file: a 128-byte zero preamble, "DICM",
 * then group 0002 in explicit VR little endian. The elements are gathered in a separate string
 * first, so that the group length element (0002,0000) can carry their total size.
 */
#include "platform/dicom_net/FileMetaInformation.h"

#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// Low byte first: 0x0102 is written as 02 01.
void Put16(std::string& out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// Low half first, each half low byte first: 0x01020304 becomes 04 03 02 01.
void Put32(std::string& out, std::uint32_t v)
{
    Put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(v >> 16));
}

// One explicit-VR element with a short length; values padded to even length
// (UIDs with NUL, texts with a space).
void PutElement(std::string& out, std::uint16_t element, const char* vr, std::string value)
{
    // A UID "1.2.3" of 5 bytes gets a NUL and becomes 6, so the element takes 8 header bytes plus
    // 6.
    if (value.size() % 2 != 0)
        value.push_back(std::strcmp(vr, "UI") == 0 ? '\0' : ' ');
    Put16(out, 0x0002);
    Put16(out, element);
    out.append(vr, 2);
    Put16(out, static_cast<std::uint16_t>(value.size()));
    out += value;
}

}  // namespace

std::string EncodeMetaInformation(const MetaInformation& meta)
{
    std::string group;
    // (0002,0001) OB has the long header form.
    Put16(group, 0x0002);
    Put16(group, 0x0001);
    group += "OB";
    // Two reserved zero bytes, then a 32-bit length of 2 and the two value bytes.
    Put16(group, 0);
    Put32(group, 2);
    group.push_back('\0');
    group.push_back('\x01');
    PutElement(group, 0x0002, "UI", meta.sopClassUid);
    PutElement(group, 0x0003, "UI", meta.sopInstanceUid);
    PutElement(group, 0x0010, "UI", meta.transferSyntax);
    PutElement(group, 0x0012, "UI", meta.implementationClassUid);
    // Optional elements are written only when set, cut to the 16 characters an SH or AE value may
    // hold.
    if (!meta.implementationVersionName.empty())
        PutElement(group, 0x0013, "SH", meta.implementationVersionName.substr(0, 16));
    if (!meta.sourceAeTitle.empty())
        PutElement(group, 0x0016, "AE", meta.sourceAeTitle.substr(0, 16));

    std::string out(128, '\0');
    out += "DICM";
    Put16(out, 0x0002);
    Put16(out, 0x0000);
    out += "UL";
    Put16(out, 4);
    // The length counts only the elements after this one, not the element itself.
    Put32(out, static_cast<std::uint32_t>(group.size()));
    out += group;
    return out;
}

}  // namespace platform
