/*
 * Copies captured frames out of a device's frame store into shared byte vectors indexed by frame
 * number. Keep and KeepCurrent pull frames through CopyFrame after Refresh has matched the vector
 * to the store's format and frame count. Follow only does that matching. Snapshot takes, for each
 * frame the store holds, the kept copy when the format still matches, or a fresh copy otherwise,
 * and wraps them in a FrameSnapshot that answers image-device calls. Icon builds a thumbnail from
 * the kept copy of the current frame.
 */
#include "capture/shell/CapturedFrames.h"

#include "capture/shell/FrameThumbnail.h"
#include "common/loadable/FrameGrabberDevice.h"

#include <algorithm>
#include <cstring>

namespace {

// The frames of a snapshot, read as the device's frame store would be.
class FrameSnapshot : public IImageDevice {
public:
    FrameSnapshot(const DeviceInfoBlock& block, std::vector<CapturedFrames::Frame> frames, int columns, int rows,
                  int bytesPerPixel)
        : m_block(block), m_frames(std::move(frames)), m_columns(columns), m_rows(rows), m_pixel(bytesPerPixel)
    {
        // Clamps the block's current frame to a frame held: current 5 with 3 frames gives 2.
        // Snapshot only builds one with at least one frame, so the upper bound is never negative.
        m_current = std::clamp(block.CurrentFrame(), 0, int(m_frames.size()) - 1);
        // Stores the snapshot's own frame count and current frame in the copied block, so
        // GetImageDeviceInfo reports the snapshot rather than the live store.
        m_block.SetI32(1144, std::int32_t(m_frames.size()));
        m_block.SetI32(1148, m_current);
    }

    void GetImageDeviceInfo(DeviceInfoBlock& block) override { block = m_block; }
    int HardwareContorl(int command, int, std::intptr_t second) override
    {
        // Frame selection is the only command answered. Any other command, or a frame number
        // outside 0 .. count - 1, returns -1 and leaves the selection as it was.
        if (command != VXD_CMD_SELECT_FRAME || second < 0 || second >= std::intptr_t(m_frames.size()))
            return -1;
        m_current = int(second);
        m_block.SetI32(1148, m_current);
        return 0;
    }
    int ReadGrayRow(int, int row, int lastColumn, std::uint8_t* buffer) override
    {
        return Copy(false, row, row, lastColumn, buffer);
    }
    int ReadRGBRow(int, int row, int lastColumn, std::uint8_t* buffer) override
    {
        return Copy(true, row, row, lastColumn, buffer);
    }
    int ReadGrayRect(int, int y, int lastColumn, int lastRow, std::uint8_t* buffer) override
    {
        return Copy(false, y, lastRow, lastColumn, buffer);
    }
    int ReadRGBRect(int, int y, int lastColumn, int lastRow, std::uint8_t* buffer) override
    {
        return Copy(true, y, lastRow, lastColumn, buffer);
    }
    void UpDate() override {}

private:
    // Rows top first into a buffer of (lastColumn + 1) pixels a row; colour as red, green, blue.
    int Copy(bool rgb, int firstRow, int lastRow, int lastColumn, std::uint8_t* buffer) const
    {
        // The read must match the stored depth: a grey read of a 24-bit snapshot, or a colour read
        // of an 8-bit one, returns 0 and writes nothing.
        if (buffer == nullptr || rgb != (m_pixel == 3) || firstRow < 0 || lastRow >= m_rows || firstRow > lastRow)
            return 0;
        // Columns past the frame's width are not copied; a request for columns 0..1023 of a
        // 640-column frame copies 640 pixels a row.
        const int last = std::min(lastColumn, m_columns - 1);
        if (last < 0)
            return 0;
        const std::vector<std::uint8_t>& frame = *m_frames[std::size_t(m_current)];
        const std::size_t line = std::size_t(m_columns) * std::size_t(m_pixel);
        // The buffer's row stride follows the requested width, not the clamped one, so each row
        // lands where the caller's layout expects it.
        const std::size_t bufferRow = std::size_t(lastColumn + 1) * std::size_t(m_pixel);
        for (int y = firstRow; y <= lastRow; ++y) {
            const std::uint8_t* row = frame.data() + std::size_t(y) * line;
            std::uint8_t* out = buffer + std::size_t(y - firstRow) * bufferRow;
            if (!rgb) {
                std::memcpy(out, row, std::size_t(last + 1));
                continue;
            }
            // Stored pixels are blue, green, red; each is swapped to red, green, blue on the way
            // out.
            for (int x = 0; x <= last; ++x) {
                out[3 * x] = row[3 * x + 2];
                out[3 * x + 1] = row[3 * x + 1];
                out[3 * x + 2] = row[3 * x];
            }
        }
        return 1;
    }

    DeviceInfoBlock m_block;
    std::vector<CapturedFrames::Frame> m_frames;
    int m_columns, m_rows, m_pixel;
    int m_current = 0;
};

}  // namespace

CapturedFrames::Format CapturedFrames::FormatOf(const DeviceInfoBlock& block)
{
    Format format{block.StoreColumns(), block.StoreRows(), block.StoreBitsPerPixel()};
    // Only 8- and 24-bit stores are copied; any other depth yields an all-zero format whose
    // FrameBytes is 0, so CopyFrame and Snapshot return null.
    if (format.bits != 8 && format.bits != 24)
        format = Format{};
    return format;
}

CapturedFrames::Frame CapturedFrames::CopyFrame(IImageDevice& device, const Format& format, int frame)
{
    if (format.FrameBytes() == 0)
        return nullptr;
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(format.FrameBytes());
    // The device fills the whole buffer itself; a negative result discards it and yields null.
    if (device.HardwareContorl(VXD_CMD_COPY_FRAME, frame, reinterpret_cast<std::intptr_t>(bytes->data())) < 0)
        return nullptr;
    return bytes;
}

DeviceInfoBlock CapturedFrames::Refresh(IImageDevice& device)
{
    DeviceInfoBlock block;
    device.GetImageDeviceInfo(block);
    const Format format = FormatOf(block);
    // A new size or depth makes every kept copy meaningless, so all are dropped before resizing.
    if (!(format == m_format)) {
        m_frames.clear();
        m_format = format;
    }
    // Shrinking drops kept frames beyond the count held; growing adds null entries, which mean
    // "not kept".
    m_frames.resize(std::size_t(std::max(0, block.FramesHeld())));
    return block;
}

void CapturedFrames::Keep(IImageDevice& device, int first, int count)
{
    Refresh(device);
    // Computed in long long so first + count cannot overflow. For example, first 2 and count 5
    // with 4 frames held gives end 4, so frames 2 and 3 are copied. A negative first starts at
    // frame 0.
    const int end = int(std::min<long long>((long long)first + std::max(0, count), (long long)m_frames.size()));
    for (int frame = std::max(0, first); frame < end; ++frame)
        m_frames[std::size_t(frame)] = CopyFrame(device, m_format, frame);
}

void CapturedFrames::KeepCurrent(IImageDevice& device)
{
    DeviceInfoBlock block;
    device.GetImageDeviceInfo(block);
    Keep(device, block.CurrentFrame(), 1);
}

void CapturedFrames::Follow(IImageDevice& device) { Refresh(device); }

CapturedFrames::Frame CapturedFrames::Kept(int frame) const
{
    return frame >= 0 && std::size_t(frame) < m_frames.size() ? m_frames[std::size_t(frame)] : nullptr;
}

std::shared_ptr<IImageDevice> CapturedFrames::Snapshot(IImageDevice& device) const
{
    DeviceInfoBlock block;
    device.GetImageDeviceInfo(block);
    const Format format = FormatOf(block);
    const int held = block.FramesHeld();
    if (format.FrameBytes() == 0 || held <= 0)
        return nullptr;
    std::vector<Frame> frames(static_cast<std::size_t>(held));
    for (int i = 0; i < held; ++i) {
        // A kept copy is reused only under an unchanged format; other frames are read from the
        // store now.
        const bool kept = format == m_format && std::size_t(i) < m_frames.size() && m_frames[std::size_t(i)];
        frames[std::size_t(i)] = kept ? m_frames[std::size_t(i)] : CopyFrame(device, format, i);
        // One frame that cannot be copied makes the whole snapshot null rather than a partial one.
        if (!frames[std::size_t(i)])
            return nullptr;
    }
    return std::make_shared<FrameSnapshot>(block, std::move(frames), format.columns, format.rows, format.bits / 8);
}

platform::Handle CapturedFrames::Icon(IImageDevice& device)
{
    DeviceInfoBlock block;
    device.GetImageDeviceInfo(block);
    // After a format change the kept frames belong to the old format, so no icon is made.
    const Frame frame = FormatOf(block) == m_format ? Kept(block.CurrentFrame()) : nullptr;
    if (!frame)
        return 0;
    const std::size_t line = std::size_t(m_format.columns) * std::size_t(m_format.bits / 8);
    const int rows = m_format.rows;
    // The thumbnail asks for rows counted from the bottom: for 480 rows, its row 0 is kept row
    // 479.
    return MakeFrameThumbnail(m_format.columns, rows, m_format.bits, [&](int memoryRow) {
        return frame->data() + std::size_t(rows - 1 - memoryRow) * line;  // kept rows are top first
    });
}
