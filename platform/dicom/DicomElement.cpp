/*
 * Sorts value representations into text and not text, and reads the first 16- or 32-bit binary
 * value of an element view by copying its leading bytes, already in host order.
 */
#include "platform/dicom/DicomElement.h"

#include <cstring>

namespace platform {

bool DicomVrIsText(DicomVr vr) {
    switch (vr) {
    case DicomVr::AE: case DicomVr::AS: case DicomVr::CS: case DicomVr::DA: case DicomVr::DS:
    case DicomVr::DT: case DicomVr::IS: case DicomVr::LO: case DicomVr::LT: case DicomVr::PN:
    case DicomVr::SH: case DicomVr::ST: case DicomVr::TM: case DicomVr::UI: case DicomVr::UT:
        return true;
    default:
        return false;
    }
}

std::optional<uint16_t> DicomElementView::U16() const {
    // A value CTN did not load, one of undefined length, or one shorter than 2 bytes yields
    // nothing, never a read past its end.
    if (!HasValue() || length < 2) return std::nullopt;
    uint16_t v;
    std::memcpy(&v, data, 2);
    return v;
}

std::optional<uint32_t> DicomElementView::U32() const {
    if (!HasValue() || length < 4) return std::nullopt;
    uint32_t v;
    std::memcpy(&v, data, 4);
    return v;
}

}  // namespace platform
