/*
 * Works out why a capture file could not be written and gives the panels a cause and a remedy to
 * show. ProbeFolder reads the target folder's state, ClassifyWriteProblem ranks the possible
 * causes, and WriteProblemOf chains the two for a file's parent folder. The two text functions
 * then map each problem to its wording.
 */
#include "capture/tools/panels/WriteProblem.h"

#include <system_error>
#include <unistd.h>

namespace grapnel {

FolderState ProbeFolder(const std::filesystem::path& folder)
{
    FolderState state;
    std::error_code error;
    // The error_code overload does not throw, so a failed status check reads as no folder.
    state.exists = std::filesystem::is_directory(folder, error);
    if (!state.exists)
        return state;
    // Creating a file in a folder needs both write and search rights, so both are tested.
    state.writable = ::access(folder.c_str(), W_OK | X_OK) == 0;
    const std::filesystem::space_info space = std::filesystem::space(folder, error);
    // When space() fails, available stays empty and a full disk can never be blamed.
    if (!error)
        state.available = space.available;
    return state;
}

WriteProblem ClassifyWriteProblem(const FolderState& folder, bool lossySeries)
{
    if (!folder.exists)
        return WriteProblem::NoFolder;
    if (!folder.writable)
        return WriteProblem::NotWritable;
    // Causes are checked in order: folder, then rights, then space. With 10 MiB free, which is
    // below 16 MiB, the answer is DiskFull.
    if (folder.available && *folder.available < kLowSpaceBytes)
        return WriteProblem::DiskFull;
    // Room and rights enough: a lossy series fails where its codec cannot be used.
    return lossySeries ? WriteProblem::Codec : WriteProblem::Other;
}

WriteProblem WriteProblemOf(const std::filesystem::path& file, bool lossySeries)
{
    return ClassifyWriteProblem(ProbeFolder(file.parent_path()), lossySeries);
}

QString WriteProblemText(WriteProblem problem)
{
    switch (problem) {
    case WriteProblem::DiskFull: return QString::fromUtf8("磁盘空间不足");
    case WriteProblem::NotWritable: return QString::fromUtf8("图像文件夹不可写");
    case WriteProblem::NoFolder: return QString::fromUtf8("图像文件夹不存在，也无法建立");
    case WriteProblem::Codec: return QString::fromUtf8("有损压缩所需的压缩程序不能使用");
    case WriteProblem::Other: break;
    }
    return QString::fromUtf8("写入图像文件时出错");
}

QString WriteProblemRemedy(WriteProblem problem)
{
    switch (problem) {
    case WriteProblem::DiskFull: return QString::fromUtf8("腾出磁盘空间后可重新保存");
    case WriteProblem::NotWritable:
    case WriteProblem::NoFolder: return QString::fromUtf8("检查图像文件夹后可重新保存");
    case WriteProblem::Codec: return QString::fromUtf8("可改为不压缩后重新保存");
    case WriteProblem::Other: break;
    }
    return QString::fromUtf8("检查磁盘或更改压缩方式后可重新保存");
}

}  // namespace grapnel
