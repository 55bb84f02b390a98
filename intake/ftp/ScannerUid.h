#pragma once
// UIDs of converted images: the root, a three-digit kind ("269" instance, "432"
// study, "654" series) and dot-separated parts. A part that is a number loses its
// leading zeros; any other text becomes the decimal FNV-1a (32-bit) hash of its
// bytes. A UID over 64 characters becomes root + kind + "." + the decimal 64-bit
// FNV-1a hash of its long form. The same inputs always give the same UID. Pure.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skiffle {

// The numeric form of one UID part.
std::string UidPart(std::string_view text);

// root + kind + "." + the parts; nullopt when the result (even shortened) is not
// a conforming UID, e.g. for a root holding other characters than digits and dots.
std::optional<std::string> MakeScannerUid(std::string_view root, std::string_view kind,
                                          const std::vector<std::string>& parts);

}  // namespace skiffle
