/*
 * Decodes the byte-level layout of DICOM elements. It cleans and classifies transfer syntax UIDs
 * and maps each to the encoding that ReadElementHeader then reads with. It also detects the
 * preamble and reads integers and tags in either byte order. The length-field rule is passed in,
 * so a reader can use StandardLengthField or its own rule that marks some VR codes Unread.
 */
#include "platform/dicom/ElementHeader.h"

#include <cstring>

namespace platform {

std::string_view SyntaxWithoutPadding(std::string_view value)
{
    // Only trailing NULs and spaces go; a leading space stays, so " 1.2.840.10008.1.2" matches no
    // known syntax.
    while (!value.empty() && (value.back() == '\0' || value.back() == ' '))
        value.remove_suffix(1);
    return value;
}

bool IsUid(std::string_view text)
{
    if (text.empty() || text.size() > 64)
        return false;
    for (char c : text)
        if (c != '.' && (c < '0' || c > '9'))
            return false;
    return true;
}

ElementEncoding EncodingOfSyntax(std::string_view uid)
{
    if (uid == kImplicitLittleSyntax)
        return kImplicitLittle;
    if (uid == kExplicitBigSyntax)
        return kExplicitBig;
    // Any other UID, unknown or encapsulated, reads as explicit VR little endian.
    return kExplicitLittle;
}

bool HasFilePreamble(const std::uint8_t* bytes, std::size_t size)
{
    // Needs at least 132 bytes, with "DICM" at offset 128.
    return size >= kPreambleSize + 4 && std::memcmp(bytes + kPreambleSize, "DICM", 4) == 0;
}

std::uint16_t ReadU16(const std::uint8_t* p, bool bigEndian)
{
    // The bytes 10 00 give 0x0010 in little endian and 0x1000 in big endian.
    return bigEndian ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
}

std::uint32_t ReadU32(const std::uint8_t* p, bool bigEndian)
{
    return bigEndian ? std::uint32_t(ReadU16(p, true)) << 16 | ReadU16(p + 2, true)
                     : std::uint32_t(ReadU16(p + 2, false)) << 16 | ReadU16(p, false);
}

std::uint32_t ReadTag(const std::uint8_t* p, bool bigEndian)
{
    // Bytes 10 00 20 00 in little endian give 0x00100020.
    return std::uint32_t(ReadU16(p, bigEndian)) << 16 | ReadU16(p + 2, bigEndian);
}

LengthField StandardLengthField(const char* vr)
{
    for (const char* code : {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"})
        if (vr[0] == code[0] && vr[1] == code[1])
            return LengthField::Long;
    return LengthField::Short;
}

HeaderRead ReadElementHeader(const std::uint8_t* p, std::size_t available, ElementEncoding encoding,
                             LengthFieldRule lengthField, ElementHeader& header)
{
    // Reset first, so a header that is cut still leaves the defaults, with size 8.
    header = ElementHeader{};
    if (available < 8)
        return HeaderRead::Cut;
    header.tag = ReadTag(p, encoding.bigEndian);
    // Implicit VR, items and delimiters carry no VR: bytes 4 to 7 hold a 4-byte length.
    if (!encoding.explicitVr || header.tag >> 16 == kDelimiterGroup) {
        header.length = ReadU32(p + 4, encoding.bigEndian);
        return HeaderRead::Read;
    }
    std::memcpy(header.vr, p + 4, 2);
    switch (lengthField(header.vr)) {
    case LengthField::Short:
        header.length = ReadU16(p + 6, encoding.bigEndian);
        return HeaderRead::Read;
    case LengthField::Long:
        // The long form takes 12 bytes: tag, VR, 2 reserved bytes, then the length.
        if (available < 12)
            return HeaderRead::Cut;
        header.length = ReadU32(p + 8, encoding.bigEndian);
        header.size = 12;
        return HeaderRead::Read;
    // The tag and VR are filled in, but the length stays 0.
    case LengthField::Unread:
        break;
    }
    return HeaderRead::UnreadVr;
}

}  // namespace platform
