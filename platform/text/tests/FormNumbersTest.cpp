/*
 * Pins the number helpers to the forms runtime they copy. Val reads whatever number a text begins
 * with and gives 0 when none. CLng rounds a double half to even into 32 bits or refuses it, and
 * Str prints a number with a space or a minus for its sign. The tests also chain Val and CLng, the
 * way a typed number is read.
 */
#include "platform/text/FormNumbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FormNumbersTest, ValReadsTheNumberTheTextBeginsWith)
{
    struct Case {
        const char* text;
        double expected;
    };
    // Per the cases, D serves as an exponent letter like E and an unfinished exponent is ignored.
    // &H and &O read hex and octal. Up to four hex digits read as signed 16 bits (&H8000 gives
    // -32768) and up to eight as signed 32 bits, while &H10000 stays 65536 and nine digits give 0.
    const Case cases[] = {
        {"400", 400},
        {"  12abc", 12},
        {"\t\r\n 42", 42},
        {"+7", 7},
        {"-3.5e2x", -350},
        {"1D2", 100},
        {"2.5E-1", 0.25},
        {".5", 0.5},
        {"-.5", -0.5},
        {"5.", 5},
        {"1.2.3", 1.2},
        {"1E", 1},
        {"1e+", 1},
        {"12 34", 12},
        {"0012", 12},
        {"", 0},
        {"   ", 0},
        {"abc", 0},
        {"-", 0},
        {".", 0},
        {"- 5", 0},
        {"e5", 0},
        {"&HFF", 255},
        {"&hff", 255},
        {"&H7FFF", 32767},
        {"&H8000", -32768},
        {"&HFFFF", -1},
        {"&H10000", 65536},
        {"&HFFFFFFFF", -1},
        {"&H7FFFFFFF", 2147483647},
        {"&H100000000", 0},
        {"&H1G", 1},
        {"&H", 0},
        {"&O17", 15},
        {"&o777", 511},
        {"&O9", 0},
        {"&X1", 0},
        {" &H10", 16},
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1e-400", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(Val(c.text), c.expected);
    }
    // Val of "-0" must give positive zero, which EXPECT_DOUBLE_EQ alone cannot tell from negative
    // zero.
    EXPECT_FALSE(std::signbit(Val("-0")));
}

TEST(FormNumbersTest, CLngRoundsHalfToEvenAndRefusesOutOfRange)
{
    struct Case {
        double value;
        std::optional<std::int32_t> expected;
    };
    // At the range edges, 2147483647.5 rounds half to even to 2147483648, past the maximum, so it
    // is refused. Meanwhile -2147483648.5 rounds to -2147483648, which fits.
    const Case cases[] = {
        {2.5, 2},
        {3.5, 4},
        {-2.5, -2},
        {-3.5, -4},
        {0.5, 0},
        {1.5, 2},
        {-0.5, 0},
        {2.4999999, 2},
        {2.5000001, 3},
        {-2.6, -3},
        {7, 7},
        {2147483647.0, 2147483647},
        {2147483647.4, 2147483647},
        {2147483647.5, std::nullopt},
        {2147483648.0, std::nullopt},
        {-2147483648.0, std::numeric_limits<std::int32_t>::min()},
        {-2147483648.5, std::numeric_limits<std::int32_t>::min()},
        {-2147483648.6, std::nullopt},
        {1e300, std::nullopt},
        {kInf, std::nullopt},
        {-kInf, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.value));
        EXPECT_EQ(CLng(c.value), c.expected);
    }
}

TEST(FormNumbersTest, ValThenCLngGivesTheValueOfATypedNumber)
{
    EXPECT_EQ(CLng(Val(" 400 width")), 400);
    EXPECT_EQ(CLng(Val("2.5")), 2);
    EXPECT_EQ(CLng(Val("-1500.5")), -1500);
    EXPECT_EQ(CLng(Val("level")), 0);
    // 99999999999 lies beyond the 32-bit range, so CLng refuses it rather than wrapping.
    EXPECT_EQ(CLng(Val("99999999999")), std::nullopt);
    EXPECT_EQ(CLng(Val("1e999")), std::nullopt);
}

TEST(FormNumbersTest, StrPrintsAsTheFormsRuntime)
{
    struct Case {
        double value;
        const char* expected;
    };
    // Str keeps 15 significant digits, so 0.1 + 0.2 prints as .3 and 1/3 as fifteen 3s. From 1E+15
    // up, and per the cases below .0001, it switches to E notation with at least two exponent
    // digits.
    const Case cases[] = {
        {3, " 3"},
        {0, " 0"},
        {-0.0, " 0"},
        {-7, "-7"},
        {100, " 100"},
        {-1.5, "-1.5"},
        {0.5, " .5"},
        {-0.25, "-.25"},
        {0.0001, " .0001"},
        {0.00015, " .00015"},
        {0.000015, " 1.5E-05"},
        {12.75, " 12.75"},
        {0.1 + 0.2, " .3"},
        {1.0 / 3, " .333333333333333"},
        {-2.0 / 3, "-.666666666666667"},
        {123456.789, " 123456.789"},
        {1e14, " 100000000000000"},
        {999999999999999, " 999999999999999"},
        {1e15, " 1E+15"},
        {-2.5e20, "-2.5E+20"},
        {123456789012345678.0, " 1.23456789012346E+17"},
        {1e100, " 1E+100"},
        {2147483648.0, " 2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.value));
        EXPECT_EQ(Str(c.value), c.expected);
    }
}

TEST(FormNumbersTest, StrOfIntegersHasNoDecimalPoint)
{
    // The integer overloads print the exact value with no point, with the same leading space or
    // minus as for doubles, including the int32 minimum.
    EXPECT_EQ(Str(3), " 3");
    EXPECT_EQ(Str(0), " 0");
    EXPECT_EQ(Str(-12), "-12");
    EXPECT_EQ(Str(std::int32_t{-2147483647 - 1}), "-2147483648");
    EXPECT_EQ(Str(4294967295u), " 4294967295");
    EXPECT_EQ(Str(std::int64_t{1} << 40), " 1099511627776");
}

}  // namespace
}  // namespace platform
