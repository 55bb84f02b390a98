#pragma once
// The user file "user.config": the user table written whole, 256 records of 144
// bytes (36864 bytes, no header; record i at offset 144 * i). Free functions; call
// them on the server's one thread. Failures are Status; a failed write leaves the
// old file whole (temporary file + rename).

#include "platform/core/Status.h"
#include "report_server/database/UserRecord.h"

#include <filesystem>

// Fills table from the file: up to 36864 bytes, the rest zero. A missing file
// gives an empty table and Ok. Passwords still held in plain text are replaced by
// verifiers in the table; *converted (when given) counts them, so the caller can
// write the file back at once.
platform::Status LoadUserFile(const std::filesystem::path& path, UserTable& table,
                              int* converted = nullptr);

// Writes the whole table (36864 bytes) in place of the file, durable when it
// succeeds; the file is private to its owner (0600), whatever the umask.
platform::Status SaveUserFile(const std::filesystem::path& path, const UserTable& table);

// Clears every byte of the record.
void ClearUserRecord(UserRecord& record);
