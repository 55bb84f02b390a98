#pragma once
// The DICOM library's data dictionary: the value representation it gives a tag.
// Any thread (the lookup takes the CTN lock).

#include "platform/dicom/DicomElement.h"

#include <cstdint>
#include <optional>

namespace platform {

// The dictionary's value representation of `tag` (DicomVr::RET and
// DicomVr::CTX for its retired and context-dependent entries), or nothing when
// the dictionary does not know the tag.
std::optional<DicomVr> DictionaryVr(std::uint32_t tag);

}  // namespace platform
