#pragma once
// A send job as it is kept on disk, so jobs survive a restart: 136 bytes, little
// endian: int32 port, uint32 ssid (the study's key), 128 bytes of NUL-padded
// address text (at most 127 bytes of GBK, the system's text encoding). Job files are named "<createdAt>_<counter>.send"
// after the requesting session, created exclusively (a taken name moves the
// counter on) and written whole before the name exists. Plain data; any thread.

#include "platform/core/Status.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct SendJobRecord {
    static constexpr std::size_t kSize = 136;

    std::int32_t port = 0;
    std::uint32_t ssid = 0;
    std::string address;  // GBK, at most 127 bytes

    std::array<char, kSize> ToBytes() const;
    // nullopt unless exactly 136 bytes with a port 1-65535 and an address.
    static std::optional<SendJobRecord> FromBytes(const std::string& bytes);
    static std::optional<SendJobRecord> ReadFile(const std::filesystem::path& file);

    // Writes the record as folder/"<createdAt>_<counter>.send", counter bumped past
    // names already taken and left one past the one used; `written` names the file.
    // The record is a writer file of the queue's (platform/paths/WriterFile.h):
    // the name exists only once all 136 bytes are on disk, and is itself on disk
    // (the folder synced) when this returns Ok. A failure at any step (no room, a
    // folder that cannot be written or synced) says why and leaves no file
    // behind, but for a job's name that could not be removed again: `leftovers`
    // gets it, for the caller to remove later.
    platform::Status WriteNew(const std::filesystem::path& folder, long long createdAt, std::int32_t& counter,
                              std::filesystem::path& written, std::vector<std::filesystem::path>& leftovers) const;
    // Removes what writes of job files cut off by a process's end left in the
    // folder (no name of a live writer's); how many files went.
    static int RemoveAbandonedParts(const std::filesystem::path& folder);
    // A regular file named like a job file (a FIFO or folder of that name is not).
    static bool IsJobFile(const std::filesystem::directory_entry& entry);
    // createdAt and counter of a job file's name, nullopt for any other name.
    static std::optional<std::pair<long long, long long>> NameOrder(const std::string& fileName);
};
