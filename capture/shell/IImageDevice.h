#pragma once
// The frame store of a frame-grabber device as the DICOM file object reads it: the
// device library's entry points that a file made from the device needs. The camera
// shell's device card implements it over the bound library; tests use a fake. Calls
// come from the thread that writes the file object; results are the library's.

#include <array>
#include <cstdint>
#include <cstring>

// The device information block (1,396 bytes) that VxD_GetImageDeviceInfo fills;
// accessors for the fields the system reads, at their byte offsets.
struct DeviceInfoBlock {
    static constexpr std::size_t kSize = 1396;
    std::array<std::uint8_t, kSize> bytes{};

    std::uint16_t U16(std::size_t offset) const {
        std::uint16_t v;
        std::memcpy(&v, bytes.data() + offset, 2);
        return v;
    }
    std::int32_t I32(std::size_t offset) const {
        std::int32_t v;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    }
    void SetU16(std::size_t offset, std::uint16_t v) { std::memcpy(bytes.data() + offset, &v, 2); }
    void SetI32(std::size_t offset, std::int32_t v) { std::memcpy(bytes.data() + offset, &v, 4); }

    std::uint16_t Flags() const { return U16(2); }
    std::uint16_t StoreColumns() const { return U16(4); }
    std::uint16_t StoreRows() const { return U16(6); }
    std::uint16_t StoreBitsPerPixel() const { return U16(8); }
    // The frame's bitmap information header starts at 52.
    std::int32_t BitmapWidth() const { return I32(56); }
    std::int32_t BitmapHeight() const { return I32(60); }
    std::uint16_t BitmapBitCount() const { return U16(66); }
    std::int32_t FramesHeld() const { return I32(1144); }
    std::int32_t CurrentFrame() const { return I32(1148); }
    std::int32_t SingleGrabFrame() const { return I32(1192); }
    std::int32_t LargestFrameCount() const { return I32(1196); }
};

// Entry points of the device library (the VxD_ exports) used to read frames.
// Rows and rectangles are copied top row first; RGB rows hold three bytes per
// pixel in red, green, blue order.
class IImageDevice {
public:
    virtual ~IImageDevice() = default;

    virtual void GetImageDeviceInfo(DeviceInfoBlock& block) = 0;
    // Command 1 with (0, frame) makes that frame current.
    virtual int HardwareContorl(int command, int first, std::intptr_t second) = 0;
    virtual int ReadGrayRow(int x, int row, int lastColumn, std::uint8_t* buffer) = 0;
    virtual int ReadRGBRow(int x, int row, int lastColumn, std::uint8_t* buffer) = 0;
    virtual int ReadGrayRect(int x, int y, int lastColumn, int lastRow, std::uint8_t* buffer) = 0;
    virtual int ReadRGBRect(int x, int y, int lastColumn, int lastRow, std::uint8_t* buffer) = 0;
    virtual void UpDate() = 0;
};
