/*
 * Converts camera images into the frame store's bottom-up rows: source row y lands in frame row
 * rows-1-y, and each pixel goes through Put, which writes one grey byte when format.bits is 8 and
 * otherwise three bytes in blue, green, red order. YuyvToFrame takes each pixel's own luma and the
 * chroma shared by its pair; GreyToFrame uses the byte itself for grey and for all three colours.
 * Both clip to the smaller of image and frame, and do nothing when the frame holds fewer than
 * stride times rows bytes.
 */
#include "outside/frame_grabber/V4l2Convert.h"

#include <algorithm>

namespace v4l2_convert {

namespace {

std::uint8_t Clamp(int v) { return std::uint8_t(std::clamp(v, 0, 255)); }

void Put(std::uint8_t* row, int x, int bits, std::uint8_t grey, const Rgb& rgb)
{
    if (bits == 8) {
        row[x] = grey;
    } else {
        row[3 * x] = rgb.blue;
        row[3 * x + 1] = rgb.green;
        row[3 * x + 2] = rgb.red;
    }
}

}  // namespace

// Fixed-point BT.601 with coefficients scaled by 256; adding 128 rounds before the shift by 8.
// Example: y=235, u=v=128 gives c=298*219=65262 and (65262+128)>>8=255 on every channel, so white
// stays white.
Rgb YuvToRgb(int y, int u, int v)
{
    const int c = 298 * (y - 16);
    const int d = u - 128;
    const int e = v - 128;
    return Rgb{Clamp((c + 409 * e + 128) >> 8), Clamp((c - 100 * d - 208 * e + 128) >> 8),
               Clamp((c + 516 * d + 128) >> 8)};
}

void YuyvToFrame(const std::uint8_t* image, std::size_t bytesPerLine, int width, int height,
                 std::vector<std::uint8_t>& frame, const FrameFormat& format)
{
    const int columns = std::min(width, format.columns);
    const int rows = std::min(height, format.rows);
    // Every written row lies below stride times rows, so this size check guards all writes.
    if (frame.size() < format.stride * std::size_t(format.rows))
        return;
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* line = image + std::size_t(y) * bytesPerLine;
        std::uint8_t* row = frame.data() + std::size_t(format.rows - 1 - y) * format.stride;
        for (int x = 0; x < columns; ++x) {
            // YUYV packs two pixels in four bytes, Y0 U Y1 V: x/2 picks the group and x%2 picks
            // luma byte 0 or 2, while bytes 1 and 3 are the U and V both pixels share. Example:
            // x=5 reads the group at byte 8 and luma at byte 10.
            const std::uint8_t* pair = line + 4 * std::size_t(x / 2);
            const int luma = pair[(x % 2) * 2];
            // In 8-bit mode Put ignores the colour, so the conversion is skipped.
            Put(row, x, format.bits, std::uint8_t(luma), format.bits == 8 ? Rgb{} : YuvToRgb(luma, pair[1], pair[3]));
        }
    }
}

void GreyToFrame(const std::uint8_t* image, std::size_t bytesPerLine, int width, int height,
                 std::vector<std::uint8_t>& frame, const FrameFormat& format)
{
    const int columns = std::min(width, format.columns);
    const int rows = std::min(height, format.rows);
    if (frame.size() < format.stride * std::size_t(format.rows))
        return;
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* line = image + std::size_t(y) * bytesPerLine;
        std::uint8_t* row = frame.data() + std::size_t(format.rows - 1 - y) * format.stride;
        for (int x = 0; x < columns; ++x)
            Put(row, x, format.bits, line[x], Rgb{line[x], line[x], line[x]});
    }
}

}  // namespace v4l2_convert
