/*
 * Val, CLng and Str are independent functions that share no state. Val skips blanks and either
 * reads an &H/&O radix value through RadixValue or rebuilds the decimal prefix as a locale-free
 * string for from_chars. CLng rounds half to even and then checks the 32-bit range. Str prints
 * with %.14e and rearranges the digits into the runtime's layout.
 */
#include "platform/text/FormNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int RadixDigit(char c, int radix)
{
    // Starting at 99 makes any character that is no hex digit fail the radix test. Octal also
    // stops at '8' or '9', since 8 is not below 8.
    int value = 99;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value < radix ? value : -1;
}

// "&H..." or "&O..." after the ampersand; 0 when no digit follows or the value
// needs more than 32 bits.
double RadixValue(std::string_view text, int radix)
{
    // The sum is kept in 64 bits, so the check after each digit sees a value past 32 bits before
    // it could wrap. "&H100000000" returns 0 at its ninth digit.
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = RadixDigit(c, radix);
        if (digit < 0) break;
        value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
        if (value > 0xFFFFFFFFu) return 0;
    }
    // For example, "&H8000" gives -32768, while "&HFFFFFFFF" takes the 32-bit path and gives -1.
    if (value <= 0xFFFF) return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

}  // namespace

double Val(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    text.remove_prefix(pos);
    // A lone "&" falls through to the decimal reading, which finds no digit and gives 0.
    if (text.size() >= 2 && text[0] == '&') {
        if (text[1] == 'H' || text[1] == 'h') return RadixValue(text.substr(2), 16);
        if (text[1] == 'O' || text[1] == 'o') return RadixValue(text.substr(2), 8);
        return 0;
    }

    // Gather the numeric prefix in the form from_chars reads (no '+', 'e' only),
    // so the result does not depend on the process locale.
    std::string number;
    pos = 0;
    bool negative = false;
    // The sign is applied after parsing, so from_chars only ever sees unsigned digits.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    std::size_t digits = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
        number += text[pos++];
        ++digits;
    }
    if (pos < text.size() && text[pos] == '.') {
        number += text[pos++];
        while (pos < text.size() && IsDigit(text[pos])) {
            number += text[pos++];
            ++digits;
        }
    }
    // This counts digits on both sides of the point, so "." or "-." alone give 0.
    if (digits == 0) return 0;
    if (pos < text.size() && (text[pos] == 'E' || text[pos] == 'e' || text[pos] == 'D' || text[pos] == 'd')) {
        std::size_t mark = pos + 1;
        std::string exponent = "e";
        if (mark < text.size() && (text[mark] == '+' || text[mark] == '-')) exponent += text[mark++];
        // The exponent is appended only when a digit follows the letter, so "1E" reads as 1 and
        // "2D+" as 2. A 'D' is rewritten to the 'e' that from_chars reads.
        if (mark < text.size() && IsDigit(text[mark])) {
            while (mark < text.size() && IsDigit(text[mark])) exponent += text[mark++];
            number += exponent;
        }
    }

    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    // "1e400" gives infinity and "1e-400" gives 0.
    if (error == std::errc::result_out_of_range) {
        // Too large becomes infinity; too small becomes zero.
        std::size_t e = number.find('e');
        bool shrinking = e != std::string::npos && number.compare(e, 2, "e-") == 0;
        value = shrinking ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (error != std::errc()) {
        return 0;
    }
    return (negative ? -value : value) + 0.0;  // + 0.0 turns -0 into 0
}

std::optional<std::int32_t> CLng(double value)
{
    if (std::isnan(value)) return std::nullopt;
    double floor = std::floor(value);
    double fraction = value - floor;
    double rounded = floor;
    // Example: for -2.5 the floor is -3 and the fraction .5; fmod(-3, 2) is -1, so the result
    // rounds up to -2. Infinity yields a NaN fraction, stays unrounded and fails the range check
    // below.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0)) rounded = floor + 1.0;
    // The check runs on the rounded value, so 2147483647.4 passes but 2147483647.5, which rounds
    // to the even 2147483648, is refused.
    if (rounded < -2147483648.0 || rounded > 2147483647.0) return std::nullopt;
    return static_cast<std::int32_t>(rounded);
}

std::string Str(double value)
{
    if (std::isnan(value)) return " NaN";
    if (std::isinf(value)) return value > 0 ? " Inf" : "-Inf";
    std::string text = value < 0 ? "-" : " ";
    if (value == 0) return text + "0";

    // 15 significant digits, as the runtime prints doubles.
    char buffer[40];
    // This gives one digit before the point and fourteen after, rounded by printf.
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    std::string_view printed(buffer);
    std::size_t e = printed.find('e');
    std::string digits;
    for (char c : printed.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    // The '+' is skipped because from_chars rejects a leading plus.
    std::from_chars(printed.data() + e + 1 + (printed[e + 1] == '+'), printed.data() + printed.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    if (exponent >= 15 || exponent < -4) {
        text += digits[0];
        if (digits.size() > 1) text += "." + digits.substr(1);
        char exponentText[16];
        std::snprintf(exponentText, sizeof exponentText, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return text + exponentText;
    }
    // For 0.05 the exponent is -2, which gives " .05".
    if (exponent < 0) return text + "." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    std::size_t integral = static_cast<std::size_t>(exponent) + 1;
    // For 1500 the digits are "15" and integral is 4, which pads to " 1500".
    if (digits.size() <= integral) return text + digits + std::string(integral - digits.size(), '0');
    // For 12.5 the digits are "125" and integral is 2, which gives " 12.5".
    return text + digits.substr(0, integral) + "." + digits.substr(integral);
}

}  // namespace platform
