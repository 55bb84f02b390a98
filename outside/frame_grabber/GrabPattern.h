#pragma once
// The test pattern the simulated frame store renders for each grab: a ramp that
// moves with the grab number, and the grab number itself in the first 32 pixels
// of the top row (bit i of the number: pixel i is 255 when set, 0 when clear), so
// a picture shows which grab it came from. Pure functions; any thread.

#include <cstdint>

namespace grab_pattern {

// Grey value of picture pixel (x, y), y counted from the top.
inline std::uint8_t Grey(int x, int y, std::uint32_t grab)
{
    if (y == 0 && x < 32)
        return ((grab >> x) & 1u) != 0 ? 255 : 0;
    return std::uint8_t(x + 2 * y + 16 * grab);
}

// Red, green and blue of picture pixel (x, y) in a 24-bit store.
struct Rgb {
    std::uint8_t red, green, blue;
};
inline Rgb Colour(int x, int y, std::uint32_t grab)
{
    const std::uint8_t v = Grey(x, y, grab);
    return Rgb{v, std::uint8_t(255 - v), std::uint8_t(3 * x + y)};
}

}  // namespace grab_pattern
