/*
 * Converts normalised data sets between a flat list of NElement (sequences as nested item lists)
 * and CTN's DCM_OBJECT. Decode checks the bytes' structure, has CTN import them under the CTN
 * lock, and copies the elements out. It then checks that CTN could write them back, and sorts them
 * by tag. BuildCtnObject runs the same writability check and then adds the elements one by one,
 * building each sequence as a CTN list of items. Set relies on the tag order that Decode leaves
 * and Set itself keeps.
 */
#include "platform/dicom_net/NormalizedDataSet.h"

#include "platform/dicom/Ctn.h"
#include "platform/dicom/CtnLock.h"
#include "platform/dicom/DataSetStructure.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Pairs CTN's representation codes with their two-letter names; NameOf and VrOf search the table
// in opposite directions.
struct VrName {
    DCM_VALUEREPRESENTATION vr;
    const char* name;
};
constexpr std::array<VrName, 29> kVrNames = {{
    {DCM_AE, "AE"}, {DCM_AS, "AS"}, {DCM_AT, "AT"}, {DCM_CS, "CS"}, {DCM_DA, "DA"},
    {DCM_DS, "DS"}, {DCM_FD, "FD"}, {DCM_FL, "FL"}, {DCM_IS, "IS"}, {DCM_LO, "LO"},
    {DCM_LT, "LT"}, {DCM_OT, "OT"}, {DCM_OF, "OF"}, {DCM_SH, "SH"}, {DCM_SL, "SL"},
    {DCM_SQ, "SQ"}, {DCM_SS, "SS"}, {DCM_ST, "ST"}, {DCM_TM, "TM"}, {DCM_UI, "UI"},
    {DCM_UL, "UL"}, {DCM_UN, "UN"}, {DCM_US, "US"}, {DCM_PN, "PN"}, {DCM_OB, "OB"},
    {DCM_OW, "OW"}, {DCM_DT, "DT"}, {DCM_UT, "UT"}, {DCM_DD, "DD"},
}};

// A representation missing from the table, such as DCM_CTX, comes back as "UN".
std::string NameOf(DCM_VALUEREPRESENTATION vr)
{
    for (const VrName& v : kVrNames)
        if (v.vr == vr)
            return v.name;
    return "UN";
}

// Any name not in the table, including an empty or lower-case one, maps to DCM_UN, which
// CheckWritable then resolves through CTN's dictionary.
DCM_VALUEREPRESENTATION VrOf(const std::string& name)
{
    for (const VrName& v : kVrNames)
        if (name == v.name)
            return v.vr;
    return DCM_UN;
}

// These representations hold text: their padding is trimmed on read and added on write, while the
// others are kept as raw bytes.
bool IsTextVr(DCM_VALUEREPRESENTATION vr)
{
    switch (vr) {
    case DCM_AE: case DCM_AS: case DCM_CS: case DCM_DA: case DCM_DS: case DCM_IS:
    case DCM_LO: case DCM_LT: case DCM_SH: case DCM_ST: case DCM_TM: case DCM_UI:
    case DCM_PN: case DCM_DT: case DCM_UT:
        return true;
    default:
        return false;
    }
}

// Trailing spaces and NULs go, then leading spaces only: " ABC \0" becomes "ABC", while a leading
// NUL stays.
std::string TrimmedText(const char* data, std::size_t size)
{
    std::string s(data, size);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    std::size_t first = 0;
    while (first < s.size() && s[first] == ' ')
        ++first;
    return s.substr(first);
}

// The bytes of one value of a binary representation; 1 for the others.
std::size_t UnitOf(DCM_VALUEREPRESENTATION vr)
{
    // OB, UN and the text representations return 1, so any length passes; a US value of 3 bytes
    // fails because 3 % 2 is 1.
    switch (vr) {
    case DCM_SS: case DCM_US: case DCM_OW:
        return 2;
    case DCM_AT: case DCM_SL: case DCM_UL: case DCM_FL: case DCM_OF:
        return 4;
    case DCM_FD:
        return 8;
    default:
        return 1;
    }
}

// For example 0x00280010 gives "(0028,0010)": 11 characters and a NUL fit the 16-byte buffer.
std::string TagText(std::uint32_t tag)
{
    char text[16];
    std::snprintf(text, sizeof text, "(%04X,%04X)", tag >> 16, tag & 0xFFFF);
    return text;
}

// Whether CTN can keep and write `elements` (called under the CTN lock). CTN
// gives an element added as UN the representation its dictionary has for the
// tag: a sequence's bytes sent as UN would become a sequence whose item list
// is those bytes (the writer crashes on it, and so does closing the object), and
// a value of a binary representation whose length is not a whole number of its
// unit sends the writer's swapping loop past zero, round for ever.
Status CheckWritable(const std::vector<NElement>& elements, int depth)
{
    // Depth grows by one with each level of sequence items, so the recursion is bounded.
    if (depth > kDeepestSequenceNesting)
        return Status::Error(StatusCode::MalformedData, "data set nested too deep");
    for (const NElement& e : elements) {
        DCM_VALUEREPRESENTATION vr = VrOf(e.vr);
        // A declared sequence has no value of its own; only its items are checked.
        if (vr == DCM_SQ) {
            for (const std::vector<NElement>& item : e.items) {
                Status s = CheckWritable(item, depth + 1);
                if (!s.ok())
                    return s;
            }
            continue;
        }
        // The dictionary's representation is used unless it is OT or CTX; in that case the element
        // stays UN with a unit of 1.
        if (vr == DCM_UN) {
            DCM_ELEMENT known{};
            known.tag = e.tag;
            if (DCM_LookupElement(&known) == DCM_NORMAL && known.representation != DCM_OT &&
                known.representation != DCM_CTX)
                vr = known.representation;
            // Conditions stacked by the lookup are cleared whether or not the tag was found.
            CtnTakeConditions();  // an unknown tag stacks a condition
        }
        // Only an element sent as UN reaches this with SQ, because declared sequences continued
        // above.
        if (vr == DCM_SQ)
            return Status::Error(StatusCode::MalformedData,
                                 TagText(e.tag) + ", a sequence, sent as a value of " + e.vr);
        // An FL value of 6 bytes fails here, because 6 % 4 is 2.
        const std::size_t unit = UnitOf(vr);
        if (e.value.size() % unit != 0)
            return Status::Error(StatusCode::MalformedData,
                                 TagText(e.tag) + " of " + std::to_string(e.value.size()) + " bytes, not a whole number of " +
                                     std::to_string(unit) + "-byte values");
    }
    return Status::Ok();
}

// Reads the elements of a CTN object into `out` (called under the CTN lock).
bool ReadElements(DCM_OBJECT** object, std::vector<NElement>& out, int depth)
{
    // A false result makes Decode fail the whole data set.
    if (depth > kDeepestSequenceNesting)
        return false;  // no print object nests this deep
    DCM_ELEMENT* e = nullptr;
    CONDITION cond = DCM_GetFirstElement(object, &e);
    while (cond == DCM_NORMAL && e != nullptr) {
        NElement element;
        element.tag = e->tag;
        element.vr = NameOf(e->representation);
        if (e->representation == DCM_SQ) {
            // A sequence without a list is kept as a sequence with no items.
            LST_HEAD* list = e->d.sq;
            if (list != nullptr) {
                auto* item = static_cast<DCM_SEQUENCE_ITEM*>(LST_Head(&list));
                // Sets the list's current position to the head, so that LST_Next walks on from the
                // first item.
                if (item != nullptr)
                    LST_Position(&list, item);
                while (item != nullptr) {
                    std::vector<NElement> inner;
                    // An item without an object is still kept as an empty item, so the item count
                    // is preserved.
                    if (item->object != nullptr && !ReadElements(&item->object, inner, depth + 1))
                        return false;
                    element.items.push_back(std::move(inner));
                    item = static_cast<DCM_SEQUENCE_ITEM*>(LST_Next(&list));
                }
            }
        } else if (e->d.ot != nullptr && e->length > 0) {
            const char* data = static_cast<const char*>(e->d.ot);
            element.value = IsTextVr(e->representation) ? TrimmedText(data, e->length)
                                                        : std::string(data, e->length);
        }
        // Elements of group 0000 and group length elements (element 0000) are walked but not kept.
        if (DCM_TAG_GROUP(e->tag) != 0x0000 && DCM_TAG_ELEMENT(e->tag) != 0x0000)
            out.push_back(std::move(element));
        cond = DCM_GetNextElement(object, &e);
    }
    return true;
}

// Declared ahead because AddElement and AddElements call each other for nested sequences.
Status AddElements(DCM_OBJECT** object, const std::vector<NElement>& elements);

// Frees a list of sequence items that was never handed to an object.
void DestroyItems(LST_HEAD** list)
{
    // Each item's object is closed before the calloc'd item itself is freed; the list goes last.
    while (auto* item = static_cast<DCM_SEQUENCE_ITEM*>(LST_Dequeue(list))) {
        if (item->object != nullptr)
            DCM_CloseObject(&item->object);
        std::free(item);
    }
    LST_Destroy(list);
}

Status AddElement(DCM_OBJECT** object, const NElement& element)
{
    DCM_ELEMENT e{};
    e.tag = element.tag;
    e.representation = VrOf(element.vr);
    e.multiplicity = 1;
    if (e.representation == DCM_SQ) {
        // The list and its items belong to the object only once the sequence is
        // added; until then every failure frees them here.
        LST_HEAD* list = LST_Create();
        if (list == nullptr)
            return Status::Error("create a sequence list");
        Status s = Status::Ok();
        for (const std::vector<NElement>& inner : element.items) {
            // calloc leaves item->object null. The item is enqueued before its object is created,
            // so DestroyItems frees it on any later failure.
            auto* item = static_cast<DCM_SEQUENCE_ITEM*>(std::calloc(1, sizeof(DCM_SEQUENCE_ITEM)));
            if (item == nullptr) {
                s = Status::Error("allocate a sequence item");
                break;
            }
            LST_Enqueue(&list, item);
            s = CtnStatus(DCM_CreateObject(&item->object, 0), "create a sequence item");
            if (s.ok())
                s = AddElements(&item->object, inner);
            if (!s.ok())
                break;
        }
        // The list passes to the sequence element only when every item was built; if adding the
        // sequence fails, DestroyItems still frees it.
        if (s.ok()) {
            e.d.sq = list;
            s = CtnStatus(DCM_AddSequenceElement(object, &e), "add a sequence");
        }
        if (!s.ok())
            DestroyItems(&list);
        return s;
    }
    // The value is padded on a copy: a UI "1.2.3" gets a NUL and a PN "ABC" gets a space, giving
    // even lengths.
    std::string value = element.value;
    if (IsTextVr(e.representation) && value.size() % 2 != 0)
        value.push_back(e.representation == DCM_UI ? '\0' : ' ');
    e.length = static_cast<U32>(value.size());
    e.d.string = value.data();
    return CtnStatus(DCM_AddElement(object, &e), "add an element");
}

// Stops at the first failure; elements already added stay in the object, which the callers close.
Status AddElements(DCM_OBJECT** object, const std::vector<NElement>& elements)
{
    for (const NElement& element : elements) {
        Status s = AddElement(object, element);
        if (!s.ok())
            return s;
    }
    return Status::Ok();
}

}  // namespace

// A linear scan that returns the first element with the tag, or null when there is none.
const NElement* NormalizedDataSet::Find(std::uint32_t tag) const
{
    for (const NElement& e : m_elements)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

NElement* NormalizedDataSet::Find(std::uint32_t tag)
{
    for (NElement& e : m_elements)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

// lower_bound needs the list in tag order. With tags 0x10 and 0x30 held, setting 0x20 inserts it
// between them, and setting 0x30 replaces that element.
void NormalizedDataSet::Set(NElement element)
{
    auto at = std::lower_bound(m_elements.begin(), m_elements.end(), element.tag,
                               [](const NElement& e, std::uint32_t tag) { return e.tag < tag; });
    if (at != m_elements.end() && at->tag == element.tag)
        *at = std::move(element);
    else
        m_elements.insert(at, std::move(element));
}

void NormalizedDataSet::Set(std::uint32_t tag, const std::string& vr, const std::string& value)
{
    NElement e;
    e.tag = tag;
    e.vr = vr;
    e.value = value;
    Set(std::move(e));
}

// Only the first element with the tag is erased; false when none has it.
bool NormalizedDataSet::Remove(std::uint32_t tag)
{
    auto at = std::find_if(m_elements.begin(), m_elements.end(),
                           [tag](const NElement& e) { return e.tag == tag; });
    if (at == m_elements.end())
        return false;
    m_elements.erase(at);
    return true;
}

Status NormalizedDataSet::Decode(const std::string& bytes, const std::string& transferSyntax,
                                 NormalizedDataSet& out)
{
    // Implicit VR little endian is the default; the two explicit syntaxes change both CTN's option
    // and the structure check's encoding.
    unsigned long opt = DCM_ORDERLITTLEENDIAN;
    DataSetEncoding encoding = DataSetEncoding::ImplicitLittle;
    if (transferSyntax == "1.2.840.10008.1.2.1") {
        opt = DCM_EXPLICITLITTLEENDIAN;
        encoding = DataSetEncoding::ExplicitLittle;
    } else if (transferSyntax == "1.2.840.10008.1.2.2") {
        opt = DCM_EXPLICITBIGENDIAN;
        encoding = DataSetEncoding::ExplicitBig;
    } else if (transferSyntax != "1.2.840.10008.1.2") {
        return Status::Error("data set in transfer syntax " + transferSyntax + " not read");
    }
    // out is reset first, so that every failure below leaves it empty.
    out = NormalizedDataSet{};
    // Empty bytes are an empty data set and succeed without taking the lock.
    if (bytes.empty())
        return Status::Ok();
    CtnLock lock;
    // CTN is handed only a data set whose structure it reads to the end: on a
    // broken one it leaks what it built, reads past the buffer or crashes.
    const DataSetFault fault = CheckDataSetStructure(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), encoding, CtnImplicitKind);
    if (!fault.Sound())
        return Status::Error(StatusCode::MalformedData, "malformed data set: " + fault.reason);
    DCM_OBJECT* object = nullptr;
    std::string copy = bytes;  // CTN reads from a writable buffer
    Status s = CtnStatus(DCM_ImportStream(reinterpret_cast<unsigned char*>(copy.data()),
                                          static_cast<unsigned long>(copy.size()),
                                          opt | DCM_ACCEPTVRMISMATCH, &object),
                         "parse the data set");
    // ReadElements fails only on nesting deeper than kDeepestSequenceNesting.
    if (s.ok() && !ReadElements(&object, out.m_elements, 0))
        s = Status::Error("data set nested too deep");
    // The object is closed whether or not reading succeeded, and CTN's conditions are cleared
    // after that.
    if (object != nullptr)
        DCM_CloseObject(&object);
    CtnTakeConditions();
    // What is read is handed back to CTN in answers: a data set CTN could not
    // write fails here, before anything is made of it.
    if (s.ok())
        s = CheckWritable(out.m_elements, 0);
    if (!s.ok())
        out.m_elements.clear();
    // CTN's element order is not relied on: the sort gives Set the tag order its binary search
    // needs.
    std::sort(out.m_elements.begin(), out.m_elements.end(),
              [](const NElement& a, const NElement& b) { return a.tag < b.tag; });
    return s;
}

// The result is set to null first, so that every failure leaves nothing for the caller to close.
Status NormalizedDataSet::BuildCtnObject(void** result) const
{
    *result = nullptr;
    // The check runs before any CTN object exists, so a rejected data set allocates nothing.
    Status s = CheckWritable(m_elements, 0);
    if (!s.ok())
        return s;
    DCM_OBJECT* object = nullptr;
    s = CtnStatus(DCM_CreateObject(&object, 0), "create the answer object");
    if (s.ok())
        s = AddElements(&object, m_elements);
    // A partly built object is closed here, never handed back.
    if (!s.ok() && object != nullptr) {
        DCM_CloseObject(&object);
        object = nullptr;
    }
    *result = object;
    return s;
}

void NormalizedDataSet::CloseCtnObject(void* object)
{
    auto* ctn = static_cast<DCM_OBJECT*>(object);
    if (ctn != nullptr)
        DCM_CloseObject(&ctn);
}

}  // namespace platform
