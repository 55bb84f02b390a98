#pragma once
// A read-only view of one element of a DICOM data set, as CTN hands it out while
// it scans an object. Valid only inside the visit that received it; copy what you
// keep. Values are in host byte order (CTN swaps them while it reads).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

constexpr uint32_t DicomTag(uint16_t group, uint16_t element) {
    return (uint32_t(group) << 16) | element;
}
constexpr uint16_t DicomTagGroup(uint32_t tag) { return uint16_t(tag >> 16); }
constexpr uint16_t DicomTagElement(uint32_t tag) { return uint16_t(tag & 0xFFFF); }

// Value representations, in CTN's own order (checked where the two meet).
enum class DicomVr {
    AE, AS, AT, CS, DA, DD, DS, FD, FL, IS, LO, LT, OT, OF, SH, SL, SQ, SS, ST, TM, UI,
    UL, UN, US, RET, CTX, PN, OB, OW, DT, DLM, UT
};

// True for the representations whose value is text.
bool DicomVrIsText(DicomVr vr);

struct DicomElementView {
    uint32_t tag = 0;
    DicomVr vr = DicomVr::UN;
    uint32_t length = 0;        // value length in bytes as stored (0xFFFFFFFF: undefined)
    uint32_t multiplicity = 0;
    const uint8_t* data = nullptr;  // null when CTN did not load the value (too large, sequence)

    bool HasValue() const { return data != nullptr && length != 0xFFFFFFFFu; }
    // The raw bytes of a text value (no trailing padding removed); empty without a value.
    std::string_view Bytes() const {
        return HasValue() ? std::string_view(reinterpret_cast<const char*>(data), length)
                          : std::string_view();
    }
    // First binary value of a US/UL/AT element, when the value holds one.
    std::optional<uint16_t> U16() const;
    std::optional<uint32_t> U32() const;
};

}  // namespace platform
