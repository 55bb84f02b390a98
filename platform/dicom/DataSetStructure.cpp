#include "platform/dicom/DataSetStructure.h"

#include "platform/dicom/Ctn.h"
#include "platform/dicom/CtnLock.h"
#include "platform/dicom/DicomTags.h"
#include "platform/dicom/ElementHeader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

namespace platform {
namespace {

// The value representations CTN reads in explicit VR: those with a 2-byte length
// and those with 2 reserved bytes and a 4-byte length. Any other code makes it
// fail part-way.
constexpr std::array<std::string_view, 21> kShortLengthVrs = {
    "AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO",
    "LT", "PN", "SH", "SL", "SS", "ST", "TM", "UI", "UL", "US"};
constexpr std::array<std::string_view, 6> kLongLengthVrs = {"OB", "OF", "OW", "SQ", "UN", "UT"};

template <std::size_t N> bool Among(const std::array<std::string_view, N>& list, std::string_view vr)
{
    for (std::string_view v : list)
        if (v == vr)
            return true;
    return false;
}

// The size of one value of a binary representation, as CTN swaps and exports
// it; 1 for representations of any length.
std::uint8_t UnitOfVr(std::string_view vr)
{
    if (vr == "AT" || vr == "SL" || vr == "UL" || vr == "FL" || vr == "OF")
        return 4;
    if (vr == "FD")
        return 8;
    if (vr == "SS" || vr == "US" || vr == "OW")
        return 2;
    return 1;
}

LengthField CtnLengthField(const char* code)
{
    const std::string_view vr(code, 2);
    if (Among(kShortLengthVrs, vr))
        return LengthField::Short;
    return Among(kLongLengthVrs, vr) ? LengthField::Long : LengthField::Unread;
}

std::string TagText(std::uint32_t tag)
{
    char text[16];
    std::snprintf(text, sizeof text, "(%04X,%04X)", tag >> 16, tag & 0xFFFF);
    return text;
}

// What a walk refuses beyond the structure itself.
struct Rules {
    int deepest;        // sequences nested deeper are refused
    bool request;       // items of even length, no file meta information
    bool fragments;     // OB and OW of undefined length are fragments (encapsulated)
    bool dictionaryVrs; // explicit VR codes as the dictionary has them (ImplicitReading::vr)
};

// What the reader keeps of an object (a data set or an item) while it reads
// it, and decides the code of the xs tags by.
struct ObjectState {
    std::uint16_t pixelRepresentation = 0;  // (0028,0103); an item starts with its parent's
    bool waveformSigned = false;             // (003A,0103) is SS; an item starts without
};

constexpr std::uint32_t kWaveformDataVrTag = 0x003A0103;
constexpr std::uint32_t kWaveformDataTag = 0x003A1000;
// The xs tags the reader makes US or SS by the pixel representation.
constexpr std::array<std::uint32_t, 11> kPixelValueTags = {0x00280106, 0x00280107, 0x00280108, 0x00280109,
                                                           0x00280110, 0x00280111, 0x00281201, 0x00281202,
                                                           0x00281203, 0x00283002, 0x00283006};

struct Header : ElementHeader {
    bool sequence = false;  // the value is read as items
    bool fragments = false; // the value is items of bytes (encapsulated pixel data)
    std::uint8_t unit = 1;  // the size of one binary value; the length is a whole number of them
};

class Walker {
public:
    Walker(const std::uint8_t* bytes, DataSetEncoding encoding, const ImplicitKindOf& kindOf, Rules rules)
        : m_bytes(bytes), m_encoding(encoding), m_kindOf(kindOf), m_rules(rules)
    {
    }

    // The elements of a data set or item in [at, end); an item of undefined
    // length ends at its delimiter, which must come before `end`. `state` is
    // what the reader knows of the object when it begins.
    bool WalkElements(std::size_t& at, std::size_t end, bool delimited, int depth, ObjectState state = {})
    {
        std::uint32_t last = 0;
        bool first = true;
        while (at != end || delimited) {
            if (at == end)
                return Fail("item of undefined length without its delimiter");
            Header h;
            if (!ReadHeader(at, end, h))
                return false;
            if (h.tag >> 16 == kDelimiterGroup) {
                if (delimited && h.tag == kItemDelimiterTag) {
                    if (h.length != 0)
                        return Fail("item delimiter with a length");
                    at += h.size;
                    return true;
                }
                return Fail(TagText(h.tag) + " out of its place");
            }
            // CTN refuses an element out of order (and loses what it had read).
            if (!first && h.tag <= last)
                return Fail(TagText(h.tag) + " out of ascending order");
            if (m_rules.request && h.tag >> 16 == 0x0002)
                return Fail(TagText(h.tag) + ": file meta information in a data set");
            first = false;
            last = h.tag;
            if (!ValueSizeRead(h) || !VrTaken(h, state))
                return false;
            if (h.length == kUndefinedLength && !h.sequence && !h.fragments)
                return Fail(TagText(h.tag) + ": a value of undefined length");
            at += h.size;
            if (h.length != kUndefinedLength) {
                if (h.length % 2 != 0)
                    return Fail(TagText(h.tag) + " of odd length " + std::to_string(h.length));
                if (h.length % h.unit != 0)
                    return Fail(TagText(h.tag) + " of " + std::to_string(h.length) +
                                " bytes, not a whole number of " + std::to_string(h.unit) + "-byte values");
                if (h.length > end - at)
                    return Fail(TagText(h.tag) + " of " + std::to_string(h.length) +
                                " bytes past the end of " + (depth == 0 ? "the data set" : "its item"));
            }
            if (h.fragments) {
                m_metFragments = true;
                if (!WalkFragments(at, end))
                    return false;
                continue;
            }
            if (!h.sequence) {
                Remember(h, at, state);
                at += h.length;
                continue;
            }
            if (depth + 1 > m_rules.deepest)
                return Fail("sequences nested deeper than " + std::to_string(m_rules.deepest));
            if (h.length == kUndefinedLength) {
                if (!WalkItems(at, end, true, depth + 1, state))
                    return false;
            } else {
                const std::size_t sequenceEnd = at + h.length;
                if (!WalkItems(at, sequenceEnd, false, depth + 1, state))
                    return false;
            }
        }
        return true;
    }

    const std::string& Reason() const { return m_reason; }
    // Whether a value of fragments (encapsulated pixel data) was walked.
    bool MetFragments() const { return m_metFragments; }

private:
    // The items of a sequence in [at, end); one of undefined length ends at its
    // delimiter, which must come before `end`.
    bool WalkItems(std::size_t& at, std::size_t end, bool delimited, int depth, const ObjectState& parent)
    {
        const ObjectState itemState{parent.pixelRepresentation, false};
        while (at != end || delimited) {
            if (at == end)
                return Fail("sequence of undefined length without its delimiter");
            if (end - at < 8)
                return Fail("item header past the end of its sequence");
            const std::uint32_t tag = Tag(at);
            const std::uint32_t length = U32(at + 4);
            at += 8;
            if (delimited && tag == kSequenceDelimiterTag) {
                if (length != 0)
                    return Fail("sequence delimiter with a length");
                return true;
            }
            if (tag != kItemTag)
                return Fail(TagText(tag) + " in a sequence where an item belongs");
            if (length == kUndefinedLength) {
                if (!WalkElements(at, end, true, depth, itemState))
                    return false;
                continue;
            }
            if (m_rules.request && length % 2 != 0)
                return Fail("item of odd length " + std::to_string(length));
            if (length > end - at)
                return Fail("item of " + std::to_string(length) + " bytes past the end of its sequence");
            if (!WalkElements(at, at + length, false, depth, itemState))
                return false;
        }
        return true;
    }

    // The fragments of a value of undefined length in [at, end): items of
    // defined length, closed by a sequence delimiter before `end`. The reader
    // also takes fragments that end with the bytes, without their delimiter.
    // Every fragment has an even length (CTN's reader loses its place on an odd
    // one), the first, the basic offset table, a whole number of 4-byte offsets.
    bool WalkFragments(std::size_t& at, std::size_t end)
    {
        for (bool offsetTable = true;; offsetTable = false) {
            if (at == end)
                return true;
            if (end - at < 8)
                return Fail("encapsulated value without its delimiter");
            const std::uint32_t tag = Tag(at);
            const std::uint32_t length = U32(at + 4);
            at += 8;
            if (tag == kSequenceDelimiterTag)
                return length == 0 ? true : Fail("sequence delimiter with a length");
            if (tag != kItemTag)
                return Fail(TagText(tag) + " in an encapsulated value where a fragment belongs");
            if (length == kUndefinedLength || length > end - at)
                return Fail("fragment of " + std::to_string(length) + " bytes past the end");
            if (offsetTable && length % 4 != 0)
                return Fail("basic offset table of " + std::to_string(length) + " bytes, not whole 4-byte offsets");
            if (length % 2 != 0)
                return Fail("fragment of odd length " + std::to_string(length));
            at += length;
        }
    }

    bool ReadHeader(std::size_t at, std::size_t end, Header& h)
    {
        const ElementEncoding encoding{m_encoding != DataSetEncoding::ImplicitLittle,
                                       m_encoding == DataSetEncoding::ExplicitBig};
        switch (ReadElementHeader(m_bytes + at, end - at, encoding, CtnLengthField, h)) {
        case HeaderRead::Cut: return Fail("element header past the end");
        case HeaderRead::UnreadVr: return Fail(TagText(h.tag) + " of a value representation not read");
        case HeaderRead::Read: break;
        }
        if (h.tag >> 16 == kDelimiterGroup || !encoding.explicitVr) {
            if (h.tag >> 16 != kDelimiterGroup) {
                const ImplicitReading reading = m_kindOf(h.tag);
                h.sequence = reading.kind == ImplicitKind::Sequence ||
                             (reading.kind == ImplicitKind::Unknown && h.length == kUndefinedLength);
                h.unit = reading.unit == 0 ? 1 : reading.unit;
            }
            return true;
        }
        h.unit = UnitOfVr(std::string_view(h.vr, 2));
        h.sequence = h.VrIs("SQ") || (h.VrIs("UN") && h.length == kUndefinedLength);
        // CTN reads fragments only in pixel data; an OB or OW of undefined length
        // elsewhere fails in its reader after it has allocated.
        h.fragments = m_rules.fragments && h.length == kUndefinedLength && h.tag == kPixelDataTag &&
                      (h.VrIs("OB") || h.VrIs("OW"));
        return true;
    }

    // CTN's reader believes an explicit code that is its dictionary's, OB or
    // OW, any code for a tag whose dictionary code is empty, and any for pixel
    // data; it refuses any other, after it has allocated.
    bool VrTaken(const Header& h, const ObjectState& state)
    {
        if (!m_rules.dictionaryVrs || h.vr[0] == 0 || h.tag == kPixelDataTag || h.VrIs("OB") || h.VrIs("OW"))
            return true;
        std::string_view expected = m_kindOf(h.tag).vr;
        if (expected == kXsVr) {
            const bool pixelValue =
                std::find(kPixelValueTags.begin(), kPixelValueTags.end(), h.tag) != kPixelValueTags.end();
            expected = pixelValue                                          ? (state.pixelRepresentation == 1 ? "SS" : "US")
                       : h.tag == kWaveformDataTag && state.waveformSigned ? "SS"
                                                                           : "";
        }
        const std::string_view code(h.vr, 2);
        if (expected.empty() || code == expected)
            return true;
        return Fail(TagText(h.tag) + " as " + std::string(code) +
                    ", a value representation other than the dictionary's " + std::string(expected));
    }

    // Notes the values the reader keeps of its object: the pixel
    // representation as a 16-bit number (the file's byte order unless the code
    // is OB, which the reader leaves as it lies), the waveform data
    // representation as text up to its first NUL without trailing spaces.
    void Remember(const Header& h, std::size_t valueAt, ObjectState& state) const
    {
        if (h.tag == kPixelRepresentationTag && h.length == 2)
            state.pixelRepresentation = ReadU16(m_bytes + valueAt, BigEndian() && !h.VrIs("OB"));
        if (h.tag == kWaveformDataVrTag) {
            std::string_view text(reinterpret_cast<const char*>(m_bytes + valueAt), h.length);
            text = text.substr(0, text.find('\0'));
            while (!text.empty() && text.back() == ' ')
                text.remove_suffix(1);
            state.waveformSigned = text == "SS";
        }
    }

    // The reader takes these values in place at a fixed size: a group length as
    // 4 bytes, bits allocated and pixel representation as 2, the waveform data
    // representation into a field of 16 characters.
    bool ValueSizeRead(const Header& h)
    {
        const bool value = !h.sequence && h.length != kUndefinedLength;
        if ((h.tag & 0xFFFF) == 0x0000 && !(value && h.length == 4))
            return Fail(TagText(h.tag) + ": a group length other than 4 bytes");
        if ((h.tag == kBitsAllocatedTag || h.tag == kPixelRepresentationTag) && !(value && h.length == 2))
            return Fail(TagText(h.tag) + " other than 2 bytes");
        if (h.tag == kWaveformDataVrTag && !(value && h.length <= 16))
            return Fail(TagText(h.tag) + " longer than 16 characters");
        return true;
    }

    bool BigEndian() const { return m_encoding == DataSetEncoding::ExplicitBig; }
    std::uint32_t U32(std::size_t at) const { return ReadU32(m_bytes + at, BigEndian()); }
    std::uint32_t Tag(std::size_t at) const { return ReadTag(m_bytes + at, BigEndian()); }

    bool Fail(std::string reason)
    {
        m_reason = std::move(reason);
        return false;
    }

    const std::uint8_t* m_bytes;
    DataSetEncoding m_encoding;
    const ImplicitKindOf& m_kindOf;
    Rules m_rules;
    std::string m_reason;
    bool m_metFragments = false;  // a value of fragments was walked
};

// `fragments`, when given, is set when the walk met encapsulated pixel data.
DataSetFault Walk(const std::uint8_t* bytes, std::size_t size, DataSetEncoding encoding,
                  const ImplicitKindOf& kindOf, Rules rules, bool* fragments = nullptr)
{
    Walker walker(bytes, encoding, kindOf, rules);
    std::size_t at = 0;
    const bool sound = walker.WalkElements(at, size, false, 0);
    if (fragments != nullptr)
        *fragments = walker.MetFragments();
    if (!sound)
        return {walker.Reason()};
    return {};
}

// The file meta information of a DICOM file: its elements from the end of the
// preamble and "DICM" while their group is 0002, as CTN reads them (explicit VR
// little endian), each inside the file.
struct MetaInformation {
    std::size_t end = kPreambleSize + 4;        // after its last element
    std::uint32_t lastTag = 0;                  // of that element (0: none)
    std::optional<std::uint32_t> groupLength;   // (0002,0000) of 4 bytes, as its first element
    std::size_t syntaxAt = 0, syntaxLength = 0;  // the value of (0002,0010)
};

DataSetFault ReadMetaInformation(const std::uint8_t* bytes, std::size_t size, MetaInformation& meta)
{
    std::size_t at = meta.end;
    while (size - at >= 8 && ReadU16(bytes + at, false) == kMetaGroup) {
        ElementHeader h;
        switch (ReadElementHeader(bytes + at, size - at, kExplicitLittle, CtnLengthField, h)) {
        case HeaderRead::Cut: return {"file meta information cut short"};
        case HeaderRead::UnreadVr: return {TagText(h.tag) + " of a value representation not read"};
        case HeaderRead::Read: break;
        }
        if (h.length > size - at - h.size)
            return {TagText(h.tag) + " of " + std::to_string(h.length) + " bytes past the end of the file"};
        if (h.tag == kMetaGroupLengthTag && at == kPreambleSize + 4 && h.length == 4)
            meta.groupLength = ReadU32(bytes + at + h.size, false);
        if (h.tag == kTransferSyntaxTag) {
            meta.syntaxAt = at + h.size;
            meta.syntaxLength = h.length;
        }
        meta.lastTag = h.tag;
        at += h.size + h.length;
    }
    meta.end = at;
    return {};
}

}  // namespace

DataSetFault CheckDataSetStructure(const std::uint8_t* bytes, std::size_t size,
                                   DataSetEncoding encoding, const ImplicitKindOf& kindOf)
{
    return Walk(bytes, size, encoding, kindOf, {kDeepestSequenceNesting, true, false, false});
}

DataSetFault CheckCommandSetStructure(const std::uint8_t* bytes, std::size_t size)
{
    return CheckDataSetStructure(bytes, size, DataSetEncoding::ImplicitLittle,
                                 [](std::uint32_t) { return ImplicitKind::Value; });
}

FileFault CheckFileStructure(const std::uint8_t* bytes, std::size_t size, const ImplicitKindOf& kindOf)
{
    const Rules rules{kDeepestFileNesting, false, true, true};
    FileFault result;
    FileLayout& layout = result.layout;
    if (!HasFilePreamble(bytes, size)) {
        static_cast<DataSetFault&>(result) =
            Walk(bytes, size, DataSetEncoding::ImplicitLittle, kindOf, rules, &layout.fragments);
        return result;
    }
    layout.dicomFile = true;
    MetaInformation meta;
    DataSetFault fault = ReadMetaInformation(bytes, size, meta);
    if (fault.Sound())
        fault = Walk(bytes + kPreambleSize + 4, meta.end - kPreambleSize - 4, DataSetEncoding::ExplicitLittle, kindOf,
                     rules);
    if (!fault.Sound()) {
        result.reason = "file meta information: " + fault.reason;
        return result;
    }

    // The transfer syntax, decided once for the walk and CTN alike.
    const std::string_view value(reinterpret_cast<const char*>(bytes + meta.syntaxAt), meta.syntaxLength);
    const std::string_view uid = SyntaxWithoutPadding(value);
    // Without one the walk and CTN would read a data set after the meta
    // information apart (explicit against implicit VR).
    if (uid.empty() && meta.end < size) {
        result.reason = "file meta information without a transfer syntax";
        return result;
    }
    if (!uid.empty() && !IsUid(uid)) {
        result.reason = "transfer syntax \"" + std::string(value) + "\" is no UID";
        return result;
    }
    // CTN would read a deflated data set's bytes as elements.
    if (uid == kDeflatedSyntax) {
        result.reason = "deflated transfer syntax: not read";
        return result;
    }
    layout.syntax = uid;
    layout.syntaxAt = meta.syntaxAt;
    layout.syntaxLength = meta.syntaxLength;
    const ElementEncoding elements = EncodingOfSyntax(uid);
    layout.encoding = !elements.explicitVr ? DataSetEncoding::ImplicitLittle
                      : elements.bigEndian ? DataSetEncoding::ExplicitBig
                                           : DataSetEncoding::ExplicitLittle;
    // CTN reads the meta information's encoding up to where its group length
    // says it ends, and changes the encoding only there: the data set must begin
    // just there, unless its encoding is the meta information's own.
    const std::size_t dataSet = meta.end;
    if (layout.encoding != DataSetEncoding::ExplicitLittle &&
        !(meta.groupLength && *meta.groupLength == dataSet - kPreambleSize - 4 - 12)) {
        result.reason = "file meta information of " + std::to_string(dataSet - kPreambleSize - 4) +
                        " bytes where its group length says otherwise";
        return result;
    }
    // The meta information and the data set are one object to CTN: its first
    // element comes after the last of the meta information.
    if (size - dataSet >= 4) {
        const std::uint32_t first = ReadTag(bytes + dataSet, layout.encoding == DataSetEncoding::ExplicitBig);
        if (first <= meta.lastTag && meta.lastTag != 0) {
            result.reason = TagText(first) + " out of ascending order";
            return result;
        }
    }
    static_cast<DataSetFault&>(result) =
        Walk(bytes + dataSet, size - dataSet, layout.encoding, kindOf, rules, &layout.fragments);
    return result;
}

DataSetFault CheckBareDataSetStructure(const std::uint8_t* bytes, std::size_t size, const ImplicitKindOf& kindOf)
{
    return Walk(bytes, size, DataSetEncoding::ImplicitLittle, kindOf, {kDeepestFileNesting, false, true, true});
}

ImplicitReading CtnImplicitKind(std::uint32_t tag)
{
    // CTN's representations in its order (DCM_VALUEREPRESENTATION), as the
    // codes an explicit VR element must carry: none for UN and retired tags
    // (any code goes), kXsVr for the context-dependent ones; DD, OT and DLM are
    // codes no element carries.
    static constexpr std::array<std::string_view, 32> kCodes = {
        "AE", "AS", "AT", "CS", "DA", "DD", "DS", "FD", "FL", "IS", "LO", "LT", "OT", "OF", "SH", "SL",
        "SQ", "SS", "ST", "TM", "UI", "UL", "",   "US", "",   kXsVr, "PN", "OB", "OW", "DT", "DLM", "UT"};
    static_assert(DCM_UT == 31 && DCM_UN == 22 && DCM_RET == 24 && DCM_CTX == 25);
    DCM_ELEMENT e{};
    e.tag = tag;
    const bool known = DCM_LookupElement(&e) == DCM_NORMAL;
    CtnTakeConditions();  // an unknown tag stacks a condition
    if (!known || e.representation < 0 || std::size_t(e.representation) >= kCodes.size())
        return ImplicitKind::Unknown;
    const std::string_view vr = kCodes[std::size_t(e.representation)];
    if (e.representation == DCM_SQ)
        return {ImplicitKind::Sequence, 1, vr};
    if (e.representation == DCM_UN)
        return ImplicitKind::Unknown;
    switch (e.representation) {
    case DCM_AT:
    case DCM_SL:
    case DCM_UL:
    case DCM_FL:
    case DCM_OF: return {ImplicitKind::Value, 4, vr};
    case DCM_FD: return {ImplicitKind::Value, 8, vr};
    case DCM_SS:
    case DCM_US:
    case DCM_OW: return {ImplicitKind::Value, 2, vr};
    default: return {ImplicitKind::Value, 1, vr};
    }
}

}  // namespace platform
