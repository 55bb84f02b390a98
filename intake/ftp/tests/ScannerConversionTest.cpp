// Conversion of the three scanner formats: fixtures written by a python struct
// script, outputs read back by pydicom and dcmdump.
#include "intake/ftp/ScannerConversion.h"
#include "intake/ftp/ScannerUid.h"
#include "intake/ftp/SkiffleSettings.h"
#include "intake/storage/testing/PeerTools.h"
#include "platform/paths/PathNames.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using storage_test::RunTool;
using storage_test::TempFolder;

QString Script(const char* name)
{
    // Fixture scripts are found through PROJECT_SOURCE_DIR, which the test environment must set.
    return QString::fromUtf8(std::getenv("PROJECT_SOURCE_DIR")) + "/intake/ftp/testing/" + name;
}

// Pixel bytes the fixture script writes: words (r*7 + c*3 + seed) & mask, as
// little-endian words or as bytes.
std::string ExpectedPixels(int rows, int cols, int seed, int bits, int bytesPerPixel)
{
    // Pixel (r, c) is (r*7 + c*3 + seed) masked to the given number of bits. For a12.16p (seed 7,
    // 12 bits, 2 bytes) pixel (1,2) is 7+6+7 = 20, written as the bytes 14 00.
    std::string out;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            unsigned v = static_cast<unsigned>(r * 7 + c * 3 + seed) & ((1u << bits) - 1);
            out.push_back(static_cast<char>(v & 0xFF));
            if (bytesPerPixel == 2)
                out.push_back(static_cast<char>(v >> 8));
        }
    // The result is padded to an even length, as DICOM values are; a8.16p's 3 x 3 one-byte pixels
    // give 9 bytes plus one zero.
    if (out.size() % 2)
        out.push_back('\0');
    return out;
}

QJsonObject ReadWithPydicom(const fs::path& file)
{
    storage_test::ToolResult result =
        RunTool("/usr/bin/python3", {Script("dicom_fields.py"), QString::fromStdString(file.string())});
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    QStringList lines = result.output.trimmed().split('\n');
    // Only the last line of output is parsed as JSON.
    return QJsonDocument::fromJson(lines.last().toUtf8()).object();
}

class ScannerConversionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_fixtures = new TempFolder;
        storage_test::ToolResult made =
            RunTool("/usr/bin/python3", {Script("make_scanner_files.py"),
                                         QString::fromStdString(s_fixtures->Path().string())});
        ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_fixtures;
        s_fixtures = nullptr;
    }

    // Each call gives a fresh context writing into this test's own image and temp folders; tests
    // then replace single members such as inputCut or uidRoot.
    skiffle::ConversionContext Context()
    {
        skiffle::ConversionContext context;
        context.uidRoot = std::string(skiffle::kDefaultUidRoot);
        context.imagePath = m_images.Path();
        context.tempFolder = m_temp.Path();
        // The "remote folder" of these tests is the fixture folder.
        context.fetchRemote = [](const std::string& name, const fs::path& local) {
            std::error_code ec;
            fs::copy_file(s_fixtures->Path() / name, local, fs::copy_options::overwrite_existing, ec);
            return ec ? platform::Status::Error(ec.message()) : platform::Status::Ok();
        };
        context.saved = [this](const std::string& file, const std::string& study) {
            m_saved.emplace_back(file, study);
        };
        return context;
    }

    fs::path Input(const char* name) { return s_fixtures->Path() / name; }

    // Counts output files at any depth, since outputs are filed in a folder per modality.
    int FilesMade() const
    {
        int count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(m_images.Path()))
            count += entry.is_regular_file() ? 1 : 0;
        return count;
    }

    static TempFolder* s_fixtures;
    TempFolder m_images;
    TempFolder m_temp;
    std::vector<std::pair<std::string, std::string>> m_saved;
};

TempFolder* ScannerConversionTest::s_fixtures = nullptr;

const std::string kRoot(skiffle::kDefaultUidRoot);

struct ConversionCase {
    const char* file;
    std::string_view device;
    // Only the tags a case differs in, or adds, over the common set.
    std::map<QString, QString> fields;  // tag -> value as pydicom reads it
    // The geometry and seed passed to ExpectedPixels for this case's pixel data.
    int rows, cols, seed, bits, bytesPerPixel;
};

TEST_F(ScannerConversionTest, EachFormatWritesItsTemplateAndPixels)
{
    // Values expected in every output unless a case overrides them; the empty ones must still be
    // present, but empty.
    const std::map<QString, QString> common{
        {"00020010", "1.2.840.10008.1.2"},     {"00080005", "ISO_IR 100"},
        {"00080008", "ORIGINAL\\PRIMARY\\LOCALIZER\\NORMAL"},
        {"00080014", QString::fromStdString(kRoot)}, {"00080070", "Vantorell CO.LTD"},
        {"00081090", "Tessarin-II V1.00.2"},   {"00280004", "MONOCHROME2"},
        {"00280008", "1"},                     {"00280002", "1"},
        {"00080050", ""},                      {"00080080", ""},
        {"00080090", ""},                      {"00081010", ""},
        {"00081030", ""},                      {"00104000", ""}};
    const QString root = QString::fromStdString(kRoot);
    const std::vector<ConversionCase> cases{
        {"a12.16p", skiffle::kDevice16P,
         {{"00080016", "1.2.840.10008.5.1.4.1.1.4"}, {"00080018", root + "269.123.2.7"},
          {"0020000D", root + "432.123"}, {"0020000E", root + "654.123.2"},
          {"00080020", "19991231"}, {"00080030", "235900"}, {"00080012", "19991231"},
          {"00080013", "235900"}, {"00080021", "19991231"}, {"00080023", "19991231"},
          {"00080031", "235900"}, {"00080033", "235900"}, {"00080060", "MR"}, {"00100010", "ZHANG^SAN"}, {"00100020", "123"},
          {"00100040", "M"}, {"00101010", "045"}, {"00200010", "123"}, {"00200011", "1"},
          {"00200012", ""}, {"00200013", ""}, {"00201041", ""}, {"00280010", "4"}, {"00280011", "3"},
          {"00280100", "16"}, {"00280101", "12"}, {"00280102", "11"}, {"00280103", "1"}},
         4, 3, 7, 12, 2},
        {"a8.16p", skiffle::kDevice16P,
         {{"00080018", root + "269.124.1.1"}, {"00080020", "20050102"}, {"00080030", "080000"},
          {"00280100", "8"}, {"00280101", "8"}, {"00280102", "7"}},
         3, 3, 1, 8, 1},
        {"nodate.16p", skiffle::kDevice16P, {{"00080020", ""}, {"00080030", ""}}, 2, 2, 1, 12, 2},
        {"slash.p8", skiffle::kDeviceP8,
         {{"00080016", "1.2.840.10008.5.1.4.1.1.4"}, {"00080018", root + "269.4711.4.3"},
          {"0020000D", root + "432.4711.4"}, {"0020000E", root + "654.4711.12"},
          {"00080020", "19980715"}, {"00080030", "090530"}, {"00100010", "WANG^WU"},
          {"00100040", "F"}, {"00101010", "63"}, {"00100020", "4711"}, {"00200010", "4711_4"},
          {"00200011", "12"}, {"00200012", "12"}, {"00200013", "12"}, {"00201041", "-12.5"},
          {"00180050", "5.0"}, {"00180080", "500.0"}, {"00180081", "20.0"}, {"00180082", ""},
          {"00181130", "100.0"}, {"00280030", "0.976562\\1.250000"}, {"00280010", "4"},
          {"00280100", "16"}, {"00280101", "12"}, {"00280102", "11"}, {"00280103", "0"}},
         4, 4, 5, 12, 2},
        {"noslash.p8", skiffle::kDeviceP8,
         {{"00100010", "LI^SI PATIENT TEXT WITHOUT A SEPARATOR!!"}, {"00100040", ""}, {"00101010", ""}},
         3, 3, 5, 12, 2},
        {"unknown.hdr", skiffle::kDeviceEct,
         {{"00080016", "1.2.840.10008.5.1.4.1.1.20"}, {"00080060", "NM"}, {"00100010", "CHEN^LIU"},
          {"00100040", ""}, {"00100020", "P-0042"}, {"00200010", "S7"}, {"00200013", "3"},
          {"00200011", "2005128910"}, {"00080020", "20050102"}, {"00080030", "080910"},
          {"00280010", "3"}, {"00280011", "5"}, {"00280100", "8"}, {"00280101", "8"},
          {"00280102", "7"}, {"00280103", "0"}},
         3, 5, 9, 8, 1},
        {"nomatrix.hdr", skiffle::kDeviceEct,
         {{"00100040", "F"}, {"0020000D", root + "432.42.20061112131415"},
          {"00280010", "8"}, {"00280011", "8"}},
         8, 8, 9, 8, 1},
        {"matrix.hdr", skiffle::kDeviceEct, {{"00100010", "SUN^QI"}, {"00280010", "30"}, {"00280011", "20"}},
         30, 20, 3, 8, 1},
    };
    // SCOPED_TRACE names the case in every failure, and m_saved is cleared so each case sees only
    // its own output.
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.file);
        m_saved.clear();
        ASSERT_TRUE(skiffle::ConvertByDevice(c.device, Input(c.file), Context()));
        ASSERT_EQ(m_saved.size(), 1u);
        fs::path output = m_saved[0].first;
        QJsonObject fields = ReadWithPydicom(output);
        std::map<QString, QString> expected = common;
        for (const auto& [tag, value] : c.fields)
            expected[tag] = value;
        for (const auto& [tag, value] : expected)
            EXPECT_EQ(fields.value(tag).toString().trimmed().toStdString(), value.toStdString()) << tag.toStdString();
        EXPECT_EQ(fields.value("pixels").toString().toStdString(),
                  QByteArray::fromStdString(ExpectedPixels(c.rows, c.cols, c.seed, c.bits, c.bytesPerPixel))
                      .toHex()
                      .toStdString());
        // The MR acquisition elements and pixel spacing belong to the P8 format only.
        bool p8 = c.device == skiffle::kDeviceP8;
        // These six tags must be present for the P8 device and absent for every other case.
        for (const char* tag : {"00180050", "00180080", "00180081", "00180082", "00181130", "00280030"})
            EXPECT_EQ(fields.contains(tag), p8) << tag;
        // Filed by modality and SOP instance UID; all UIDs conforming.
        std::string sop = fields.value("00080018").toString().toStdString();
        // The output file is named by its SOP instance UID and sits in a folder named by the
        // modality (0008,0060).
        EXPECT_EQ(output.filename().string(), sop);
        EXPECT_EQ(output.parent_path().filename().string(), fields.value("00080060").toString().toStdString());
        for (const char* tag : {"00080018", "0020000D", "0020000E"})
            EXPECT_TRUE(platform::IsConformingDicomUid(fields.value(tag).toString().toStdString())) << tag;
        // The study given to the saved callback is the output's study instance UID.
        EXPECT_EQ(m_saved[0].second, fields.value("0020000D").toString().toStdString());
        // dcmdump reads the whole set, pixel element included, without complaint.
        storage_test::ToolResult dump = RunTool("dcmdump", {"-q", "-f", "-ti", "+L", QString::fromStdString(output.string())});
        EXPECT_EQ(dump.exitCode, 0) << dump.output.toStdString();
        EXPECT_TRUE(dump.output.contains("(7fe0,0010)")) << dump.output.toStdString();
        // Converting again gives the same file name (a refetched file overwrites its output).
        int before = FilesMade();
        ASSERT_TRUE(skiffle::ConvertByDevice(c.device, Input(c.file), Context()));
        EXPECT_EQ(FilesMade(), before);
    }
}

TEST_F(ScannerConversionTest, BadInputsLeaveNoFileAndNoEvent)
{
    // Each case must fail without writing an image or raising saved, whether the input is short,
    // too large, has an unusable spacing, lacks its data file, or names no device this converts.
    const std::vector<std::pair<const char*, std::string_view>> cases{
        {"short.16p", skiffle::kDevice16P},   // pixel data three bytes short
        {"huge.16p", skiffle::kDevice16P},    // 5000 rows: refused before reading pixels
        {"short.p8", skiffle::kDeviceP8},     // one byte short
        {"spacing-nan.p8", skiffle::kDeviceP8},       // pixel spacing not a number
        {"spacing-inf.p8", skiffle::kDeviceP8},       // infinite
        {"spacing-huge.p8", skiffle::kDeviceP8},      // 1e308 mm
        {"spacing-negative.p8", skiffle::kDeviceP8},  // below 0
        {"spacing-zero.p8", skiffle::kDeviceP8},      // 0: written as "0.000000\0.000000"
        {"spacing-tiny.p8", skiffle::kDeviceP8},      // 1e-9 mm: written as 0 too
        {"nodata.hdr", skiffle::kDeviceEct},  // data file missing on the server
        {"escape.hdr", skiffle::kDeviceEct},  // data file name leaves the folder
        {"absent.16p", skiffle::kDevice16P},  // no input at all
        {"a12.16p", "OTHER DEVICE"},          // a device text that converts nothing
    };
    for (const auto& [file, device] : cases) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(skiffle::ConvertByDevice(device, Input(file), Context()));
    }
    EXPECT_TRUE(m_saved.empty());
    EXPECT_EQ(FilesMade(), 0);
    // The escaping data file name must not have produced a file beside the temp folder.
    EXPECT_FALSE(fs::exists(m_temp.Path().parent_path() / "escape.img"));
}

// Only an input that ends early is reported cut (the FTP run then fetches it
// again); an unusable one is not.
TEST_F(ScannerConversionTest, OnlyInputsThatEndEarlyAreReportedCut)
{
    // The flag says whether inputCut must fire. Short pixel data counts as cut; refused, absent or
    // already converted inputs do not.
    const std::vector<std::tuple<const char*, std::string_view, bool>> cases{
        {"short.16p", skiffle::kDevice16P, true},
        {"short.p8", skiffle::kDeviceP8, true},
        {"huge.16p", skiffle::kDevice16P, false},
        {"spacing-nan.p8", skiffle::kDeviceP8, false},
        {"spacing-zero.p8", skiffle::kDeviceP8, false},
        {"nomatrix.hdr", skiffle::kDeviceEct, false},  // converted: its data file is the default 8 x 8
        {"absent.16p", skiffle::kDevice16P, false},
        {"escape.hdr", skiffle::kDeviceEct, false},
        {"a12.16p", skiffle::kDevice16P, false},  // converted
        // Data files of Interfile headers, listed beside them: no headers at all.
        {"scan01.img", skiffle::kDeviceEct, false},
        {"scan02.img", skiffle::kDeviceEct, false},
        {"scan03.img", skiffle::kDeviceEct, false},
    };
    for (const auto& [file, device, cut] : cases) {
        SCOPED_TRACE(file);
        bool reported = false;
        skiffle::ConversionContext context = Context();
        context.inputCut = [&reported] { reported = true; };
        // The result is not checked here; only the cut report matters.
        skiffle::ConvertByDevice(device, Input(file), context);
        EXPECT_EQ(reported, cut);
    }
    // A 16P file cut inside its header.
    const fs::path head = m_temp.Path() / "head.16p";
    fs::copy_file(Input("a12.16p"), head);
    // 500 bytes ends the file inside the 16P header, before any pixels.
    fs::resize_file(head, 500);
    bool reported = false;
    skiffle::ConversionContext context = Context();
    context.inputCut = [&reported] { reported = true; };
    EXPECT_FALSE(skiffle::ConvertByDevice(skiffle::kDevice16P, head, context));
    EXPECT_TRUE(reported);
}

// An Interfile header the server cut short reads as a header with fewer keys
// (or a last line without its end): reported cut, nothing made, wherever the cut
// falls; the whole header converts.
TEST_F(ScannerConversionTest, AnInterfileHeaderCutAnywhereIsReportedCut)
{
    std::ifstream in(Input("matrix.hdr"), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each pair gives a label and the length the header is cut to, found from the whole header's
    // text.
    const std::vector<std::pair<const char*, std::size_t>> cuts{
        {"before the matrix lines", whole.find("!matrix size [1]")},
        {"between the matrix lines", whole.find("!matrix size [2]")},
        {"inside a matrix line", whole.find("20\r\n!matrix size [2]") + 1},  // columns read as 2
        {"inside the last line", whole.size() - 3},
        {"before the data file line", whole.find("!name of data file")},
        {"inside the data file line", whole.find("scan03.img")},
        {"at its first byte", 0},
    };
    for (const auto& [where, length] : cuts) {
        SCOPED_TRACE(where);
        // Every cut must be shorter than the whole header, so no case accidentally passes the
        // complete file.
        ASSERT_LT(length, whole.size());
        const fs::path header = m_temp.Path() / "cut.hdr";
        // trunc rewrites the same cut.hdr from scratch for each cut.
        std::ofstream(header, std::ios::binary | std::ios::trunc) << whole.substr(0, length);
        bool reported = false;
        skiffle::ConversionContext context = Context();
        context.inputCut = [&reported] { reported = true; };
        EXPECT_FALSE(skiffle::ConvertByDevice(skiffle::kDeviceEct, header, context));
        EXPECT_TRUE(reported);
    }
    EXPECT_TRUE(m_saved.empty());
    EXPECT_EQ(FilesMade(), 0);
    bool reported = false;
    skiffle::ConversionContext context = Context();
    context.inputCut = [&reported] { reported = true; };
    // The uncut header converts without a report and writes exactly one file.
    EXPECT_TRUE(skiffle::ConvertByDevice(skiffle::kDeviceEct, Input("matrix.hdr"), context));
    EXPECT_FALSE(reported);
    EXPECT_EQ(FilesMade(), 1);
}

TEST_F(ScannerConversionTest, UnusableRootConvertsNothing)
{
    skiffle::ConversionContext context = Context();
    // A non-digit component makes the root unusable.
    context.uidRoot = "1.2.abc";
    EXPECT_FALSE(skiffle::ConvertByDevice(skiffle::kDevice16P, Input("a12.16p"), context));
    // A component with a leading zero is refused too, as DICOM UIDs require.
    context.uidRoot = "1.02.3";
    EXPECT_FALSE(skiffle::ConvertByDevice(skiffle::kDeviceP8, Input("slash.p8"), context));
    EXPECT_EQ(FilesMade(), 0);
}

TEST(ScannerUid, PartsBecomeConformingDeterministicComponents)
{
    // Leading zeros are dropped from a numeric part, and an all-zero part keeps a single 0.
    EXPECT_EQ(skiffle::UidPart("00123"), "123");
    EXPECT_EQ(skiffle::UidPart("000"), "0");
    // A non-numeric part maps to the same component every time, a different one for different
    // input, and one that is valid after "1.".
    EXPECT_EQ(skiffle::UidPart("P-0042"), skiffle::UidPart("P-0042"));
    EXPECT_NE(skiffle::UidPart("P-0042"), skiffle::UidPart("P-0043"));
    EXPECT_TRUE(platform::IsConformingDicomUid("1." + skiffle::UidPart("P-0042")));
    // Too long: a shorter form, the same for the same input and different for another.
    std::string longPart(60, '7');
    auto a = skiffle::MakeScannerUid(kRoot, "269", {longPart, "1"});
    auto b = skiffle::MakeScannerUid(kRoot, "269", {longPart, "2"});
    ASSERT_TRUE(a && b);
    EXPECT_LE(a->size(), 64u);
    EXPECT_TRUE(platform::IsConformingDicomUid(*a));
    // The shortened form stays deterministic and still depends on the last part.
    EXPECT_EQ(a, skiffle::MakeScannerUid(kRoot, "269", {longPart, "1"}));
    EXPECT_NE(a, b);
    // A root with a non-digit component gives no UID at all.
    EXPECT_FALSE(skiffle::MakeScannerUid("1.2.x", "269", {"1"}));
}

}  // namespace
