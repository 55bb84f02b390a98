// Reading DICOM files through the CTN wrapper, checked against dcmdump; failure
// texts and the condition stack; many threads reading at once.

#include "platform/dicom/Ctn.h"
#include "platform/dicom/CtnLock.h"
#include "platform/dicom/DataSetStructure.h"
#include "platform/dicom/DicomDictionary.h"
#include "platform/dicom/DicomObject.h"
#include "platform/dicom/ElementHeader.h"
#include "platform/dicom/testing/DicomTestTools.h"
#include "platform/testsupport/TempFolder.h"
#include "platform/testsupport/ThreadState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::DicomObject;
using platform::DicomTag;
using platform::testing::DcmdumpValue;
using platform::testing::PydicomFile;

namespace {

struct TextCase {
    const char* file;
    uint16_t group;
    uint16_t element;
    const char* dumpTag;
};

std::string TrimPadding(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// A digest of every element CTN reports: tag, representation and length.
std::string ScanDigest(const std::string& path) {
    DicomObject object;
    if (!object.OpenFile(path).ok()) return "open failed";
    std::string digest;
    platform::Status status = object.Scan([&](const platform::DicomElementView& e) {
        char line[64];
        snprintf(line, sizeof line, "%08x %d %u|", e.tag, int(e.vr), e.length);
        digest += line;
        if (platform::DicomVrIsText(e.vr)) digest.append(e.Bytes());
        return true;
    });
    return status.ok() ? digest : "scan failed: " + status.text();
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Le16(unsigned v) { return {char(v), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
std::string ImplicitElement(uint32_t tag, uint32_t length, const std::string& value = {}) {
    return Le16(tag >> 16) + Le16(tag & 0xFFFF) + Le32(length) + value;
}

// A bare implicit VR data set (the storage gates' form) whose referenced image
// sequences nest `depth` deep, sequences and items of undefined length.
std::string NestedDataSet(int depth) {
    std::string bytes = ImplicitElement(0x00080016, 26, std::string("1.2.840.10008.5.1.4.1.1.7") + '\0') +
                        ImplicitElement(0x00080018, 10, std::string("1.2.3.4.5") + '\0');
    for (int i = 0; i < depth; ++i)
        bytes += ImplicitElement(0x00081140, 0xFFFFFFFF) + ImplicitElement(0xFFFEE000, 0xFFFFFFFF);
    for (int i = 0; i < depth; ++i)
        bytes += ImplicitElement(0xFFFEE00D, 0) + ImplicitElement(0xFFFEE0DD, 0);
    return bytes;
}

// What CTN alone (no structure walk) makes of a file, opening it as DicomObject
// does (as a Part-10 file, else as a bare data set), in a child process: on some
// broken files it corrupts its heap.
enum class CtnAlone { Opens, Fails, Crashes };

CtnAlone OpenWithCtnAlone(const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        DCM_OBJECT* object = nullptr;
        bool opened = DCM_OpenFile(path.c_str(), DCM_ORDERLITTLEENDIAN | DCM_PART10FILE, &object) == DCM_NORMAL;
        if (!opened) {
            object = nullptr;
            opened = DCM_OpenFile(path.c_str(), DCM_ORDERLITTLEENDIAN, &object) == DCM_NORMAL && object != nullptr;
        }
        _exit(opened ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return CtnAlone::Crashes;
    if (!WIFEXITED(status)) return CtnAlone::Crashes;
    return WEXITSTATUS(status) == 0 ? CtnAlone::Opens : CtnAlone::Fails;
}

}  // namespace

TEST(CtnDicomObject, TextValuesMatchDcmdump) {
    const TextCase cases[] = {
        {"CT_small.dcm", 0x0010, 0x0010, "0010,0010"},
        {"CT_small.dcm", 0x0008, 0x0018, "0008,0018"},
        {"CT_small.dcm", 0x0028, 0x0030, "0028,0030"},
        {"MR_small.dcm", 0x0008, 0x0020, "0008,0020"},
        {"MR_small_bigendian.dcm", 0x0010, 0x0010, "0010,0010"},
        {"MR_small_implicit.dcm", 0x0020, 0x0013, "0020,0013"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.dumpTag);
        DicomObject object;
        ASSERT_TRUE(object.OpenFile(PydicomFile(c.file)).ok());
        auto expected = DcmdumpValue(PydicomFile(c.file), c.dumpTag);
        ASSERT_TRUE(expected.has_value());
        auto got = object.FindText(DicomTag(c.group, c.element));
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(TrimPadding(*got), TrimPadding(*expected));
    }
}

TEST(CtnDicomObject, BareImplicitDataSetsReadLikeTheirFiles) {
    // The storage gates keep implicit little-endian objects without a meta header.
    const test_support::TempFolder temp;
    const std::string& folder = temp.Path();
    const std::string bare = folder + "/bare.dcm";
    const std::string source = PydicomFile("CT_small.dcm");
    ASSERT_TRUE(platform::testing::RunCommand("dcmconv -F +ti " + platform::testing::ShellQuote(source) + " " +
                                              platform::testing::ShellQuote(bare)).has_value());
    DicomObject object;
    ASSERT_TRUE(object.OpenFile(bare).ok());
    for (const char* tag : {"0010,0010", "0008,0018", "0020,000d"}) {
        SCOPED_TRACE(tag);
        const unsigned group = std::stoul(std::string(tag, 4), nullptr, 16);
        const unsigned element = std::stoul(std::string(tag + 5, 4), nullptr, 16);
        auto got = object.FindText(DicomTag(group, element));
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(TrimPadding(*got), TrimPadding(*DcmdumpValue(source, tag)));
    }
    EXPECT_EQ(object.FindElementSize(DicomTag(0x7FE0, 0x0010)), std::optional<uint32_t>(32768u));
    std::remove(bare.c_str());
    std::remove(folder.c_str());
}

TEST(CtnDicomObject, BinaryValuesAndSizes) {
    const std::string path = PydicomFile("CT_small.dcm");
    DicomObject object;
    ASSERT_TRUE(object.OpenFile(path).ok());
    auto rows = object.FindU16(DicomTag(0x0028, 0x0010));
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(std::to_string(*rows), *DcmdumpValue(path, "0028,0010"));
    auto bits = object.FindU16(DicomTag(0x0028, 0x0100));
    ASSERT_TRUE(bits.has_value());
    EXPECT_EQ(std::to_string(*bits), *DcmdumpValue(path, "0028,0100"));
    EXPECT_EQ(object.FindElementSize(DicomTag(0x7FE0, 0x0010)), std::optional<uint32_t>(32768u));
    EXPECT_FALSE(object.FindText(DicomTag(0x0011, 0x0999)).has_value());
    EXPECT_FALSE(object.FindU16(DicomTag(0x0010, 0x0010)).has_value());  // text, not US
}

TEST(CtnDicomObject, ScanVisitsElementsInOrderAndCanStop) {
    DicomObject object;
    ASSERT_TRUE(object.OpenFile(PydicomFile("MR_small.dcm")).ok());
    std::vector<uint32_t> tags;
    bool sawRows = false;
    ASSERT_TRUE(object.Scan([&](const platform::DicomElementView& e) {
        tags.push_back(e.tag);
        if (e.tag == DicomTag(0x0028, 0x0010)) {
            sawRows = true;
            EXPECT_EQ(e.vr, platform::DicomVr::US);
            EXPECT_EQ(e.U16(), std::optional<uint16_t>(64));
        }
        return true;
    }).ok());
    EXPECT_TRUE(sawRows);
    ASSERT_GT(tags.size(), 20u);
    for (size_t i = 1; i < tags.size(); ++i) EXPECT_LT(tags[i - 1], tags[i]);

    int visited = 0;
    ASSERT_TRUE(object.Scan([&](const platform::DicomElementView&) { return ++visited < 3; }).ok());
    EXPECT_EQ(visited, 3);

    // A throwing visitor ends the scan without unwinding through CTN, and the
    // scan reports failure with the exception's text (it did not see everything).
    int beforeThrow = 0;
    const platform::Status thrown = object.Scan([&](const platform::DicomElementView&) -> bool {
        if (++beforeThrow == 2) throw std::runtime_error("visitor gave up");
        return true;
    });
    EXPECT_FALSE(thrown.ok());
    EXPECT_NE(thrown.text().find("visitor gave up"), std::string::npos) << thrown.text();
    EXPECT_EQ(beforeThrow, 2);
    // The object stays usable.
    visited = 0;
    EXPECT_TRUE(object.Scan([&](const platform::DicomElementView&) { return ++visited < 2; }).ok());
}

TEST(CtnDicomObject, FailuresCarryTextAndLeaveTheConditionStackEmpty) {
    const test_support::TempFolder temp;
    const std::string& folder = temp.Path();
    const std::string notDicom = folder + "/plain.txt";
    std::ofstream(notDicom) << "not a DICOM file at all, just some text long enough\n";

    struct Case { std::string path; };
    const Case cases[] = {{folder + "/missing.dcm"}, {notDicom}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        DicomObject object;
        platform::Status status = object.OpenFile(c.path);
        EXPECT_FALSE(status.ok());
        EXPECT_NE(status.text().find(c.path), std::string::npos) << status.text();
        EXPECT_FALSE(object.IsOpen());
        platform::CtnLock lock;
        EXPECT_EQ(platform::CtnTakeConditions(), "");
    }
    // A second failure reports only its own conditions.
    DicomObject a, b;
    platform::Status first = a.OpenFile(folder + "/missing.dcm");
    platform::Status second = b.OpenFile(folder + "/missing.dcm");
    EXPECT_EQ(first.text(), second.text());
    // And a failure does not spoil the next good read.
    EXPECT_TRUE(a.OpenFile(PydicomFile("CT_small.dcm")).ok());
    std::remove(notDicom.c_str());
    std::remove(folder.c_str());
}

TEST(CtnDicomObject, MovesTransferOwnership) {
    DicomObject a;
    ASSERT_TRUE(a.OpenFile(PydicomFile("CT_small.dcm")).ok());
    DicomObject b(std::move(a));
    EXPECT_FALSE(a.IsOpen());
    ASSERT_TRUE(b.IsOpen());
    EXPECT_TRUE(b.FindText(DicomTag(0x0010, 0x0010)).has_value());
    DicomObject c;
    ASSERT_TRUE(c.CreateEmpty().ok());
    c = std::move(b);
    EXPECT_TRUE(c.FindText(DicomTag(0x0010, 0x0010)).has_value());
}

TEST(CtnDicomObject, EveryCallWaitsForTheOneLock) {
    const std::string path = PydicomFile("CT_small.dcm");
    DicomObject opened;
    ASSERT_TRUE(opened.OpenFile(path).ok());
    // A file the walk refuses (it asks CTN's dictionary on its way).
    const test_support::TempFolder temp;
    const std::string& folder = temp.Path();
    const std::string refused = folder + "/nested.dcm";
    WriteBytes(refused, NestedDataSet(platform::kDeepestFileNesting + 1));
    // Each kind of call made by another thread must wait while this thread holds the lock.
    const std::vector<std::function<void()>> calls = {
        [&] { DicomObject o; (void)o.OpenFile(path); },
        [&] { DicomObject o; (void)o.OpenFile(refused); },
        [&] { (void)opened.Scan([](const platform::DicomElementView&) { return true; }); },
        [&] { (void)opened.FindText(DicomTag(0x0010, 0x0010)); },
        [&] { (void)opened.FindU16(DicomTag(0x0028, 0x0010)); },
        [&] { DicomObject o; (void)o.CreateEmpty(); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        std::atomic<pid_t> otherId{0};
        std::atomic<bool> done{false};
        std::thread other;
        {
            platform::CtnLock lock;
            other = std::thread([&] {
                otherId = test_support::ThisThreadId();
                calls[i]();
                done = true;
            });
            while (otherId.load() == 0)
                std::this_thread::yield();
            EXPECT_TRUE(test_support::WaitUntilBlockedIn(otherId, {SYS_futex}, std::chrono::seconds(30)))
                << "the call went on without the lock";
            EXPECT_FALSE(done.load());
        }
        other.join();
        EXPECT_TRUE(done.load());
    }
}

TEST(CtnDicomObject, ManyThreadsReadTheSameFilesAlike) {
    const std::vector<std::string> files = {PydicomFile("CT_small.dcm"), PydicomFile("MR_small.dcm"),
                                            PydicomFile("MR_small_bigendian.dcm")};
    std::vector<std::string> baseline;
    for (const auto& f : files) baseline.push_back(ScanDigest(f));
    for (const auto& d : baseline) ASSERT_EQ(d.find("failed"), std::string::npos) << d;

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) {
                size_t k = size_t(t + i) % files.size();
                if (ScanDigest(files[k]) != baseline[k]) ++mismatches;
                DicomObject missing;
                if (missing.OpenFile("/nonexistent/x.dcm").ok()) ++mismatches;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// Files CTN would not survive are refused before it reads them, like any
// unreadable file: nesting that runs its reader out of stack, and encapsulated
// pixel data cut short, on which it loses what it had allocated (the leak check
// of the sanitized build sees every such file opened here). Nesting a real
// object could need is still read.
TEST(CtnDicomObject, StructuresCtnWouldNotSurviveAreRefused) {
    const test_support::TempFolder temp;
    const std::string& folder = temp.Path();
    const std::string jpeg = ReadBytes(PydicomFile("SC_rgb_jpeg_dcmtk.dcm"));
    ASSERT_GT(jpeg.size(), 2000u);
    const size_t pixelData = jpeg.rfind(std::string("\xE0\x7F\x10\x00OB", 6));
    ASSERT_NE(pixelData, std::string::npos);

    struct Case {
        std::string name;
        std::string bytes;
        const char* reason;  // part of the failure text; null: the file opens
    };
    std::vector<Case> cases = {
        {"50,000 nested sequences", NestedDataSet(50000), "nested deeper than 128"},
        {"10,000 nested sequences", NestedDataSet(10000), "nested deeper than 128"},
        {"129 nested sequences", NestedDataSet(platform::kDeepestFileNesting + 1), "nested deeper than 128"},
        {"128 nested sequences", NestedDataSet(platform::kDeepestFileNesting), nullptr},
        {"encapsulated pixel data whole", jpeg, nullptr},
    };
    // Cut in the pixel data's header, in its offset table, in its fragment and
    // before its delimiter.
    for (size_t cut : {pixelData + 6, pixelData + 14, pixelData + 20, pixelData + 40, (pixelData + jpeg.size()) / 2,
                       jpeg.size() - 9, jpeg.size() - 1})
        cases.push_back({"encapsulated pixel data cut at " + std::to_string(cut), jpeg.substr(0, cut), ""});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/object.dcm";
        WriteBytes(path, c.bytes);
        DicomObject object;
        const platform::Status status = object.OpenFile(path);
        if (c.reason == nullptr) {
            EXPECT_TRUE(status.ok()) << status.text();
            continue;
        }
        EXPECT_FALSE(status.ok());
        EXPECT_FALSE(object.IsOpen());
        EXPECT_NE(status.text().find(path), std::string::npos) << status.text();
        EXPECT_NE(status.text().find(c.reason), std::string::npos) << status.text();
        // And the next file reads as ever.
        EXPECT_TRUE(object.OpenFile(PydicomFile("CT_small.dcm")).ok());
    }
}

// The walk refuses no file CTN reads, and no file it lets through makes CTN
// fail badly: pydicom's samples (every transfer syntax, private and
// undefined-length sequences, odd lengths, files without meta information)
// whole and cut at every few bytes after their preamble. Whatever CTN alone
// opens, the object opens too; every file is opened here, in this process
// (where the sanitized build checks each for leaks and stray accesses).
TEST(CtnDicomObject, StructureWalkRefusesNothingCtnReads) {
    const test_support::TempFolder temp;
    const std::string& folder = temp.Path();
    const std::string samples = std::filesystem::path(PydicomFile("CT_small.dcm")).parent_path();
    std::vector<std::string> sources;
    for (const auto& entry : std::filesystem::directory_iterator(samples))
        if (entry.path().extension() == ".dcm") sources.push_back(entry.path());
    ASSERT_GT(sources.size(), 40u);
    int opened = 0, checked = 0, crashed = 0, refused = 0;
    auto check = [&](const std::string& path, const std::string& what) {
        ++checked;
        const CtnAlone alone = OpenWithCtnAlone(path);
        opened += alone == CtnAlone::Opens;
        crashed += alone == CtnAlone::Crashes;
        DicomObject object;
        const platform::Status status = object.OpenFile(path);
        refused += status.code() == platform::StatusCode::MalformedData;
        if (alone == CtnAlone::Opens) {
            EXPECT_TRUE(status.ok()) << what << ": " << status.text();
        }
    };
    for (const std::string& source : sources) check(source, source);
    for (const char* name : {"CT_small.dcm", "SC_rgb_jpeg_dcmtk.dcm", "MR_small_bigendian.dcm", "rtplan.dcm",
                             "JPEG2000.dcm", "no_meta.dcm"}) {
        const std::string bytes = ReadBytes(PydicomFile(name));
        const size_t start = bytes.compare(128, 4, "DICM") == 0 ? 132 : 0;
        const size_t step = std::max<size_t>(1, (bytes.size() - start) / 60);
        for (size_t cut = start; cut < bytes.size(); cut += step) {
            const std::string path = folder + "/cut.dcm";
            WriteBytes(path, bytes.substr(0, cut));
            check(path, std::string(name) + " cut at " + std::to_string(cut));
        }
    }
    EXPECT_GT(opened, 40);
    EXPECT_GT(refused, 60);
    std::cout << checked << " files: " << opened << " opened by CTN alone, " << crashed << " crashed it, " << refused
              << " refused by the structure walk\n";
}

// Explicit VR files whose elements carry the code CTN's dictionary gives their
// tag, or another: CTN believes OB and OW always, any code for a tag it does not
// know (private ones included), for UN, retired and most context-dependent
// tags, and for pixel data; the pixel value tags (xs) are US, or SS under a
// pixel representation of 1 (in an item, its parent's), waveform data SS under
// a waveform data representation of SS; any other code it refuses, at the top
// level and in an item, where it loses the item it had read. The object opens
// exactly what CTN alone opens, and refuses the rest before CTN reads it.
TEST(CtnDicomObject, ExplicitVrsAreTakenAsCtnsDictionaryHasThem) {
    const test_support::TempFolder temp;
    const std::string& folder = temp.Path();
    auto element = [](uint32_t tag, const std::string& vr, const std::string& value) {
        const bool longLength = vr == "OB" || vr == "OW" || vr == "OF" || vr == "SQ" || vr == "UN" || vr == "UT";
        return Le16(tag >> 16) + Le16(tag & 0xFFFF) + vr +
               (longLength ? Le16(0) + Le32(uint32_t(value.size())) : Le16(unsigned(value.size()))) + value;
    };
    struct Element {
        uint32_t tag;
        std::string bytes;
    };
    // An explicit VR little endian file of `top` and, when `item` is not empty, a
    // sequence (0040,0275) of one item holding `item`; elements in tag order.
    auto file = [&](std::vector<Element> top, const std::vector<Element>& item) {
        const std::string syntax = std::string("1.2.840.10008.1.2.1") + '\0';
        const std::string meta = element(0x00020010, "UI", syntax);
        top.push_back({0x00080016, element(0x00080016, "UI", std::string("1.2.840.10008.5.1.4.1.1.7") + '\0')});
        if (!item.empty()) {
            std::string items;
            for (const Element& e : item) items += e.bytes;
            top.push_back({0x00400275, element(0x00400275, "SQ", Le16(0xFFFE) + Le16(0xE000) +
                                                                     Le32(uint32_t(items.size())) + items)});
        }
        std::sort(top.begin(), top.end(), [](const Element& a, const Element& b) { return a.tag < b.tag; });
        std::string bytes = std::string(128, '\0') + "DICM" + element(0x00020000, "UL", Le32(uint32_t(meta.size()))) + meta;
        for (const Element& e : top) bytes += e.bytes;
        return bytes;
    };
    auto value = [&](uint32_t tag, const std::string& vr) {
        return Element{tag, element(tag, vr, vr == "SQ" ? std::string() : std::string(8, '\0'))};
    };
    const Element signedPixels{0x00280103, element(0x00280103, "US", Le16(1))};
    const Element unsignedPixels{0x00280103, element(0x00280103, "US", Le16(0))};
    const Element signedWaveform{0x003A0103, element(0x003A0103, "CS", "SS")};

    struct Case {
        const char* name;
        std::vector<Element> top, item;
        bool opens;
    };
    const Case cases[] = {
        {"LO as LO", {value(0x00100020, "LO")}, {}, true},
        {"LO as SH", {value(0x00100020, "SH")}, {}, false},
        {"LO as SH in an item", {}, {value(0x00100020, "SH")}, false},
        {"LO as LO in an item", {}, {value(0x00100020, "LO")}, true},
        {"LO as OB in an item", {}, {value(0x00100020, "OB")}, true},
        {"LO as OW", {value(0x00100020, "OW")}, {}, true},
        {"LO as UN in an item", {}, {value(0x00100020, "UN")}, false},
        {"LO as UT", {value(0x00100020, "UT")}, {}, false},
        {"LO as SQ in an item", {}, {value(0x00100020, "SQ")}, false},
        {"US as SS in an item", {}, {value(0x00280010, "SS")}, false},
        {"UL as SL", {value(0x00186016, "SL")}, {}, false},
        {"SQ as UN in an item", {}, {value(0x00081140, "UN")}, false},
        {"retired as UT", {value(0x00280005, "UT")}, {}, true},
        {"private creator as SH", {value(0x00090010, "SH")}, {}, true},
        {"private as FD in an item", {}, {value(0x00091001, "FD")}, true},
        {"unknown as AT", {value(0x00109999, "AT")}, {}, true},
        {"unknown group's length as SL", {Element{0x00110000, element(0x00110000, "SL", Le32(0))}}, {}, false},
        {"unknown group's length as UL", {Element{0x00110000, element(0x00110000, "UL", Le32(0))}}, {}, true},
        {"pixel data as US", {value(0x7FE00010, "US")}, {}, true},
        {"xs as US without a pixel representation", {value(0x00280106, "US")}, {}, true},
        {"xs as SS without a pixel representation", {value(0x00280106, "SS")}, {}, false},
        {"xs as SS, pixel representation 0", {unsignedPixels, value(0x00280106, "SS")}, {}, false},
        {"xs as SS, pixel representation 1", {signedPixels, value(0x00280106, "SS")}, {}, true},
        {"xs as US, pixel representation 1", {signedPixels, value(0x00283006, "US")}, {}, false},
        {"xs as OW, pixel representation 1", {signedPixels, value(0x00283006, "OW")}, {}, true},
        {"xs as SS in an item, parent's pixel representation 1", {signedPixels}, {value(0x00281201, "SS")}, true},
        {"xs as US in an item, parent's pixel representation 1", {signedPixels}, {value(0x00281201, "US")}, false},
        {"xs as SS in an item, its own pixel representation 1", {}, {signedPixels, value(0x00281201, "SS")}, true},
        {"padding value (xs) as LO", {signedPixels, value(0x00280120, "LO")}, {}, true},
        {"waveform data as US", {value(0x003A1000, "US")}, {}, true},
        {"waveform data as US, waveform of SS", {signedWaveform, value(0x003A1000, "US")}, {}, false},
        {"waveform data as SS, waveform of SS", {signedWaveform, value(0x003A1000, "SS")}, {}, true},
        {"waveform data as US in an item, parent's waveform of SS", {signedWaveform}, {value(0x003A1000, "US")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/vr.dcm";
        WriteBytes(path, file(c.top, c.item));
        ASSERT_EQ(OpenWithCtnAlone(path), c.opens ? CtnAlone::Opens : CtnAlone::Fails);
        DicomObject object;
        const platform::Status status = object.OpenFile(path);
        if (c.opens) {
            EXPECT_TRUE(status.ok()) << status.text();
            continue;
        }
        EXPECT_EQ(status.code(), platform::StatusCode::MalformedData) << status.text();
        EXPECT_NE(status.text().find("value representation"), std::string::npos) << status.text();
        EXPECT_FALSE(object.IsOpen());
        platform::CtnLock lock;
        EXPECT_EQ(platform::CtnTakeConditions(), "");
    }
}

// What the callers outside this folder build, export and read through the
// wrapper instead of CTN: a bare data set written for dcmdump, a file exported
// without its meta information, a peer's data set walked item by item.
TEST(CtnDicomObject, BuiltObjectsWriteBareDataSetsDcmdumpReads) {
    const test_support::TempFolder temp;
    const std::string& folder = temp.Path();
    const std::string path = folder + "/built.dcm";
    DicomObject object;
    ASSERT_TRUE(object.CreateEmpty(DicomObject::GroupLengths::Omitted).ok());
    std::string name = "DOE^JANE";
    ASSERT_TRUE(object.AddElement(DicomTag(0x0010, 0x0010), platform::DicomVr::PN, name).ok());
    name = "OVERWRITTEN";  // the object keeps its own copy
    ASSERT_TRUE(object.AddElement(DicomTag(0x0008, 0x0018), platform::DicomVr::UI, std::string("1.2.3.4.5\0", 10)).ok());
    ASSERT_TRUE(object.AddU16(DicomTag(0x0028, 0x0010), 512).ok());
    ASSERT_TRUE(object.WriteDataSetFile(path).ok());

    EXPECT_EQ(DcmdumpValue(path, "0010,0010"), std::optional<std::string>("DOE^JANE"));
    EXPECT_EQ(DcmdumpValue(path, "0008,0018"), std::optional<std::string>("1.2.3.4.5"));
    EXPECT_EQ(DcmdumpValue(path, "0028,0010"), std::optional<std::string>("512"));
    EXPECT_FALSE(DcmdumpValue(path, "0010,0000").has_value());  // no group lengths
    // A bare data set: no preamble, the first element at the first byte.
    EXPECT_EQ(ReadBytes(path).substr(0, 4), Le16(0x0008) + Le16(0x0018));

    DicomObject closed;
    EXPECT_FALSE(closed.WriteDataSetFile(folder + "/none.dcm").ok());
    EXPECT_FALSE(closed.AddU16(DicomTag(0x0028, 0x0010), 1).ok());
}

TEST(CtnDicomObject, ExportLeavesOutTheMetaInformationAndKeepsTheDataSet) {
    const std::string source = PydicomFile("CT_small.dcm");
    DicomObject object;
    ASSERT_TRUE(object.OpenFile(source).ok());
    ASSERT_TRUE(object.FindText(DicomTag(0x0002, 0x0010)).has_value());
    std::string bytes = "kept";
    ASSERT_TRUE(object.ExportWithoutMetaInformation(bytes).ok());
    ASSERT_EQ(bytes.substr(0, 4), "kept");  // appended
    bytes.erase(0, 4);
    EXPECT_NE(bytes.substr(0, 2), Le16(0x0002));

    DicomObject imported;
    ASSERT_TRUE(imported.ImportDataSet(bytes).ok());
    EXPECT_FALSE(imported.FindText(DicomTag(0x0002, 0x0010)).has_value());
    for (const char* tag : {"0010,0010", "0008,0018", "0020,000d"}) {
        SCOPED_TRACE(tag);
        const unsigned group = std::stoul(std::string(tag, 4), nullptr, 16);
        const unsigned element = std::stoul(std::string(tag + 5, 4), nullptr, 16);
        const auto got = imported.FindText(DicomTag(group, element));
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(TrimPadding(*got), TrimPadding(*DcmdumpValue(source, tag)));
    }
    EXPECT_EQ(imported.FindElementSize(DicomTag(0x7FE0, 0x0010)), std::optional<uint32_t>(32768u));
}

// An opened object holds the bytes the walk judged: what it exports (pixel
// data included, which CTN reads only when it is asked for) is the same when
// the file on disk was rewritten with other bytes or emptied after the open.
// Files CTN reads through its stream reader (explicit VR, bare implicit VR)
// and through a sealed copy (encapsulated pixel data, which CTN does not
// export: its elements as a scan sees them) alike.
TEST(CtnDicomObject, AnOpenedFileKeepsTheBytesItWasReadFrom) {
    const test_support::TempFolder temp;
    const std::string bare = temp.Path() + "/bare.dcm";
    ASSERT_TRUE(platform::testing::RunCommand("dcmconv -F +ti " +
                                              platform::testing::ShellQuote(PydicomFile("CT_small.dcm")) + " " +
                                              platform::testing::ShellQuote(bare)).has_value());
    // The data set as exported, else every element a scan sees with its value.
    auto contents = [](DicomObject& object) {
        std::string bytes;
        if (object.ExportWithoutMetaInformation(bytes).ok()) return bytes;
        bytes = "scan:";
        const platform::Status status = object.Scan([&](const platform::DicomElementView& e) {
            bytes += std::to_string(e.tag) + " " + std::to_string(e.length) + "|";
            if (e.data != nullptr && e.length != platform::kUndefinedLength) bytes.append(e.Bytes());
            return true;
        });
        return status.ok() ? bytes : "failed: " + status.text();
    };
    struct Change {
        const char* name;
        std::function<std::string(const std::string& bytes)> into;
    };
    const std::vector<Change> changes = {
        {"rewritten", [](const std::string& bytes) { return std::string(bytes.size(), '\x5a'); }},
        {"emptied", [](const std::string&) { return std::string(); }},
    };
    for (const std::string& source : {PydicomFile("CT_small.dcm"), bare, PydicomFile("SC_rgb_jpeg_dcmtk.dcm")}) {
        const std::string bytes = ReadBytes(source);
        DicomObject reference;
        ASSERT_TRUE(reference.OpenFile(source).ok()) << source;
        const std::string expected = contents(reference);
        ASSERT_EQ(expected.find("failed"), std::string::npos) << expected;
        const std::optional<uint32_t> pixels = reference.FindElementSize(DicomTag(0x7FE0, 0x0010));
        ASSERT_TRUE(pixels.has_value()) << source;
        // The pixel data's last bytes, as they lie at the end of the file.
        if (*pixels != platform::kUndefinedLength) {
            ASSERT_EQ(expected.substr(expected.size() - 64), bytes.substr(bytes.size() - 64)) << source;
        }
        for (const Change& change : changes) {
            SCOPED_TRACE(source + " " + change.name);
            const std::string path = temp.Path() + "/object.dcm";
            WriteBytes(path, bytes);
            DicomObject object;
            ASSERT_TRUE(object.OpenFile(path).ok());
            WriteBytes(path, change.into(bytes));  // the same file, other bytes
            const std::string got = contents(object);
            EXPECT_TRUE(got == expected) << got.size() << " bytes against " << expected.size() << ": "
                                         << got.substr(0, 200);
            EXPECT_EQ(object.FindElementSize(DicomTag(0x7FE0, 0x0010)), pixels);
        }
    }
}

TEST(CtnDicomObject, ImportedSequencesAreWalkedItemByItem) {
    const uint32_t sequence = 0x00081140;
    const uint32_t instance = 0x00081155;
    std::string items;
    for (const std::string uid : {"1.2.3.1", "1.2.3.22", "1.2.3.333"}) {
        std::string value = uid.size() % 2 ? uid + '\0' : uid;
        const std::string element = ImplicitElement(instance, uint32_t(value.size()), value);
        items += ImplicitElement(0xFFFEE000, uint32_t(element.size())) + element;
    }
    // The second sequence's item lacks the instance.
    const std::string emptyItem = ImplicitElement(0xFFFEE000, 0);
    const std::string bytes = ImplicitElement(0x00080016, 26, std::string("1.2.840.10008.5.1.4.1.1.7") + '\0') +
                              ImplicitElement(sequence, uint32_t(items.size())) + items +
                              ImplicitElement(0x00082112, uint32_t(emptyItem.size())) + emptyItem;
    DicomObject object;
    ASSERT_TRUE(object.ImportDataSet(bytes).ok());

    std::vector<std::string> seen;
    auto collect = [&](size_t upTo) {
        seen.clear();
        return object.ForEachItem(sequence, [&](const DicomObject& item) {
            const auto uid = item.FindText(instance);
            seen.push_back(uid ? TrimPadding(*uid) : "(none)");
            return seen.size() < upTo;
        });
    };
    ASSERT_TRUE(collect(10).ok());
    EXPECT_EQ(seen, (std::vector<std::string>{"1.2.3.1", "1.2.3.22", "1.2.3.333"}));
    ASSERT_TRUE(collect(1).ok());
    EXPECT_EQ(seen, (std::vector<std::string>{"1.2.3.1"}));

    seen.clear();
    ASSERT_TRUE(object.ForEachItem(0x00082112, [&](const DicomObject& item) {
        seen.push_back(item.FindText(instance) ? "found" : "(none)");
        return true;
    }).ok());
    EXPECT_EQ(seen, (std::vector<std::string>{"(none)"}));
    EXPECT_FALSE(object.ForEachItem(0x00081199, [](const DicomObject&) { return true; }).ok());
    // The items belong to the object: it still reads after the walks.
    EXPECT_TRUE(object.FindText(0x00080016).has_value());

    // Bytes CTN would not survive are refused before it reads them.
    DicomObject hostile;
    const platform::Status refused = hostile.ImportDataSet(NestedDataSet(2000));
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.text().find("broken structure"), std::string::npos) << refused.text();
    EXPECT_FALSE(hostile.IsOpen());
    platform::CtnLock lock;
    EXPECT_EQ(platform::CtnTakeConditions(), "");
}

TEST(CtnDicomObject, DictionaryGivesTheRepresentationOfKnownTags) {
    struct Case {
        uint32_t tag;
        std::optional<platform::DicomVr> vr;
    };
    const Case cases[] = {
        {DicomTag(0x0010, 0x0010), platform::DicomVr::PN}, {DicomTag(0x0008, 0x1140), platform::DicomVr::SQ},
        {DicomTag(0x0028, 0x0010), platform::DicomVr::US}, {DicomTag(0x0008, 0x0018), platform::DicomVr::UI},
        {DicomTag(0x0011, 0x0999), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(platform::DictionaryVr(c.tag), c.vr);
    }
    platform::CtnLock lock;
    EXPECT_EQ(platform::CtnTakeConditions(), "");
}
