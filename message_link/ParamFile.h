#pragma once
// Parameter files: a flat list of records {int32 command, length, type, 0} each
// followed by its data (type 1 GBK text without terminator, 2 int32, 3 double;
// little-endian), appended one by one and read back in file order. Also the
// folder-chain helper the appender falls back on. Free functions, any thread;
// results say whether anything was written or read.

#include "message_link/PairMessage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace param_file {

inline constexpr std::int32_t kRecordHeaderSize = 16;
// Longest record data a reader accepts; a larger length marks a damaged file.
inline constexpr std::int32_t kMaxRecordData = pair_wire::kMaxPayload;

struct ParamRecord {
    std::int32_t command = 0;
    std::int32_t type = 0;
    std::string text;  // GBK bytes, type 1
    std::int32_t longValue = 0;
    double doubleValue = 0.0;
};

// Appends one record; a missing file is created, and when that fails its folder
// chain is created and the creation tried once more. True only when the whole
// record was written; a failed write leaves the file as it was. Data longer than
// kMaxRecordData is refused.
bool AppendRecord(const std::string& path, std::int32_t command, std::int32_t type, std::string_view data);
bool AppendText(const std::string& path, std::int32_t command, std::string_view gbk);
bool AppendLong(const std::string& path, std::int32_t command, std::int32_t value);
bool AppendDouble(const std::string& path, std::int32_t command, double value);

// Reads the file from the start and calls onRecord for every record of type 1, 2
// or 3 whose length is above 0, in file order. Records of length 0 or less are
// skipped; reading ends quietly at a short read or a length above kMaxRecordData.
// False when the file cannot be opened.
bool ReadRecords(const std::string& path, const std::function<void(const ParamRecord&)>& onRecord);

// Creates every folder of path up to its last '/'; the part
// behind the last separator is a file name and is not created. True when at least
// one folder was created.
bool CreatePath(const std::string& path);

}  // namespace param_file
