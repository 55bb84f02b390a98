#pragma once
// Value representations as the DICOM file object and the media-directory reader
// know them: the two-letter codes of the standard, plus codes for a VR text that is
// no known VR and for the item and delimiter tags. Pure functions; any thread.

#include "platform/dicom/ElementHeader.h"

#include <cstdint>
#include <optional>
#include <string_view>

enum class EditVr : std::uint8_t {
    AE, AS, AT, CS, DA, DD, DS, DT, FD, FL, IS, LO, LT, OB, OD, OF, OL, OT, OV, OW,
    PN, SH, SL, SQ, SS, ST, SV, TM, UC, UI, UL, UN, UR, US, UT, UV,
    Unknown,    // a VR text that is not in the table, or a tag the dictionary lacks
    Delimiter,  // items (FFFE,E000) and the delimiters (FFFE,E00D), (FFFE,E0DD)
};

namespace edit_vr {

// The VR spelled by two letters, or nullopt when they name no VR of the table.
std::optional<EditVr> FromText(char first, char second);

// The two letters of a VR ("??" for Unknown, "na" for Delimiter).
std::string_view Text(EditVr vr);

// True for the VRs whose explicit-VR header has two reserved bytes and a 32-bit
// length: OB, OD, OF, OL, OT, OV, OW, SQ, SV, UC, UN, UR, UT and UV.
bool HasLongLength(EditVr vr);

// The length-field rule this table gives platform::ReadElementHeader: long for
// the codes HasLongLength names, short for the table's other codes, Unread for
// two letters that name no VR of the table.
platform::LengthField LengthFieldOf(const char* vr);
// The same, but two letters that name no VR of the table are read with the short
// field (the file object keeps such an element as Unknown).
platform::LengthField LengthFieldOrShort(const char* vr);

// True for bulk binary values that stay in the source file instead of memory.
bool IsBulk(EditVr vr);

}  // namespace edit_vr
