#pragma once
// Writes a whole parameter file at once: records {command, length, type, 0} with
// their data (type 1 GBK text without terminator, 2 int32 little-endian) go to a
// temporary file that is renamed over the old one, so a failed write leaves the
// old file whole and no reader sees half a list. An empty list removes the file.
// Pure functions, any thread; failures are a Status with the reason.

#include "platform/core/Status.h"

#include <QtCore/QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct ParamFileRecord {
    std::int32_t command = 0;
    std::int32_t type = 0;  // 1 text, 2 integer
    std::string data;       // the record's data bytes

    static ParamFileRecord Long(std::int32_t command, std::int32_t value);
    // Empty when GBK cannot hold the text.
    static std::optional<ParamFileRecord> Text(std::int32_t command, const QString& text);
};

namespace param_file_writer {

std::string Encode(const std::vector<ParamFileRecord>& records);
// The folder is created when missing.
platform::Status Replace(const std::filesystem::path& file, const std::vector<ParamFileRecord>& records);

// A device name that may become part of a file name: no "\\", "/", ":" or "..",
// no control character.
bool IsSafeNamePart(const QString& part);

}  // namespace param_file_writer
