// Conversions between automation values, by-reference write-back and display text.

#include "platform/automation/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform {
namespace {

// One row of the conversion table: a source value, a target type, the error expected and, when
// there is none, the value expected.
struct ConversionCase {
    const char* label;
    Variant from;
    VarType to;
    CoerceError error;
    Variant expected;  // checked when error is None
};

// Makes gtest show the label instead of a byte dump when a case fails.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.label; }

class AutomationVariantConversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(AutomationVariantConversion, ConvertsOrRefuses)
{
    const ConversionCase& c = GetParam();
    const Variant::Converted result = c.from.ConvertTo(c.to);
    EXPECT_EQ(result.error, c.error);
    if (c.error == CoerceError::None) {
        // For the target Any the result keeps the source's type, so "x" stays a BSTR.
        EXPECT_EQ(result.value.Type(), c.to == VarType::Any ? c.from.Type() : c.to);
        EXPECT_EQ(result.value, c.expected) << result.value.ToDisplayString().toStdString();
    }
}

// Named limits make the edge cases plain: 32767 fits I2 while 32768 and -32769 overflow.
const std::int16_t kI2Max = std::numeric_limits<std::int16_t>::max();
const std::int32_t kI4Min = std::numeric_limits<std::int32_t>::min();
const std::int32_t kI4Max = std::numeric_limits<std::int32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Coercions, AutomationVariantConversion,
    ::testing::Values(
        // integers among themselves, with range checks
        ConversionCase{"I2 to I4", Variant(std::int16_t(-7)), VarType::I4, CoerceError::None, Variant(-7)},
        ConversionCase{"I4 fits I2", Variant(32767), VarType::I2, CoerceError::None, Variant(kI2Max)},
        ConversionCase{"I4 above I2", Variant(32768), VarType::I2, CoerceError::Overflow, {}},
        ConversionCase{"I4 below I2", Variant(-32769), VarType::I2, CoerceError::Overflow, {}},
        ConversionCase{"I4 to R8", Variant(kI4Min), VarType::R8, CoerceError::None, Variant(-2147483648.0)},
        // doubles round half to even and refuse what does not fit
        ConversionCase{"R8 2.5 to I4", Variant(2.5), VarType::I4, CoerceError::None, Variant(2)},
        ConversionCase{"R8 3.5 to I4", Variant(3.5), VarType::I4, CoerceError::None, Variant(4)},
        ConversionCase{"R8 -2.5 to I2", Variant(-2.5), VarType::I2, CoerceError::None, Variant(std::int16_t(-2))},
        ConversionCase{"R8 I4 max", Variant(2147483647.0), VarType::I4, CoerceError::None, Variant(kI4Max)},
        ConversionCase{"R8 past I4", Variant(2147483648.0), VarType::I4, CoerceError::Overflow, {}},
        ConversionCase{"R8 NaN", Variant(std::nan("")), VarType::I4, CoerceError::Overflow, {}},
        ConversionCase{"R8 infinity", Variant(HUGE_VAL), VarType::I2, CoerceError::Overflow, {}},
        // BOOL is -1/0 as a number; non-zero is true
        ConversionCase{"BOOL true to I4", Variant(true), VarType::I4, CoerceError::None, Variant(-1)},
        ConversionCase{"BOOL false to R8", Variant(false), VarType::R8, CoerceError::None, Variant(0.0)},
        ConversionCase{"I4 2 to BOOL", Variant(2), VarType::Bool, CoerceError::None, Variant(true)},
        ConversionCase{"R8 0.25 to BOOL", Variant(0.25), VarType::Bool, CoerceError::None, Variant(true)},
        ConversionCase{"BOOL to BSTR", Variant(true), VarType::BStr, CoerceError::None, Variant("True")},
        // text to numbers: whole numbers only, blanks allowed
        ConversionCase{"BSTR to I4", Variant(" 104 "), VarType::I4, CoerceError::None, Variant(104)},
        ConversionCase{"BSTR negative to I2", Variant("-300"), VarType::I2, CoerceError::None, Variant(std::int16_t(-300))},
        ConversionCase{"BSTR fraction to I4", Variant("2.5"), VarType::I4, CoerceError::None, Variant(2)},
        ConversionCase{"BSTR past I2", Variant("40000"), VarType::I2, CoerceError::Overflow, {}},
        ConversionCase{"BSTR past 64 bits", Variant("123456789012345678901234"), VarType::I4, CoerceError::Overflow, {}},
        ConversionCase{"BSTR letters to I4", Variant("12ab"), VarType::I4, CoerceError::TypeMismatch, {}},
        ConversionCase{"BSTR empty to I4", Variant(""), VarType::I4, CoerceError::TypeMismatch, {}},
        ConversionCase{"BSTR to R8", Variant("-0.125"), VarType::R8, CoerceError::None, Variant(-0.125)},
        ConversionCase{"BSTR word to R8", Variant("STORE"), VarType::R8, CoerceError::TypeMismatch, {}},
        ConversionCase{"BSTR TRUE to BOOL", Variant("TRUE"), VarType::Bool, CoerceError::None, Variant(true)},
        ConversionCase{"BSTR 0 to BOOL", Variant("0"), VarType::Bool, CoerceError::None, Variant(false)},
        ConversionCase{"BSTR yes to BOOL", Variant("yes"), VarType::Bool, CoerceError::TypeMismatch, {}},
        // numbers to text
        ConversionCase{"I4 to BSTR", Variant(-2147483647 - 1), VarType::BStr, CoerceError::None, Variant("-2147483648")},
        ConversionCase{"R8 to BSTR shortest", Variant(0.1), VarType::BStr, CoerceError::None, Variant("0.1")},
        // empty
        ConversionCase{"empty to I4", Variant(), VarType::I4, CoerceError::None, Variant(0)},
        ConversionCase{"empty to BSTR", Variant(), VarType::BStr, CoerceError::None, Variant("")},
        ConversionCase{"I4 to empty", Variant(1), VarType::Empty, CoerceError::TypeMismatch, {}},
        ConversionCase{"any keeps value", Variant("x"), VarType::Any, CoerceError::None, Variant("x")}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so every other character
        // becomes '_': "R8 2.5 to I4" becomes "R8_2_5_to_I4".
        std::string name = info.param.label;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(AutomationVariantText, ChineseTextSurvivesRoundTrip)
{
    const QString text = QStringLiteral("医学影像浏览控件");
    // The non-ASCII text comes back unchanged from ToBStr.
    EXPECT_EQ(Variant(text).ToBStr(), text);
    // ToDisplayString wraps text in quotes and escapes the quotes and backslash inside it.
    EXPECT_EQ(Variant(QStringLiteral("\"a\\b\"")).ToDisplayString(), QStringLiteral("\"\\\"a\\\\b\\\"\""));
}

TEST(AutomationVariantLong, LongBeyond32BitsIsRefusedNotTruncated)
{
    // 1L << 32 is 4294967296, past the I4 maximum of 2147483647, so FromLong refuses it; -5 fits
    // and equals Variant(-5).
    EXPECT_FALSE(Variant::FromLong(1L << 32).has_value());
    EXPECT_EQ(Variant::FromLong(-5), Variant(-5));
    // Through the argument helper it becomes a value that does not convert to I4.
    EXPECT_EQ(ToVariant(1L << 32).ConvertTo(VarType::I4).error, CoerceError::Overflow);
    EXPECT_EQ(ToVariant(12L).ToI4(), 12);
}

TEST(AutomationVariantByRef, ReadsAndWritesTheCallersStorage)
{
    std::int32_t i4 = 5;
    // Ref wraps the caller's variable: reads go through to it, and Assign converts the source to
    // the target's type before it writes.
    const Variant ref = Variant::Ref(&i4);
    EXPECT_TRUE(ref.IsByRef());
    EXPECT_EQ(ref.Type(), VarType::I4);
    EXPECT_EQ(ref.ToI4(), 5);

    // "42" converts to I4 and is stored; 3e10 exceeds the I4 range, so Overflow leaves i4 at 42.
    EXPECT_EQ(ref.Assign(Variant("42")), CoerceError::None);
    EXPECT_EQ(i4, 42);
    EXPECT_EQ(ref.Assign(Variant(3e10)), CoerceError::Overflow);
    EXPECT_EQ(i4, 42) << "a refused write leaves the target unchanged";
    EXPECT_EQ(ref.Assign(Variant("x")), CoerceError::TypeMismatch);

    QString text;
    // A QString target receives the number 2.5 as the text "2.5".
    EXPECT_EQ(Variant::Ref(&text).Assign(Variant(2.5)), CoerceError::None);
    EXPECT_EQ(text, QStringLiteral("2.5"));

    std::int16_t i2 = 0;
    // 70000 exceeds the I2 maximum of 32767, so i2 stays 0.
    EXPECT_EQ(Variant::Ref(&i2).Assign(Variant(70000)), CoerceError::Overflow);
    EXPECT_EQ(i2, 0);

    bool flag = false;
    // -1 is non-zero, so the bool target becomes true.
    EXPECT_EQ(Variant::Ref(&flag).Assign(Variant(-1)), CoerceError::None);
    EXPECT_TRUE(flag);

    EXPECT_EQ(Variant(1).Assign(Variant(2)), CoerceError::TypeMismatch) << "not a reference";
}

TEST(AutomationVariantByRef, LongTargetHoldingMoreThan32BitsReadsAsOverflow)
{
    // The long target reports type I4; 1L << 40 is 1099511627776, too large for I4, so ToI4 is
    // empty, yet writing -9 fits and reads back as -9.
    long big = 1L << 40;
    const Variant ref = Variant::Ref(&big);
    EXPECT_EQ(ref.Type(), VarType::I4);
    EXPECT_FALSE(ref.ToI4().has_value());
    EXPECT_EQ(ref.Assign(Variant(-9)), CoerceError::None);
    EXPECT_EQ(big, -9);
    EXPECT_EQ(ref.Deref(), Variant(-9));
}

}  // namespace
}  // namespace platform
