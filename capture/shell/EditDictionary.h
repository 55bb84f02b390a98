#pragma once
// The data dictionary behind implicit-VR reading and SetElement: the VR of a tag
// as the DICOM library's dictionary gives it. Group length elements (gggg,0000)
// are UL; tags the dictionary lacks, and its retired and context-dependent
// entries, are EditVr::Unknown. Any thread (the lookup runs under the CTN lock).

#include "capture/shell/EditVr.h"

#include <cstdint>

namespace edit_dictionary {

EditVr LookupVr(std::uint32_t tag);

}  // namespace edit_dictionary
