#include "capture/tools/records/CaptureConfigRecord.h"

#include "platform/settings/AtomicFile.h"
#include "platform/text/FixedField.h"
#include "platform/text/GbkCodec.h"

#include <fstream>

namespace grapnel {

namespace {

struct FieldPlace {
    std::size_t offset;
    std::size_t size;
};
constexpr FieldPlace kName{0, 128}, kDevice{128, 384}, kRoot{512, 128}, kSop{640, 256},
    kPerformer{896, 256}, kSuffix{1152, 128};

QString ReadField(const char* bytes, FieldPlace place)
{
    std::array<char, 384> field{};
    std::copy(bytes + place.offset, bytes + place.offset + place.size, field.begin());
    field[place.size - 1] = '\0';  // a text that fills its field is cut by force
    return platform::GbkToQStringReplacing(platform::ReadFixedField({field.data(), place.size}));
}

void WriteField(char* bytes, FieldPlace place, const QString& text)
{
    std::string gbk;
    if (!platform::QStringToGbk(text, gbk).ok())
        gbk = platform::Utf8ToGbkReplacing(text.toStdString());
    platform::WriteFixedField({bytes + place.offset, place.size}, gbk);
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
    std::ifstream in(file, std::ios::binary);
    std::array<char, kSize> bytes{};
    while (in && in.read(bytes.data(), std::streamsize(kSize)) && in.gcount() == std::streamsize(kSize))
        records.push_back(FromBytes(bytes.data()));
    return records;
}

std::optional<CaptureConfigRecord> CaptureConfigRecord::ReadOne(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::array<char, kSize> bytes{};
    if (!in.read(bytes.data(), std::streamsize(kSize)) || in.gcount() != std::streamsize(kSize))
        return std::nullopt;
    return FromBytes(bytes.data());
}

bool CaptureConfigRecord::WriteOne(const std::filesystem::path& file) const
{
    const std::array<char, kSize> bytes = ToBytes();
    return platform::WriteFileAtomically(file, std::string_view(bytes.data(), bytes.size())).ok();
}

}  // namespace grapnel
