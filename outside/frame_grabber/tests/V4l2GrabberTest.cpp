// The V4L2 device library: its image conversions against hand-made fixtures, and
// a capture from a real camera where /dev/video* exists (skipped elsewhere).

#include "common/loadable/FrameGrabberDevice.h"
#include "outside/frame_grabber/V4l2Convert.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace {

FrameFormat Format(int columns, int rows, int bits)
{
    return FrameFormat{columns, rows, bits, (std::size_t(columns) * (bits / 8) + 3) & ~std::size_t(3)};
}

}  // namespace

TEST(V4l2Convert, YuvSamplesBecomeBt601Colours)
{
    struct Case {
        int y, u, v;
        v4l2_convert::Rgb rgb;
    } cases[] = {
        {16, 128, 128, {0, 0, 0}},       {235, 128, 128, {255, 255, 255}}, {126, 128, 128, {128, 128, 128}},
        {81, 90, 240, {255, 0, 0}},      {145, 54, 34, {0, 255, 0}},       {41, 240, 110, {0, 0, 255}},
        {0, 0, 0, {0, 135, 0}},          {255, 255, 255, {255, 125, 255}},
    };
    for (const Case& c : cases) {
        const v4l2_convert::Rgb rgb = v4l2_convert::YuvToRgb(c.y, c.u, c.v);
        SCOPED_TRACE(std::to_string(c.y) + "," + std::to_string(c.u) + "," + std::to_string(c.v));
        EXPECT_NEAR(rgb.red, c.rgb.red, 2);
        EXPECT_NEAR(rgb.green, c.rgb.green, 2);
        EXPECT_NEAR(rgb.blue, c.rgb.blue, 2);
    }
}

TEST(V4l2Convert, ImagesLandBottomUpInGreyOrColourFrames)
{
    // 4 x 2 YUYV with padded lines of 10 bytes: Y0 U Y1 V per pixel pair.
    const std::uint8_t yuyv[] = {16, 128, 235, 128, 81, 90, 81, 240, 0xEE, 0xEE,
                                 126, 128, 126, 128, 41, 240, 41, 110, 0xEE, 0xEE};
    std::vector<std::uint8_t> grey(Format(4, 2, 8).stride * 2, 7);
    v4l2_convert::YuyvToFrame(yuyv, 10, 4, 2, grey, Format(4, 2, 8));
    // Bottom-up: the camera's first line is the frame's last row.
    EXPECT_EQ(std::vector<std::uint8_t>(grey.begin() + 4, grey.begin() + 8), (std::vector<std::uint8_t>{16, 235, 81, 81}));
    EXPECT_EQ(std::vector<std::uint8_t>(grey.begin(), grey.begin() + 4), (std::vector<std::uint8_t>{126, 126, 41, 41}));

    std::vector<std::uint8_t> colour(Format(4, 2, 24).stride * 2, 7);
    v4l2_convert::YuyvToFrame(yuyv, 10, 4, 2, colour, Format(4, 2, 24));
    const std::uint8_t* top = colour.data() + Format(4, 2, 24).stride;  // memory row 1: picture row 0
    EXPECT_EQ(top[0], 0);    // black: blue
    EXPECT_EQ(top[5], 255);  // white: red
    EXPECT_NEAR(top[8], 255, 2);  // pixel 2 red: red byte
    EXPECT_NEAR(top[6], 0, 2);    // pixel 2 red: blue byte

    // A camera image larger than the frame fills what fits; a smaller one leaves the rest.
    const std::uint8_t plain[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<std::uint8_t> small(Format(2, 2, 8).stride * 2, 0);
    v4l2_convert::GreyToFrame(plain, 3, 3, 3, small, Format(2, 2, 8));
    EXPECT_EQ(small[0], 4);
    EXPECT_EQ(small[1], 5);
    EXPECT_EQ(small[4], 1);
    EXPECT_EQ(small[5], 2);
    std::vector<std::uint8_t> large(Format(4, 4, 24).stride * 4, 9);
    v4l2_convert::GreyToFrame(plain, 3, 3, 3, large, Format(4, 4, 24));
    EXPECT_EQ(large[0], 9);  // the frame's bottom row: no camera line reached it
    EXPECT_EQ(large[Format(4, 4, 24).stride * 3 + 3], 2);
}

TEST(V4l2Grabber, CapturesFromARealCamera)
{
    bool camera = false;
    for (int n = 0; n < 64 && !camera; ++n)
        camera = std::filesystem::exists("/dev/video" + std::to_string(n));
    if (!camera)
        GTEST_SKIP() << "no /dev/video* on this machine";
    const std::string path = std::string(std::getenv("PROJECT_BINARY_DIR")) + "/bin/V4l2Grabber.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto initialize = reinterpret_cast<VxD_Initialize_t>(dlsym(library, "VxD_Initialize"));
    auto control = reinterpret_cast<VxD_HardwareContorl_t>(dlsym(library, "VxD_HardwareContorl"));
    auto frames = reinterpret_cast<VxD_GetImageFrames_t>(dlsym(library, "VxD_GetImageFrames"));
    auto exitDevice = reinterpret_cast<VxD_HeadWare_t>(dlsym(library, "Exit_HeadWare"));
    static std::mutex mutex;
    VxdWindow window{};
    window.post = [](void*, std::uint32_t, std::int32_t, std::int32_t) { return 1; };
    window.send = [](void*, std::uint32_t, std::int32_t, std::int32_t) { return 1; };
    window.run = [](void*, void (*fn)(void*), void* arg) {
        std::lock_guard lock(mutex);
        fn(arg);
        return 1;
    };
    ASSERT_EQ(initialize(&window, 0), 0) << "the camera could not be opened";
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(control(VXD_CMD_GRAB_ONE, 0, 0), 0);
        VxdFrameImageBlock block{};
        ASSERT_NE(frames(0, &block), 0);
        std::int32_t width;
        std::memcpy(&width, block.bitmapInfo + 4, 4);
        EXPECT_GT(width, 0);
        EXPECT_NE(block.bits, nullptr);
    }
    exitDevice();
    dlclose(library);
}
