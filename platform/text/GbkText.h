#pragma once
// Character-aware byte work on GBK text: where characters begin and end, cuts that
// never split a double-byte character, comparisons with and without letter case.
// Works on the bytes only (no table lookup), so it accepts any input and never
// fails; pure functions, callable from any thread.
//
// A double-byte character is a lead byte 0x81-0xFE followed by a trail byte
// 0x40-0xFE other than 0x7F. Any other byte, including a lead byte without a
// valid trail byte after it, counts as one single-byte unit.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

constexpr bool IsGbkLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
constexpr bool IsGbkTrailByte(unsigned char byte)
{
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

// Length in bytes (1 or 2) of the unit that starts at pos; 0 when pos is at or
// past the end.
std::size_t GbkUnitLength(std::string_view gbk, std::size_t pos);

// The longest prefix of gbk of at most maxBytes bytes that does not end inside a
// double-byte character.
std::string_view CutGbk(std::string_view gbk, std::size_t maxBytes);

// Position of the single-byte character c in gbk at or after from (a character
// boundary), skipping double-byte characters whose trail byte equals c (trail
// bytes cover '@', '[', '\\', ']', '|', the letters ...); npos when absent.
std::size_t FindGbkChar(std::string_view gbk, char c, std::size_t from = 0);
// Position of the last single-byte character c in gbk; npos when absent.
std::size_t FindLastGbkChar(std::string_view gbk, char c);

// Byte-wise comparison (bytes as unsigned): < 0, 0 or > 0. The order of
// double-byte characters is that of their code values.
int CompareGbk(std::string_view a, std::string_view b);

// Comparison with ASCII letters folded to lower case. Bytes of double-byte
// characters are never folded, also where a trail byte lies in the letter range.
int CompareGbkNoCase(std::string_view a, std::string_view b);
bool EqualsGbkNoCase(std::string_view a, std::string_view b);
// True when text begins with prefix, letter case ignored, and the prefix ends on a
// character boundary of text.
bool StartsWithGbkNoCase(std::string_view text, std::string_view prefix);

// Copies with ASCII letters outside double-byte characters folded.
std::string ToLowerGbk(std::string_view gbk);
std::string ToUpperGbk(std::string_view gbk);

}  // namespace platform
