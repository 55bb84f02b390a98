#include "capture/shell/StampJobRecord.h"

#include "capture/shell/DicomEditObject.h"
#include "platform/core/Log.h"
#include "platform/text/GbkCodec.h"

#include <filesystem>
#include <optional>

namespace {

std::optional<int> FieldOf(int code)
{
    switch (FileShellCommand(code)) {
    case FileShellCommand::PatientID: return StudyInfoRecord::PatientID;
    case FileShellCommand::PatientName: return StudyInfoRecord::Name;
    case FileShellCommand::Sex: return StudyInfoRecord::Sex;
    case FileShellCommand::Birth: return StudyInfoRecord::Birth;
    case FileShellCommand::Telephone: return StudyInfoRecord::Tel;
    case FileShellCommand::Address: return StudyInfoRecord::Address;
    case FileShellCommand::StudyID: return StudyInfoRecord::StudyID;
    case FileShellCommand::ImageUid: return StudyInfoRecord::InstanceUID;
    case FileShellCommand::TargetSyntax: return StudyInfoRecord::SOPCLASSUID;
    case FileShellCommand::BodyPart: return StudyInfoRecord::BodyPart;
    case FileShellCommand::ExamMethod: return StudyInfoRecord::ExamMothed;
    case FileShellCommand::ExamTechnique: return StudyInfoRecord::ExamTech;
    case FileShellCommand::StudyDescription: return StudyInfoRecord::StudyDescription;
    case FileShellCommand::SeriesDescription: return StudyInfoRecord::SeriesDescription;
    default: return std::nullopt;
    }
}

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

bool ApplyFileShellCommand(FileShellState& state, int code, const QString& text)
{
    if (std::optional<int> field = FieldOf(code)) {
        state.info.SetField(*field, platform::QStringToGbk(text).value_or(platform::Utf8ToGbkReplacing(Utf8(text))));
        return false;
    }
    switch (FileShellCommand(code)) {
    case FileShellCommand::Clear:
        state.info.Clear();
        break;
    case FileShellCommand::HostName:
        state.hostName = text;
        break;
    case FileShellCommand::SourceFile:
        state.source = text;
        break;
    case FileShellCommand::DestinationFile:
        state.destination = text;
        break;
    case FileShellCommand::QueueJob:
        return !state.source.isEmpty() && !state.destination.isEmpty();
    default:
        break;
    }
    return false;
}

bool RunStampJob(StampJobRecord& job)
{
    namespace fs = std::filesystem;
    const std::string input = Utf8(job.source);
    const std::string output = Utf8(job.destination);
    DicomEditObject object;
    if (!object.Open(input)) {
        LOG_WARNING("stamping " << input << ": " << object.LastError());
        return false;
    }
    for (const StampElement& e : kStampElements) {
        const std::string value = job.info.Field(e.code);
        if (!value.empty())
            object.SetText(e.tag, value);
    }
    std::error_code ec;
    const bool sameFile = input == output || (fs::exists(output, ec) && fs::equivalent(input, output, ec));
    // The job reports its file as saved, and a file stamped into another place
    // replaces its source, which is deleted next: the new file is on disk (the
    // object syncs it before renaming it into place) before either happens.
    const std::string target = job.info.Field(StudyInfoRecord::SOPCLASSUID);
    const bool written = target.empty() ? object.Write(output) : object.WriteConverted(output, target);
    if (!written) {
        LOG_WARNING("stamping " << input << " into " << output << ": " << object.LastError());
        return false;
    }
    if (!sameFile && !fs::remove(input, ec) && ec)
        LOG_WARNING("stamping: cannot delete " << input << ": " << ec.message());
    return true;
}
