// The tagged file encoding: values round-trip, every read is bounded.
#include "outside/report_controls/common/TaggedFile.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

using namespace report_files;

// Writes one value of each kind through a real file, then reads them back in the same order with
// the same widths. Finish must succeed, so no byte may be left over.
TEST(TaggedFile, ValuesRoundTripThroughAFile)
{
    QTemporaryDir dir;
    TaggedWriter out;
    out.U8(7);
    out.I16(-1);
    out.I32(-123456);
    out.U32(0xFFFFFFFFu);
    // Chinese text checks that GBK encoding and decoding round-trip exactly.
    ASSERT_TRUE(out.Text(QString::fromUtf8("张三 CT 检查")));
    out.Blob(std::string("\0\1\2", 3));
    const auto path = std::filesystem::path(dir.path().toStdString()) / "a.dat";
    ASSERT_TRUE(WriteTaggedFile(path, kind::Record, 1, out).ok());

    std::string file;
    ASSERT_TRUE(ReadWholeFile(path, file).ok());
    std::string_view body;
    std::uint16_t version = 0;
    ASSERT_TRUE(SplitTaggedFile(file, kind::Record, 1, body, &version).ok());
    EXPECT_EQ(version, 1);
    TaggedReader in(body);
    EXPECT_EQ(in.U8(), 7);
    EXPECT_EQ(in.I16(), -1);
    EXPECT_EQ(in.I32(), -123456);
    EXPECT_EQ(in.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(in.Text(), QString::fromUtf8("张三 CT 检查"));
    EXPECT_EQ(in.Blob(), std::string("\0\1\2", 3));
    EXPECT_TRUE(in.Finish().ok());
}

TEST(TaggedFile, TextGbkCannotHoldIsRefusedAndTheFileNotWritten)
{
    QTemporaryDir dir;
    TaggedWriter out;
    // The rejected text latches the writer's failure, so the write below must fail and must not
    // create the file.
    EXPECT_FALSE(out.Text(QString::fromUtf8("emoji \xF0\x9F\x98\x80")));
    const auto path = std::filesystem::path(dir.path().toStdString()) / "b.dat";
    EXPECT_FALSE(WriteTaggedFile(path, kind::Record, 1, out).ok());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TaggedFile, ReadsPastTheEndOrOverLimitsFailAndStayFailed)
{
    struct Case {
        const char* name;
        std::string body;
        std::function<void(TaggedReader&)> read;
    };
    // Each body is built to break exactly one check. For example, "count over bytes" holds a count
    // of 3 but only 2 bytes after it, and "bytes left over" reads a full U32 and leaves one byte.
    const Case cases[] = {
        {"number past end", std::string("\1\2", 2), [](TaggedReader& r) { r.U32(); }},
        {"text past end", std::string("\x10\0\0\0abc", 7), [](TaggedReader& r) { r.Text(); }},
        {"text over its limit", std::string("\x05\0\0\0abcde", 9), [](TaggedReader& r) { r.Text(4); }},
        {"text not GBK", std::string("\x02\0\0\0\x81\x20", 6), [](TaggedReader& r) { r.Text(); }},
        {"count over limit", std::string("\x0B\0\0\0", 4), [](TaggedReader& r) { r.Count(10, 1); }},
        {"count over bytes", std::string("\x03\0\0\0\0\0", 6), [](TaggedReader& r) { r.Count(10, 1); }},
        {"bytes left over", std::string("\1\0\0\0\0", 5), [](TaggedReader& r) { r.U32(); }},
    };
    for (const Case& c : cases) {
        TaggedReader in(c.body);
        c.read(in);
        EXPECT_FALSE(in.Finish().ok()) << c.name;
        // After any failure a further read must return 0, even when bytes remain.
        EXPECT_EQ(in.U32(), 0u) << c.name;  // later reads give nothing
    }
}

// A 4-byte body checks each header rule in turn: wrong kind, a version above the maximum, one byte
// short, one byte extra, and a file cut inside its header.
TEST(TaggedFile, HeaderChecks)
{
    const std::string good = MakeTaggedFile(kind::Items, 1, "abcd");
    std::string_view body;
    EXPECT_TRUE(SplitTaggedFile(good, kind::Items, 1, body).ok());
    EXPECT_EQ(body, "abcd");
    EXPECT_FALSE(SplitTaggedFile(good, kind::Format, 1, body).ok());
    EXPECT_FALSE(SplitTaggedFile(MakeTaggedFile(kind::Items, 2, "abcd"), kind::Items, 1, body).ok());
    EXPECT_FALSE(SplitTaggedFile(good.substr(0, good.size() - 1), kind::Items, 1, body).ok());
    EXPECT_FALSE(SplitTaggedFile(good + "x", kind::Items, 1, body).ok());
    EXPECT_FALSE(SplitTaggedFile(good.substr(0, 8), kind::Items, 1, body).ok());
}
