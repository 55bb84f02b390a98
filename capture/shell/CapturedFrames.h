#pragma once
// Frames copied out of a device's frame store when they were captured, so that a
// live picture the device keeps writing into its store (a live camera, a monitor
// grab into the single-grab frame) never reaches a saved file. The camera shell
// keeps one: each capture copies the frames it grabbed, and a file is made from
// a snapshot of the frames held, the kept copy of each frame that was captured
// and the store's own bytes of any other. Kept frames follow the store's frame
// count and are dropped when its format changes. Frames are copied with the
// device's frame copy (command 4: a frame's rows, top row first, 8-bit grey or
// 24-bit blue, green, red). The host's user-interface thread only; a snapshot is
// never written after it was made and may be read from any one thread.

#include "capture/shell/IImageDevice.h"
#include "platform/handles/HandleTable.h"

#include <cstdint>
#include <memory>
#include <vector>

class CapturedFrames {
public:
    using Frame = std::shared_ptr<const std::vector<std::uint8_t>>;

    // Copies frames first .. first + count - 1 of the store (those it holds).
    void Keep(IImageDevice& device, int first, int count);
    // Copies the store's current frame.
    void KeepCurrent(IImageDevice& device);
    // Drops kept frames the store no longer holds, or all after a format change.
    void Follow(IImageDevice& device);
    void Clear() { m_frames.clear(); }

    // The frames held, as an image device that reads them (command 1 selects a
    // frame, the row and rectangle reads read the selected one); null when the
    // store holds no frame of 8 or 24 bits.
    std::shared_ptr<IImageDevice> Snapshot(IImageDevice& device) const;
    // The thumbnail of the store's current frame as captured; 0 when that frame
    // was not kept.
    platform::Handle Icon(IImageDevice& device);

    // The kept copy of a frame, or null.
    Frame Kept(int frame) const;

private:
    struct Format {
        int columns = 0, rows = 0, bits = 0;
        bool operator==(const Format&) const = default;
        std::size_t FrameBytes() const { return std::size_t(columns) * std::size_t(rows) * std::size_t(bits / 8); }
    };
    static Format FormatOf(const DeviceInfoBlock& block);
    static Frame CopyFrame(IImageDevice& device, const Format& format, int frame);
    // Reads the block, drops everything on a format change and kept frames beyond the held ones.
    DeviceInfoBlock Refresh(IImageDevice& device);

    Format m_format;
    std::vector<Frame> m_frames;  // by frame number; null where nothing was kept
};
