/*
 * Reads, checks and writes the print configuration: a fixed-size header followed by fixed-size
 * layout records, copied as raw bytes. Parse clamps each checked index in the header and records
 * to a valid range and keeps only records wholly present. Load screens the file before handing its
 * bytes to Parse. Save sets the count and writes header and records in one atomic replace.
 * ModulePrintConfig hands out one shared instance.
 */
#include "viewer/controls/print/PrintConfigFile.h"

#include "platform/paths/RegularFile.h"
#include "platform/settings/AtomicFile.h"
#include "platform/text/FixedField.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>

namespace {

// An index outside its list reads as the list's first entry.
void Bound(std::int32_t& index, std::size_t size)
{
    // For example, a medium of 7 against a three-entry list reads as 0.
    if (index < 0 || std::size_t(index) >= size)
        index = 0;
}

void Terminate(char* field, std::size_t size)
{
    // The last byte is forced to NUL so that a full field still ends inside its bounds. size must
    // be at least 1.
    field[size - 1] = '\0';
}

}  // namespace

PrintConfig& ModulePrintConfig()
{
    // One instance is made on first call and shared by every caller.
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
    // Fewer bytes than one header leave the configuration cleared and fail.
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
    // printType is checked against no list here, so only a negative value is reset.
    if (header.printType < 0)
        header.printType = 0;
    if (header.port < 1 || header.port > 65535)
        header.port = 0;
    // Only records wholly present in the file count.
    const std::size_t present = (bytes.size() - sizeof header) / sizeof(PrintLayoutRecord);
    // A negative count reads as 0, and a count above what the bytes hold is cut. For example, 100
    // records named in bytes holding 3 give 3. header.count is then rewritten to match.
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
        // onRecord sees each record after its fields are checked and before it is stored.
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
    // A missing file is a success with an empty configuration, while an error during the check
    // fails.
    if (!std::filesystem::exists(path, error))
        return !error;
    // A name that is no regular file (a FIFO, a device) or is far larger than a
    // configuration counts as no file: it is never opened for a blocking read.
    if (!std::filesystem::is_regular_file(path, error) ||
        std::filesystem::file_size(path, error) > kMaxFileBytes)
        return !error;
    const std::optional<std::string> file = platform::ReadRegularFile(path.string(), kMaxFileBytes);
    if (!file || file->size() < sizeof(PrintConfigHeader))
        return false;
    // The header, then only as many records as its count names and the file holds.
    std::int32_t count = 0;
    // A record count is read from bytes 4 … 7 so that only the named records are passed on. Parse
    // clamps it again against what it receives.
    std::memcpy(&count, file->data() + 4, 4);
    const std::size_t present = (file->size() - sizeof(PrintConfigHeader)) / sizeof(PrintLayoutRecord);
    const std::size_t wanted = count < 0 ? 0 : std::min(std::size_t(count), present);
    return Parse(file->substr(0, sizeof(PrintConfigHeader) + wanted * sizeof(PrintLayoutRecord)), onRecord);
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
    // The reserved bytes are zeroed so the written header carries no leftover data.
    std::memset(header.reserved, 0, sizeof header.reserved);
    if (onRecord)
        for (const auto& record : layouts)
            onRecord(*record);
    // The whole file is replaced at once, and the result is whether that write succeeded.
    return platform::WriteFileAtomically(path, Bytes()).ok();
}

const PrintLayoutRecord* PrintConfig::FindLayout(std::string_view gbk) const
{
    // Names are compared as read from their fixed fields, and the first match wins.
    for (const auto& record : layouts)
        if (LayoutName(*record) == gbk)
            return record.get();
    return nullptr;
}
