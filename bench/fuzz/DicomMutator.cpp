/*
 * Builds fuzz cases by taking a corpus file and applying one to six weighted, structure-aware
 * mutations to its bytes. DicomMutator reads the layout of each corpus file once. MakeCase picks a
 * file and a number of rounds from a seeded generator. Each round builds a Change over the current
 * bytes and a layout of them, then calls one mutation through a member pointer, trying again up to
 * four times when it finds nothing to change. Most mutations find a node and rewrite bytes through
 * ReplaceInside, passing the enclosing container and the tag's group. Others write fields in place
 * with PutNumber, so lengths and tags stop agreeing with what surrounds them.
 */
#include "DicomMutator.h"

#include "platform/dicom/DicomDictionary.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace fuzz {

// Adds a fixed odd increment to the state, then mixes the result with two xor-shift-and-multiply
// rounds and a final xor-shift. The state alone decides the sequence, so a case built from the
// same seed and index comes out byte for byte the same.
std::uint64_t Random::Next()
{
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

namespace {

using platform::ElementEncoding;

// Every value representation code the standard defines.
constexpr std::array<const char*, 34> kAllVrs = {
    "AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO", "LT", "OB", "OD", "OF", "OL", "OV",
    "OW", "PN", "SH", "SL", "SQ", "SS", "ST", "SV", "TM", "UC", "UI", "UL", "UN", "UR", "US", "UT", "UV"};

// The representations whose values are numbers of a fixed size, and that size.
int UnitOf(const char* vr)
{
    // Only the first two characters are compared, so `vr` needs no terminator. Any code not in the
    // table gives 0, meaning its value is not a run of fixed-size numbers; text codes, OB and UN
    // are examples.
    static constexpr std::array<std::pair<std::string_view, int>, 13> units = {{
        {"AT", 4}, {"SL", 4}, {"UL", 4}, {"FL", 4}, {"OF", 4}, {"OL", 4}, {"SS", 2}, {"US", 2}, {"OW", 2},
        {"FD", 8}, {"OD", 8}, {"SV", 8}, {"UV", 8}}};
    for (const auto& [code, unit] : units)
        if (code[0] == vr[0] && code[1] == vr[1])
            return unit;
    return 0;
}

// The same for an implicit VR element, from the dictionary the reader uses.
int DictionaryUnitOf(std::uint32_t tag)
{
    // Narrower than UnitOf: OL, OD, SV and UV fall to the default and give 0, as does a tag the
    // dictionary does not know. Such implicit VR elements are therefore never picked as numeric by
    // BinarySize.
    const std::optional<platform::DicomVr> vr = platform::DictionaryVr(tag);
    if (!vr)
        return 0;
    switch (*vr) {
    case platform::DicomVr::AT: case platform::DicomVr::SL: case platform::DicomVr::UL:
    case platform::DicomVr::FL: case platform::DicomVr::OF:
        return 4;
    case platform::DicomVr::SS: case platform::DicomVr::US: case platform::DicomVr::OW:
        return 2;
    case platform::DicomVr::FD:
        return 8;
    default:
        return 0;
    }
}

// A tag paired with the VR used to build its header and its value when the tag is added.
struct TagInfo {
    std::uint32_t tag;
    const char* vr;
};

// Tags worth adding: numbers of each binary representation, the values the
// reader takes in place, group lengths, sequences, texts, private elements.
constexpr std::array<TagInfo, 34> kTags = {{
    {0x00080000, "UL"}, {0x00080005, "CS"}, {0x00080016, "UI"}, {0x00080018, "UI"}, {0x00080060, "CS"},
    {0x00081115, "SQ"}, {0x00081140, "SQ"}, {0x00091001, "UN"}, {0x00090010, "LO"}, {0x00100010, "PN"},
    {0x00100020, "LO"}, {0x00186016, "UL"}, {0x00186018, "UL"}, {0x00186020, "SL"}, {0x00186022, "SL"},
    {0x0018602C, "FD"}, {0x0020000D, "UI"}, {0x00200013, "IS"}, {0x00280000, "UL"}, {0x00280002, "US"},
    {0x00280009, "AT"}, {0x00280010, "US"}, {0x00280011, "US"}, {0x00280100, "US"}, {0x00280103, "US"},
    {0x00280106, "SS"}, {0x003A0103, "CS"}, {0x0040A730, "SQ"}, {0x00660016, "OF"}, {0x00700022, "FL"},
    {0x20100500, "SQ"}, {0x20000010, "IS"}, {0x7FE00010, "OW"}, {0x00280008, "IS"}}};

// Values for the transfer syntax element, drawn in TransferSyntax's default case; that method may
// then pad the chosen string.
constexpr std::array<const char*, 14> kSyntaxes = {
    "1.2.840.10008.1.2",      "1.2.840.10008.1.2.1",    "1.2.840.10008.1.2.2",    "1.2.840.10008.1.2.1.99",
    "1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51", "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.5",
    "1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.1.98", "1.2.3.4",                "1.2.840.10008.1.2.3",
    "",                       "1.2.840.10008.1.2\0\0"};

// Appends the parts in the order given. Passing pointers keeps the initializer list from holding a
// copy of each part.
Bytes Concat(std::initializer_list<const Bytes*> parts)
{
    Bytes out;
    for (const Bytes* p : parts)
        out.insert(out.end(), p->begin(), p->end());
    return out;
}

// Copies the view's bytes with no terminator added. A view built with an explicit length keeps its
// embedded nulls, as the padded UI value in Value does.
Bytes Text(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// One mutation in progress: the bytes, their layout and the generator.
class Change {
public:
    // A Change makes at most one edit. Every offset it uses comes from `layout`, which describes
    // the bytes as they were before that edit, so a second edit needs a freshly read layout. All
    // five members are references, so the caller must keep the bytes, layout, generator and corpus
    // alive while the Change is used.
    Change(Bytes& bytes, const Layout& layout, Random& random, const std::vector<CorpusFile>& corpus,
           const std::vector<Layout>& layouts)
        : b(bytes), L(layout), r(random), m_corpus(corpus), m_layouts(layouts)
    {
    }

    // Each returns false when it found nothing to change.
    bool LengthLie();
    bool OddValue();
    bool VrSwap();
    bool BinarySize();
    bool InsertElement();
    bool SwapNeighbours();
    bool DuplicateElement();
    bool DeleteElement();
    bool ChangeTag();
    bool TransferSyntax();
    bool Preamble();
    bool Fragments();
    bool Nesting();
    bool Unterminate();
    bool Truncate();
    bool ByteFlips();
    bool Splice();

private:
    // Collects the index of every node that passes `keep`, in byte order, then draws one of them.
    // Returns -1 when none pass. Mutations treat -1 as "nothing to change", but PickLevel passes
    // it on as the top level.
    template <class Filter> int PickNode(Filter keep)
    {
        std::vector<int> found;
        for (int i = 0; i < static_cast<int>(L.nodes.size()); ++i)
            if (keep(L.nodes[i]))
                found.push_back(i);
        return found.empty() ? -1 : r.Pick(found);
    }
    int PickElement()
    {
        return PickNode([](const Node& n) { return n.kind == NodeKind::Element; });
    }
    // -1 takes the data set's encoding; an item takes the encoding recorded on its own node.
    // PickLevel's -2 is checked by every caller before this is reached.
    ElementEncoding LevelEncoding(int level) const { return level < 0 ? L.encoding : L.nodes[level].encoding; }
    // Where an element of `tag` goes among the elements of `level` (an item, or
    // -1: the data set): in tag order, or now and then anywhere.
    std::size_t InsertPoint(int level, std::uint32_t tag);
    std::size_t LevelEnd(int level) const;
    int PickLevel();
    Bytes Value(const char* vr, bool badSize);
    Bytes NestedSequences(int levels, ElementEncoding encoding, const Bytes& inner, std::uint32_t outerTag);
    // Replaces everything from ValueAt to `end`, with the node itself as the container and no
    // group. Because `end` lies after any delimiter, this suits values of defined length.
    void ReplaceValue(int node, const Bytes& value)
    {
        const Node& n = L.nodes[node];
        ReplaceInside(b, L, node, -1, n.ValueAt(), n.end - n.ValueAt(), value);
    }

    Bytes& b;
    const Layout& L;
    Random& r;
    // Indexed in step with m_layouts: Splice takes one file index and uses it in both.
    const std::vector<CorpusFile>& m_corpus;
    const std::vector<Layout>& m_layouts;
};

// Gives the point just before the end of a level's content. At the top level that is the end of
// the bytes. In an item of undefined length it is the offset of its item delimiter child, so new
// elements land before the delimiter rather than after it. For a defined item, or an undefined one
// whose delimiter was never read, it is the item's `end`.
std::size_t Change::LevelEnd(int level) const
{
    if (level < 0)
        return b.size();
    const Node& item = L.nodes[level];
    if (!item.Defined())
        for (int child : Children(L, level))
            if (L.nodes[child].tag == platform::kItemDelimiterTag)
                return L.nodes[child].offset;
    return item.end;
}

// Meta elements are left out of the siblings, so data set insertions never fall between them. With
// no siblings at the top level, dataBegin is clamped to the size, because a cut file can end
// before its data set begins. Example: siblings tagged 0x00080016 and 0x00100010, with tag
// 0x00080060, give the offset of 0x00100010.
std::size_t Change::InsertPoint(int level, std::uint32_t tag)
{
    std::vector<int> siblings;
    for (int child : Children(L, level))
        if (L.nodes[child].kind == NodeKind::Element && !L.nodes[child].meta)
            siblings.push_back(child);
    if (siblings.empty())
        return level < 0 ? std::min(L.dataBegin, b.size()) : LevelEnd(level);
    // The random pick has one slot more than there are siblings; that last slot stands for the
    // level's end.
    if (r.Percent(15)) {
        const std::size_t k = r.Below(siblings.size() + 1);
        return k == siblings.size() ? LevelEnd(level) : L.nodes[siblings[k]].offset;
    }
    for (int child : siblings)
        if (L.nodes[child].tag > tag)
            return L.nodes[child].offset;
    return LevelEnd(level);
}

// Returns -2 when the data set is deflated, since it holds no elements to insert among. Otherwise
// half the time it returns the top level. The rest of the time it returns a random item, or -1
// again when there are none, so the top level is also the fallback.
int Change::PickLevel()
{
    if (L.deflated)
        return -2;
    if (r.Percent(50))
        return -1;
    const int item = PickNode([](const Node& n) { return n.kind == NodeKind::Item; });
    return item;
}

// For fixed-size VRs, a good size is the unit times (draw + 1); for example, FD with a draw of 2
// gives 24 bytes. A bad size is odd for 2-byte units, and for 4-byte units it comes from the first
// four entries of `bad`, none a multiple of 4. Bytes are mostly zero, with a random byte whenever
// the 4-way draw gives 0. For text, a draw k gives 2(k+1) letters, or one fewer when badSize is
// set, so k = 3 gives 8 or 7.
Bytes Change::Value(const char* vr, bool badSize)
{
    const int unit = UnitOf(vr);
    std::size_t size;
    if (unit > 0) {
        static constexpr std::array<std::size_t, 7> bad = {2, 6, 10, 14, 1, 3, 5};
        size = badSize ? (unit == 2 ? 1 + 2 * r.Below(3) : bad[r.Below(unit == 8 ? 7 : 4)])
                       : unit * (1 + r.Below(3));
        if (badSize && unit == 8 && size % 8 == 0)
            size = 4;
        Bytes value(size);
        for (auto& byte : value)
            byte = static_cast<std::uint8_t>(r.Below(4) == 0 ? r.Next() : 0);
        return value;
    }
    // A sequence gets no bytes here; InsertElement builds sequence content through NestedSequences
    // instead.
    if (vr[0] == 'S' && vr[1] == 'Q')
        return {};
    // The good UID is 8 bytes with a null pad; the bad one is 5 bytes, an odd length.
    if (vr[0] == 'U' && vr[1] == 'I')
        return Text(badSize ? std::string_view("1.2.3") : std::string_view("1.2.3.4\0", 8));
    size = 2 * (1 + r.Below(8)) - (badSize ? 1 : 0);
    Bytes value(size);
    for (auto& byte : value)
        byte = static_cast<std::uint8_t>('A' + r.Below(26));
    return value;
}


// Each level wraps the running `size`. The item's length is `size`; `itemSize` adds the item
// header and any item delimiter; the sequence's length is `itemSize`. Example, implicit VR with
// 8-byte headers and a 10-byte inner element: a defined level gives item length 10, sequence
// length 18 and a total of 26 bytes. An undefined level gives 8+10+8 = 26 for the item and 8+26+8
// = 42 for the whole.
Bytes Change::NestedSequences(int levels, ElementEncoding encoding, const Bytes& inner, std::uint32_t outerTag)
{
    // All levels of undefined length, all of defined length, or mixed. Built
    // as the headers before the inner element and the delimiters after it, from
    // the inside out, so thousands of levels cost no more than their bytes.
    const int mode = static_cast<int>(r.Below(3));
    const Bytes itemDelimiter = ElementHeaderBytes(platform::kItemDelimiterTag, "", 0, encoding);
    const Bytes sequenceDelimiter = ElementHeaderBytes(platform::kSequenceDelimiterTag, "", 0, encoding);
    std::vector<Bytes> opens(static_cast<std::size_t>(levels));
    std::vector<bool> undefinedLevels(static_cast<std::size_t>(levels));
    std::size_t size = inner.size();
    for (int i = 0; i < levels; ++i) {
        const bool undefined = mode == 0 || (mode == 2 && r.Percent(50));
        // Only the outermost level, built last, carries `outerTag`; the inner levels alternate
        // between two sequence tags.
        const std::uint32_t tag = i + 1 == levels ? outerTag : (i % 2 == 0 ? 0x00081115 : 0x00081140);
        const Bytes item = ElementHeaderBytes(
            platform::kItemTag, "", undefined ? platform::kUndefinedLength : static_cast<std::uint32_t>(size), encoding);
        const std::size_t itemSize = item.size() + size + (undefined ? itemDelimiter.size() : 0);
        Bytes open = ElementHeaderBytes(
            tag, "SQ", undefined ? platform::kUndefinedLength : static_cast<std::uint32_t>(itemSize), encoding);
        open.insert(open.end(), item.begin(), item.end());
        // `open` holds the sequence header followed by the item header. Taking the item header
        // back out avoids counting it twice, because `itemSize` already includes it.
        size = open.size() - item.size() + itemSize + (undefined ? sequenceDelimiter.size() : 0);
        opens[static_cast<std::size_t>(i)] = std::move(open);
        undefinedLevels[static_cast<std::size_t>(i)] = undefined;
    }
    Bytes out;
    out.reserve(size);
    // The headers are written from the outermost level inward. The delimiters then go from the
    // innermost level outward, each level's item delimiter before its sequence delimiter, which
    // mirrors the order the headers were opened in.
    for (int i = levels - 1; i >= 0; --i)
        out.insert(out.end(), opens[static_cast<std::size_t>(i)].begin(), opens[static_cast<std::size_t>(i)].end());
    out.insert(out.end(), inner.begin(), inner.end());
    for (int i = 0; i < levels; ++i)
        if (undefinedLevels[static_cast<std::size_t>(i)]) {
            out.insert(out.end(), itemDelimiter.begin(), itemDelimiter.end());
            out.insert(out.end(), sequenceDelimiter.begin(), sequenceDelimiter.end());
        }
    return out;
}

// Any node kind can be picked, including items, fragments and delimiters. Only its length field is
// overwritten, so enclosing lengths and the value bytes stay as they were. `remaining` counts the
// bytes from the value's start to the end of the file, or 0 when the value starts past the end.
bool Change::LengthLie()
{
    const int n = PickNode([](const Node&) { return true; });
    if (n < 0)
        return false;
    const Node& node = L.nodes[n];
    const std::uint32_t remaining =
        static_cast<std::uint32_t>(node.ValueAt() < b.size() ? b.size() - node.ValueAt() : 0);
    // The sums are computed in 32-bit unsigned arithmetic, so they wrap: a length of 0 gives
    // 0xFFFFFFFF for the "minus one" choice, and 0xFFFFFFFF gives 0 for "plus one".
    const std::array<std::uint32_t, 17> choices = {
        node.length + 1, node.length - 1, node.length + 2, node.length - 2, node.length + 4,
        node.length - 4, 0,              1,              0xFFFFFFFF,      0xFFFFFFFE,
        0x7FFFFFFF,      0x80000000,     remaining,      remaining + 1,   remaining + 2,
        remaining - 1,   0xFFFF};
    PutNumber(b, node.lengthAt, node.lengthWidth, node.encoding.bigEndian, choices[r.Below(choices.size())]);
    return true;
}

bool Change::OddValue()
{
    // Inserts one zero byte at the item's end, with the item as the container. The item's length
    // grows by one and the new byte sits inside it, after its last child.
    if (r.Percent(20)) {
        // An item one byte longer, the byte inside it.
        const int item = PickNode([](const Node& n) { return n.kind == NodeKind::Item && n.Defined(); });
        if (item < 0)
            return false;
        ReplaceInside(b, L, item, -1, L.nodes[item].end, 0, Bytes{0});
        return true;
    }
    const int n = PickNode([](const Node& n) {
        return (n.kind == NodeKind::Element && n.Defined() && !n.sequence) || n.kind == NodeKind::Fragment;
    });
    if (n < 0)
        return false;
    const Node& node = L.nodes[n];
    Bytes value(b.begin() + static_cast<std::ptrdiff_t>(node.ValueAt()),
                b.begin() + static_cast<std::ptrdiff_t>(node.end));
    // An empty value always grows by one byte. Otherwise 60% of the time a space or a null is
    // appended, and the rest of the time the last byte is dropped. Either way a 4-byte value
    // becomes 5 or 3 bytes.
    if (value.empty() || r.Percent(60))
        value.push_back(r.Percent(50) ? ' ' : 0);
    else
        value.pop_back();
    ReplaceValue(n, value);
    return true;
}

bool Change::VrSwap()
{
    // Only explicit VR elements are picked, since implicit VR headers carry no VR bytes to swap.
    const int n = PickNode([](const Node& n) { return n.kind == NodeKind::Element && n.encoding.explicitVr; });
    if (n < 0)
        return false;
    const Node& node = L.nodes[n];
    char vr[3] = {0, 0, 0};
    // Out of 100: below 30 gives UN, 30 to 49 gives SQ, 50 to 89 gives any defined code, and 90
    // and above give two bytes that are each a capital letter or random.
    const std::uint64_t pick = r.Below(100);
    if (pick < 30) {
        std::memcpy(vr, "UN", 2);
    } else if (pick < 50) {
        std::memcpy(vr, "SQ", 2);
    } else if (pick < 90) {
        std::memcpy(vr, kAllVrs[r.Below(kAllVrs.size())], 2);
    } else {
        vr[0] = static_cast<char>(r.Percent(50) ? 'A' + r.Below(26) : r.Next());
        vr[1] = static_cast<char>(r.Percent(50) ? 'A' + r.Below(26) : r.Next());
    }
    const bool shortField = platform::StandardLengthField(vr) == platform::LengthField::Short;
    // When the new code takes a 2-byte length field but the current length is over 0xFFFF, a
    // matching header cannot hold that length, so only the code is written. The code sits right
    // after the 4 tag bytes.
    if (r.Percent(40) || (shortField && node.Defined() && node.length > 0xFFFF)) {
        // Only the code: the length field now reads differently.
        std::memcpy(b.data() + node.offset + 4, vr, 2);
        return true;
    }
    // A rebuilt header keeps the tag and length but may change size. Going from an 8-byte
    // short-field header to a 12-byte long one, such as US to UN, grows the enclosing lengths by 4
    // through ReplaceInside.
    const Bytes header = ElementHeaderBytes(node.tag, vr, node.length, node.encoding);
    ReplaceInside(b, L, node.parent, static_cast<int>(node.tag >> 16), node.offset, node.headerSize, header);
    return true;
}

bool Change::BinarySize()
{
    // 40% of the time an explicit VR element of any kind is retyped as a binary VR. Otherwise an
    // element that is already fixed-size numbers gets a new value. When nothing qualifies, the
    // call becomes InsertElement, so this mutation never reports failure for want of a target
    // alone.
    const bool retype = r.Percent(40);
    const int n = retype ? PickNode([](const Node& n) {
        return n.kind == NodeKind::Element && n.Defined() && !n.sequence && !n.meta && n.encoding.explicitVr;
    })
                         : PickNode([](const Node& n) {
                               if (n.kind != NodeKind::Element || !n.Defined() || n.sequence || n.meta)
                                   return false;
                               return (n.encoding.explicitVr ? UnitOf(n.vr) : DictionaryUnitOf(n.tag)) > 0;
                           });
    if (n < 0)
        return InsertElement();
    const Node& node = L.nodes[n];
    static constexpr std::array<const char*, 8> binary = {"AT", "SL", "UL", "OF", "FL", "FD", "SS", "US"};
    char vr[3] = {node.vr[0], node.vr[1], 0};
    if (retype)
        std::memcpy(vr, binary[r.Below(binary.size())], 2);
    // Implicit VR headers carry no VR, so `vr` here only steers Value's unit size to match what
    // the dictionary says about the tag.
    if (!node.encoding.explicitVr) {
        const int unit = DictionaryUnitOf(node.tag);
        std::memcpy(vr, unit == 2 ? "US" : unit == 8 ? "FD" : "UL", 2);
    }
    const Bytes value = Value(vr, r.Percent(85));
    const Bytes header = ElementHeaderBytes(node.tag, vr, static_cast<std::uint32_t>(value.size()), node.encoding);
    // The whole element, header and value, is replaced by a new header and value, and the tag's
    // group is passed so the group length can follow.
    ReplaceInside(b, L, node.parent, static_cast<int>(node.tag >> 16), node.offset, node.end - node.offset,
                  Concat({&header, &value}));
    return true;
}

bool Change::InsertElement()
{
    const int level = PickLevel();
    if (level == -2)
        return false;
    const TagInfo& t = kTags[r.Below(kTags.size())];
    const ElementEncoding encoding = LevelEncoding(level);
    Bytes element;
    // A sequence is built as one nested level around another listed element. If that inner pick is
    // itself a sequence, UL is used instead, because Value returns no bytes for SQ.
    if (t.vr[0] == 'S' && t.vr[1] == 'Q') {
        const TagInfo& innerTag = kTags[r.Below(kTags.size())];
        const char* innerVr = innerTag.vr[0] == 'S' && innerTag.vr[1] == 'Q' ? "UL" : innerTag.vr;
        const Bytes value = Value(innerVr, r.Percent(50));
        const Bytes header =
            ElementHeaderBytes(innerTag.tag, innerVr, static_cast<std::uint32_t>(value.size()), encoding);
        const Bytes inner = Concat({&header, &value});
        element = NestedSequences(1, encoding, inner, t.tag);
    } else {
        const Bytes value = Value(t.vr, r.Percent(50));
        const Bytes header = ElementHeaderBytes(t.tag, t.vr, static_cast<std::uint32_t>(value.size()), encoding);
        element = Concat({&header, &value});
    }
    ReplaceInside(b, L, level, static_cast<int>(t.tag >> 16), InsertPoint(level, t.tag), 0, element);
    return true;
}

bool Change::SwapNeighbours()
{
    std::vector<std::pair<int, int>> pairs;
    // For each element, the first later node with the same parent is its next sibling; the nodes
    // in between lie inside it. A pair counts only when that sibling is also an element, is on the
    // same side of the meta information, and starts exactly where the first ends.
    for (int i = 0; i + 1 < static_cast<int>(L.nodes.size()); ++i) {
        const Node& a = L.nodes[i];
        if (a.kind != NodeKind::Element)
            continue;
        for (int j = i + 1; j < static_cast<int>(L.nodes.size()); ++j) {
            const Node& next = L.nodes[j];
            if (next.parent == a.parent) {
                if (next.kind == NodeKind::Element && next.meta == a.meta && next.offset == a.end)
                    pairs.emplace_back(i, j);
                break;
            }
        }
    }
    if (pairs.empty())
        return false;
    const auto [i, j] = pairs[r.Below(pairs.size())];
    const Node& a = L.nodes[i];
    const Node& next = L.nodes[j];
    const Bytes first(b.begin() + static_cast<std::ptrdiff_t>(a.offset), b.begin() + static_cast<std::ptrdiff_t>(a.end));
    const Bytes second(b.begin() + static_cast<std::ptrdiff_t>(next.offset),
                       b.begin() + static_cast<std::ptrdiff_t>(next.end));
    // The two blocks trade places within the same span, so its size is unchanged and no length
    // needs to move. No group is passed for that reason; only the tag order changes.
    ReplaceInside(b, L, a.parent, -1, a.offset, next.end - a.offset, Concat({&second, &first}));
    return true;
}

bool Change::DuplicateElement()
{
    const int n = PickElement();
    if (n < 0)
        return false;
    const Node& node = L.nodes[n];
    const Bytes block(b.begin() + static_cast<std::ptrdiff_t>(node.offset),
                      b.begin() + static_cast<std::ptrdiff_t>(node.end));
    // The copy lands after the original 80% of the time and before it otherwise, giving the same
    // tag twice in a row. The group is passed so the group length grows by the block's size.
    ReplaceInside(b, L, node.parent, static_cast<int>(node.tag >> 16), r.Percent(80) ? node.end : node.offset, 0,
                  block);
    return true;
}

bool Change::DeleteElement()
{
    const int n = PickElement();
    if (n < 0)
        return false;
    const Node& node = L.nodes[n];
    // Removes the header, the value and any delimiter up to `end`. The enclosing lengths and the
    // group length shrink by that amount.
    ReplaceInside(b, L, node.parent, static_cast<int>(node.tag >> 16), node.offset, node.end - node.offset, {});
    return true;
}

bool Change::ChangeTag()
{
    const int n = PickElement();
    if (n < 0)
        return false;
    const Node& node = L.nodes[n];
    std::uint32_t tag = node.tag;
    // Adding or subtracting one can carry into the group: 0x0008FFFF plus 1 is 0x00090000. Case 5
    // keeps only the group, so 0x00100010 becomes 0x00100000.
    switch (r.Below(7)) {
    case 0: tag += 1; break;
    case 1: tag -= 1; break;
    case 2: tag = kTags[r.Below(kTags.size())].tag; break;
    case 3: tag = r.Percent(50) ? platform::kItemTag : platform::kSequenceDelimiterTag; break;
    case 4: tag = platform::kItemDelimiterTag; break;
    case 5: tag = tag & 0xFFFF0000; break;  // the group length's tag
    default: tag = static_cast<std::uint32_t>(r.Next()); break;
    }
    // The group and element numbers are written as separate 2-byte fields in the node's byte
    // order, and the length is left alone.
    PutNumber(b, node.offset, 2, node.encoding.bigEndian, tag >> 16);
    PutNumber(b, node.offset + 2, 2, node.encoding.bigEndian, tag & 0xFFFF);
    return true;
}

bool Change::TransferSyntax()
{
    // With no transfer syntax element, the meta information is reworked instead.
    if (L.transferSyntaxNode < 0)
        return Preamble();
    std::string now = L.transferSyntax;
    // Trailing spaces and nulls are stripped first, so every variant starts from the bare UID.
    while (!now.empty() && (now.back() == ' ' || now.back() == '\0'))
        now.pop_back();
    std::string next;
    // Cases 0 to 5 pad, prefix or shorten the UID, and case 6 makes 1 to 70 random digits and
    // dots. The remaining three of the nine cases take a listed value. Example: "1.2.3" with case
    // 4 becomes "1.2.", and with case 0 it becomes "1.2.3 ".
    switch (r.Below(9)) {
    case 0: next = now + " "; break;
    case 1: next = now + std::string(1, '\0'); break;
    case 2: next = " " + now; break;
    case 3: next = now + "  "; break;
    case 4: next = now.empty() ? now : now.substr(0, now.size() - 1); break;
    case 5: next = now + std::string(" \0", 2); break;
    case 6: {
        const std::uint64_t digits = 1 + r.Below(70);
        for (std::uint64_t i = 0; i < digits; ++i)
            next += static_cast<char>(r.Percent(20) ? '.' : '0' + r.Below(10));
        break;
    }
    default: {
        const char* known = kSyntaxes[r.Below(kSyntaxes.size())];
        next = known;
        if (std::string_view(known) == "1.2.840.10008.1.2")
            next.append(r.Below(3), r.Percent(50) ? ' ' : '\0');
        break;
    }
    }
    // Odd lengths are padded to even only 70% of the time, so some odd values are kept.
    if (next.size() % 2 != 0 && r.Percent(70))
        next.push_back(r.Percent(50) ? '\0' : ' ');
    ReplaceValue(L.transferSyntaxNode, Text(next));
    return true;
}

// Builds meta information in explicit VR little endian whatever the data set's encoding. Its
// transfer syntax names the given encoding, null-padded to an even 18 or 20 bytes. The group
// length's header is 8 bytes, so its value is written at offset 8 and counts every byte of the
// elements after it.
Bytes MetaInformation(ElementEncoding encoding)
{
    const std::string_view syntax = !encoding.explicitVr ? std::string_view("1.2.840.10008.1.2\0", 18)
                                    : encoding.bigEndian ? std::string_view("1.2.840.10008.1.2.2\0", 20)
                                                         : std::string_view("1.2.840.10008.1.2.1\0", 20);
    const std::pair<std::uint32_t, std::string_view> elements[] = {
        {0x00020001, std::string_view("\0\1", 2)},
        {0x00020002, std::string_view("1.2.840.10008.5.1.4.1.1.7\0", 26)},
        {0x00020003, "1.2.3.4.5.6"},
        {0x00020010, syntax},
        {0x00020012, "1.2.3.45"}};
    Bytes body;
    for (const auto& [tag, value] : elements) {
        const Bytes header = ElementHeaderBytes(tag, tag == 0x00020001 ? "OB" : "UI",
                                                static_cast<std::uint32_t>(value.size()), platform::kExplicitLittle);
        body.insert(body.end(), header.begin(), header.end());
        body.insert(body.end(), value.begin(), value.end());
    }
    Bytes meta = ElementHeaderBytes(0x00020000, "UL", 4, platform::kExplicitLittle);
    meta.resize(meta.size() + 4);
    PutNumber(meta, 8, 4, false, static_cast<std::uint32_t>(body.size()));
    meta.insert(meta.end(), body.begin(), body.end());
    return meta;
}

// kPreambleSize zero bytes followed by the 4-byte "DICM" marker.
Bytes PreambleBytes()
{
    Bytes preamble(platform::kPreambleSize + 4, 0);
    std::memcpy(preamble.data() + platform::kPreambleSize, "DICM", 4);
    return preamble;
}

bool Change::Preamble()
{
    // dataBegin is clamped so that a file cut before its data set never erases or resizes past its
    // end.
    const std::size_t dataBegin = std::min(L.dataBegin, b.size());
    switch (r.Below(8)) {
    case 0:  // "DICM" and the meta information without the preamble
        if (!L.preamble)
            return false;
        // Only the zero bytes go, so "DICM" becomes the file's first bytes.
        b.erase(b.begin(), b.begin() + platform::kPreambleSize);
        return true;
    case 1:  // the bare data set
        if (dataBegin == 0)
            return false;
        b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(dataBegin));
        return true;
    // Prefixes a preamble. Meta information is added only when none was read, in the data set's
    // own encoding so that its transfer syntax matches the bytes after it.
    case 2: {  // a file made of a bare data set
        if (L.preamble)
            return false;
        Bytes head = PreambleBytes();
        if (dataBegin == 0) {
            const Bytes meta = MetaInformation(L.encoding);
            head.insert(head.end(), meta.begin(), meta.end());
        }
        b.insert(b.begin(), head.begin(), head.end());
        return true;
    }
    case 3:
        if (!L.preamble)
            return false;
        // XOR with 0x20 flips the letter case of one of the four "DICM" bytes, for example 'D' to
        // 'd'.
        b[platform::kPreambleSize + r.Below(4)] ^= 0x20;
        return true;
    case 4: {  // a preamble that reads as elements when taken as a data set
        if (!L.preamble) {
            const Bytes head = PreambleBytes();
            b.insert(b.begin(), head.begin(), head.end());
        }
        static constexpr std::array<std::uint32_t, 5> tags = {0x00100010, 0x7FE00010, platform::kItemTag, 0x00080016,
                                                              0x00080000};
        const std::uint32_t tag = tags[r.Below(tags.size())];
        const std::array<std::uint32_t, 4> lengths = {platform::kUndefinedLength, 0xFFFFFFF0,
                                                      static_cast<std::uint32_t>(b.size()), 200};
        // The header goes at offset 0, or at 8 times a draw; a draw of 14 gives offset 112, and
        // that 8-byte header ends at 120. The length choice uses the size after any preamble was
        // inserted.
        const std::size_t at = r.Percent(70) ? 0 : 8 * r.Below(15);
        PutNumber(b, at, 2, false, tag >> 16);
        PutNumber(b, at + 2, 2, false, tag & 0xFFFF);
        PutNumber(b, at + 4, 4, false, lengths[r.Below(lengths.size())]);
        return true;
    }
    case 5:  // the meta information alone
        if (dataBegin == 0)
            return false;
        // Keeps the preamble and the meta information and drops the whole data set.
        b.resize(dataBegin);
        return true;
    case 6: {  // no meta group length
        const int length = PickNode([](const Node& n) { return n.meta && n.tag == 0x00020000; });
        if (length < 0)
            return false;
        const Node& node = L.nodes[length];
        // The group length element is erased and nothing else is adjusted.
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(node.offset), b.begin() + static_cast<std::ptrdiff_t>(node.end));
        return true;
    }
    default: {  // a second meta information in the data set
        const Bytes meta = MetaInformation(L.encoding);
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(dataBegin), meta.begin(), meta.end());
        return true;
    }
    }
}

bool Change::Fragments()
{
    const int f = PickNode([](const Node& n) { return n.kind == NodeKind::Element && n.fragments; });
    // With no encapsulated pixel data, a defined native pixel data element is rewritten: an
    // undefined-length OB header, an empty item as the offset table, one item holding the old
    // value, then a sequence delimiter. The old element's size is replaced by the new one's.
    if (f < 0) {
        // Native pixel data made encapsulated: an empty offset table, one
        // fragment holding the value, the delimiter.
        const int p = PickNode([](const Node& n) {
            return n.kind == NodeKind::Element && n.tag == platform::kPixelDataTag && n.Defined() && !n.meta;
        });
        if (p < 0)
            return false;
        const Node& node = L.nodes[p];
        Bytes value(b.begin() + static_cast<std::ptrdiff_t>(node.ValueAt()),
                    b.begin() + static_cast<std::ptrdiff_t>(node.end));
        const Bytes header = ElementHeaderBytes(node.tag, "OB", platform::kUndefinedLength, node.encoding);
        const Bytes table = ElementHeaderBytes(platform::kItemTag, "", 0, node.encoding);
        const Bytes fragment =
            ElementHeaderBytes(platform::kItemTag, "", static_cast<std::uint32_t>(value.size()), node.encoding);
        const Bytes end = ElementHeaderBytes(platform::kSequenceDelimiterTag, "", 0, node.encoding);
        ReplaceInside(b, L, node.parent, static_cast<int>(node.tag >> 16), node.offset, node.end - node.offset,
                      Concat({&header, &table, &fragment, &value, &end}));
        return true;
    }
    const Node& pixels = L.nodes[f];
    std::vector<int> fragments;
    int delimiter = -1;
    for (int child : Children(L, f))
        (L.nodes[child].kind == NodeKind::Fragment ? fragments.push_back(child) : void(delimiter = child));
    switch (r.Below(6)) {
    case 0: {  // a fragment of odd length
        if (fragments.empty())
            return false;
        const int n = r.Pick(fragments);
        Bytes value(b.begin() + static_cast<std::ptrdiff_t>(L.nodes[n].ValueAt()),
                    b.begin() + static_cast<std::ptrdiff_t>(L.nodes[n].end));
        // 0xD9 is appended 70% of the time, or always when the fragment is empty. Otherwise a byte
        // is dropped, so an even fragment turns odd.
        if (value.empty() || r.Percent(70))
            value.push_back(0xD9);
        else
            value.pop_back();
        ReplaceValue(n, value);
        return true;
    }
    case 1: {  // an offset table that is not whole 4-byte entries
        if (fragments.empty())
            return false;
        // Only the size 4 is a whole entry; every other size leaves a part entry.
        static constexpr std::array<std::size_t, 8> sizes = {1, 2, 3, 5, 6, 7, 9, 4};
        ReplaceValue(fragments.front(), Bytes(sizes[r.Below(sizes.size())], 0));
        return true;
    }
    case 2:  // no delimiter
        if (delimiter < 0)
            return false;
        // Removes the 8-byte delimiter inside the pixel data, so the fragments run on into
        // whatever follows.
        ReplaceInside(b, L, f, -1, L.nodes[delimiter].offset, 8, {});
        return true;
    case 3: {  // a fragment that lies about its length
        if (fragments.empty())
            return false;
        const Node& n = L.nodes[r.Pick(fragments)];
        const std::array<std::uint32_t, 6> lengths = {platform::kUndefinedLength, n.length + 2, n.length - 2,
                                                      n.length + 1, 0x7FFFFFFF, 0};
        // Rewrites only the fragment's 4-byte length field; the bytes around it stay where they
        // were.
        PutNumber(b, n.lengthAt, 4, n.encoding.bigEndian, lengths[r.Below(lengths.size())]);
        return true;
    }
    case 4: {  // something else where a fragment belongs
        static constexpr std::array<std::uint32_t, 4> tags = {0x00080016, platform::kItemDelimiterTag,
                                                              0xFFFE0000, 0x7FE00010};
        // The inserted header gets 0, 2 or 4 zero bytes of value, and goes before a random
        // fragment, or at the value's start when there are no fragments.
        const std::uint32_t length = static_cast<std::uint32_t>(2 * r.Below(3));
        Bytes inserted = ElementHeaderBytes(tags[r.Below(tags.size())], "OB", length, pixels.encoding);
        inserted.resize(inserted.size() + length);
        const std::size_t at = fragments.empty() ? pixels.ValueAt() : L.nodes[r.Pick(fragments)].offset;
        ReplaceInside(b, L, f, -1, at, 0, inserted);
        return true;
    }
    default: {  // many small fragments, some of odd length
        Bytes added;
        // Each added item has a value of 0 to 3 bytes, filled with 0xFF. An item with a 3-byte
        // value takes 8 header bytes plus 3. The items go before the delimiter, or at the pixel
        // data's end when no delimiter was read.
        const std::uint64_t count = 1 + r.Below(64);
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint32_t size = static_cast<std::uint32_t>(r.Below(4));
            const Bytes header = ElementHeaderBytes(platform::kItemTag, "", size, pixels.encoding);
            added.insert(added.end(), header.begin(), header.end());
            added.resize(added.size() + size, 0xFF);
        }
        const std::size_t at = delimiter >= 0 ? L.nodes[delimiter].offset : pixels.end;
        ReplaceInside(b, L, f, -1, at, 0, added);
        return true;
    }
    }
}

bool Change::Nesting()
{
    // The depths cluster around 128, and two reach into the thousands.
    static constexpr std::array<int, 15> depths = {1, 2, 3, 7, 8, 9, 16, 64, 127, 128, 129, 130, 200, 1000, 3000};
    const int level = PickLevel();
    if (level == -2)
        return false;
    const ElementEncoding encoding = LevelEncoding(level);
    Bytes inner;
    // A copied element must match the level's encoding so its header reads the same there. The
    // 512-byte limit keeps the copy small before it is wrapped.
    const int copy = PickNode([&](const Node& n) {
        return n.kind == NodeKind::Element && !n.meta && n.encoding.explicitVr == encoding.explicitVr &&
               n.encoding.bigEndian == encoding.bigEndian && n.end - n.offset < 512;
    });
    if (copy >= 0 && r.Percent(50)) {
        inner.assign(b.begin() + static_cast<std::ptrdiff_t>(L.nodes[copy].offset),
                     b.begin() + static_cast<std::ptrdiff_t>(L.nodes[copy].end));
    } else {
        static constexpr std::array<const char*, 4> binary = {"AT", "SL", "UL", "OF"};
        // `tags[k]` is paired with `binary[k]`, so each fresh element's tag gets the VR listed at
        // the same position.
        static constexpr std::array<std::uint32_t, 4> tags = {0x00280009, 0x00186020, 0x00186016, 0x00660016};
        const std::size_t k = r.Below(binary.size());
        const Bytes value = Value(binary[k], r.Percent(50));
        const Bytes header = ElementHeaderBytes(tags[k], binary[k], static_cast<std::uint32_t>(value.size()), encoding);
        inner = Concat({&header, &value});
    }
    const std::uint32_t tag = r.Percent(50) ? 0x00081115 : 0x0040A730;
    const Bytes nested = NestedSequences(depths[r.Below(depths.size())], encoding, inner, tag);
    // The nesting is inserted in tag order at the chosen level, and the group of its outer tag is
    // passed.
    ReplaceInside(b, L, level, static_cast<int>(tag >> 16), InsertPoint(level, tag), 0, nested);
    return true;
}

bool Change::Unterminate()
{
    const int n = PickNode([](const Node& n) { return n.kind == NodeKind::Delimiter; });
    if (n < 0)
        return false;
    const Node& node = L.nodes[n];
    // Case 0 removes the 8-byte delimiter from its parent. Case 1 turns an item delimiter into a
    // sequence delimiter and the reverse, by rewriting only the element number. The default writes
    // a length of 2 or undefined into the delimiter's own length field.
    switch (r.Below(3)) {
    case 0:
        ReplaceInside(b, L, node.parent, -1, node.offset, 8, {});
        return true;
    case 1:  // the other delimiter
        PutNumber(b, node.offset + 2, 2, node.encoding.bigEndian,
                  node.tag == platform::kItemDelimiterTag ? 0xE0DD : 0xE00D);
        return true;
    default:  // a delimiter with a length
        PutNumber(b, node.lengthAt, 4, node.encoding.bigEndian, r.Percent(50) ? 2 : platform::kUndefinedLength);
        return true;
    }
}

bool Change::Truncate()
{
    if (b.size() < 2)
        return false;
    // The cut point is random, or aimed at a node 3 times in 4: at its first byte, inside its
    // header, or within the last four bytes before its `end`. Example: a node at 100 with a
    // 12-byte header gives a cut from 101 to 111 for the header case.
    std::size_t cut = r.Below(b.size());
    const int n = PickNode([](const Node&) { return true; });
    if (n >= 0) {
        const Node& node = L.nodes[n];
        switch (r.Below(4)) {
        case 0: cut = node.offset; break;
        case 1: cut = node.offset + 1 + r.Below(node.headerSize - 1); break;
        case 2: cut = node.end > 0 ? node.end - 1 - r.Below(std::min<std::size_t>(node.end, 4)) : 0; break;
        default: break;
        }
    }
    // A cut at or past the end is pulled back to size - 1, so at least one byte is always removed.
    if (cut >= b.size())
        cut = b.size() - 1;
    b.resize(cut);
    return true;
}

bool Change::ByteFlips()
{
    if (b.empty())
        return false;
    // One to eight edits are made. Half of them aim at a random node's header bytes, clamped to
    // the last byte of the file.
    const std::uint64_t count = 1 + r.Below(8);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::size_t at = r.Below(b.size());
        const int n = r.Percent(50) ? PickNode([](const Node&) { return true; }) : -1;
        if (n >= 0)
            at = std::min(b.size() - 1, L.nodes[n].offset + r.Below(L.nodes[n].headerSize));
        switch (r.Below(5)) {
        case 0: b[at] ^= static_cast<std::uint8_t>(1u << r.Below(8)); break;
        case 1: b[at] = 0; break;
        case 2: b[at] = 0xFF; break;
        case 3: b[at] = static_cast<std::uint8_t>(r.Next()); break;
        default: {
            static constexpr std::array<std::uint32_t, 6> values = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0xFFFFFFFF};
            // Writes a common boundary value as 2 or 4 bytes, in either byte order.
            PutNumber(b, at, r.Percent(50) ? 2 : 4, r.Percent(50), values[r.Below(values.size())]);
            break;
        }
        }
    }
    return true;
}

bool Change::Splice()
{
    // MakeCase returns early on an empty corpus, so this draw always has a file to pick from. The
    // file drawn may be the one being mutated.
    const std::size_t from = r.Below(m_corpus.size());
    const Layout& other = m_layouts[from];
    const int level = PickLevel();
    if (level == -2)
        return false;
    const ElementEncoding encoding = LevelEncoding(level);
    std::vector<int> found;
    for (int i = 0; i < static_cast<int>(other.nodes.size()); ++i) {
        const Node& n = other.nodes[i];
        // Only elements in the target level's encoding are taken, so the spliced header reads the
        // same there.
        if (n.kind == NodeKind::Element && !n.meta && n.encoding.explicitVr == encoding.explicitVr &&
            n.encoding.bigEndian == encoding.bigEndian)
            found.push_back(i);
    }
    if (found.empty())
        return false;
    const Node& n = other.nodes[r.Pick(found)];
    const Bytes& source = m_corpus[from].bytes;
    const Bytes block(source.begin() + static_cast<std::ptrdiff_t>(n.offset),
                      source.begin() + static_cast<std::ptrdiff_t>(n.end));
    // The spliced block goes in tag order among the target level's elements, and its group's
    // length is passed for adjustment.
    ReplaceInside(b, L, level, static_cast<int>(n.tag >> 16), InsertPoint(level, n.tag), 0, block);
    return true;
}

// `name` is appended to the recipe, and `weight` is relative to the sum of all weights.
struct Mutation {
    const char* name;
    bool (Change::*apply)();
    int weight;
};

// The weights sum to 105, so binary-size, at 10, is picked about 9.5% of the time.
constexpr std::array<Mutation, 17> kMutations = {{
    {"length-lie", &Change::LengthLie, 8},
    {"odd-value", &Change::OddValue, 6},
    {"vr-swap", &Change::VrSwap, 8},
    {"binary-size", &Change::BinarySize, 10},
    {"insert-element", &Change::InsertElement, 8},
    {"swap-neighbours", &Change::SwapNeighbours, 5},
    {"duplicate", &Change::DuplicateElement, 5},
    {"delete", &Change::DeleteElement, 5},
    {"change-tag", &Change::ChangeTag, 4},
    {"transfer-syntax", &Change::TransferSyntax, 6},
    {"preamble", &Change::Preamble, 6},
    {"fragments", &Change::Fragments, 8},
    {"nesting", &Change::Nesting, 6},
    {"unterminate", &Change::Unterminate, 4},
    {"truncate", &Change::Truncate, 4},
    {"byte-flips", &Change::ByteFlips, 8},
    {"splice", &Change::Splice, 4},
}};

const Mutation& PickMutation(Random& r)
{
    int total = 0;
    for (const Mutation& m : kMutations)
        total += m.weight;
    // Walks the table subtracting weights. A draw of 15 passes length-lie (8, leaving 7) and
    // odd-value (6, leaving 1), then lands on vr-swap, since 1 is below 8.
    int at = static_cast<int>(r.Below(static_cast<std::uint64_t>(total)));
    for (const Mutation& m : kMutations) {
        if (at < m.weight)
            return m;
        at -= m.weight;
    }
    // Reached only if the draw is at least the total.
    return kMutations.front();
}

// Cases are kept small: a mutation that grows them past this cuts them.
constexpr std::size_t kLargestCase = 1 << 20;

}  // namespace

// Layouts are read once, index-aligned with the corpus, and reused for every case's first round
// and for Splice.
DicomMutator::DicomMutator(std::vector<CorpusFile> corpus) : m_corpus(std::move(corpus))
{
    for (const CorpusFile& file : m_corpus)
        m_layouts.push_back(ReadLayout(file.bytes));
}

// With an empty corpus, returns no bytes and leaves `recipe` untouched. The first corpus-size
// indices return each file as it is.
Bytes DicomMutator::MakeCase(std::uint64_t seed, std::uint64_t index, std::string& recipe) const
{
    if (m_corpus.empty())
        return {};
    if (index < m_corpus.size()) {
        recipe = m_corpus[index].name + " unchanged";
        return m_corpus[index].bytes;
    }
    // Seed and index together decide the whole case, and the first output is discarded before any
    // draw.
    Random r(seed * 0x2545F4914F6CDD1Dull ^ index);
    r.Next();
    const std::size_t file = r.Below(m_corpus.size());
    Bytes bytes = m_corpus[file].bytes;
    recipe = m_corpus[file].name + ":";
    const std::uint64_t roll = r.Below(100);
    // Out of 100: below 50 gives one round, below 75 two, below 90 three, and otherwise four to
    // six.
    const int count = roll < 50 ? 1 : roll < 75 ? 2 : roll < 90 ? 3 : 4 + static_cast<int>(r.Below(3));
    for (int i = 0; i < count; ++i) {
        // The first round reuses the stored layout. Later rounds re-read it, because the earlier
        // edits moved every offset.
        const Layout layout = i == 0 ? m_layouts[file] : ReadLayout(bytes);
        // A mutation that finds nothing to change returns false without touching the bytes. After
        // four such misses the round adds nothing to the recipe.
        for (int attempt = 0; attempt < 4; ++attempt) {
            const Mutation& m = PickMutation(r);
            Change change(bytes, layout, r, m_corpus, m_layouts);
            if ((change.*m.apply)()) {
                recipe += std::string(" ") + m.name;
                break;
            }
        }
        // Trimming after each round keeps later layout reads and edits working on at most
        // kLargestCase bytes.
        if (bytes.size() > kLargestCase)
            bytes.resize(kLargestCase);
    }
    return bytes;
}

}  // namespace fuzz
