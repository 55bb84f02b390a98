// Reading DICOM files through the CTN wrapper, checked against dcmdump; failure
// texts and the condition stack; many threads reading at once.

#include "platform/dicom/CtnLock.h"
#include "platform/dicom/DicomObject.h"
#include "platform/dicom/testing/DicomTestTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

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
    const std::string folder = platform::testing::MakeTempFolder();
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
    const std::string folder = platform::testing::MakeTempFolder();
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
    // Each kind of call made by another thread must wait while this thread holds the lock.
    const std::vector<std::function<void()>> calls = {
        [&] { DicomObject o; (void)o.OpenFile(path); },
        [&] { DicomObject o; (void)o.OpenFile(path + ".missing"); },
        [&] { (void)opened.Scan([](const platform::DicomElementView&) { return true; }); },
        [&] { (void)opened.FindText(DicomTag(0x0010, 0x0010)); },
        [&] { (void)opened.FindU16(DicomTag(0x0028, 0x0010)); },
        [&] { DicomObject o; (void)o.CreateEmpty(); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        std::atomic<bool> done{false};
        std::thread other;
        {
            platform::CtnLock lock;
            other = std::thread([&] {
                calls[i]();
                done = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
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
