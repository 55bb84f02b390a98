/*
 * Translates between EditVr values and their two-letter codes through one name table kept in the
 * enum's order, and classes VRs by the length form of their header and by whether their value
 * stays in the source file.
 */
#include "capture/shell/EditVr.h"

#include <array>

namespace edit_vr {
namespace {

constexpr std::array<std::string_view, 36> kNames = {
    "AE", "AS", "AT", "CS", "DA", "DD", "DS", "DT", "FD", "FL", "IS", "LO",
    "LT", "OB", "OD", "OF", "OL", "OT", "OV", "OW", "PN", "SH", "SL", "SQ",
    "SS", "ST", "SV", "TM", "UC", "UI", "UL", "UN", "UR", "US", "UT", "UV",
};
// Entry i must spell EditVr(i); the assert catches a count mismatch between table and enum, though
// not a reordering.
static_assert(kNames.size() == std::size_t(EditVr::Unknown));

}  // namespace

std::optional<EditVr> FromText(char first, char second) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        // The index equals the enum value, so a match at position 13 ("OB") returns EditVr::OB.
        if (kNames[i][0] == first && kNames[i][1] == second) return EditVr(i);
    }
    return std::nullopt;
}

std::string_view Text(EditVr vr) {
    if (vr == EditVr::Unknown) return "??";
    if (vr == EditVr::Delimiter) return "na";
    // Unknown and Delimiter lie past the table's end, so they are answered above before indexing.
    return kNames[std::size_t(vr)];
}

bool HasLongLength(EditVr vr) {
    switch (vr) {
    case EditVr::OB: case EditVr::OD: case EditVr::OF: case EditVr::OL: case EditVr::OT:
    case EditVr::OV: case EditVr::OW: case EditVr::SQ: case EditVr::SV: case EditVr::UC:
    case EditVr::UN: case EditVr::UR: case EditVr::UT: case EditVr::UV:
        return true;
    default:
        return false;
    }
}

// vr must point to at least two characters; only the first two are compared.
platform::LengthField LengthFieldOf(const char* vr) {
    const std::optional<EditVr> known = FromText(vr[0], vr[1]);
    if (!known) return platform::LengthField::Unread;
    return HasLongLength(*known) ? platform::LengthField::Long : platform::LengthField::Short;
}

platform::LengthField LengthFieldOrShort(const char* vr) {
    const platform::LengthField field = LengthFieldOf(vr);
    return field == platform::LengthField::Unread ? platform::LengthField::Short : field;
}

bool IsBulk(EditVr vr) {
    switch (vr) {
    case EditVr::OB: case EditVr::OD: case EditVr::OF: case EditVr::OL: case EditVr::OT:
    case EditVr::OV: case EditVr::OW: case EditVr::UN:
        return true;
    default:
        return false;
    }
}

}  // namespace edit_vr
