/*
 * Serves fixed in-memory frames through the IImageDevice calls, so the file object can be tested
 * without hardware. Frames are stored row-major at the full width, and every read copies from the
 * frame last chosen by command 1 of HardwareContorl. Each HardwareContorl call is appended to
 * commands and each UpDate is counted in updates, so tests can inspect them afterwards.
 */
#pragma once
// A frame store in memory standing in for the frame-grabber device library:
// frames of 8-bit grey or 24-bit RGB pixels, the current frame chosen with
// command 1, and a record of the calls the file object made.

#include "capture/shell/IImageDevice.h"

#include <cstring>
#include <vector>

class FakeImageDevice : public IImageDevice {
public:
    FakeImageDevice(int width, int height, int bitCount, std::vector<std::vector<std::uint8_t>> frames)
        : m_width(width), m_height(height), m_bitCount(bitCount), m_frames(std::move(frames)) {}

    // Clears the block first, then writes width, height and bit count twice: as 16-bit values at
    // 4, 6 and 8, and again at 56, 60 and 66.
    void GetImageDeviceInfo(DeviceInfoBlock& block) override {
        block = DeviceInfoBlock{};
        block.SetU16(4, std::uint16_t(m_width));
        block.SetU16(6, std::uint16_t(m_height));
        block.SetU16(8, std::uint16_t(m_bitCount));
        block.SetI32(56, m_width);
        block.SetI32(60, m_height);
        block.SetU16(66, std::uint16_t(m_bitCount));
        block.SetI32(1144, int(m_frames.size()));
        block.SetI32(1148, m_current);
        block.SetI32(1196, 64);
    }
    int HardwareContorl(int command, int first, std::intptr_t second) override {
        commands.push_back({command, first, second});
        // An out-of-range index is still recorded in commands but keeps the current frame.
        if (command == 1 && second >= 0 && std::size_t(second) < m_frames.size()) m_current = int(second);
        return 0;
    }
    int ReadGrayRow(int, int row, int lastColumn, std::uint8_t* buffer) override {
        return CopyRow(row, lastColumn, buffer, 1);
    }
    int ReadRGBRow(int, int row, int lastColumn, std::uint8_t* buffer) override {
        return CopyRow(row, lastColumn, buffer, 3);
    }
    int ReadGrayRect(int, int, int lastColumn, int lastRow, std::uint8_t* buffer) override {
        // Rows are packed at lastColumn + 1 pixels each, not at the frame width, and the copy
        // always starts at row 0, column 0.
        for (int r = 0; r <= lastRow; ++r) CopyRow(r, lastColumn, buffer + std::size_t(r) * std::size_t(lastColumn + 1), 1);
        return 1;
    }
    int ReadRGBRect(int, int, int lastColumn, int lastRow, std::uint8_t* buffer) override {
        for (int r = 0; r <= lastRow; ++r)
            CopyRow(r, lastColumn, buffer + std::size_t(r) * std::size_t(lastColumn + 1) * 3, 3);
        return 1;
    }
    void UpDate() override { ++updates; }

    struct Command {
        int command;
        int first;
        std::intptr_t second;
    };
    std::vector<Command> commands;
    int updates = 0;

private:
    // Bytes per pixel comes from the caller, not from m_bitCount. For example, width 4, RGB, row 2
    // and lastColumn 1 copies 6 bytes from offset 24.
    int CopyRow(int row, int lastColumn, std::uint8_t* buffer, int bytesPerPixel) {
        const std::size_t rowBytes = std::size_t(m_width) * std::size_t(bytesPerPixel);
        std::memcpy(buffer, m_frames[std::size_t(m_current)].data() + std::size_t(row) * rowBytes,
                    std::size_t(lastColumn + 1) * std::size_t(bytesPerPixel));
        return 1;
    }

    int m_width;
    int m_height;
    int m_bitCount;
    std::vector<std::vector<std::uint8_t>> m_frames;
    int m_current = 0;
};
