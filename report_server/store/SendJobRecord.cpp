#include "report_server/store/SendJobRecord.h"

#include "platform/paths/AbandonedFiles.h"
#include "platform/paths/RegularFile.h"
#include "platform/paths/WriterFile.h"

#include <cerrno>
#include <cstring>
#include <regex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The hidden names of the queue's writer files (".send-XXXXXX").
constexpr const char* kPartTag = "send";

}  // namespace

std::array<char, SendJobRecord::kSize> SendJobRecord::ToBytes() const
{
    std::array<char, kSize> bytes{};
    const auto port32 = static_cast<std::uint32_t>(port);
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((port32 >> (8 * i)) & 0xFF);
        bytes[static_cast<std::size_t>(4 + i)] = static_cast<char>((ssid >> (8 * i)) & 0xFF);
    }
    std::memcpy(bytes.data() + 8, address.data(), std::min<std::size_t>(address.size(), 127));
    return bytes;
}

std::optional<SendJobRecord> SendJobRecord::FromBytes(const std::string& bytes)
{
    if (bytes.size() != kSize)
        return std::nullopt;
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        return v;
    };
    SendJobRecord record;
    record.port = static_cast<std::int32_t>(u32(0));
    record.ssid = u32(4);
    const char* text = bytes.data() + 8;
    record.address.assign(text, strnlen(text, 127));
    if (record.port < 1 || record.port > 65535 || record.address.empty())
        return std::nullopt;
    return record;
}

std::optional<SendJobRecord> SendJobRecord::ReadFile(const fs::path& file)
{
    // Only a regular file: a FIFO or device under a job's name is no job and
    // must not hold the server up. One byte more than a record is no record.
    const std::optional<std::string> bytes = platform::ReadRegularFile(file.string(), kSize);
    return bytes ? FromBytes(*bytes) : std::nullopt;
}

bool SendJobRecord::IsJobFile(const fs::directory_entry& entry)
{
    std::error_code ec;
    return NameOrder(entry.path().filename().string()) && entry.is_regular_file(ec);
}

platform::Status SendJobRecord::WriteNew(const fs::path& folder, long long createdAt, std::int32_t& counter,
                                        fs::path& written, std::vector<fs::path>& leftovers) const
{
    const std::array<char, kSize> bytes = ToBytes();
    // The whole record goes into the queue's writer file first; it takes the
    // job's name only where no job has it yet.
    platform::WriterFile file;
    platform::Status status = file.Create(folder, kPartTag);
    if (status.ok())
        status = file.Write(std::string_view(bytes.data(), bytes.size()));
    fs::path name;
    for (int attempt = 0; status.ok(); ++attempt) {
        const std::string candidate = std::to_string(createdAt) + "_" + std::to_string(counter) + ".send";
        ++counter;
        status = file.Place(candidate, platform::Durability::FileOnly);
        if (status.ok()) {
            name = folder / candidate;
        } else if (status.code() == platform::StatusCode::NameTaken && attempt < 100000) {
            status = platform::Status::Ok();
            continue;
        }
        break;
    }
    // The job's name is on disk before anyone is told the job is kept.
    if (status.ok() && !platform::SyncFolderOf(name))
        status = platform::Status::Error("cannot flush " + folder.string() + ": " + std::strerror(errno));
    if (status.ok()) {
        written = name;
    } else if (!name.empty() && ::unlink(name.c_str()) != 0 && errno != ENOENT) {
        // What could not be removed is left to the caller.
        status = platform::Status::Error(status.text() + "; " + name.string() + " not removed: " + std::strerror(errno));
        leftovers.push_back(name);
    }
    return status;
}

int SendJobRecord::RemoveAbandonedParts(const fs::path& folder)
{
    // The queue's hidden names, and those earlier versions gave a job's file
    // while it was written (".send.XXXXXX").
    static const std::regex kParts(R"(\.send[-.][A-Za-z0-9]{6})");
    return platform::ClaimAbandonedFiles(folder, kParts, "send queue");
}

std::optional<std::pair<long long, long long>> SendJobRecord::NameOrder(const std::string& fileName)
{
    static const std::regex pattern(R"((\d{1,18})_(\d{1,18})\.send)");
    std::smatch m;
    if (!std::regex_match(fileName, m, pattern))
        return std::nullopt;
    return std::make_pair(std::stoll(m[1]), std::stoll(m[2]));
}
