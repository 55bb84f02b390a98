#pragma once
// What every walk over encoded DICOM bytes shares: the tags of items and
// delimiters, the undefined length, the transfer syntaxes that change how
// elements are encoded, and the reading of one element header. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

inline constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFF;
inline constexpr std::uint16_t kDelimiterGroup = 0xFFFE;
inline constexpr std::uint32_t kItemTag = 0xFFFEE000;
inline constexpr std::uint32_t kItemDelimiterTag = 0xFFFEE00D;
inline constexpr std::uint32_t kSequenceDelimiterTag = 0xFFFEE0DD;
inline constexpr std::uint32_t kPixelDataTag = 0x7FE00010;

// A DICOM file: 128 bytes of preamble, "DICM", then the file meta information
// (group 0002, explicit VR little endian) whose transfer syntax UID names how
// the data set after it is encoded.
inline constexpr std::size_t kPreambleSize = 128;
inline constexpr std::uint16_t kMetaGroup = 0x0002;
inline constexpr std::uint32_t kMetaGroupLengthTag = 0x00020000;
inline constexpr std::uint32_t kTransferSyntaxTag = 0x00020010;
inline constexpr std::string_view kImplicitLittleSyntax = "1.2.840.10008.1.2";
inline constexpr std::string_view kExplicitBigSyntax = "1.2.840.10008.1.2.2";
inline constexpr std::string_view kDeflatedSyntax = "1.2.840.10008.1.2.1.99";

struct ElementEncoding {
    bool explicitVr;
    bool bigEndian;
};
inline constexpr ElementEncoding kImplicitLittle{false, false};
inline constexpr ElementEncoding kExplicitLittle{true, false};
inline constexpr ElementEncoding kExplicitBig{true, true};

// A transfer syntax UID as a file's meta information holds it, without the
// padding the standard allows after it (NULs; spaces, which some writers use).
std::string_view SyntaxWithoutPadding(std::string_view value);
// Whether `text` is a UID: digits and dots, at most 64 characters.
bool IsUid(std::string_view text);
// The encoding of a data set in transfer syntax `uid` (padding removed):
// implicit VR little endian, explicit VR big endian, else explicit VR little
// endian (every other syntax, encapsulated ones included).
ElementEncoding EncodingOfSyntax(std::string_view uid);

// True when `bytes` start with a preamble and "DICM".
bool HasFilePreamble(const std::uint8_t* bytes, std::size_t size);

std::uint16_t ReadU16(const std::uint8_t* p, bool bigEndian);
std::uint32_t ReadU32(const std::uint8_t* p, bool bigEndian);
// A tag: group then element, each in the data set's byte order.
std::uint32_t ReadTag(const std::uint8_t* p, bool bigEndian);

// How an explicit VR element gives its value length, by its VR code.
enum class LengthField {
    Short,   // 2 bytes
    Long,    // 2 reserved bytes, then 4 bytes
    Unread,  // a code the reader at hand does not read
};
using LengthFieldRule = LengthField (*)(const char* vr);
// The standard's rule: OB, OD, OF, OL, OV, OW, SQ, SV, UC, UN, UR, UT and UV
// have the long field, every other code the short one.
LengthField StandardLengthField(const char* vr);

struct ElementHeader {
    std::uint32_t tag = 0;
    char vr[2] = {0, 0};  // as written in explicit VR; zeros in implicit VR and for items and delimiters
    std::uint32_t length = 0;
    std::size_t size = 8;  // bytes of the header itself

    bool VrIs(const char (&code)[3]) const { return vr[0] == code[0] && vr[1] == code[1]; }
};

enum class HeaderRead { Read, Cut, UnreadVr };
// Reads the element header at `p`, of which `available` bytes lie inside the
// data. Items and delimiters (group FFFE) carry a 4-byte length in every
// encoding. Cut when the header does not fit in `available`.
HeaderRead ReadElementHeader(const std::uint8_t* p, std::size_t available, ElementEncoding encoding,
                             LengthFieldRule lengthField, ElementHeader& header);

}  // namespace platform
