#pragma once
// The data set of a normalised DICOM request or answer (N-CREATE, N-SET, N-GET) as
// a plain list of elements: text values as received, binary values as raw bytes,
// sequences as item lists. Decoded from and encoded to the bytes of a presentation
// context's transfer syntax through CTN (under the CTN lock). Plain data otherwise;
// a data set CTN cannot parse or build is a failed Status.

#include "platform/core/Status.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct NElement {
    std::uint32_t tag = 0;
    std::string vr;     // two letters, "SQ" for sequences
    std::string value;  // text (padding trimmed) or raw bytes
    std::vector<std::vector<NElement>> items;  // of a sequence
};

class NormalizedDataSet {
public:
    std::vector<NElement>& Elements() { return m_elements; }
    const std::vector<NElement>& Elements() const { return m_elements; }

    const NElement* Find(std::uint32_t tag) const;
    NElement* Find(std::uint32_t tag);
    // Adds the element, or replaces the value of one with its tag; kept in tag order.
    void Set(NElement element);
    void Set(std::uint32_t tag, const std::string& vr, const std::string& value);
    bool Remove(std::uint32_t tag);

    // Decodes a bare data set in the given transfer syntax (implicit VR little
    // endian, explicit VR little or big endian). Its structure is checked first
    // (DataSetStructure.h): a broken one fails with StatusCode::MalformedData
    // and never reaches CTN. So does one CTN reads but could not write back (a
    // sequence sent as UN of a defined length, see BuildCtnObject).
    static Status Decode(const std::string& bytes, const std::string& transferSyntax,
                         NormalizedDataSet& out);
    // Builds CTN's object of the data set (a DCM_OBJECT*, closed by the caller with
    // DCM_CloseObject). Call with the CTN lock held. Elements CTN could not write
    // fail with StatusCode::MalformedData before CTN sees any: a value of a binary
    // representation (the one given, or for UN the one CTN's dictionary has) that
    // is not a whole number of its values, and a value sent as UN for a tag the
    // dictionary knows as a sequence.
    Status BuildCtnObject(void** object) const;
    // Closes an object BuildCtnObject made (null is ignored). Call with the CTN
    // lock held.
    static void CloseCtnObject(void* object);

private:
    std::vector<NElement> m_elements;
};

}  // namespace platform
