/*
 * Writes and reads parameter files of records with 16-byte headers. Appending builds the whole
 * record in memory, opens the file (creating it and, failing that, its folders), writes at the end
 * and flushes, and cuts the file back to its old end when the write fails. Reading walks the
 * records in order, decodes text, int32 and double data, and passes each record to the callback.
 */
#include "message_link/ParamFile.h"

#include "platform/core/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace pair_wire;

namespace param_file {

namespace {

std::FILE* OpenForAppend(const std::string& path)
{
    // r+b keeps an existing file; w+b, which truncates, is reached only when that open failed.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (!file)
        file = std::fopen(path.c_str(), "w+b");
    if (!file) {
        CreatePath(path);
        file = std::fopen(path.c_str(), "w+b");
    }
    return file;
}

}  // namespace

bool AppendRecord(const std::string& path, std::int32_t command, std::int32_t type, std::string_view data)
{
    if (data.size() > static_cast<std::size_t>(kMaxRecordData)) {
        // No reader would deliver it.
        LOG_WARNING("parameter file '" << path << "': record " << command << " of " << data.size()
                                        << " bytes is too long");
        return false;
    }
    // Zero-filled, so the header's fourth int32, which WriteHeader does not write, is 0: a 5-byte
    // text gives 21 bytes.
    std::vector<char> record(kRecordHeaderSize + data.size(), '\0');
    WriteHeader(record.data(), {command, static_cast<std::int32_t>(data.size()), type});
    if (!data.empty())
        std::memcpy(record.data() + kRecordHeaderSize, data.data(), data.size());

    std::FILE* file = OpenForAppend(path);
    if (!file) {
        LOG_WARNING("parameter file '" << path << "': " << std::strerror(errno));
        return false;
    }
    bool written = false;
    // The end offset is taken before writing, so a partial write can be cut back to exactly the
    // old size.
    if (std::fseek(file, 0, SEEK_END) == 0) {
        long end = std::ftell(file);
        written = std::fwrite(record.data(), 1, record.size(), file) == record.size() && std::fflush(file) == 0;
        if (!written && end >= 0) {
            // Leave no torn record behind: readers would stop at it.
            if (::ftruncate(::fileno(file), end) != 0)
                LOG_WARNING("parameter file '" << path << "': cannot undo a partial record");
        }
    }
    // A failed close also makes the result false.
    if (std::fclose(file) != 0)
        written = false;
    if (!written)
        LOG_WARNING("parameter file '" << path << "': record " << command << " not written");
    return written;
}

bool AppendText(const std::string& path, std::int32_t command, std::string_view gbk)
{
    return AppendRecord(path, command, PAIR_TYPE_TEXT, gbk);
}

bool AppendLong(const std::string& path, std::int32_t command, std::int32_t value)
{
    char data[4];
    WriteInt32(data, value);
    return AppendRecord(path, command, PAIR_TYPE_LONG, std::string_view(data, sizeof data));
}

bool AppendDouble(const std::string& path, std::int32_t command, double value)
{
    char data[8];
    WriteDouble(data, value);
    return AppendRecord(path, command, PAIR_TYPE_DOUBLE, std::string_view(data, sizeof data));
}

bool ReadRecords(const std::string& path, const std::function<void(const ParamRecord&)>& onRecord)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::vector<char> data;
    for (;;) {
        char header[kRecordHeaderSize];
        if (std::fread(header, 1, sizeof header, file) != sizeof header)
            break;
        const PairMessageHeader h = ReadHeader(header);
        // A zero or negative length skips only the header; the next 16 bytes are read as the
        // following record's header.
        if (h.length <= 0)
            continue;
        if (h.length > kMaxRecordData) {
            LOG_WARNING("parameter file '" << path << "': record length " << h.length << ", reading stopped");
            break;
        }
        // The extra zeros behind the data make a long or double record shorter than 4 or 8 bytes
        // read zeros for the missing bytes rather than read past the buffer.
        data.assign(static_cast<std::size_t>(h.length) + 10, '\0');
        if (std::fread(data.data(), 1, static_cast<std::size_t>(h.length), file) != static_cast<std::size_t>(h.length))
            break;
        ParamRecord record;
        record.command = h.command;
        record.type = h.type;
        switch (h.type) {
        case PAIR_TYPE_TEXT:
            // Text stops at its first NUL within the length.
            record.text.assign(data.data(), ::strnlen(data.data(), static_cast<std::size_t>(h.length)));
            break;
        case PAIR_TYPE_LONG:
            record.longValue = ReadInt32(data.data());
            break;
        case PAIR_TYPE_DOUBLE:
            record.doubleValue = ReadDouble(data.data());
            break;
        default:
            // Records of other types are read past but not delivered.
            continue;
        }
        onRecord(record);
    }
    std::fclose(file);
    return true;
}

bool CreatePath(const std::string& path)
{
    bool created = false;
    std::string folder;
    for (std::size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        // A leading '/' never triggers a mkdir; for example "/a/b/f.dat" tries "/a" then "/a/b",
        // and "f.dat" is never created.
        if (c == '/' && i > 0) {
            struct stat info;
            // A folder that exists, or whose mkdir fails, leaves created unchanged.
            if (::stat(folder.c_str(), &info) != 0 && ::mkdir(folder.c_str(), 0777) == 0)
                created = true;
        }
        folder += c;
    }
    return created;
}

}  // namespace param_file
