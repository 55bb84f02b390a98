// The gates judge a received object from the bytes they kept as they wrote it:
// that judgement must be the one the file itself gets, for whole objects and for
// every kind of fault, in each syntax a gate writes.
#include "intake/storage/DataSetBoundary.h"
#include "intake/storage/ImageCompleteness.h"
#include "intake/storage/ReceivedDataSetCheck.h"
#include "platform/dicom_net/FileMetaInformation.h"
#include "platform/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kCt = "1.2.840.10008.5.1.4.1.1.2";
constexpr const char* kMr = "1.2.840.10008.5.1.4.1.1.4";
constexpr const char* kInstance = "1.2.3.44.5";
constexpr std::uint32_t kUndefined = 0xFFFFFFFF;

struct Syntax {
    const char* uid;
    bool explicitVr;
    bool big;
};
constexpr Syntax kImplicit{"1.2.840.10008.1.2", false, false};
constexpr Syntax kExplicit{"1.2.840.10008.1.2.1", true, false};
constexpr Syntax kBig{"1.2.840.10008.1.2.2", true, true};
constexpr Syntax kDeflated{"1.2.840.10008.1.2.1.99", true, false};

std::string Number(std::uint32_t value, int size, bool big)
{
    std::string bytes(static_cast<std::size_t>(size), '\0');
    for (int i = 0; i < size; ++i)
        bytes[static_cast<std::size_t>(big ? size - 1 - i : i)] = static_cast<char>(value >> (8 * i));
    return bytes;
}

std::string Tag(std::uint32_t tag, bool big) { return Number(tag >> 16, 2, big) + Number(tag & 0xFFFF, 2, big); }

// One element; `length` other than the value's size makes it lie.
std::string Element(const Syntax& s, std::uint32_t tag, std::string_view vr, const std::string& value,
                    std::uint32_t length)
{
    std::string bytes = Tag(tag, s.big);
    if (!s.explicitVr)
        return bytes + Number(length, 4, false) + value;
    bytes += vr;
    if (vr == "OB" || vr == "OW" || vr == "SQ" || vr == "UN" || vr == "UT")
        return bytes + std::string(2, '\0') + Number(length, 4, s.big) + value;
    return bytes + Number(length, 2, s.big) + value;
}
std::string Element(const Syntax& s, std::uint32_t tag, std::string_view vr, const std::string& value)
{
    return Element(s, tag, vr, value, static_cast<std::uint32_t>(value.size()));
}
std::string Uid(const Syntax& s, std::uint32_t tag, std::string uid)
{
    if (uid.size() % 2 != 0)
        uid += '\0';
    return Element(s, tag, "UI", uid);
}
std::string Us(const Syntax& s, std::uint32_t tag, std::uint16_t v) { return Element(s, tag, "US", Number(v, 2, s.big)); }
// An item or delimiter: never with a VR.
std::string Marker(const Syntax& s, std::uint32_t tag, std::uint32_t length)
{
    return Tag(tag, s.big) + Number(length, 4, s.big);
}

struct Parts {
    std::string sopClass = kCt;
    std::string instance = kInstance;
    std::string sequence;         // before the patient's name
    std::uint16_t rows = 8, columns = 8;
    int pixelBytes = 128;         // < 0: no pixel data
    bool uids = true;
};

template <class Change> Parts With(Change change)
{
    Parts parts;
    change(parts);
    return parts;
}

// A 16-bit CT image of rows x columns, its pixel data `pixelBytes` long.
std::string DataSet(const Syntax& s, const Parts& p)
{
    std::string bytes;
    if (p.uids)
        bytes += Uid(s, 0x00080016, p.sopClass) + Uid(s, 0x00080018, p.instance);
    bytes += p.sequence;
    bytes += Element(s, 0x00100010, "PN", "JUDGE^KEPT");
    bytes += Us(s, 0x00280002, 1) + Us(s, 0x00280010, p.rows) + Us(s, 0x00280011, p.columns) +
             Us(s, 0x00280100, 16);
    if (p.pixelBytes >= 0)
        bytes += Element(s, 0x7FE00010, "OW", std::string(static_cast<std::size_t>(p.pixelBytes), '\x11'));
    return bytes;
}

std::string RawDeflate(const std::string& bytes)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, bytes.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The file as a DICOM gate writes it: bare in implicit VR little endian, else
// after meta information naming the syntax it came in.
std::string AsWritten(const Syntax& s, const std::string& dataSet)
{
    if (!s.explicitVr)
        return dataSet;
    const std::string meta =
        platform::EncodeMetaInformation({kCt, kInstance, s.uid, "1.2.826.0.1.3680043.2.1545.1", "JUDGE", "PEER"});
    return meta + (s.uid == kDeflated.uid ? RawDeflate(dataSet) : dataSet);
}

// A referenced image sequence of undefined length: one item holding one UID,
// closed or left open.
std::string ReferencedImages(const Syntax& s, bool closed)
{
    std::string bytes = Element(s, 0x00081140, "SQ", "", kUndefined) + Marker(s, 0xFFFEE000, kUndefined) +
                        Uid(s, 0x00081150, kCt);
    if (closed)
        bytes += Marker(s, 0xFFFEE00D, 0) + Marker(s, 0xFFFEE0DD, 0);
    return bytes;
}

// A sequence of defined length whose item claims more than the sequence holds.
std::string ItemPastItsSequence(const Syntax& s)
{
    const std::string uid = Uid(s, 0x00081150, kCt);
    const std::string item = Marker(s, 0xFFFEE000, static_cast<std::uint32_t>(uid.size() + 40)) + uid;
    return Element(s, 0x00081140, "SQ", item);
}

struct Case {
    std::string what;
    std::string bytes;  // as written to the file
    const char* commandClass;
    std::uint16_t status;  // the DICOM gate's verdict
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    for (const Syntax* s : {&kImplicit, &kExplicit, &kBig}) {
        const std::string name = std::string(" (") + s->uid + ")";
        auto written = [&](auto change) { return AsWritten(*s, DataSet(*s, With(change))); };
        const std::string whole = written([](Parts&) {});
        cases.push_back({"whole" + name, whole, kCt, 0});
        cases.push_back({"cut inside its pixel data" + name, whole.substr(0, whole.size() - 3), kCt, 0xC000});
        cases.push_back(
            {"cut inside an element header" + name, whole.substr(0, whole.size() - 128 - 5), kCt, 0xC000});
        cases.push_back({"another class than named" + name, written([](Parts& p) { p.sopClass = kMr; }), kCt,
                         0xA900});
        cases.push_back({"another instance than named" + name,
                         written([](Parts& p) { p.instance = "1.2.3.44.6"; }), kCt, 0xA900});
        cases.push_back({"a closed sequence" + name,
                         written([&](Parts& p) { p.sequence = ReferencedImages(*s, true); }), kCt, 0});
        cases.push_back({"an unclosed sequence" + name, written([&](Parts& p) {
                             p.sequence = ReferencedImages(*s, false);
                             p.pixelBytes = -1;
                         }),
                         kCt, 0xC000});
        cases.push_back({"an item past its sequence" + name,
                         written([&](Parts& p) { p.sequence = ItemPastItsSequence(*s); }), kCt, 0xC000});
        cases.push_back({"short pixel data" + name, written([](Parts& p) { p.pixelBytes = 126; }), kCt, 0xC000});
        cases.push_back({"no pixel data" + name, written([](Parts& p) { p.pixelBytes = -1; }), kCt, 0});
        cases.push_back({"no UIDs" + name, written([](Parts& p) { p.uids = false; }), kCt, 0xC000});
    }
    // A length past the end of the data set: the pixel data claim 4 bytes more.
    std::string past = DataSet(kImplicit, With([&](Parts& p) { p.pixelBytes = -1; })) +
                       Element(kImplicit, 0x7FE00010, "OW", std::string(128, '\x11'), 132);
    cases.push_back({"a length past the end", past, kCt, 0xC000});
    cases.push_back({"the request names another class", AsWritten(kImplicit, DataSet(kImplicit, {})), kMr, 0xA900});
    cases.push_back({"empty", "", kCt, 0xC000});
    // The DICOM gate takes no deflated data sets; the plain TCP gate inflates them.
    const std::string deflated = AsWritten(kDeflated, DataSet(kExplicit, {}));
    cases.push_back({"deflated", deflated, kCt, 0xC000});
    cases.push_back({"deflated, its stream cut", deflated.substr(0, deflated.size() - 10), kCt, 0xC000});
    return cases;
}

std::span<const std::uint8_t> Span(const std::string& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

TEST(ReceivedJudgeTest, KeptBytesAreJudgedAsTheirFileIs)
{
    test_support::TempFolder dir;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        const fs::path file = fs::path(dir.Path()) / "received";
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << c.bytes;
        }
        ASSERT_EQ(fs::file_size(file), c.bytes.size());
        const ReceivedObject onDisk(file);
        const ReceivedObject kept(file, Span(c.bytes));

        // The DICOM gate's judgement.
        const DataSetVerdict fromFile = JudgeReceivedDataSet(onDisk, c.commandClass, kInstance);
        const DataSetVerdict fromMemory = JudgeReceivedDataSet(kept, c.commandClass, kInstance);
        EXPECT_EQ(fromFile.status, c.status) << fromFile.reason;
        EXPECT_EQ(fromMemory.status, fromFile.status) << fromMemory.reason;
        EXPECT_EQ(fromMemory.reason, fromFile.reason);

        // The plain TCP gate's.
        EXPECT_EQ(EndsOnElementBoundary(kept), EndsOnElementBoundary(onDisk));
        EXPECT_EQ(ImageIsWhole(kept, c.commandClass), ImageIsWhole(onDisk, c.commandClass));
        const ReceivedObjectFacts factsKept = ReadReceivedObjectFacts(kept, c.commandClass);
        const ReceivedObjectFacts factsFile = ReadReceivedObjectFacts(onDisk, c.commandClass);
        EXPECT_EQ(factsKept.image, factsFile.image);
        EXPECT_EQ(factsKept.sopClass, factsFile.sopClass);
        EXPECT_EQ(factsKept.sopInstance, factsFile.sopInstance);
    }
}

// What the plain TCP gate concludes from kept bytes for the cases that tell its
// checks apart: a cut between elements is caught by the image, one inside an
// element by the boundary, a deflated stream is inflated from the file.
TEST(ReceivedJudgeTest, KeptBytesGiveThePlainGateItsVerdicts)
{
    test_support::TempFolder dir;
    const std::string whole = DataSet(kImplicit, {});
    const std::string deflated = AsWritten(kDeflated, DataSet(kExplicit, {}));
    struct Verdict {
        const char* what;
        std::string bytes;
        bool boundary;
        bool image;
    };
    const Verdict verdicts[] = {
        {"whole", whole, true, true},
        {"cut before its pixel data", DataSet(kImplicit, With([&](Parts& p) { p.pixelBytes = -1; })), true, false},
        {"cut inside its pixel data", whole.substr(0, whole.size() - 1), false, false},
        {"short pixel data", DataSet(kImplicit, With([&](Parts& p) { p.pixelBytes = 64; })), true, false},
        {"deflated", deflated, true, true},
        {"deflated, its stream cut", deflated.substr(0, deflated.size() - 20), false, false},
    };
    for (const Verdict& v : verdicts) {
        SCOPED_TRACE(v.what);
        const fs::path file = fs::path(dir.Path()) / "received";
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << v.bytes;
        }
        const ReceivedObject kept(file, Span(v.bytes));
        EXPECT_EQ(EndsOnElementBoundary(kept), v.boundary);
        EXPECT_EQ(ImageIsWhole(kept, kCt), v.image);
    }
}

}  // namespace
