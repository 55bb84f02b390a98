#pragma once
// One capture configuration: the 1,280-byte record of "capture_data.config" and of
// "videoOut.dat" (GBK texts, NUL-terminated within their fields: the last byte of
// each field is forced to NUL on reading). Reading a file stops at the first record
// that cannot be read whole. Both files are read only when they are regular files
// of at most kMaxFileSize bytes (a FIFO, a device such as /dev/zero, a folder or a
// huge file is refused with a log line naming it, and reads as a missing file), so
// no read can hang or run on without end. Plain value; any thread.

#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace grapnel {

struct CaptureConfigRecord {
    static constexpr std::size_t kSize = 1280;
    // The largest configuration file read: 1,024 records.
    static constexpr std::uint64_t kMaxFileSize = 1024 * kSize;

    QString name;            // 0, 128: empty = no configuration loaded
    QString deviceLibrary;   // 128, 384
    QString uidRoot;         // 512, 128 (64 characters used)
    QString sopClassUid;     // 640, 256 (64 characters used)
    QString performer;       // 896, 256
    QString suffix;          // 1152, 128

    bool IsLoaded() const { return !name.isEmpty(); }

    static CaptureConfigRecord FromBytes(const char* bytes);  // kSize bytes
    std::array<char, kSize> ToBytes() const;

    // Every whole record of a file, in order; empty when the file is missing.
    static std::vector<CaptureConfigRecord> ReadAll(const std::filesystem::path& file);
    // The single record of "videoOut.dat"; none when missing or short.
    static std::optional<CaptureConfigRecord> ReadOne(const std::filesystem::path& file);
    // Writes the record as the whole file (temporary file and rename).
    bool WriteOne(const std::filesystem::path& file) const;
};

}  // namespace grapnel
