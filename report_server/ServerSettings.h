#pragma once
// The report server's machine-wide settings: binary values under the key
// "Software\Vantorell\Wrenhaven" of the settings store ("exam id": the request
// counter, 4 bytes little-endian signed; "back path": the image store root, its
// bytes without a terminating NUL, at most 1023). Any thread; reads of missing
// values give nothing, writes report failures as Status.

#include "platform/core/Status.h"
#include "platform/settings/SettingsStore.h"

#include <cstdint>
#include <optional>
#include <string>

inline constexpr const char* kServerSettingsKey = "Software\\Vantorell\\Wrenhaven";
inline constexpr const char* kExamIdValue = "exam id";
inline constexpr const char* kBackPathValue = "back path";
inline constexpr std::size_t kMaxBackPathBytes = 1023;

// The request counter; 0 when the value is missing.
std::int32_t ReadExamId(const platform::SettingsStore& store);
platform::Status WriteExamId(platform::SettingsStore& store, std::int32_t value);

// The back path as stored (up to its first NUL); empty when missing.
std::string ReadBackPath(const platform::SettingsStore& store);
// Refuses an empty path and one longer than 1023 bytes (nothing is written).
platform::Status WriteBackPath(platform::SettingsStore& store, const std::string& path);
