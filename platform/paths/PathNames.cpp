/*
 * Converts backslash-separated relative paths to native ones and checks UIDs and single file names
 * byte by byte before they may join a path.
 */
#include "platform/paths/PathNames.h"

#include <algorithm>

namespace platform {
namespace {

// 64 is the DICOM UID length limit and 255 a common per-name byte limit of file systems.
constexpr std::size_t kMaxUidLength = 64;
constexpr std::size_t kMaxFileNameBytes = 255;

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string ToNativeSeparators(std::string_view windowsPath)
{
    std::string native(windowsPath);
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

std::filesystem::path ResolveUnder(const std::filesystem::path& base, std::string_view windowsRelative)
{
    std::string relative = ToNativeSeparators(windowsRelative);
    const std::size_t start = relative.find_first_not_of('/');
    // Drops every leading '/', so "\\\\data\\x" becomes "data/x" and base / relative stays under
    // base. A string of separators only becomes empty.
    relative.erase(0, start == std::string::npos ? relative.size() : start);
    return base / relative;
}

bool IsValidDicomUid(std::string_view uid)
{
    if (uid.empty() || uid.size() > kMaxUidLength)
        return false;
    // True at the start and after each dot: "1..2" fails at the second dot, and "1.2." ends with
    // it still true, so it fails.
    bool componentEmpty = true;
    for (char c : uid) {
        if (c == '.') {
            if (componentEmpty)
                return false;
            componentEmpty = true;
        } else if (c >= '0' && c <= '9') {
            componentEmpty = false;
        } else {
            return false;
        }
    }
    return !componentEmpty;
}

bool IsConformingDicomUid(std::string_view uid)
{
    if (!IsValidDicomUid(uid))
        return false;
    for (std::size_t i = 0; i < uid.size(); ++i) {
        const bool startsComponent = i == 0 || uid[i - 1] == '.';
        const bool hasMore = i + 1 < uid.size() && uid[i + 1] != '.';
        // "1.02.3" fails at index 2 (a '0' that starts a component and is followed by a digit),
        // while "1.0.3" passes because that '0' is followed by a dot.
        if (startsComponent && uid[i] == '0' && hasMore)
            return false;
    }
    return true;
}

bool IsSafeFileName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxFileNameBytes || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Backslash is refused as well as '/', since names may later pass through
        // ToNativeSeparators.
        return c == '/' || c == '\\' || IsControl(static_cast<unsigned char>(c));
    });
}

std::optional<std::filesystem::path> JoinUnder(const std::filesystem::path& base, std::string_view name)
{
    if (!IsSafeFileName(name))
        return std::nullopt;
    return base / std::string(name);
}

}  // namespace platform
