/*
 * Tests the fixed-width field helpers. Writing GBK text keeps at most width minus one bytes of
 * whole characters and sets every remaining byte to zero, and reading takes the bytes up to the
 * first NUL. The UTF-8 forms convert through the GBK codec and leave the field unchanged when
 * conversion is refused.
 */
#include "platform/text/FixedField.h"

#include "platform/text/GbkCodec.h"

#include <gtest/gtest.h>

#include <array>

namespace platform {
namespace {

// Copies a span into a string so that whole records, embedded NUL bytes included, compare with
// EXPECT_EQ.
std::string Bytes(std::span<const char> field) { return std::string(field.data(), field.size()); }

TEST(FixedFieldTest, WriterKeepsWidthMinusOneWholeCharactersAndZeroFills)
{
    struct Case {
        std::size_t width;
        std::string gbk;
        std::string expectedField;  // all width bytes
        std::size_t expectedWritten;
    };
    // Example: width 5 leaves 4 bytes for text, but the fourth byte would be the lead byte of the
    // second character, so 3 bytes are written and two zeros follow.
    const Case cases[] = {
        {4, "a\xB2\xBF\xC3\xC5", std::string("a\xB2\xBF\0", 4), 3},      // "a部门" -> "a部"
        {5, "a\xB2\xBF\xC3\xC5", std::string("a\xB2\xBF\0\0", 5), 3},    // 4 bytes would split 门
        {6, "a\xB2\xBF\xC3\xC5", std::string("a\xB2\xBF\xC3\xC5\0", 6), 5},
        {3, "\xB2\xBF\xC3\xC5", std::string("\xB2\xBF\0", 3), 2},
        {2, "\xB2\xBF", std::string("\0\0", 2), 0},
        {4, "abc", std::string("abc\0", 4), 3},
        {4, "abcd", std::string("abc\0", 4), 3},
        {8, "ab", std::string("ab\0\0\0\0\0\0", 8), 2},
        {1, "abc", std::string("\0", 1), 0},
        {8, std::string("ab\0cd", 5), std::string("ab\0\0\0\0\0\0", 8), 2},  // stops at a NUL
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.gbk) + " width " + std::to_string(c.width));
        std::string field(c.width, 'x');  // a dirty buffer: every byte must be written
        EXPECT_EQ(WriteFixedField(field, c.gbk), c.expectedWritten);
        EXPECT_EQ(field, c.expectedField);
    }
}

TEST(FixedFieldTest, WriterStaysInsideTheFieldOfALargerRecord)
{
    std::array<char, 12> record;
    record.fill('#');
    WriteFixedField(std::span<char>(record).subspan(4, 4), "123456");
    EXPECT_EQ(Bytes(record), std::string("####123\0####", 12));
    // A zero-width field takes nothing, not even a terminating zero, so the byte at its position
    // keeps its '#'.
    EXPECT_EQ(WriteFixedField(std::span<char>(record).subspan(0, 0), "abc"), 0u);
    EXPECT_EQ(record[0], '#');
    // An empty text may be a view without storage (a null pointer): the field is
    // cleared all the same.
    EXPECT_EQ(WriteFixedField(std::span<char>(record).subspan(4, 4), std::string_view()), 0u);
    EXPECT_EQ(Bytes(record), std::string("####\0\0\0\0####", 12));
}

TEST(FixedFieldTest, ReaderTakesBytesUpToTheFirstNulWithinTheWidth)
{
    EXPECT_EQ(ReadFixedField(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(ReadFixedField(std::string("\0abc", 4)), "");
    EXPECT_EQ(ReadFixedField(std::string("abcd")), "abcd");  // full field, no NUL
    const char record[] = "abcdefgh";
    // A three-byte span with no NUL gives all three bytes; the bytes past the span are not read.
    EXPECT_EQ(ReadFixedField(std::span<const char>(record, 3)), "abc");
    EXPECT_EQ(ReadFixedField(std::span<const char>()), "");
}

TEST(FixedFieldTest, Utf8FormsConvertAndRefuseWithoutTouchingTheField)
{
    std::string field(8, 'x');
    ASSERT_TRUE(WriteFixedFieldFromUtf8(field, "检查组").ok());
    EXPECT_EQ(field, std::string("\xBC\xEC\xB2\xE9\xD7\xE9\0\0", 8));
    EXPECT_EQ(ReadFixedFieldAsUtf8(field), "检查组");

    std::string narrow(6, 'x');
    // Width 6 leaves 5 bytes for text, which hold two double-byte characters but not half of the
    // third.
    ASSERT_TRUE(WriteFixedFieldFromUtf8(narrow, "检查组").ok());
    EXPECT_EQ(ReadFixedFieldAsUtf8(narrow), "检查");

    Status refused = WriteFixedFieldFromUtf8(field, "a\xF0\x9F\x98\x80");
    EXPECT_FALSE(refused.ok());
    // The refused write left the field as the earlier successful write made it.
    EXPECT_EQ(ReadFixedFieldAsUtf8(field), "检查组");

    // Bytes that are no GBK character come back as the codec's escape characters.
    const std::optional<std::string> escaped = ReadFixedFieldAsUtf8(std::string("a\xB2\0\0", 4));
    ASSERT_TRUE(escaped.has_value());
    // The lone lead byte 0xB2 comes back as one escape character, which encoding turns back into
    // that byte.
    EXPECT_EQ(Utf8ToGbk(*escaped), "a\xB2");
}

}  // namespace
}  // namespace platform
