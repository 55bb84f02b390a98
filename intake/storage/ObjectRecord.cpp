/*
 * Converts an ObjectRecord between its in-memory arrays and the fixed 1,544-byte layout. The text
 * accessors go through the fixed-field helpers; ToBytes copies each array whole to its offset and
 * writes the two 32-bit words little-endian, and FromBytes does the reverse. Whole arrays are
 * copied, so any bytes after a field's first NUL are carried too.
 */
#include "intake/storage/ObjectRecord.h"

#include "platform/text/FixedField.h"

#include <cstring>

namespace {

// Least significant byte first, whatever the host's byte order: 0x4000 is stored as 00 40 00 00.
void Put32(char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t Get32(const char* p)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

// Offsets of the fields in the stored record.
constexpr std::size_t kCallingAt = 0;
// Each text field is 128 bytes wide, so they start at 0, 128, 256 and 384.
constexpr std::size_t kInstanceAt = 128;
constexpr std::size_t kClassAt = 256;
constexpr std::size_t kCalledAt = 384;
constexpr std::size_t kFlagsAt = 512;
// The flags word takes 512 to 515, so the 1,024-byte path runs from 516 to 1539.
constexpr std::size_t kPathAt = 516;
// The last 4-byte word ends at 1540 + 4 = 1544, which is exactly kSize.
constexpr std::size_t kListAt = 1540;

}  // namespace

std::string ObjectRecord::CallingAeTitle() const { return platform::ReadFixedField(callingAeTitle); }
std::string ObjectRecord::SopInstanceUid() const { return platform::ReadFixedField(sopInstanceUid); }
std::string ObjectRecord::SopClassUid() const { return platform::ReadFixedField(sopClassUid); }
std::string ObjectRecord::CalledAeTitle() const { return platform::ReadFixedField(calledAeTitle); }
std::string ObjectRecord::FilePath() const { return platform::ReadFixedField(filePath); }

void ObjectRecord::SetCallingAeTitle(std::string_view gbk) { platform::WriteFixedField(callingAeTitle, gbk); }
void ObjectRecord::SetSopInstanceUid(std::string_view gbk) { platform::WriteFixedField(sopInstanceUid, gbk); }
void ObjectRecord::SetSopClassUid(std::string_view gbk) { platform::WriteFixedField(sopClassUid, gbk); }
void ObjectRecord::SetCalledAeTitle(std::string_view gbk) { platform::WriteFixedField(calledAeTitle, gbk); }
void ObjectRecord::SetFilePath(std::string_view gbk) { platform::WriteFixedField(filePath, gbk); }

std::array<char, ObjectRecord::kSize> ObjectRecord::ToBytes() const
{
    std::array<char, kSize> out{};
    std::memcpy(out.data() + kCallingAt, callingAeTitle.data(), kTextField);
    std::memcpy(out.data() + kInstanceAt, sopInstanceUid.data(), kTextField);
    std::memcpy(out.data() + kClassAt, sopClassUid.data(), kTextField);
    std::memcpy(out.data() + kCalledAt, calledAeTitle.data(), kTextField);
    Put32(out.data() + kFlagsAt, flags);
    std::memcpy(out.data() + kPathAt, filePath.data(), kPathField);
    // The in-memory fileList is never stored: every record written here carries 0 in this word.
    Put32(out.data() + kListAt, 0);
    return out;
}

std::optional<ObjectRecord> ObjectRecord::FromBytes(std::span<const char> bytes)
{
    // Only a short buffer is refused; any bytes past 1,544 are ignored.
    if (bytes.size() < kSize)
        return std::nullopt;
    ObjectRecord r;
    std::memcpy(r.callingAeTitle.data(), bytes.data() + kCallingAt, kTextField);
    std::memcpy(r.sopInstanceUid.data(), bytes.data() + kInstanceAt, kTextField);
    std::memcpy(r.sopClassUid.data(), bytes.data() + kClassAt, kTextField);
    std::memcpy(r.calledAeTitle.data(), bytes.data() + kCalledAt, kTextField);
    r.flags = Get32(bytes.data() + kFlagsAt);
    std::memcpy(r.filePath.data(), bytes.data() + kPathAt, kPathField);
    // Reads whatever the bytes hold, which is 0 for any record produced by ToBytes.
    r.fileList = Get32(bytes.data() + kListAt);
    return r;
}
