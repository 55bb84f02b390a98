#include "capture/shell/EditDictionary.h"

#include "platform/dicom/Ctn.h"
#include "platform/dicom/CtnLock.h"

#include <cstring>

namespace edit_dictionary {
namespace {

EditVr FromCtn(DCM_VALUEREPRESENTATION vr) {
    switch (vr) {
    case DCM_AE: return EditVr::AE;
    case DCM_AS: return EditVr::AS;
    case DCM_AT: return EditVr::AT;
    case DCM_CS: return EditVr::CS;
    case DCM_DA: return EditVr::DA;
    case DCM_DD: return EditVr::DD;
    case DCM_DS: return EditVr::DS;
    case DCM_FD: return EditVr::FD;
    case DCM_FL: return EditVr::FL;
    case DCM_IS: return EditVr::IS;
    case DCM_LO: return EditVr::LO;
    case DCM_LT: return EditVr::LT;
    case DCM_OT: return EditVr::OT;
    case DCM_OF: return EditVr::OF;
    case DCM_SH: return EditVr::SH;
    case DCM_SL: return EditVr::SL;
    case DCM_SQ: return EditVr::SQ;
    case DCM_SS: return EditVr::SS;
    case DCM_ST: return EditVr::ST;
    case DCM_TM: return EditVr::TM;
    case DCM_UI: return EditVr::UI;
    case DCM_UL: return EditVr::UL;
    case DCM_UN: return EditVr::UN;
    case DCM_US: return EditVr::US;
    case DCM_PN: return EditVr::PN;
    case DCM_OB: return EditVr::OB;
    case DCM_OW: return EditVr::OW;
    case DCM_DT: return EditVr::DT;
    case DCM_UT: return EditVr::UT;
    case DCM_DLM: return EditVr::Delimiter;
    default: return EditVr::Unknown;  // retired, context-dependent
    }
}

}  // namespace

EditVr LookupVr(std::uint32_t tag) {
    const std::uint16_t group = std::uint16_t(tag >> 16);
    const std::uint16_t element = std::uint16_t(tag & 0xFFFF);
    if (group == 0xFFFE) return EditVr::Delimiter;
    if (element == 0x0000) return EditVr::UL;
    platform::CtnLock lock;
    DCM_ELEMENT e;
    std::memset(&e, 0, sizeof e);
    e.tag = tag;
    CONDITION cond = DCM_LookupElement(&e);
    if (cond != DCM_NORMAL) {
        platform::CtnTakeConditions();
        return EditVr::Unknown;
    }
    return FromCtn(e.representation);
}

}  // namespace edit_dictionary
