/*
 * Maps a tag to an EditVr: delimiter-group and group-length tags are settled by rule, and every
 * other tag goes to the platform dictionary, whose VR is translated to the EditVr of the same
 * name.
 */
#include "capture/shell/EditDictionary.h"

#include "platform/dicom/DicomDictionary.h"

namespace edit_dictionary {
namespace {

EditVr FromDictionary(platform::DicomVr vr) {
    using platform::DicomVr;
    // One case per platform VR of the same name; a platform value with no case here reads as
    // Unknown, so a VR added to EditVr gets no dictionary answer until a case is added.
    switch (vr) {
    case DicomVr::AE: return EditVr::AE;
    case DicomVr::AS: return EditVr::AS;
    case DicomVr::AT: return EditVr::AT;
    case DicomVr::CS: return EditVr::CS;
    case DicomVr::DA: return EditVr::DA;
    case DicomVr::DD: return EditVr::DD;
    case DicomVr::DS: return EditVr::DS;
    case DicomVr::FD: return EditVr::FD;
    case DicomVr::FL: return EditVr::FL;
    case DicomVr::IS: return EditVr::IS;
    case DicomVr::LO: return EditVr::LO;
    case DicomVr::LT: return EditVr::LT;
    case DicomVr::OT: return EditVr::OT;
    case DicomVr::OF: return EditVr::OF;
    case DicomVr::SH: return EditVr::SH;
    case DicomVr::SL: return EditVr::SL;
    case DicomVr::SQ: return EditVr::SQ;
    case DicomVr::SS: return EditVr::SS;
    case DicomVr::ST: return EditVr::ST;
    case DicomVr::TM: return EditVr::TM;
    case DicomVr::UI: return EditVr::UI;
    case DicomVr::UL: return EditVr::UL;
    case DicomVr::UN: return EditVr::UN;
    case DicomVr::US: return EditVr::US;
    case DicomVr::PN: return EditVr::PN;
    case DicomVr::OB: return EditVr::OB;
    case DicomVr::OW: return EditVr::OW;
    case DicomVr::DT: return EditVr::DT;
    case DicomVr::UT: return EditVr::UT;
    case DicomVr::DLM: return EditVr::Delimiter;
    default: return EditVr::Unknown;  // retired, context-dependent
    }
}

}  // namespace

EditVr LookupVr(std::uint32_t tag) {
    const std::uint16_t group = std::uint16_t(tag >> 16);
    const std::uint16_t element = std::uint16_t(tag & 0xFFFF);
    // Every tag of group FFFE (item, item delimiter, sequence delimiter) is a Delimiter before the
    // dictionary is asked, whatever its element number.
    if (group == 0xFFFE) return EditVr::Delimiter;
    // Element 0000 of any other group is a group length, so (0008,0000) reads UL without a
    // dictionary lookup.
    if (element == 0x0000) return EditVr::UL;
    const std::optional<platform::DicomVr> vr = platform::DictionaryVr(tag);
    return vr ? FromDictionary(*vr) : EditVr::Unknown;
}

}  // namespace edit_dictionary
