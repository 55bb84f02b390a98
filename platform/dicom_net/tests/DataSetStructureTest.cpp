// The structure check of request data sets before CTN reads them: broken
// structures (lengths past their parent, undefined lengths without their
// delimiters, delimiters out of place, nesting bombs, values CTN reads at a fixed
// size) are refused in every encoding; well-formed data sets, our own and those
// dcmtk writes, pass and CTN reads them; and whatever a mangled data set holds,
// CTN is handed only what it reads to the end.
#include "platform/dicom/DataSetStructure.h"
#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/dicom_net/NormalizedDataSet.h"
#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::CheckDataSetStructure;
using platform::DataSetEncoding;
using platform::ImplicitKind;
using platform::NormalizedDataSet;

// The undefined-length marker and the tags of an item, an item delimiter and a sequence delimiter.
constexpr std::uint32_t kUndefined = 0xFFFFFFFF;
constexpr std::uint32_t kItem = 0xFFFEE000;
constexpr std::uint32_t kItemEnd = 0xFFFEE00D;
constexpr std::uint32_t kSequenceEnd = 0xFFFEE0DD;

// Every broken and well-formed case is built and checked in each of these three encodings.
const DataSetEncoding kEncodings[] = {DataSetEncoding::ImplicitLittle, DataSetEncoding::ExplicitLittle,
                                      DataSetEncoding::ExplicitBig};

const char* SyntaxOf(DataSetEncoding e)
{
    return e == DataSetEncoding::ImplicitLittle   ? "1.2.840.10008.1.2"
           : e == DataSetEncoding::ExplicitLittle ? "1.2.840.10008.1.2.1"
                                                  : "1.2.840.10008.1.2.2";
}

// Writes elements, items and sequences in one encoding.
struct Coder {
    DataSetEncoding encoding;

    // Only explicit big endian is big-endian; both little-endian encodings share byte order and
    // differ only in whether a VR is written.
    bool Big() const { return encoding == DataSetEncoding::ExplicitBig; }
    std::string U16(unsigned v) const
    {
        // For example, 0x1234 gives 0x12, 0x34 in big endian and 0x34, 0x12 in little endian.
        return Big() ? std::string{char(v >> 8), char(v)} : std::string{char(v), char(v >> 8)};
    }
    std::string U32(std::uint32_t v) const
    {
        // Built from two 16-bit halves in the encoding's order, so 0x00010002 in little endian
        // gives 02 00 01 00.
        return Big() ? U16(v >> 16) + U16(v & 0xFFFF) : U16(v & 0xFFFF) + U16(v >> 16);
    }
    // Group, then element, each as a 16-bit value; (FFFE,E000) in little endian gives FE FF 00 E0.
    std::string Tag(std::uint32_t tag) const { return U16(tag >> 16) + U16(tag & 0xFFFF); }
    // A delimiter is a tag and a zero 32-bit length with no VR, 8 bytes in every encoding.
    std::string Delimiter(std::uint32_t tag) const { return Tag(tag) + U32(0); }

    // `length` replaces the length written in the header.
    std::string Element(std::uint32_t tag, const std::string& vr, std::string value,
                        std::optional<std::uint32_t> length = {}) const
    {
        // Odd values are padded to even length only when no length is forced, so a forced length
        // can describe bytes that are absent, odd or too many; "PAPER" becomes "PAPER " with a
        // space, a UID gets a NUL.
        if (!length && value.size() % 2 != 0)
            value.push_back(vr == "UI" ? '\0' : ' ');
        const std::uint32_t l = length.value_or(std::uint32_t(value.size()));
        // Implicit VR writes no VR and always a 32-bit length.
        if (encoding == DataSetEncoding::ImplicitLittle)
            return Tag(tag) + U32(l) + value;
        // These VRs take two reserved bytes and a 32-bit length; every other VR gets a 16-bit
        // length, so an undefined length forced onto one keeps only its low 16 bits.
        const bool longLength = vr == "OB" || vr == "OW" || vr == "OF" || vr == "SQ" || vr == "UN" || vr == "UT";
        return Tag(tag) + vr + (longLength ? std::string(2, '\0') + U32(l) : U16(l)) + value;
    }
    std::string Us(std::uint32_t tag, unsigned v) const { return Element(tag, "US", U16(v)); }
    std::string Item(const std::string& body, bool undefined = false) const
    {
        // An undefined item carries the 0xFFFFFFFF length and ends with an item delimiter; a
        // defined one states its body's real size.
        return undefined ? Tag(kItem) + U32(kUndefined) + body + Delimiter(kItemEnd)
                         : Tag(kItem) + U32(std::uint32_t(body.size())) + body;
    }
    std::string Sequence(std::uint32_t tag, const std::string& items, bool undefined = false) const
    {
        // An undefined sequence ends with a sequence delimiter after its items; SQ has a 32-bit
        // length in every encoding, so the marker is written whole.
        return undefined ? Element(tag, "SQ", items + Delimiter(kSequenceEnd), kUndefined)
                         : Element(tag, "SQ", items);
    }

    // What print peers send: a film box naming its session, an image box with
    // its preformatted image.
    std::string Reference() const
    {
        // 48 bytes in every encoding: two 8-byte headers, a 21-character UID padded to 22 and a
        // 9-character UID padded to 10.
        return Element(0x00081150, "UI", "1.2.840.10008.5.1.1.1") + Element(0x00081155, "UI", "1.2.3.4.5");
    }
    std::string FilmBox(bool undefined) const
    {
        // Elements follow in ascending tag order, since the check refuses any other order.
        return Element(0x20100010, "ST", "STANDARD\\1,1") +
               Sequence(0x20100500, Item(Reference(), undefined), undefined);
    }
    std::string Image() const
    {
        return Us(0x00280002, 1) + Element(0x00280004, "CS", "MONOCHROME2") + Us(0x00280010, 2) +
               Us(0x00280011, 2) + Us(0x00280100, 8) + Us(0x00280101, 8) + Us(0x00280102, 7) +
               Us(0x00280103, 0) + Element(0x7FE00010, "OB", "abcd");
    }
    std::string ImageBox(bool undefined) const
    {
        return Us(0x20200010, 1) + Sequence(0x20200110, Item(Image(), undefined), undefined);
    }
    // Referenced image sequences nested `depth` deep.
    std::string Nested(int depth, bool undefined) const
    {
        // Each pass wraps what it has so far in an item of a new sequence of the same tag, so
        // `depth` 8 gives eight sequences, the deepest the check allows.
        std::string inner = Reference();
        for (int i = 0; i < depth; ++i)
            inner = Sequence(0x00081140, Item(inner, undefined), undefined);
        return inner;
    }
};

// Binary values whose unit the dictionary below gives, as CTN's does.
constexpr std::uint32_t kFrameIncrementPointer = 0x00280009;  // AT
constexpr std::uint32_t kSlValue = 0x00186020;                // SL
constexpr std::uint32_t kUlValue = 0x00186016;                // UL
constexpr std::uint32_t kFdValue = 0x0018602C;                // FD

// The dictionary the checks below read implicit VR with.
platform::ImplicitReading TestKind(std::uint32_t tag)
{
    // These are the sequences the cases build; implicit VR carries no VR, so without these entries
    // their items would be read as plain values.
    if (tag == 0x20100500 || tag == 0x20200110 || tag == 0x00081140)
        return ImplicitKind::Sequence;
    // Values of a fixed 4-byte unit, so the check can demand whole multiples; (0018,602C) below
    // takes 8.
    if (tag == kFrameIncrementPointer || tag == kSlValue || tag == kUlValue)
        return {ImplicitKind::Value, 4};
    if (tag == kFdValue)
        return {ImplicitKind::Value, 8};
    // Odd groups are private, such as 0x0009 in the private sequence case, and are read as
    // Unknown; everything else is a plain value.
    return (tag >> 16) % 2 != 0 ? ImplicitKind::Unknown : ImplicitKind::Value;
}

std::string Check(const std::string& bytes, DataSetEncoding encoding)
{
    // An empty reason means the bytes passed; each case matches a part of the reason rather than
    // all of it.
    return CheckDataSetStructure(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                 encoding, TestKind)
        .reason;
}

struct Broken {
    const char* name;
    std::function<std::string(const Coder&)> bytes;
    const char* reason;  // part of the reason given
    // Some cases can be written in one family of encodings only.
    enum { Every, ImplicitOnly, ExplicitOnly } encodings = Every;
    bool In(DataSetEncoding e) const
    {
        // For example, ExplicitOnly in implicit little endian gives (false) == (true), so the case
        // is skipped there.
        return encodings == Every || (encodings == ImplicitOnly) == (e == DataSetEncoding::ImplicitLittle);
    }
};

const std::vector<Broken>& BrokenCases()
{
    static const std::vector<Broken> cases = {
        {"item overrunning its sequence",
         [](const Coder& c) {
             // The item claims 0x7FFFFFF0 bytes, an even length far past the sequence that holds
             // it.
             return c.Element(0x20100500, "SQ", c.Tag(kItem) + c.U32(0x7FFFFFF0) + c.Reference());
         },
         "past the end of its sequence"},
        {"item claiming an odd length",
         [](const Coder& c) { return c.Element(0x20100500, "SQ", c.Tag(kItem) + c.U32(0x7FFFFFFF) + "abcd"); },
         "odd length"},
        {"element overrunning the data set",
         [](const Coder& c) { return c.Element(0x20000030, "CS", "PAPER", 0xFFF0); }, "past the end of the data set"},
        {"element overrunning its item, inside the data set",
         [](const Coder& c) {
             // The UI element claims 14 bytes where its item holds 6; the LO element after the
             // sequence keeps enough bytes in the data set that only the item boundary is crossed.
             return c.Sequence(0x20100500, c.Item(c.Element(0x00081150, "UI", "1.2.34", 14))) +
                    c.Element(0x20100600, "LO", "0123456789");
         },
         "past the end of its item"},
        {"item overrunning a nested sequence, inside the outer one",
         [](const Coder& c) {
             // The inner item claims 64 bytes around the 48-byte reference; the 48 bytes of the IS
             // element after it keep the overrun inside the outer item, so only the nested
             // boundary is crossed.
             const std::string inner = c.Element(0x00081140, "SQ", c.Tag(kItem) + c.U32(64) + c.Reference());
             return c.Sequence(0x20200110, c.Item(inner + c.Element(0x00200013, "IS", std::string(40, '1'))));
         },
         "past the end of its sequence"},
        {"sequence of undefined length without its delimiter",
         [](const Coder& c) { return c.Element(0x20100500, "SQ", c.Item(c.Reference()), kUndefined); },
         "sequence of undefined length without its delimiter"},
        {"item of undefined length without its delimiter",
         [](const Coder& c) { return c.Sequence(0x20100500, c.Tag(kItem) + c.U32(kUndefined) + c.Reference()); },
         "item of undefined length without its delimiter"},
        {"item delimiter early in an item of defined length",
         [](const Coder& c) {
             return c.Sequence(0x20100500, c.Item(c.Element(0x00081150, "UI", "1.2") + c.Delimiter(kItemEnd) +
                                                  c.Element(0x00081155, "UI", "1.3")));
         },
         "(FFFE,E00D) out of its place"},
        {"sequence delimiter closing an item",
         [](const Coder& c) {
             return c.Element(0x20100500, "SQ",
                              c.Tag(kItem) + c.U32(kUndefined) + c.Reference() + c.Delimiter(kSequenceEnd),
                              kUndefined);
         },
         "(FFFE,E0DD) out of its place"},
        {"delimiter in the data set itself",
         [](const Coder& c) { return c.Element(0x20000030, "CS", "PAPER") + c.Delimiter(kSequenceEnd); },
         "out of its place"},
        {"element where an item belongs",
         [](const Coder& c) { return c.Sequence(0x20100500, c.Reference()); }, "where an item belongs"},
        {"sequences nested nine deep", [](const Coder& c) { return c.Nested(9, false); }, "nested deeper than 8"},
        {"sequences nested ten thousand deep",
         [](const Coder& c) {
             // 10000 undefined sequences, each opening an undefined item, with no delimiters at
             // all; the check must give up at depth 9 instead of descending through all of them.
             std::string bomb;
             for (int i = 0; i < 10000; ++i)
                 bomb += c.Element(0x00081140, "SQ", "", kUndefined) + c.Tag(kItem) + c.U32(kUndefined);
             return bomb;
         },
         "nested deeper than 8"},
        {"elements out of order",
         [](const Coder& c) { return c.Element(0x20100010, "ST", "A") + c.Element(0x20000030, "CS", "PAPER"); },
         "(2000,0030) out of ascending order"},
        {"an element twice",
         [](const Coder& c) { return c.Element(0x20000030, "CS", "PAPER") + c.Element(0x20000030, "CS", "FILM"); },
         "out of ascending order"},
        {"a value of undefined length",
         [](const Coder& c) { return c.Element(0x20000030, "CS", "PAPER ", kUndefined); }, "undefined length",
         Broken::ImplicitOnly},
        {"pixel data of undefined length (encapsulated)",
         [](const Coder& c) {
             // Encapsulated pixel data are refused in a data set, while the file cases below
             // accept them.
             return c.Element(0x7FE00010, "OB", c.Item("") + c.Item("abcd") + c.Delimiter(kSequenceEnd), kUndefined);
         },
         "undefined length"},
        {"a value of odd length", [](const Coder& c) { return c.Element(0x20000030, "CS", "PAPER", 5); },
         "odd length"},
        {"a group length of no bytes",
         [](const Coder& c) { return c.Element(0x20000000, "UL", "") + c.Element(0x20000030, "CS", "PAPER"); },
         "group length other than 4 bytes"},
        {"bits allocated of no bytes, in an item",
         [](const Coder& c) { return c.Sequence(0x20200110, c.Item(c.Element(0x00280100, "US", ""))); },
         "(0028,0100) other than 2 bytes"},
        {"waveform data representation of 200 characters",
         [](const Coder& c) { return c.Element(0x003A0103, "CS", std::string(200, 'A')); },
         "longer than 16 characters"},
        {"file meta information",
         [](const Coder& c) { return c.Element(0x00020010, "UI", "1.2.840.10008.1.2"); }, "file meta information"},
        {"header cut short",
         [](const Coder& c) { return c.Element(0x20000030, "CS", "PAPER") + c.Tag(0x20000040); },
         "header past the end"},
        {"an attribute tag of 6 bytes",
         [](const Coder& c) { return c.Element(kFrameIncrementPointer, "AT", c.Tag(0x00181063) + c.U16(0)); },
         "not a whole number of 4-byte values"},
        {"a signed long of 2 bytes", [](const Coder& c) { return c.Element(kSlValue, "SL", c.U16(7)); },
         "not a whole number of 4-byte values"},
        {"an unsigned long of 10 bytes in a film session reference",
         [](const Coder& c) {
             return c.Sequence(0x20100500,
                               c.Item(c.Reference() + c.Element(kUlValue, "UL", c.U32(1) + c.U32(2) + c.U16(3))));
         },
         "not a whole number of 4-byte values"},
        {"a double of 4 bytes", [](const Coder& c) { return c.Element(kFdValue, "FD", c.U32(1)); },
         "not a whole number of 8-byte values"},
        {"value representation CTN does not read",
         [](const Coder& c) { return c.Element(0x20000030, "XX", "PAPER"); }, "value representation not read",
         Broken::ExplicitOnly},
    };
    return cases;
}

TEST(DataSetStructureTest, BrokenStructuresAreRefusedInEveryEncoding)
{
    for (const Broken& b : BrokenCases())
        for (DataSetEncoding e : kEncodings) {
            if (!b.In(e))
                continue;
            SCOPED_TRACE(std::string(b.name) + " in " + SyntaxOf(e));
            // The check runs a second time only to print its whole reason when the expected part
            // is not found.
            EXPECT_NE(Check(b.bytes(Coder{e}), e).find(b.reason), std::string::npos) << Check(b.bytes(Coder{e}), e);
        }
}

TEST(DataSetStructureTest, BrokenStructuresNeverReachCtn)
{
    for (const Broken& b : BrokenCases())
        for (DataSetEncoding e : kEncodings) {
            if (!b.In(e))
                continue;
            SCOPED_TRACE(std::string(b.name) + " in " + SyntaxOf(e));
            NormalizedDataSet out;
            // MalformedData shows the refusal came from the structure check, which runs before CTN
            // sees the bytes.
            platform::Status s = NormalizedDataSet::Decode(b.bytes(Coder{e}), SyntaxOf(e), out);
            EXPECT_FALSE(s.ok());
            EXPECT_EQ(s.code(), platform::StatusCode::MalformedData) << s.text();
        }
}

struct WellFormed {
    const char* name;
    std::function<std::string(const Coder&)> bytes;
    std::uint32_t sequence;  // a sequence CTN must read back, with one item
};

const std::vector<WellFormed>& WellFormedCases()
{
    static const std::vector<WellFormed> cases = {
        {"film box, defined lengths", [](const Coder& c) { return c.FilmBox(false); }, 0x20100500},
        {"film box, undefined lengths", [](const Coder& c) { return c.FilmBox(true); }, 0x20100500},
        {"image box, defined lengths", [](const Coder& c) { return c.ImageBox(false); }, 0x20200110},
        {"image box, undefined lengths", [](const Coder& c) { return c.ImageBox(true); }, 0x20200110},
        {"sequences nested eight deep", [](const Coder& c) { return c.Nested(8, false); }, 0x00081140},
        {"sequences nested eight deep, undefined lengths", [](const Coder& c) { return c.Nested(8, true); },
         0x00081140},
        {"group length, an empty sequence and an empty item",
         [](const Coder& c) {
             // The group length holds 4 bytes, the size the check requires of it; the empty
             // sequence has no items, and the empty item of undefined length holds only its
             // delimiter.
             return c.Element(0x20000000, "UL", c.U32(14)) + c.Element(0x20000030, "CS", "PAPER") +
                    c.Sequence(0x20000500, "") + c.Sequence(0x20100500, c.Item(""), true);
         },
         0x20100500},
        {"private sequence of undefined length",
         [](const Coder& c) {
             // A private creator and then a private UN element of undefined length that holds one
             // item; the test expects it to be read back as a sequence with one item.
             return c.Element(0x00090010, "LO", "PEER") +
                    c.Element(0x00091010, "UN", c.Item(c.Reference(), true) + c.Delimiter(kSequenceEnd), kUndefined);
         },
         0x00091010},
    };
    return cases;
}

TEST(DataSetStructureTest, WellFormedDataSetsPassAndCtnReadsThem)
{
    for (const WellFormed& w : WellFormedCases())
        for (DataSetEncoding e : kEncodings) {
            SCOPED_TRACE(std::string(w.name) + " in " + SyntaxOf(e));
            const std::string bytes = w.bytes(Coder{e});
            EXPECT_EQ(Check(bytes, e), "");
            NormalizedDataSet out;
            platform::Status s = NormalizedDataSet::Decode(bytes, SyntaxOf(e), out);
            ASSERT_TRUE(s.ok()) << s.text();
            const platform::NElement* sequence = out.Find(w.sequence);
            ASSERT_NE(sequence, nullptr);
            EXPECT_EQ(sequence->items.size(), 1u);
        }
}

// A file of explicit VR little endian whose pixel data are the given fragments.
std::string EncapsulatedFile(const std::vector<std::string>& fragments)
{
    const Coder c{DataSetEncoding::ExplicitLittle};
    std::string items;
    for (const std::string& fragment : fragments)
        items += c.Item(fragment);
    // A file: the 128-byte preamble, "DICM", the transfer syntax element and the pixel data as
    // items closed by a sequence delimiter, the first item standing for the basic offset table.
    return std::string(128, '\0') + "DICM" + c.Element(0x00020010, "UI", "1.2.840.10008.1.2.4.50") +
           c.Us(0x00280010, 2) + c.Element(0x7FE00010, "OB", items + c.Delimiter(kSequenceEnd), kUndefined);
}

// CTN's reader loses its place in encapsulated pixel data whose fragments are of
// odd length, or whose offset table is not whole 4-byte offsets.
TEST(DataSetStructureTest, EncapsulatedFragmentsAreWholeInFiles)
{
    const struct {
        const char* name;
        std::vector<std::string> fragments;
        const char* reason;  // empty: sound
    } cases[] = {
        {"empty offset table, even fragment", {"", "abcd"}, ""},
        {"one offset, fragments of 2 and 4 bytes", {"\0\0\0\0", "ab", "abcd"}, ""},
        {"fragment of odd length", {"", "abc"}, "fragment of odd length 3"},
        {"odd fragment after even ones", {"", "ab", "abcde"}, "fragment of odd length 5"},
        {"offset table of one byte", {"a", "abcd"}, "basic offset table of 1 bytes"},
        {"offset table of six bytes", {"abcdef", "abcd"}, "basic offset table of 6 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = EncapsulatedFile(c.fragments);
        const std::string reason =
            platform::CheckFileStructure(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), TestKind)
                .reason;
        // An empty expected reason marks a sound file.
        if (*c.reason == '\0')
            EXPECT_EQ(reason, "");
        else
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
}

// Files the walk and CTN would read apart: the walk refuses them rather than
// guess, since CTN loses what it had read when it fails on them.
TEST(DataSetStructureTest, FilesReadApartByTheWalkAndCtnAreRefused)
{
    const Coder c{DataSetEncoding::ExplicitLittle};
    const std::string preamble = std::string(128, '\0') + "DICM";
    const std::string syntax = c.Element(0x00020010, "UI", "1.2.840.10008.1.2.1");
    const struct {
        const char* name;
        std::string file;
        const char* reason;
    } cases[] = {
        {"meta information without a transfer syntax",
         preamble + c.Element(0x00020002, "UI", "1.2.840.10008.5.1.4.1.1.7") + c.Us(0x00280010, 2),
         "without a transfer syntax"},
        {"an OB of undefined length outside pixel data",
         preamble + syntax + c.Element(0x7FE0000F, "OB", c.Item("") + c.Delimiter(kSequenceEnd), kUndefined),
         "(7FE0,000F): a value of undefined length"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string reason = platform::CheckFileStructure(reinterpret_cast<const std::uint8_t*>(k.file.data()),
                                                                k.file.size(), TestKind)
                                       .reason;
        EXPECT_NE(reason.find(k.reason), std::string::npos) << reason;
    }
}

// Data sets dcmtk writes from pydicom's sample files, in each encoding and with
// defined and undefined lengths.
std::vector<std::pair<std::string, DataSetEncoding>> DcmtkDataSets()
{
    const test_support::TempFolder temp;
    const std::string& folder = temp.Path();
    std::vector<std::pair<std::string, DataSetEncoding>> sets;
    // In dcmconv, +ti, +te and +tb write implicit little, explicit little and explicit big endian;
    // +e and -e select defined and undefined lengths; -F writes the data set without file meta
    // information.
    const std::pair<const char*, DataSetEncoding> syntaxes[] = {{"+ti", DataSetEncoding::ImplicitLittle},
                                                                {"+te", DataSetEncoding::ExplicitLittle},
                                                                {"+tb", DataSetEncoding::ExplicitBig}};
    // 4 files, 3 encodings and 2 length modes make the 24 data sets expected below.
    for (const char* file : {"rtplan.dcm", "rtstruct.dcm", "CT_small.dcm", "MR_small.dcm"})
        for (const auto& [option, encoding] : syntaxes)
            for (const char* lengths : {"+e", "-e"}) {
                const std::string out = folder + "/set";
                // A failed conversion is skipped here and caught by the count the test asserts.
                if (!platform::testing::RunCommand("dcmconv -F " + std::string(option) + " " + lengths + " " +
                                                   platform::testing::ShellQuote(
                                                       platform::testing::PydicomFile(file)) +
                                                   " " + out))
                    continue;
                std::ifstream in(out, std::ios::binary);
                std::stringstream bytes;
                bytes << in.rdbuf();
                sets.emplace_back(bytes.str(), encoding);
            }
    return sets;
}

TEST(DataSetStructureTest, DataSetsDcmtkWritesPass)
{
    const auto sets = DcmtkDataSets();
    ASSERT_EQ(sets.size(), 24u) << "dcmconv did not convert every sample";
    for (const auto& [bytes, encoding] : sets) {
        SCOPED_TRACE(std::string(SyntaxOf(encoding)) + ", " + std::to_string(bytes.size()) + " bytes");
        NormalizedDataSet out;
        platform::Status s = NormalizedDataSet::Decode(bytes, SyntaxOf(encoding), out);
        EXPECT_TRUE(s.ok()) << s.text();
        EXPECT_GT(out.Elements().size(), 10u);
    }
}

// Lengths, tags and delimiters overwritten at random and data sets cut short: each
// is read whole or refused by the check; CTN never fails part-way on one.
TEST(DataSetStructureTest, MangledDataSetsAreReadWholeOrRefusedBeforeCtn)
{
    std::vector<std::pair<std::string, DataSetEncoding>> sources;
    for (DataSetEncoding e : kEncodings)
        for (const WellFormed& w : WellFormedCases())
            sources.emplace_back(w.bytes(Coder{e}), e);
    const auto dcmtk = DcmtkDataSets();
    sources.insert(sources.end(), dcmtk.begin(), dcmtk.end());
    // A fixed seed, so every run mangles the same bytes.
    std::mt19937 random(20261214);
    // Zero and small even lengths, the undefined marker, the three delimiter tags and a large even
    // length: values that turn a length into a tag or a tag into a length.
    const std::uint32_t values[] = {0, 2, 4, 8, 0xFFFFFFFF, 0xFFFEE000, 0xFFFEE00D, 0xFFFEE0DD, 0x7FFFFFFE};
    int refused = 0, read = 0;
    for (int round = 0; round < 4000; ++round) {
        // Copied out of `sources`, so every round starts from an intact data set.
        auto [bytes, encoding] = sources[random() % sources.size()];
        if (bytes.size() < 8)
            continue;
        if (random() % 5 == 0) {
            // Cut to a random length from 0 up to one byte short of the whole.
            bytes.resize(random() % bytes.size());
        } else {
            // Within the first 600 bytes, where headers are dense.
            const std::size_t at = random() % std::min<std::size_t>(bytes.size() - 4, 600) & ~std::size_t(1);
            // One time in three a random 32-bit word, otherwise one of the values above.
            const std::uint32_t v = random() % 3 == 0 ? std::uint32_t(random()) : values[random() % std::size(values)];
            const std::string word = Coder{encoding}.U32(v);
            // Swapping the halves half the time lets a tag land in tag form: U32(0xFFFEE000) in
            // little endian is 00 E0 FE FF, and swapped it becomes FE FF 00 E0, the item tag as
            // Tag writes it.
            bytes.replace(at, 4, random() % 2 ? word : word.substr(2) + word.substr(0, 2));
        }
        NormalizedDataSet out;
        platform::Status s = NormalizedDataSet::Decode(bytes, SyntaxOf(encoding), out);
        // Any status other than success or MalformedData means CTN failed on bytes the check let
        // through.
        if (s.ok())
            ++read;
        else if (s.code() == platform::StatusCode::MalformedData)
            ++refused;
        else
            ADD_FAILURE() << "CTN failed on a data set the check let through (round " << round
                          << "): " << s.text();
    }
    // Both bounds show the mangling hit often enough to be refused and left enough data sets whole
    // to be read.
    EXPECT_GT(refused, 1000);
    EXPECT_GT(read, 100);
}

}  // namespace
