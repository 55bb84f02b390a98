// Files and data sets made from pydicom's samples by a few byte edits
// (testing/crafted_samples.py and the helpers below): each is refused before CTN
// reads it, or read the way its transfer syntax means, by the walk and CTN alike.
// Every one is opened in this process, where the sanitized build sees a crash, a
// stray read or a leak.

#include "platform/dicom/CtnLock.h"
#include "platform/dicom/DicomObject.h"
#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using platform::DicomObject;
using platform::DicomTag;
using platform::StatusCode;
using platform::testing::DcmdumpValue;
using platform::testing::PydicomFile;

namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Le16(unsigned v) { return {char(v), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
uint32_t ReadLe32(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// The file meta information of a sample (explicit VR little endian after the
// preamble and "DICM"), as elements that can be changed and written back.
struct Meta {
    struct Element {
        uint16_t element;
        std::string vr;
        std::string value;
    };
    std::vector<Element> elements;
    std::string dataSet;  // the bytes after the meta information

    static Meta Of(const std::string& file)
    {
        Meta meta;
        size_t at = 132;
        while (at + 8 <= file.size() && file.compare(at, 2, Le16(0x0002)) == 0) {
            Element e{uint16_t(uint8_t(file[at + 2]) | uint8_t(file[at + 3]) << 8), file.substr(at + 4, 2), {}};
            const bool longLength = e.vr == "OB";
            const size_t header = longLength ? 12 : 8;
            const size_t length =
                longLength ? ReadLe32(file, at + 8) : size_t(uint8_t(file[at + 6]) | uint8_t(file[at + 7]) << 8);
            e.value = file.substr(at + header, length);
            meta.elements.push_back(e);
            at += header + length;
        }
        meta.dataSet = file.substr(at);
        return meta;
    }
    Element* Find(uint16_t element)
    {
        for (Element& e : elements)
            if (e.element == element)
                return &e;
        return nullptr;
    }
    // The file again; the group length element holds `groupLengthChange` more
    // than the bytes after it.
    std::string File(int groupLengthChange = 0) const
    {
        std::string group;
        for (const Element& e : elements) {
            if (e.element == 0x0000)
                continue;
            group += Le16(0x0002) + Le16(e.element) + e.vr;
            group += e.vr == "OB" ? Le16(0) + Le32(uint32_t(e.value.size())) : Le16(unsigned(e.value.size()));
            group += e.value;
        }
        std::string lengthElement;
        for (const Element& e : elements)
            if (e.element == 0x0000)
                lengthElement = Le16(0x0002) + Le16(0) + "UL" + Le16(4) + Le32(uint32_t(int(group.size()) + groupLengthChange));
        return std::string(128, '\0') + "DICM" + lengthElement + group + dataSet;
    }
};

std::string WithSyntax(const std::string& sample, const std::string& syntax)
{
    Meta meta = Meta::Of(ReadBytes(PydicomFile(sample)));
    meta.Find(0x0010)->value = syntax;
    return meta.File();
}

// What a test expects of a file: refused as malformed, or read with the values
// dcmdump reads in `sample`.
struct Expected {
    bool reads;
    const char* sample;
};

void ExpectOpens(const std::string& path, const char* sample)
{
    DicomObject object;
    const platform::Status status = object.OpenFile(path);
    ASSERT_TRUE(status.ok()) << status.text();
    for (const char* tag : {"0010,0010", "0008,0018", "0020,0013"}) {
        SCOPED_TRACE(tag);
        const auto got = object.FindText(DicomTag(uint16_t(std::stoul(std::string(tag, 4), nullptr, 16)),
                                                  uint16_t(std::stoul(std::string(tag + 5, 4), nullptr, 16))));
        ASSERT_TRUE(got.has_value());
        std::string trimmed = *got;
        while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\0'))
            trimmed.pop_back();
        EXPECT_EQ(trimmed, DcmdumpValue(PydicomFile(sample), tag).value_or("(dcmdump failed)"));
    }
    EXPECT_EQ(object.FindU16(DicomTag(0x0028, 0x0010)), std::optional<uint16_t>(64));
}

void ExpectRefused(const std::string& path, const std::string& reason)
{
    DicomObject object;
    const platform::Status status = object.OpenFile(path);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.code(), StatusCode::MalformedData) << status.text();
    EXPECT_FALSE(object.IsOpen());
    EXPECT_NE(status.text().find(path), std::string::npos) << status.text();
    EXPECT_NE(status.text().find(reason), std::string::npos) << status.text();
    platform::CtnLock lock;
    EXPECT_EQ(platform::CtnTakeConditions(), "");
}

class CraftedFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::testing::WriteCraftedSamples(m_folder)); }
    std::string Crafted(const std::string& name) const { return m_folder + "/" + name; }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        WriteBytes(Crafted(name), bytes);
        return Crafted(name);
    }

    const test_support::TempFolder m_temp;
    const std::string m_folder = m_temp.Path();
};

// CTN's reader crashes on the first three, its export never ends on the next
// three, and it loses what it had read on the last four.
TEST_F(CraftedFiles, EachIsRefusedBeforeCtnReadsIt)
{
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"odd-fragment.dcm", "fragment"},
        {"odd-offset-table.dcm", "offset table"},
        {"sl-2-bigendian.dcm", "(0018,6020)"},
        {"at-6.dcm", "(0028,0009)"},
        {"sl-6.dcm", "(0018,6020)"},
        {"of-6.dcm", "(0066,0016)"},
        {"swapped.dcm", "(0008,0070) out of ascending order"},
        {"twice.dcm", "(0008,0070) out of ascending order"},
        {"item-swapped.dcm", "(0008,1150) out of ascending order"},
        {"item-vr.dcm", "(0010,0020) as SH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ExpectRefused(Crafted(c.file), c.reason);
        // And the next file reads as ever.
        DicomObject next;
        EXPECT_TRUE(next.OpenFile(PydicomFile("CT_small.dcm")).ok());
    }
}

// The transfer syntax is decided once, padding removed, and CTN reads the data
// set the way the walk did: a UID padded with a space is implicit VR for both
// (CTN alone reads it as explicit VR, and crashes on the dual file's fragments);
// one CTN would read otherwise than it means is refused.
TEST_F(CraftedFiles, TransferSyntaxIsReadAlikeByTheWalkAndCtn)
{
    ExpectOpens(Crafted("syntax-space.dcm"), "MR_small_implicit.dcm");
    {
        DicomObject dual;
        const platform::Status status = dual.OpenFile(Crafted("syntax-space-dual.dcm"));
        ASSERT_TRUE(status.ok()) << status.text();
        EXPECT_EQ(dual.FindElementSize(DicomTag(0x0018, 0x0050)), std::optional<uint32_t>(0x5344));
        EXPECT_FALSE(dual.FindElementSize(DicomTag(0x7FE0, 0x0010)).has_value());
    }

    const std::string implicit = "MR_small_implicit.dcm", big = "MR_small_bigendian.dcm", little = "MR_small.dcm";
    const struct {
        std::string sample;
        std::string syntax;
        bool reads;
    } cases[] = {
        {implicit, std::string("1.2.840.10008.1.2\0", 18), true},
        {implicit, "1.2.840.10008.1.2   ", true},
        {implicit, std::string("1.2.840.10008.1.2 \0\0\0", 20), true},
        {implicit, std::string("1.2.840.10008.1.2\0.9", 20), false},  // CTN stops at the NUL
        {implicit, " 1.2.840.10008.1.2", false},
        {big, "1.2.840.10008.1.2.2 ", true},
        {big, std::string("1.2.840.10008.1.2.2\0\0\0", 22), true},
        {little, "1.2.840.10008.1.2.1 ", true},
        {little, std::string("1.2.3.4\0", 8), true},  // not one of the standard's: explicit VR for both
        {little, "1.2.840.10008.1.2.1.99", false},    // deflated: CTN reads the bytes as elements
        {little, "1." + std::string(68, '9'), false},  // longer than a UID
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sample + " as \"" + c.syntax + "\"");
        const std::string path = Write("syntax.dcm", WithSyntax(c.sample, c.syntax));
        if (c.reads)
            ExpectOpens(path, c.sample.c_str());
        else
            ExpectRefused(path, "transfer syntax");
    }
}

// CTN reads the meta information up to where its group length says and the data
// set from there in its transfer syntax; without the length it never changes
// the encoding. The walk splits the file at the same place, or refuses it.
TEST_F(CraftedFiles, MetaInformationEndsWhereItsGroupLengthSays)
{
    const std::string implicit = "MR_small_implicit.dcm", little = "MR_small.dcm";
    const Meta implicitMeta = Meta::Of(ReadBytes(PydicomFile(implicit)));
    const int lastElement = int(8 + implicitMeta.elements.back().value.size());
    Meta withoutLength = implicitMeta;
    withoutLength.elements.erase(withoutLength.elements.begin());
    Meta littleWithoutLength = Meta::Of(ReadBytes(PydicomFile(little)));
    littleWithoutLength.elements.erase(littleWithoutLength.elements.begin());

    const struct {
        std::string name;
        std::string bytes;
        const char* sample;  // null: refused
    } cases[] = {
        {"implicit, length as it is", implicitMeta.File(), implicit.c_str()},
        {"implicit, length 2 short", implicitMeta.File(-2), nullptr},
        {"implicit, length 2 long", implicitMeta.File(2), nullptr},
        {"implicit, length short of the last element", implicitMeta.File(-lastElement), nullptr},
        {"implicit, no length", withoutLength.File(), nullptr},
        {"explicit, length 2 long", Meta::Of(ReadBytes(PydicomFile(little))).File(2), little.c_str()},
        {"explicit, no length", littleWithoutLength.File(), little.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("meta.dcm", c.bytes);
        if (c.sample != nullptr)
            ExpectOpens(path, c.sample);
        else
            ExpectRefused(path, "meta information");
    }
}

// A data set from memory is a bare implicit VR little endian data set from its
// first byte, as CTN imports it: a preamble and "DICM" are no exception, and a
// preamble that reads as an element of undefined length is refused rather than
// copied as 4 GB. Every refusal is MalformedData.
TEST_F(CraftedFiles, ImportWalksTheBytesCtnImports)
{
    const std::string file = ReadBytes(PydicomFile("MR_small_implicit.dcm"));
    const std::string bare = file.substr(144 + ReadLe32(file, 140));
    std::string lyingPreamble = ReadBytes(PydicomFile("CT_small.dcm"));
    lyingPreamble.replace(0, 8, Le16(0x0010) + Le16(0x0010) + Le32(0xFFFFFFFF));
    std::string swapped = bare;
    const size_t manufacturer = swapped.find(Le16(0x0008) + Le16(0x0070));
    const size_t institution = swapped.find(Le16(0x0008) + Le16(0x0080));
    const size_t referring = swapped.find(Le16(0x0008) + Le16(0x0090));
    ASSERT_TRUE(manufacturer < institution && institution < referring && referring != std::string::npos);
    swapped.replace(manufacturer, referring - manufacturer,
                    swapped.substr(institution, referring - institution) +
                        swapped.substr(manufacturer, institution - manufacturer));
    std::string shortAt = bare;
    shortAt.insert(shortAt.find(Le16(0x0028) + Le16(0x0010)),
                   Le16(0x0028) + Le16(0x0009) + Le32(6) + Le16(0x0018) + Le16(0x1063) + Le16(0));

    const struct {
        const char* name;
        std::string bytes;
        const char* reason;  // null: imported
    } cases[] = {
        {"a bare data set", bare, nullptr},
        {"a preamble read as (0010,0010) of undefined length", lyingPreamble, "(0010,0010)"},
        {"a whole file", file, "broken structure"},
        {"two elements swapped", swapped, "(0008,0070) out of ascending order"},
        {"an AT of 6 bytes", shortAt, "(0028,0009)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DicomObject object;
        const platform::Status status = object.ImportDataSet(c.bytes);
        if (c.reason == nullptr) {
            ASSERT_TRUE(status.ok()) << status.text();
            EXPECT_EQ(object.FindU16(DicomTag(0x0028, 0x0010)), std::optional<uint16_t>(64));
            continue;
        }
        EXPECT_FALSE(status.ok());
        EXPECT_EQ(status.code(), StatusCode::MalformedData) << status.text();
        EXPECT_NE(status.text().find(c.reason), std::string::npos) << status.text();
        EXPECT_FALSE(object.IsOpen());
        platform::CtnLock lock;
        EXPECT_EQ(platform::CtnTakeConditions(), "");
    }
}

}  // namespace
