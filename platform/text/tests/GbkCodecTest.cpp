/*
 * Tests the GBK codec from its public functions. Known texts round-trip through UTF-8, UTF-16 and
 * QString. Bytes that are no GBK character decode to escape characters and encode back to the same
 * bytes, checked over every one- and two-byte input. Every character of the Basic Multilingual
 * Plane is compared with glibc's converter. Refusals must name their offset, the replacing forms
 * must substitute per unit, and conversions on several threads must not disturb one another.
 */
#include "platform/text/GbkCodec.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <iconv.h>
#include <optional>
#include <thread>
#include <vector>

namespace platform {
namespace {

// GBK bytes as glibc's `iconv -f UTF-8 -t GBK` writes them.
struct RoundTrip {
    const char* utf8;
    std::string gbk;
};

// The last two entries use lead byte 0x81 with trails 0x40 and 0x80, on either side of the
// excluded trail 0x7F.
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
    // 部 and 门 take three UTF-8 bytes each, so the texts are 5 and 7 bytes long; both directions
    // must carry on past the NUL rather than stop at it.
    const std::string utf8("部\0门", 7);
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
    EXPECT_EQ(Utf8ToGbk(utf8), gbk);
}

// The text a byte that starts no GBK character decodes to: its escape character
// U+F700 + byte, in UTF-8.
std::string Escape(unsigned char byte)
{
    // Every escape lies in U+F781-U+F7FF, inside the three-byte UTF-8 range, so the bytes are
    // built directly. For byte 0xB2 the character U+F7B2 gives EF 9E B2.
    const char32_t c = GbkByteEscape(byte);
    return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
}

struct NoGbkCharacter {
    const char* name;
    std::string gbk;
    std::string utf8;  // what it decodes to
};

// A lead byte followed by a byte outside the trail range escapes only itself, and the next byte is
// read as a new unit, so 0x30 becomes '0'. In an unassigned two-byte code the lead byte is escaped
// and the trail is read again as its own unit: 0xA1 is escaped too, while 0x40 comes back as '@'.
const NoGbkCharacter kNoGbkCharacter[] = {
    {"lone lead byte at end", "a\xB2", "a" + Escape(0xB2)},
    {"bad trail byte", "\xB2\xBF\xB2\x30", "部" + Escape(0xB2) + "0"},
    {"trail 0x7F", "ab\x81\x7F", "ab" + Escape(0x81) + "\x7F"},
    {"single 0xFF", "x\xFF", "x" + Escape(0xFF)},
    {"0xFF before a character", "\xFF\xB2\xBF", Escape(0xFF) + "部"},
    {"unassigned code, trail above 0x7F", "a\xAA\xA1", "a" + Escape(0xAA) + Escape(0xA1)},
    {"unassigned code, ASCII trail", "\xA1\x40" "b", Escape(0xA1) + "@b"},
    {"unassigned code inside a run", "\xB2\xBF\xFE\xFE\xC3\xC5", "部" + Escape(0xFE) + Escape(0xFE) + "门"},
    {"search criterion", "SP1\xFF", "SP1" + Escape(0xFF)},
    {"a character, then a lone lead byte", "\x81\x81\x81", "\xE4\xBA\x96" + Escape(0x81)},
};

TEST(GbkCodecTest, BytesThatAreNoGbkCharacterComeBackByteForByte)
{
    for (const NoGbkCharacter& c : kNoGbkCharacter) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(IsValidGbk(c.gbk));
        EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
        EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk);

        const QString q = QString::fromUtf8(c.utf8);
        EXPECT_EQ(GbkToQString(c.gbk), q);
        EXPECT_EQ(QStringToGbk(q), c.gbk);
        EXPECT_EQ(GbkToUtf16(c.gbk), q.toStdU16String());
        EXPECT_EQ(Utf16ToGbk(q.toStdU16String()), c.gbk);

        // The output starts non-empty to show that the Status form replaces what it held rather
        // than appending to it.
        std::string utf8 = "stale";
        EXPECT_TRUE(GbkToUtf8(c.gbk, utf8).ok());
        EXPECT_EQ(utf8, c.utf8);
    }
}

TEST(GbkCodecTest, EveryOneAndTwoByteTextRoundTrips)
{
    int failures = 0;
    for (int first = 0; first < 256; ++first) {
        // second = -1 means no second byte, so the loops cover all 256 single bytes and all 65,536
        // pairs; only the first five failures are printed.
        for (int second = -1; second < 256; ++second) {
            std::string gbk(1, static_cast<char>(first));
            if (second >= 0)
                gbk += static_cast<char>(second);
            const std::optional<std::string> utf8 = GbkToUtf8(gbk);
            const std::optional<std::u16string> utf16 = GbkToUtf16(gbk);
            const bool same = utf8 && utf16 && Utf8ToGbk(*utf8) == gbk && Utf16ToGbk(*utf16) == gbk;
            if (!same && ++failures <= 5)
                ADD_FAILURE() << testing::PrintToString(gbk) << " does not come back";
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(GbkCodecTest, ByteEightyIsTheEuroSign)
{
    EXPECT_EQ(GbkToUtf8("\x80"), "€");
    EXPECT_EQ(GbkToUtf8("a\x80\xB2\xBF"), "a€部");
    // 0x80 alone is a character here, so it needs no escape and counts as valid.
    EXPECT_TRUE(IsValidGbk("\x80"));
    EXPECT_EQ(Utf8ToGbk("部€"), "\xB2\xBF\x80");
    EXPECT_EQ(QStringToGbk(QString::fromUtf8("x€")), "x\x80");
    EXPECT_EQ(GbkToQString("\x80"), QString(QChar(0x20AC)));
    EXPECT_EQ(Utf16ToGbk(u"\u20AC"), "\x80");
}

// Every character of the Basic Multilingual Plane, alone and after a GBK
// character, encodes as glibc's converter alone encodes it (an escape character
// as its byte), and one it refuses is refused with its offset.
TEST(GbkCodecTest, EveryCharacterOfTheBasicPlaneEncodesAsTheConverterAlone)
{
    iconv_t converter = iconv_open("GBK", "UTF-8");
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
    auto convert = [&](const std::string& utf8) -> std::optional<std::string> {
        // Resets the converter's state before each conversion, so a refused character cannot
        // affect the next one.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        // Sixteen bytes are far more than the GBK form of one character needs, so a -1 result here
        // means the character was refused.
        std::string out(16, '\0');
        char* in = const_cast<char*>(utf8.data());
        char* to = out.data();
        std::size_t inLeft = utf8.size(), outLeft = out.size();
        if (iconv(converter, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
        out.resize(out.size() - outLeft);
        return out;
    };
    int failures = 0;
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
        // Surrogate code points are no characters and have no UTF-8 form, so they are skipped.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const QString one(QChar(static_cast<char16_t>(c)));
        const std::string utf8 = one.toUtf8().toStdString();
        // An escape character's expected bytes come from the escape rule, not from glibc: U+F7B2
        // must encode to the single byte 0xB2.
        const std::optional<std::string> expected =
            IsGbkEscape(c) ? std::optional<std::string>(std::string(1, static_cast<char>(c - kGbkEscapeBase)))
                           : convert(utf8);
        const std::optional<std::string> alone = Utf8ToGbk(utf8);
        std::string after;
        // Putting 部, three UTF-8 bytes, in front checks that a refusal reports the refused
        // character's own offset, byte 3, and not 0.
        const Status status = Utf8ToGbk("部" + utf8, after);
        const bool same = alone == expected &&
                          (expected ? status.ok() && after == "\xB2\xBF" + *expected
                                    : !status.ok() && status.text().find("at byte 3 has no GBK code") != std::string::npos);
        if (!same && ++failures <= 5)
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << ": " << status.text();
    }
    iconv_close(converter);
    EXPECT_EQ(failures, 0);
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
        {"private use next to the escapes", "部\xEF\x9E\x80", "U+F780 at byte 3 has no GBK code"},
        {"Hangul", "\xED\x95\x9C", "U+D55C at byte 0 has no GBK code"},
        {"truncated UTF-8", "a\xE9\x83", "invalid UTF-8 at byte 1"},
        {"overlong UTF-8", "\xC0\xAF", "invalid UTF-8 at byte 0"},
        {"encoded surrogate", "\xED\xA0\x80", "invalid UTF-8 at byte 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToGbk(c.utf8), std::nullopt);
        // After a refusal the Status form must leave the output empty rather than stale.
        std::string gbk = "stale";
        Status status = Utf8ToGbk(c.utf8, gbk);
        EXPECT_NE(status.text().find(c.message), std::string::npos) << status.text();
        EXPECT_EQ(gbk, "");
    }

    const QString loneSurrogate = QString::fromUtf8("部") + QChar(0xD800) + QString("x");
    std::string gbk;
    Status status = QStringToGbk(loneSurrogate, gbk);
    // Positions in QString messages count UTF-16 code units: 部 is one unit, so the lone surrogate
    // is at position 1.
    EXPECT_NE(status.text().find("unpaired UTF-16 surrogate at position 1"), std::string::npos) << status.text();
    EXPECT_EQ(Utf16ToGbk(u"\xD83D"), std::nullopt);
    // U+E000 is private use outside the escape range, so it has no GBK code.
    EXPECT_EQ(QStringToGbk(QString(QChar(0xE000))), std::nullopt);
    status = QStringToGbk(QString::fromUtf8("a😀"), gbk);
    EXPECT_NE(status.text().find("U+1F600 at position 1"), std::string::npos) << status.text();
}

TEST(GbkCodecTest, ReplacingFormsSubstituteEachBadUnitAndKeepTheRest)
{
    // Each bad unit becomes one U+FFFD. 0xB2 then 0x30 gives U+FFFD and '0', the unassigned pair
    // 0xAA 0xA1 gives a single U+FFFD, and the trailing lone 0xC3 gives another.
    EXPECT_EQ(GbkToUtf8Replacing("a\xB2\x30" "b\xB2\xBF\x80\xAA\xA1z\xC3"), "a\uFFFD" "0b部€\uFFFDz\uFFFD");
    EXPECT_EQ(GbkToQStringReplacing("\xFF\xB2\xBF"), QString::fromUtf8("\uFFFD部"));
    // The emoji and the truncated UTF-8 byte 0xC3 each become one '?', while the euro sign becomes
    // 0x80.
    EXPECT_EQ(Utf8ToGbkReplacing("x\xF0\x9F\x98\x80部\xE2\x82\xAC\xC3y"), "x?\xB2\xBF\x80?y");
    // GB18030 adds four-byte sequences to GBK's two-byte ones.
    EXPECT_EQ(Gb18030ToUtf8Replacing("\xB2\xBF" "\x81\x30\x81\x30" "\x94\x39\xFC\x36z"), "部\u0080\U0001F600z");
    EXPECT_EQ(Gb18030ToUtf8Replacing("a\xFF" "b"), "a\uFFFDb");
}

TEST(GbkCodecTest, ConcurrentConversionsOnManyThreadsStayCorrect)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Four threads run 2000 rounds each, mixing successful conversions with inputs that take the
    // escape path.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&failures, t] {
            for (int i = 0; i < 2000; ++i) {
                const RoundTrip& c = kRoundTrips[(i + t) % std::size(kRoundTrips)];
                if (Utf8ToGbk(c.utf8) != c.gbk || GbkToUtf8(c.gbk) != std::string(c.utf8)) ++failures;
                if (IsValidGbk("a\xB2")) ++failures;  // a failure must not leave state behind
                if (GbkToUtf8("a\xB2") != "a" + Escape(0xB2)) ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace platform
