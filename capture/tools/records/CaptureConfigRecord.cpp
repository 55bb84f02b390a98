/*
 * Converts the fixed 1,280-byte capture configuration records to and from bytes, field by field
 * through an offset table and GBK. ReadAll and ReadOne get a file's bytes through ReadConfigFile,
 * which accepts only a bounded regular file and logs why anything else is refused. WriteOne
 * replaces the whole file with a single record through an atomic write.
 */
#include "capture/tools/records/CaptureConfigRecord.h"

#include "platform/core/Log.h"
#include "platform/paths/RegularFile.h"
#include "platform/settings/AtomicFile.h"
#include "platform/text/FixedField.h"
#include "platform/text/GbkCodec.h"


namespace grapnel {

namespace {

struct FieldPlace {
    std::size_t offset;
    std::size_t size;
};
// The fields lie back to back, each offset being the previous offset plus its size: 0+128=128,
// 128+384=512, and so on up to 1152+128=1280, which is kSize.
constexpr FieldPlace kName{0, 128}, kDevice{128, 384}, kRoot{512, 128}, kSop{640, 256},
    kPerformer{896, 256}, kSuffix{1152, 128};

QString ReadField(const char* bytes, FieldPlace place)
{
    // 384 is the largest field size (kDevice), so every field fits in this buffer.
    std::array<char, 384> field{};
    std::copy(bytes + place.offset, bytes + place.offset + place.size, field.begin());
    field[place.size - 1] = '\0';  // a text that fills its field is cut by force
    return platform::GbkToQStringReplacing(platform::ReadFixedField({field.data(), place.size}));
}

void WriteField(char* bytes, FieldPlace place, const QString& text)
{
    std::string gbk;
    // Text that GBK cannot hold is converted again with replacement characters rather than being
    // dropped.
    if (!platform::QStringToGbk(text, gbk).ok())
        gbk = platform::Utf8ToGbkReplacing(text.toStdString());
    platform::WriteFixedField({bytes + place.offset, place.size}, gbk);
}

// Why a file that is there was not read, for the log line.
std::string RefusalReason(const std::filesystem::path& file)
{
    std::error_code ec;
    // On failure, ec is set and the status type is not_found or none, and both fall to the default
    // branch.
    const std::filesystem::file_status status = std::filesystem::status(file, ec);
    switch (status.type()) {
    case std::filesystem::file_type::directory:
        return "is a folder";
    case std::filesystem::file_type::fifo:
        return "is a FIFO";
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block:
        return "is a device";
    case std::filesystem::file_type::socket:
        return "is a socket";
    case std::filesystem::file_type::regular: {
        const std::uintmax_t size = std::filesystem::file_size(file, ec);
        // Only an oversize regular file gets its size named in the reason; a regular file of
        // normal size, or one whose size cannot be read, is reported as "cannot be read".
        if (!ec && size > CaptureConfigRecord::kMaxFileSize)
            return "holds " + std::to_string(size) + " bytes, more than a configuration file's " +
                   std::to_string(CaptureConfigRecord::kMaxFileSize);
        return "cannot be read";
    }
    default:
        return "is no regular file";
    }
}

// The bytes of a configuration file; none when it is missing (silently) or is no
// regular file of a bounded size (with a log line).
std::optional<std::string> ReadConfigFile(const std::filesystem::path& file)
{
    std::optional<std::string> bytes = platform::ReadRegularFile(file.string(), CaptureConfigRecord::kMaxFileSize);
    std::error_code ec;
    // ReadRegularFile returns nothing both for a missing file and for a refused one. The exists
    // check keeps missing files silent and logs only the refused ones.
    if (!bytes && std::filesystem::exists(file, ec))
        LOG_WARNING("capture configuration file " << platform::LogText(file.string()) << " "
                                                  << RefusalReason(file) << "; not read");
    return bytes;
}

}  // namespace

CaptureConfigRecord CaptureConfigRecord::FromBytes(const char* bytes)
{
    CaptureConfigRecord record;
    record.name = ReadField(bytes, kName);
    record.deviceLibrary = ReadField(bytes, kDevice);
    record.uidRoot = ReadField(bytes, kRoot);
    record.sopClassUid = ReadField(bytes, kSop);
    record.performer = ReadField(bytes, kPerformer);
    record.suffix = ReadField(bytes, kSuffix);
    return record;
}

std::array<char, CaptureConfigRecord::kSize> CaptureConfigRecord::ToBytes() const
{
    // Zero-filled, so every field's bytes start as zero before its text is written.
    std::array<char, kSize> bytes{};
    WriteField(bytes.data(), kName, name);
    WriteField(bytes.data(), kDevice, deviceLibrary);
    WriteField(bytes.data(), kRoot, uidRoot);
    WriteField(bytes.data(), kSop, sopClassUid);
    WriteField(bytes.data(), kPerformer, performer);
    WriteField(bytes.data(), kSuffix, suffix);
    return bytes;
}

std::vector<CaptureConfigRecord> CaptureConfigRecord::ReadAll(const std::filesystem::path& file)
{
    std::vector<CaptureConfigRecord> records;
    const std::optional<std::string> bytes = ReadConfigFile(file);
    if (!bytes)
        return records;
    // Only whole records are read: a 3,000-byte file yields records at 0 and 1,280, and its last
    // 440 bytes are ignored.
    for (std::size_t at = 0; at + kSize <= bytes->size(); at += kSize)
        records.push_back(FromBytes(bytes->data() + at));
    return records;
}

std::optional<CaptureConfigRecord> CaptureConfigRecord::ReadOne(const std::filesystem::path& file)
{
    const std::optional<std::string> bytes = ReadConfigFile(file);
    // Fewer than 1,280 bytes reads as no record; anything past the first record is ignored.
    if (!bytes || bytes->size() < kSize)
        return std::nullopt;
    return FromBytes(bytes->data());
}

bool CaptureConfigRecord::WriteOne(const std::filesystem::path& file) const
{
    const std::array<char, kSize> bytes = ToBytes();
    return platform::WriteFileAtomically(file, std::string_view(bytes.data(), bytes.size())).ok();
}

}  // namespace grapnel
