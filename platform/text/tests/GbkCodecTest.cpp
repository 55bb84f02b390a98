#include "platform/text/GbkCodec.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <thread>
#include <vector>

namespace platform {
namespace {

// GBK bytes as glibc's `iconv -f UTF-8 -t GBK` writes them.
struct RoundTrip {
    const char* utf8;
    std::string gbk;
};

const RoundTrip kRoundTrips[] = {
    {"", ""},
    {"CT 2024-01-05", "CT 2024-01-05"},
    {"部门", "\xB2\xBF\xC3\xC5"},
    {"检查组", "\xBC\xEC\xB2\xE9\xD7\xE9"},
    {"部门.LST", "\xB2\xBF\xC3\xC5.LST"},
    {"a部b门c", "a\xB2\xBF" "b\xC3\xC5" "c"},
    {"　", "\xA1\xA1"},                // ideographic space
    {"亐", "\x81\x80"},                // trail byte 0x80
    {"丂", "\x81\x40"},                // first code of the table
};

TEST(GbkCodecTest, RoundTripsBetweenGbkUtf8Utf16AndQString)
{
    for (const RoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk);
        EXPECT_EQ(GbkToUtf8(c.gbk), std::string(c.utf8));

        QString q = QString::fromUtf8(c.utf8);
        EXPECT_EQ(GbkToQString(c.gbk), q);
        EXPECT_EQ(QStringToGbk(q), c.gbk);
        EXPECT_EQ(GbkToUtf16(c.gbk), q.toStdU16String());
        EXPECT_EQ(Utf16ToGbk(q.toStdU16String()), c.gbk);
        EXPECT_TRUE(IsValidGbk(c.gbk));
    }
}

TEST(GbkCodecTest, EmbeddedNulIsCarriedThrough)
{
    const std::string gbk("\xB2\xBF\0\xC3\xC5", 5);
    const std::string utf8("部\0门", 7);
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
    EXPECT_EQ(Utf8ToGbk(utf8), gbk);
}

struct InvalidGbk {
    const char* name;
    std::string gbk;
    const char* message;  // part of the error text, naming the offset
};

const InvalidGbk kInvalidGbk[] = {
    {"lone lead byte at end", "a\xB2", "ends inside a character at byte 1"},
    {"bad trail byte", "\xB2\xBF\xB2\x30", "invalid GBK 0xB2 at byte 2"},
    {"trail 0x7F", "ab\x81\x7F", "invalid GBK 0x81 at byte 2"},
    {"single 0x80", "\xB2\xBF\x80", "invalid GBK 0x80 at byte 2"},
    {"single 0xFF", "x\xFF", "invalid GBK 0xFF at byte 1"},
    {"unassigned code", "a\xAA\xA1", "invalid GBK 0xAAA1 at byte 1"},
};

TEST(GbkCodecTest, InvalidGbkIsReportedWithItsOffsetNeverMapped)
{
    for (const InvalidGbk& c : kInvalidGbk) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GbkToUtf8(c.gbk), std::nullopt);
        EXPECT_EQ(GbkToUtf16(c.gbk), std::nullopt);
        EXPECT_EQ(GbkToQString(c.gbk), std::nullopt);
        EXPECT_FALSE(IsValidGbk(c.gbk));

        std::string utf8 = "stale";
        Status status = GbkToUtf8(c.gbk, utf8);
        EXPECT_FALSE(status.ok());
        EXPECT_NE(status.text().find(c.message), std::string::npos) << status.text();
        EXPECT_EQ(utf8, "");

        QString q = "stale";
        EXPECT_FALSE(GbkToQString(c.gbk, q).ok());
        EXPECT_TRUE(q.isEmpty());
    }
}

TEST(GbkCodecTest, TextGbkCannotHoldIsRefusedWithItsOffset)
{
    struct Case {
        const char* name;
        std::string utf8;
        const char* message;
    };
    const Case cases[] = {
        {"emoji", "ab\xF0\x9F\x98\x80", "U+1F600 at byte 2 has no GBK code"},
        {"euro sign (would be the lone byte 0x80)", "部\xE2\x82\xAC", "U+20AC at byte 3 has no GBK code"},
        {"Hangul", "\xED\x95\x9C", "U+D55C at byte 0 has no GBK code"},
        {"truncated UTF-8", "a\xE9\x83", "invalid UTF-8 at byte 1"},
        {"overlong UTF-8", "\xC0\xAF", "invalid UTF-8 at byte 0"},
        {"encoded surrogate", "\xED\xA0\x80", "invalid UTF-8 at byte 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToGbk(c.utf8), std::nullopt);
        std::string gbk = "stale";
        Status status = Utf8ToGbk(c.utf8, gbk);
        EXPECT_NE(status.text().find(c.message), std::string::npos) << status.text();
        EXPECT_EQ(gbk, "");
    }

    const QString loneSurrogate = QString::fromUtf8("部") + QChar(0xD800) + QString("x");
    std::string gbk;
    Status status = QStringToGbk(loneSurrogate, gbk);
    EXPECT_NE(status.text().find("unpaired UTF-16 surrogate at position 1"), std::string::npos) << status.text();
    EXPECT_EQ(Utf16ToGbk(u"\xD83D"), std::nullopt);
    EXPECT_EQ(QStringToGbk(QString::fromUtf8("x€")), std::nullopt);
    status = QStringToGbk(QString::fromUtf8("a😀"), gbk);
    EXPECT_NE(status.text().find("U+1F600 at position 1"), std::string::npos) << status.text();
}

TEST(GbkCodecTest, ReplacingFormsSubstituteEachBadUnitAndKeepTheRest)
{
    EXPECT_EQ(GbkToUtf8Replacing("a\xB2\x30" "b\xB2\xBF\x80\xAA\xA1z\xC3"), "a\uFFFD" "0b部\uFFFD\uFFFDz\uFFFD");
    EXPECT_EQ(GbkToQStringReplacing("\xFF\xB2\xBF"), QString::fromUtf8("\uFFFD部"));
    EXPECT_EQ(Utf8ToGbkReplacing("x\xF0\x9F\x98\x80部\xE2\x82\xAC\xC3y"), "x?\xB2\xBF??y");
    // GB18030 adds four-byte sequences to GBK's two-byte ones.
    EXPECT_EQ(Gb18030ToUtf8Replacing("\xB2\xBF" "\x81\x30\x81\x30" "\x94\x39\xFC\x36z"), "部\u0080\U0001F600z");
    EXPECT_EQ(Gb18030ToUtf8Replacing("a\xFF" "b"), "a\uFFFDb");
}

TEST(GbkCodecTest, ConcurrentConversionsOnManyThreadsStayCorrect)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures, t] {
            for (int i = 0; i < 2000; ++i) {
                const RoundTrip& c = kRoundTrips[(i + t) % std::size(kRoundTrips)];
                if (Utf8ToGbk(c.utf8) != c.gbk || GbkToUtf8(c.gbk) != std::string(c.utf8)) ++failures;
                if (GbkToUtf8("a\xB2").has_value()) ++failures;  // a failure must not leave state behind
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace platform
