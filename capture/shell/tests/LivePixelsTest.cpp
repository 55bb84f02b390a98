// The live picture's row conversions against a plain per-pixel reference, for row
// lengths around the vector widths (each source row sized exactly, so a read past
// its end shows under AddressSanitizer, and guard pixels after the row checked).

#include "capture/shell/LivePixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t kGuard = 0x12345678u;

std::uint32_t Bgr(const std::uint8_t* p) { return 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0]; }

TEST(LivePixels, RowsEqualThePerPixelReference)
{
    std::array<std::uint32_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[std::size_t(i)] = 0xFF000000u | std::uint32_t((255 - i) << 16 | i << 8 | (i * 7 & 0xFF));
    for (int count : {0, 1, 2, 3, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 767, 768}) {
        SCOPED_TRACE(count);
        std::vector<std::uint8_t> grey(static_cast<std::size_t>(count)), bgr(3 * static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < grey.size(); ++i)
            grey[i] = std::uint8_t(i * 37 + 11);
        for (std::size_t i = 0; i < bgr.size(); ++i)
            bgr[i] = std::uint8_t(i * 53 + 5);
        std::vector<std::uint32_t> out(std::size_t(count) + 4, kGuard);

        live_pixels::GreyRow(grey.data(), out.data(), count);
        for (int x = 0; x < count; ++x)
            ASSERT_EQ(out[std::size_t(x)], 0xFF000000u | grey[std::size_t(x)] * 0x010101u) << "grey at " << x;
        EXPECT_EQ(out[std::size_t(count)], kGuard);

        std::fill(out.begin(), out.end(), kGuard);
        live_pixels::TableRow(grey.data(), table.data(), out.data(), count);
        for (int x = 0; x < count; ++x)
            ASSERT_EQ(out[std::size_t(x)], table[grey[std::size_t(x)]]) << "table at " << x;
        EXPECT_EQ(out[std::size_t(count)], kGuard);

        std::fill(out.begin(), out.end(), kGuard);
        live_pixels::BgrRow(bgr.data(), out.data(), count);
        for (int x = 0; x < count; ++x)
            ASSERT_EQ(out[std::size_t(x)], Bgr(bgr.data() + 3 * x)) << "bgr at " << x;
        EXPECT_EQ(out[std::size_t(count)], kGuard);
    }
}

}  // namespace
