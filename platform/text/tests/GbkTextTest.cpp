#include "platform/text/GbkText.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// "部" B2BF, "门" C3C5; 0x8141 and 0x8161 are double-byte characters whose trail
// bytes are the ASCII codes of 'A' and 'a'.
const std::string kBuMen = "\xB2\xBF\xC3\xC5";

TEST(GbkTextTest, CutNeverSplitsADoubleByteCharacter)
{
    struct Case {
        std::string text;
        std::size_t maxBytes;
        std::string expected;
    };
    const Case cases[] = {
        {"a" + kBuMen, 3, "a\xB2\xBF"},
        {"a" + kBuMen, 2, "a"},
        {"a" + kBuMen, 4, "a\xB2\xBF"},
        {"a" + kBuMen, 5, "a" + kBuMen},
        {kBuMen, 1, ""},
        {kBuMen, 0, ""},
        {"abcdef", 4, "abcd"},
        // Pairs 8181 8141: a trail byte that is also a lead byte must not shift the
        // character boundaries.
        {"\x81\x81\x81\x41", 3, "\x81\x81"},
        {"\x81\x41\x41", 2, "\x81\x41"},
        // A lead byte without a valid trail byte counts as one byte.
        {"\x81" "0ab", 1, "\x81"},
        {"ab\xB2", 3, "ab\xB2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " max " + std::to_string(c.maxBytes));
        EXPECT_EQ(CutGbk(c.text, c.maxBytes), c.expected);
    }
}

TEST(GbkTextTest, UnitLengthFollowsTheLeadAndTrailRanges)
{
    EXPECT_EQ(GbkUnitLength("\x81\x40", 0), 2u);
    EXPECT_EQ(GbkUnitLength("\xFE\xFE", 0), 2u);
    EXPECT_EQ(GbkUnitLength("\x81\x80", 0), 2u);
    EXPECT_EQ(GbkUnitLength("\x81\x7F", 0), 1u);
    EXPECT_EQ(GbkUnitLength("\x81\xFF", 0), 1u);
    EXPECT_EQ(GbkUnitLength("\x81\x3F", 0), 1u);
    EXPECT_EQ(GbkUnitLength("\x80\x40", 0), 1u);
    EXPECT_EQ(GbkUnitLength("\xFF\x40", 0), 1u);
    EXPECT_EQ(GbkUnitLength("a", 1), 0u);
}

TEST(GbkTextTest, FindSkipsTrailBytesThatLookLikeTheSearchedCharacter)
{
    // 0x817C and 0x955C are double-byte characters ending in '|' and '\\'.
    const std::string annotation = "|T\x81\x7C|O";
    EXPECT_EQ(FindGbkChar(annotation, '|'), 0u);
    EXPECT_EQ(FindGbkChar(annotation, '|', 1), 4u);
    EXPECT_EQ(FindGbkChar(annotation, 'O'), 5u);
    EXPECT_EQ(FindGbkChar("\x81\x7C", '|'), std::string::npos);

    const std::string path = "d:\\data\\\x95\x5C.dat";
    EXPECT_EQ(FindLastGbkChar(path, '\\'), 7u);
    EXPECT_EQ(FindLastGbkChar("\x95\x5C", '\\'), std::string::npos);
    EXPECT_EQ(FindLastGbkChar("", '\\'), std::string::npos);
}

TEST(GbkTextTest, ComparisonsFoldOnlyAsciiLettersOutsideDoubleByteCharacters)
{
    struct Case {
        std::string a;
        std::string b;
        int exact;   // CompareGbk
        int noCase;  // CompareGbkNoCase
    };
    const Case cases[] = {
        {"abc", "abc", 0, 0},
        {"ABC", "abc", -1, 0},
        {"CT" + kBuMen, "ct" + kBuMen, -1, 0},
        {"abc", "abd", -1, -1},
        {"abc", "ab", 1, 1},
        {"", "a", -1, -1},
        // Folding to lower case puts '_' (0x5F) before the letters.
        {"_", "A", 1, -1},
        // Trail bytes in the letter range are not folded.
        {"\x81\x41", "\x81\x61", -1, -1},
        {"x\x81\x41", "X\x81\x41", 1, 0},
        // Double-byte characters sort after ASCII and by code value; bytes as unsigned.
        {"z", kBuMen, -1, -1},
        {"\xB2\xBF", "\xC3\xC5", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.a) + " vs " + testing::PrintToString(c.b));
        EXPECT_EQ(CompareGbk(c.a, c.b), c.exact);
        EXPECT_EQ(CompareGbk(c.b, c.a), -c.exact);
        EXPECT_EQ(CompareGbkNoCase(c.a, c.b), c.noCase);
        EXPECT_EQ(CompareGbkNoCase(c.b, c.a), -c.noCase);
        EXPECT_EQ(EqualsGbkNoCase(c.a, c.b), c.noCase == 0);
    }
}

TEST(GbkTextTest, StartsWithIgnoresCaseAndRespectsCharacterBoundaries)
{
    struct Case {
        std::string text;
        std::string prefix;
        bool expected;
    };
    const Case cases[] = {
        {"ABCD", "abc", true},
        {"new user 3", "NEW USER", true},
        {kBuMen + "A", kBuMen + "a", true},
        {"abc", "", true},
        {"ab", "abc", false},
        {kBuMen, "\xB2", false},               // the prefix ends inside a character
        {"\x81\x41", "\x81\x61", false},       // trail byte 'A' is not a letter here
        {"\x81\x41" "B", "\x81\x41" "b", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " / " + testing::PrintToString(c.prefix));
        EXPECT_EQ(StartsWithGbkNoCase(c.text, c.prefix), c.expected);
    }
}

TEST(GbkTextTest, CaseFoldingLeavesDoubleByteCharactersAlone)
{
    EXPECT_EQ(ToLowerGbk("C:/Data/\x81\x41Z.PAL"), "c:/data/\x81\x41z.pal");
    EXPECT_EQ(ToUpperGbk("ab\x81\x61" "c" + kBuMen), "AB\x81\x61" "C" + kBuMen);
    EXPECT_EQ(ToLowerGbk("\x81" "0A"), "\x81" "0a");  // lone lead byte: no pair, letters fold
}

}  // namespace
}  // namespace platform
