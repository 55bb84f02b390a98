// The live picture's row conversions against a plain per-pixel reference, for row
// lengths around the vector widths and outputs at every pixel offset from a
// 32-byte boundary (each source row sized exactly, so a read past its end shows
// under AddressSanitizer, and guard pixels before and after the row checked).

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
        std::vector<std::uint8_t> grey(static_cast<std::size_t>(count)), bgr(3 * static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < grey.size(); ++i)
            grey[i] = std::uint8_t(i * 37 + 11);
        for (std::size_t i = 0; i < bgr.size(); ++i)
            bgr[i] = std::uint8_t(i * 53 + 5);
        // The output starts 0-7 pixels past a 32-byte boundary: the first pixels
        // are written one by one up to the boundary, the rest by the vector loop
        // (rows shorter than that part included).
        std::vector<std::uint32_t> buffer(std::size_t(count) + 24, kGuard);
        std::size_t aligned = 8;
        while (reinterpret_cast<std::uintptr_t>(buffer.data() + aligned) % 32 != 0)
            ++aligned;
        for (std::size_t offset = 0; offset < 8; ++offset) {
            SCOPED_TRACE(testing::Message() << count << " pixels, " << offset << " past a 32-byte boundary");
            std::uint32_t* out = buffer.data() + aligned + offset;
            auto guardsKept = [&] { return out[-1] == kGuard && out[count] == kGuard; };

            std::fill(buffer.begin(), buffer.end(), kGuard);
            live_pixels::GreyRow(grey.data(), out, count);
            for (int x = 0; x < count; ++x)
                ASSERT_EQ(out[x], 0xFF000000u | grey[std::size_t(x)] * 0x010101u) << "grey at " << x;
            EXPECT_TRUE(guardsKept());

            std::fill(buffer.begin(), buffer.end(), kGuard);
            live_pixels::TableRow(grey.data(), table.data(), out, count);
            for (int x = 0; x < count; ++x)
                ASSERT_EQ(out[x], table[grey[std::size_t(x)]]) << "table at " << x;
            EXPECT_TRUE(guardsKept());

            std::fill(buffer.begin(), buffer.end(), kGuard);
            live_pixels::BgrRow(bgr.data(), out, count);
            for (int x = 0; x < count; ++x)
                ASSERT_EQ(out[x], Bgr(bgr.data() + 3 * x)) << "bgr at " << x;
            EXPECT_TRUE(guardsKept());
        }
    }
}

}  // namespace
