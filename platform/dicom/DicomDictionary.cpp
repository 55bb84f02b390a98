/*
 * Asks CTN's dictionary for a tag's value representation while holding the CTN lock.
 */
#include "platform/dicom/DicomDictionary.h"

#include "platform/dicom/Ctn.h"
#include "platform/dicom/CtnLock.h"

namespace platform {

std::optional<DicomVr> DictionaryVr(std::uint32_t tag)
{
    CtnLock lock;
    DCM_ELEMENT e{};
    e.tag = tag;
    if (DCM_LookupElement(&e) != DCM_NORMAL) {
        // Takes CTN's conditions from the failed lookup before reporting the tag unknown.
        CtnTakeConditions();
        return std::nullopt;
    }
    return static_cast<DicomVr>(e.representation);
}

}  // namespace platform
