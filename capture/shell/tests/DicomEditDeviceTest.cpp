// Files made from a frame-grabber's frame store (a fake device in memory),
// written uncompressed or as JPEG, checked with dcmdump, dcmdjpeg and pydicom.

#include "capture/shell/DicomEditObject.h"
#include "capture/shell/testing/EditTestSupport.h"
#include "capture/shell/tests/FakeImageDevice.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace edit_test;

namespace {

// Fills one frame row by row with each pixel's samples side by side, width*height*samples bytes in
// all; the uint8_t cast wraps, so x=1, y=2, frame=1, s=0 gives 30+2+6+50=88, while 64x48 at x=63,
// y=47, frame 1 gives 347, stored as 91.
std::vector<std::uint8_t> Pattern(int width, int height, int samples, int frame) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int s = 0; s < samples; ++s) pixels.push_back(std::uint8_t(30 + x * 2 + y * 3 + frame * 50 + s * 40));
    return pixels;
}

// Takes the device's frames into a new file object and writes them re-encoded
// as baseline JPEG into out.
::testing::AssertionResult WriteDeviceAsBaseline(const std::shared_ptr<FakeImageDevice>& device,
                                                 const std::string& out) {
    DicomEditObject object;
    if (!object.CreateFromDevice(device)) return ::testing::AssertionFailure() << "device not taken";
    // WriteConverted is called only once CreateFromDevice has succeeded; its LastError text
    // becomes the failure message.
    if (!object.WriteConverted(out, DicomEditObject::kJpegBaseline))
        return ::testing::AssertionFailure() << object.LastError();
    return ::testing::AssertionSuccess();
}

// Joins the frames in order, which is the byte layout a native pixel value is expected to hold.
std::vector<std::uint8_t> Concatenated(const std::vector<std::vector<std::uint8_t>>& frames) {
    std::vector<std::uint8_t> all;
    for (const auto& f : frames) all.insert(all.end(), f.begin(), f.end());
    return all;
}

// Items (or the native value, as item 0) that dcmdump +W extracts from our file;
// a native file is a bare implicit-VR data set, which dcmdump reads with -f -ti.
std::vector<std::vector<std::uint8_t>> PixelItems(const TempFolder& folder, const std::string& file,
                                                  const std::string& readOptions = "") {
    // The folder is emptied first so that .raw files from an earlier call on the same folder are
    // not counted again.
    const std::string into = folder.File("items");
    std::filesystem::remove_all(into);
    std::filesystem::create_directory(into);
    std::vector<std::vector<std::uint8_t>> items;
    // If dcmdump fails, the empty list is returned, and callers see it as a wrong item count.
    if (!RunTool("dcmdump -q " + readOptions + " +W " + Quote(into) + " " + Quote(file) + " >/dev/null 2>&1"))
        return items;
    const std::string stem = into + "/" + std::filesystem::path(file).filename().string();
    for (int i = 0; std::filesystem::exists(stem + "." + std::to_string(i) + ".raw"); ++i)
        items.push_back(ReadBytes(stem + "." + std::to_string(i) + ".raw"));
    return items;
}


}  // namespace

TEST(DicomEditDevice, UncompressedFramesComeFromTheFrameStore) {
    struct Case {
        int width, height, bitCount, frames;
        const char* photometric;
    } cases[] = {
        {6, 4, 8, 2, "[MONOCHROME2]"},
        {3, 3, 8, 1, "[MONOCHROME2]"},  // 9 bytes: padded to an even length
        {5, 4, 24, 1, "[RGB]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.bitCount));
        TempFolder folder;
        std::vector<std::vector<std::uint8_t>> frames;
        // bitCount/8 gives the samples per pixel: 8 gives 1 and 24 gives 3.
        for (int f = 0; f < c.frames; ++f) frames.push_back(Pattern(c.width, c.height, c.bitCount / 8, f));
        auto device = std::make_shared<FakeImageDevice>(c.width, c.height, c.bitCount, frames);
        DicomEditObject object;
        ASSERT_TRUE(object.CreateFromDevice(device));
        const std::string out = folder.File("device.dcm");
        ASSERT_TRUE(object.Write(out)) << object.LastError();

        EXPECT_EQ(DumpValue(out, "0028,0004", "-f -ti").value_or(""), c.photometric);
        EXPECT_EQ(DumpValue(out, "0028,0010", "-f -ti").value_or(""), std::to_string(c.height));
        EXPECT_EQ(DumpValue(out, "0028,0011", "-f -ti").value_or(""), std::to_string(c.width));
        EXPECT_EQ(DumpValue(out, "0002,0010", "-f -ti").value_or(""), "=LittleEndianImplicit");
        std::vector<std::uint8_t> expected = Concatenated(frames);
        // A 3x3 grey frame is 9 bytes, so the expected value gets one zero byte, making 10.
        if (expected.size() % 2 != 0) expected.push_back(0);
        const auto items = PixelItems(folder, out, "-f -ti");
        // A native pixel value is one element, so dcmdump extracts a single item.
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0], expected);
        // Frames are selected one after the other only when there are several.
        std::vector<std::intptr_t> selected;
        for (const auto& command : device->commands)
            if (command.command == 1) selected.push_back(command.second);
        // One frame expects no selections; two frames expect two.
        EXPECT_EQ(selected.size(), c.frames >= 2 ? std::size_t(c.frames) : 0u);
        // The frame store is updated once per capture, whatever the frame count.
        EXPECT_EQ(device->updates, 1);
        DicomEditObject reread;
        // Reopening the written file checks that it parses to the end.
        ASSERT_TRUE(reread.Open(out));
        EXPECT_TRUE(reread.IsComplete());
    }
}

TEST(DicomEditDevice, TwoGreyFramesAsJpegHaveAnOffsetTableAndDecode) {
    TempFolder folder;
    const int width = 64, height = 48;
    std::vector<std::vector<std::uint8_t>> frames = {Pattern(width, height, 1, 0), Pattern(width, height, 1, 1)};
    auto device = std::make_shared<FakeImageDevice>(width, height, 8, frames);
    const std::string out = folder.File("device_jpeg.dcm");
    ASSERT_TRUE(WriteDeviceAsBaseline(device, out));
    const auto items = PixelItems(folder, out);
    // The first item is the offset table, followed by one item per frame.
    ASSERT_EQ(items.size(), 3u);
    // Two 4-byte offsets, one for each frame.
    ASSERT_EQ(items[0].size(), 8u);
    // OR-ing the four bytes of the first little-endian offset checks that it is zero, since the
    // first frame starts the item data.
    EXPECT_EQ(items[0][0] | items[0][1] | items[0][2] | items[0][3], 0);
    EXPECT_EQ(DumpValue(out, "0002,0010").value_or(""), "=JPEGBaseline");
    // Lossy coding is judged by PSNR against the source frames, with at least 35 dB needed.
    EXPECT_GE(Psnr(DecodeWithDcmdjpeg(folder, out), Concatenated(frames)), 35.0);
}

TEST(DicomEditDevice, SingleColourFrameAsJpegHasAnEmptyOffsetTable) {
    TempFolder folder;
    const int width = 40, height = 24;
    std::vector<std::vector<std::uint8_t>> frames = {Pattern(width, height, 3, 0)};
    auto device = std::make_shared<FakeImageDevice>(width, height, 24, frames);
    const std::string out = folder.File("device_rgb.dcm");
    ASSERT_TRUE(WriteDeviceAsBaseline(device, out));
    const auto items = PixelItems(folder, out);
    // With one frame, the offset table item stays empty and the single frame follows it.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].empty());
    // Baseline JPEG colour output is declared as YBR_FULL_422, not RGB.
    EXPECT_EQ(DumpValue(out, "0028,0004").value_or(""), "[YBR_FULL_422]");
    EXPECT_GE(Psnr(DecodeWithDcmdjpeg(folder, out), frames[0]), 30.0);
}

TEST(DicomEditDevice, WritingFailsOnceTheDeviceIsGone) {
    TempFolder folder;
    auto device = std::make_shared<FakeImageDevice>(4, 4, 8, std::vector<std::vector<std::uint8_t>>{Pattern(4, 4, 1, 0)});
    DicomEditObject object;
    ASSERT_TRUE(object.CreateFromDevice(device));
    // The test's only shared pointer is dropped, so the object can no longer reach the frames;
    // both writes must fail without leaving a file.
    device.reset();
    const std::string out = folder.File("gone.dcm");
    EXPECT_FALSE(object.Write(out));
    EXPECT_FALSE(object.WriteConverted(out, DicomEditObject::kJpegBaseline));
    EXPECT_FALSE(std::filesystem::exists(out));
    DicomEditObject none;
    // A null device is refused outright.
    EXPECT_FALSE(none.CreateFromDevice(nullptr));
}
