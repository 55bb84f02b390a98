#include "intake/storage/StorageSyntaxes.h"

#include <algorithm>

const std::array<std::string_view, kAcceptedSyntaxCount> AcceptedAbstractSyntaxes = {
    "1.2.840.10008.5.1.4.1.1.1",      // computed radiography
    "1.2.840.10008.5.1.4.1.1.2",      // CT
    "1.2.840.10008.5.1.4.1.1.4",      // MR
    "1.2.840.10008.5.1.4.1.1.20",     // nuclear medicine
    "1.2.840.10008.5.1.4.1.1.6",      // ultrasound (retired 1993 form)
    "1.2.840.10008.5.1.4.1.1.6.1",    // ultrasound
    "1.2.840.10008.5.1.4.1.1.3",      // ultrasound multi-frame (retired)
    "1.2.840.10008.5.1.4.1.1.3.1",    // ultrasound multi-frame
    "1.2.840.10008.5.1.4.1.1.7",      // secondary capture
    "1.2.840.10008.5.1.4.1.1.12.1",   // X-ray angiography
    "1.2.840.10008.5.1.4.1.1.12.2",   // X-ray radiofluoroscopy
    "1.2.840.10008.5.1.4.1.1.128",    // PET
    "1.2.840.10008.5.1.4.1.1.129",    // standalone PET curve
    "1.2.840.10008.5.1.4.1.1.481.1",  // RT image
    "1.2.840.10008.5.1.4.1.1.481.2",  // RT dose
    "1.2.840.10008.5.1.4.1.1.481.3",  // RT structure set
    "1.2.840.10008.5.1.4.1.1.481.5",  // RT plan
    "1.2.840.10008.5.1.4.1.2.1.1",    // patient root query, FIND
    "1.2.840.10008.5.1.4.1.2.1.2",    // patient root query, MOVE
    "1.2.840.10008.5.1.4.1.2.2.1",    // study root query, FIND
    "1.2.840.10008.5.1.4.1.2.2.2",    // study root query, MOVE
    "1.2.840.10008.5.1.4.1.2.3.1",    // patient/study only query, FIND
    "1.2.840.10008.5.1.4.1.2.3.2",    // patient/study only query, MOVE
    "1.2.840.10008.5.1.4.1.1.6",      // ultrasound, retired form (second entry)
    "1.2.840.10008.1.1",              // verification
    "1.2.840.10008.5.1.1.9",          // basic grayscale print management meta class
};

bool IsAcceptedAbstractSyntax(std::string_view uid)
{
    return std::find(AcceptedAbstractSyntaxes.begin(), AcceptedAbstractSyntaxes.end(), uid) !=
           AcceptedAbstractSyntaxes.end();
}

bool IsStorageAbstractSyntax(std::string_view uid)
{
    return IsAcceptedAbstractSyntax(uid) && uid.starts_with("1.2.840.10008.5.1.4.1.1.");
}
