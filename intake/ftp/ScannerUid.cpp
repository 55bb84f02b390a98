/*
 * Builds UIDs that depend only on their inputs. Numeric parts are joined as numbers and non-digit
 * parts become hashes. When the joined form exceeds 64 characters, a single 64-bit hash of the
 * whole takes its place.
 */
#include "intake/ftp/ScannerUid.h"

#include "platform/paths/PathNames.h"

#include <cstdint>

namespace skiffle {
namespace {

bool AllDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

std::uint64_t Fnv1a64(std::string_view text)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::uint32_t Fnv1a32(std::string_view text)
{
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace

std::string UidPart(std::string_view text)
{
    if (!AllDigits(text))
        return std::to_string(Fnv1a32(text));
    // Digit-only parts drop their leading zeros, so "0012" gives "12", and an all-zero part such
    // as "000" gives "0".
    std::size_t first = text.find_first_not_of('0');
    return first == std::string_view::npos ? std::string("0") : std::string(text.substr(first));
}

std::optional<std::string> MakeScannerUid(std::string_view root, std::string_view kind,
                                          const std::vector<std::string>& parts)
{
    // The kind follows the root with no separator added.
    std::string uid = std::string(root) + std::string(kind);
    for (const std::string& part : parts)
        uid += "." + UidPart(part);
    // The fallback hashes the long form, root and kind included, and the result is still checked
    // below.
    if (uid.size() > 64)
        uid = std::string(root) + std::string(kind) + "." + std::to_string(Fnv1a64(uid));
    if (!platform::IsConformingDicomUid(uid))
        return std::nullopt;
    return uid;
}

}  // namespace skiffle
