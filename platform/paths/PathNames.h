#pragma once
// Windows-style relative paths turned into native ones, and the checks a name from
// outside (a UID, a typed name, a name from a peer or a file) must pass before it
// becomes part of a path. Pure functions: any thread; failure is false or nullopt.
//
// Strings are UTF-8 (file names on disk are UTF-8), so a byte 0x5C is always a
// backslash and never the second byte of a double-byte character.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Replaces every backslash by "/"; nothing else changes (no case folding).
// "\\data\\format\\" -> "/data/format/", "%stemp\\%lu_%lu.send" -> "%stemp/%lu_%lu.send".
std::string ToNativeSeparators(std::string_view windowsPath);

// base / windowsRelative with native separators; leading separators of the relative
// part are dropped, so "\\data\\format\\" under the program folder gives
// "<program folder>/data/format/". For the system's own path templates only: names
// from outside go through JoinUnder.
std::filesystem::path ResolveUnder(const std::filesystem::path& base, std::string_view windowsRelative);

// A UID that may name a file or folder: 1 to 64 characters, digits and dots only,
// no empty component (no leading, trailing or double dot). Components with a leading
// zero ("1.02.3") break the DICOM encoding rules but are accepted here: devices in
// the field send them and refusing them would lose their images; they are harmless in
// a path. Callers strip the value's trailing NUL or space padding first.
bool IsValidDicomUid(std::string_view uid);

// IsValidDicomUid and, in addition, no component with a leading zero unless the
// component is "0" itself: what UIDs the system makes must satisfy.
bool IsConformingDicomUid(std::string_view uid);

// A single file or folder name: not empty, at most 255 bytes, no "/" or "\\",
// not "." or "..", no control character (below 0x20, or 0x7F).
bool IsSafeFileName(std::string_view name);

// base / name when IsSafeFileName(name), else nullopt.
std::optional<std::filesystem::path> JoinUnder(const std::filesystem::path& base, std::string_view name);

}  // namespace platform
