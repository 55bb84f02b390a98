#pragma once
// Why a file of a capture was not written, in the words the capture panels show.
// The file shell answers a failed write with its own English detail, which goes to
// the log; the user is told the cause in the system's words instead, read off the
// folder the file was to go to once the write failed (little room left, no right
// to write there, no folder) and off the series (a lossy series needs the JPEG
// codec library). Plain functions; any thread.

#include <QtCore/QString>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace grapnel {

enum class WriteProblem { DiskFull, NotWritable, NoFolder, Codec, Other };

// What a folder looks like to this process after a write into it failed.
struct FolderState {
    bool exists = true;
    bool writable = true;
    std::optional<std::uintmax_t> available;  // bytes free to this process; none when unknown
};

// Free bytes under which a failed write is put down to a full disk: a frame needs
// a few megabytes at most, so a write that failed with less left found no room.
inline constexpr std::uintmax_t kLowSpaceBytes = std::uintmax_t(16) << 20;

FolderState ProbeFolder(const std::filesystem::path& folder);
WriteProblem ClassifyWriteProblem(const FolderState& folder, bool lossySeries);
// ProbeFolder and ClassifyWriteProblem for the folder of a file that was not written.
WriteProblem WriteProblemOf(const std::filesystem::path& file, bool lossySeries);

// The cause ("磁盘空间不足") and what lets the save go through again ("腾出磁盘空间后可重新保存").
QString WriteProblemText(WriteProblem problem);
QString WriteProblemRemedy(WriteProblem problem);

}  // namespace grapnel
