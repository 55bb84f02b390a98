#include "viewer/controls/print/PrintConfigFile.h"

#include "platform/settings/AtomicFile.h"
#include "platform/text/FixedField.h"

#include <cstring>
#include <fstream>
#include <system_error>

namespace {

// An index outside its list reads as the list's first entry.
void Bound(std::int32_t& index, std::size_t size)
{
    if (index < 0 || std::size_t(index) >= size)
        index = 0;
}

void Terminate(char* field, std::size_t size)
{
    field[size - 1] = '\0';
}

}  // namespace

PrintConfig& ModulePrintConfig()
{
    static PrintConfig config;
    return config;
}

std::string LayoutName(const PrintLayoutRecord& record)
{
    return platform::ReadFixedField(std::span<const char>(record.name, sizeof record.name));
}

void PrintConfig::Clear()
{
    header = PrintConfigHeader{};
    layouts.clear();
}

bool PrintConfig::Parse(std::string_view bytes, const RecordCallback& onRecord)
{
    Clear();
    if (bytes.size() < sizeof(PrintConfigHeader))
        return false;
    std::memcpy(&header, bytes.data(), sizeof header);
    Terminate(header.title, sizeof header.title);
    Terminate(header.host, sizeof header.host);
    using namespace print_values;
    Bound(header.medium, kMedium.size());
    Bound(header.destination, kDestination.size());
    Bound(header.magnification, kMagnification.size());
    Bound(header.priority, kPriority.size());
    Bound(header.orientation, kOrientation.size());
    Bound(header.filmSize, kFilmSize.size());
    Bound(header.trim, kTrim.size());
    if (header.printType < 0)
        header.printType = 0;
    if (header.port < 1 || header.port > 65535)
        header.port = 0;
    // Only records wholly present in the file count.
    const std::size_t present = (bytes.size() - sizeof header) / sizeof(PrintLayoutRecord);
    const std::size_t count = header.count < 0 ? 0 : std::min<std::size_t>(std::size_t(header.count), present);
    header.count = std::int32_t(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto record = std::make_unique<PrintLayoutRecord>();
        std::memcpy(record.get(), bytes.data() + sizeof header + i * sizeof *record, sizeof *record);
        Terminate(record->name, sizeof record->name);
        if (record->columnIndex < 0 || record->columnIndex > kMaxGridIndex)
            record->columnIndex = 0;
        if (record->rowIndex < 0 || record->rowIndex > kMaxGridIndex)
            record->rowIndex = 0;
        if (onRecord)
            onRecord(*record);
        layouts.push_back(std::move(record));
    }
    return true;
}

bool PrintConfig::Load(const std::filesystem::path& path, const RecordCallback& onRecord)
{
    Clear();
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return !error;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // The header, then only as many records as its count names and the file holds.
    std::string bytes(sizeof(PrintConfigHeader), '\0');
    if (!in.read(bytes.data(), std::streamsize(bytes.size())))
        return false;
    std::int32_t count = 0;
    std::memcpy(&count, bytes.data() + 4, 4);
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size < sizeof(PrintConfigHeader))
        return false;
    const std::uintmax_t present = (size - sizeof(PrintConfigHeader)) / sizeof(PrintLayoutRecord);
    const std::size_t wanted = count < 0 ? 0 : std::size_t(std::min<std::uintmax_t>(std::uintmax_t(count), present));
    bytes.resize(sizeof(PrintConfigHeader) + wanted * sizeof(PrintLayoutRecord));
    in.read(bytes.data() + sizeof(PrintConfigHeader), std::streamsize(wanted * sizeof(PrintLayoutRecord)));
    bytes.resize(sizeof(PrintConfigHeader) + std::size_t(in.gcount()));
    return Parse(bytes, onRecord);
}

std::string PrintConfig::Bytes() const
{
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    for (const auto& record : layouts)
        bytes.append(reinterpret_cast<const char*>(record.get()), sizeof *record);
    return bytes;
}

bool PrintConfig::Save(const std::filesystem::path& path, const RecordCallback& onRecord)
{
    header.count = std::int32_t(layouts.size());
    std::memset(header.reserved, 0, sizeof header.reserved);
    if (onRecord)
        for (const auto& record : layouts)
            onRecord(*record);
    return platform::WriteFileAtomically(path, Bytes()).ok();
}

const PrintLayoutRecord* PrintConfig::FindLayout(std::string_view gbk) const
{
    for (const auto& record : layouts)
        if (LayoutName(*record) == gbk)
            return record.get();
    return nullptr;
}
