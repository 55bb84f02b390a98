#pragma once
// The machine-wide settings store: binary values under backslash-separated key paths
// ("Software\\Vantorell\\Wrenhaven"), kept as one file per value in a folder tree that
// mirrors the key path below a root folder. Any thread may call; a write replaces the
// value file atomically (temporary file + rename), so readers see the old or the new
// bytes, never a part. Failures are a Status (writes) or "absent" (reads).
//
// Key components are matched without case (ASCII), as the keys they stand for are:
// "Software\\vantorell" and "Software\\Vantorell" are one key, stored under the
// spelling that created it. Value names are matched exactly. Names that could leave
// the root are refused: empty value names, ".", "..", "/" anywhere, "\\" in a value
// name, control characters, names over 255 bytes, value names starting with "."
// (those are the store's own lock and temporary files).

#include "platform/core/Status.h"
#include "platform/core/UniqueFd.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class SettingsStore {
public:
    using Bytes = std::vector<std::uint8_t>;

    // An exclusive lock on one key, held across threads and processes (flock on the
    // key's lock file) until destroyed. Move-only.
    // Closing the lock file's descriptor lets the lock go.
    class KeyLock {
    public:
        KeyLock() = default;

        bool locked() const { return m_fd.IsOpen(); }

    private:
        friend class SettingsStore;
        explicit KeyLock(UniqueFd fd) : m_fd(std::move(fd)) {}
        UniqueFd m_fd;
    };

    explicit SettingsStore(std::filesystem::path root);

    // The process's store: the folder named by the environment variable SETTINGS_ROOT
    // when set and not empty, else "<program folder>/settings".
    static SettingsStore Default();

    const std::filesystem::path& root() const { return m_root; }

    // The value's bytes, or nullopt when the key or value is missing, a name is
    // refused, or the file cannot be read. Never creates anything.
    std::optional<Bytes> ReadBinary(std::string_view keyPath, std::string_view valueName) const;

    // Stores the bytes as the value, creating missing keys on the way. On failure the
    // previous value, if any, is left as it was.
    Status WriteBinary(std::string_view keyPath, std::string_view valueName, std::span<const std::uint8_t> bytes);

    // A 32-bit counter as 4 little-endian bytes. A shorter stored value reads as if
    // zero-padded, a longer one by its first 4 bytes (a 4-byte read of the value).
    std::optional<std::uint32_t> ReadUInt32(std::string_view keyPath, std::string_view valueName) const;
    Status WriteUInt32(std::string_view keyPath, std::string_view valueName, std::uint32_t value);

    // Text values: WriteString stores the text's bytes as they are, without a
    // terminating NUL (the way "back path" and "UID" are kept); ReadString returns the
    // bytes up to the first NUL, or all of them.
    std::optional<std::string> ReadString(std::string_view keyPath, std::string_view valueName) const;
    Status WriteString(std::string_view keyPath, std::string_view valueName, std::string_view text);

    // Removes one value; a missing value or key is not an error.
    Status DeleteValue(std::string_view keyPath, std::string_view valueName);
    // Removes a key with its values and subkeys; a missing key is not an error.
    // The root itself (empty key path) cannot be deleted.
    Status DeleteKey(std::string_view keyPath);

    bool KeyExists(std::string_view keyPath) const;

    // Locks a key (creating it) until `lock` is destroyed. Waits while another thread
    // or process holds it. Use it around a read-modify-write that spans several values.
    Status LockKey(std::string_view keyPath, KeyLock& lock);

    // Read-modify-write of one value under the key's lock: `change` receives the
    // current bytes (nullopt when absent) and returns the bytes to store, or nullopt
    // to leave the value as it is.
    Status Update(std::string_view keyPath, std::string_view valueName,
                  const std::function<std::optional<Bytes>(const std::optional<Bytes>&)>& change);

    // Adds `step` to a 32-bit little-endian counter (absent counts as 0, wraps at 2^32)
    // under the key's lock and gives the stored result in `result`.
    Status IncrementUInt32(std::string_view keyPath, std::string_view valueName, std::uint32_t& result,
                           std::uint32_t step = 1);

private:
    // The folder of a key; with `create` missing folders are made. nullopt and a
    // failure text in `error` when a name is refused or the key is missing/unmade.
    std::optional<std::filesystem::path> KeyFolder(std::string_view keyPath, bool create, Status& error) const;

    std::filesystem::path m_root;
};

}  // namespace platform
