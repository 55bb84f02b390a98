#pragma once
// The number conversions of the forms runtime that the workstation's logic relies
// on: Val (the number a text begins with), CLng (to a 32-bit integer with
// half-to-even rounding) and Str (a number as the runtime prints it). Pure
// functions, any thread; CLng reports out-of-range values by an empty optional.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform {

// The number the text begins with: leading blanks (space, tab, CR, LF) skipped,
// then the longest prefix that reads as [sign] digits [. digits] [E|D [sign]
// digits], or &H hex / &O octal digits. A text that begins with no number gives 0.
// Hex and octal values of up to 16 bits are read as 16-bit signed integers and
// longer ones as 32-bit signed integers (so "&HFFFF" is -1, "&H10000" is 65536),
// as the runtime does; one that does not fit 32 bits gives 0. A decimal exponent
// beyond the double range gives +/-infinity, which CLng then refuses.
double Val(std::string_view text);

// value rounded to the nearest integer, a half going to the even neighbour
// (2.5 -> 2, 3.5 -> 4, -2.5 -> -2). Empty when the result lies outside the
// 32-bit signed range or value is not a number.
std::optional<std::int32_t> CLng(double value);

// value printed as the runtime prints it: one leading blank for 0 and above, "-"
// for negative values; integral values without a decimal point; others with at
// most 15 significant digits, trailing zeros dropped and no zero before the
// decimal point (0.5 -> " .5", -0.25 -> "-.25"); exponent form ("1E+15",
// "1.5E-05") from 1E15 up and below 1E-4.
std::string Str(double value);

template <std::integral T>
    requires(!std::same_as<T, bool>)
std::string Str(T value)
{
    std::string text = std::to_string(value);
    if constexpr (std::is_signed_v<T>) {
        if (value < 0) return text;
    }
    return " " + text;
}

}  // namespace platform
