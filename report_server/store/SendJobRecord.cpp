#include "report_server/store/SendJobRecord.h"

#include "platform/paths/DescriptorIo.h"
#include "platform/settings/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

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
    // Opened without waiting: a FIFO or device under a job's name is no job and
    // must not hold the server up.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::string bytes;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.resize(kSize + 1);
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
    }
    ::close(fd);
    return FromBytes(bytes);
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
    // The whole record goes into a file of its own first; linking it under the
    // job's name is atomic and never replaces a job already there.
    std::string part = (folder / ".send.XXXXXX").string();
    const int fd = ::mkstemp(part.data());
    if (fd < 0)
        return platform::Status::Error("cannot create a file in " + folder.string() + ": " + std::strerror(errno));
    platform::Status status;
    if (!platform::WriteAll(fd, bytes.data(), bytes.size()))
        status = platform::Status::Error("cannot write " + part + ": " + std::strerror(errno));
    else if (::fsync(fd) != 0)
        status = platform::Status::Error("cannot flush " + part + ": " + std::strerror(errno));
    if (::close(fd) != 0 && status.ok())
        status = platform::Status::Error("cannot close " + part + ": " + std::strerror(errno));
    fs::path name;
    for (int attempt = 0; status.ok(); ++attempt) {
        const fs::path candidate = folder / (std::to_string(createdAt) + "_" + std::to_string(counter) + ".send");
        ++counter;
        if (::link(part.c_str(), candidate.c_str()) == 0) {
            name = candidate;
            break;
        }
        if (errno != EEXIST || attempt == 100000)
            status = platform::Status::Error("cannot create " + candidate.string() + ": " + std::strerror(errno));
    }
    // What could not be removed is left to the caller.
    auto remove = [&](const fs::path& file) {
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
            const std::string why = file.string() + " not removed: " + std::strerror(errno);
            status = status.ok() ? platform::Status::Error("cannot remove " + why)
                                 : platform::Status::Error(status.text() + "; " + why);
            leftovers.push_back(file);
        }
    };
    remove(part);
    // The job's name is on disk before anyone is told the job is kept.
    if (status.ok() && !platform::SyncFolderOf(name))
        status = platform::Status::Error("cannot flush " + folder.string() + ": " + std::strerror(errno));
    if (status.ok())
        written = name;
    else if (!name.empty())
        remove(name);
    return status;
}

std::optional<std::pair<long long, long long>> SendJobRecord::NameOrder(const std::string& fileName)
{
    static const std::regex pattern(R"((\d{1,18})_(\d{1,18})\.send)");
    std::smatch m;
    if (!std::regex_match(fileName, m, pattern))
        return std::nullopt;
    return std::make_pair(std::stoll(m[1]), std::stoll(m[2]));
}
