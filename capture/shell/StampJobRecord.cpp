#include "capture/shell/StampJobRecord.h"

#include "capture/shell/DicomEditObject.h"
#include "capture/shell/StampNote.h"
#include "platform/core/Log.h"
#include "platform/settings/AtomicFile.h"
#include "platform/text/GbkCodec.h"

#include <cerrno>
#include <cstring>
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

namespace fs = std::filesystem;

// Makes the place of a file written into folder durable; false, logged with the
// cause, when the folder cannot be synced.
bool FolderDurable(const fs::path& folder, const std::string& what)
{
    if (platform::SyncFolderOf(folder / "."))
        return true;
    const int error = errno;
    LOG_WARNING("stamping " << what << ": cannot sync the folder " << folder << ": " << std::strerror(error));
    return false;
}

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

void InPlaceStamps::Add(StampJobRecord& job, const fs::path& folder) { m_jobs[folder].push_back(&job); }

void InPlaceStamps::MakeDurable()
{
    for (auto& [folder, jobs] : m_jobs) {
        if (FolderDurable(folder, std::to_string(jobs.size()) + " file(s) in place"))
            continue;
        for (StampJobRecord* job : jobs)
            job->written = false;
    }
    m_jobs.clear();
}

bool RunStampJob(StampJobRecord& job, InPlaceStamps& inPlace)
{
    const std::string input = Utf8(job.source);
    const std::string output = Utf8(job.destination);
    const fs::path outputFolder = fs::path(output).parent_path().empty() ? fs::path(".") : fs::path(output).parent_path();
    FinishStampNotesLeftFor(outputFolder);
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
    // A file stamped into another place replaces its source, which is deleted
    // next: a note beside the output says so until the source is gone, so that a
    // run killed or failing in between is ended later (the source goes once the
    // output is in place), never leaving the instance twice.
    StampNote note;
    if (!sameFile) {
        if (platform::Status s = WriteStampNote(input, output, note); !s.ok()) {
            LOG_WARNING("stamping " << input << " into " << output << ": " << s.text());
            return false;
        }
    }
    // The job reports its file as saved, and deletes its source, only once the
    // new file is durable in its folder (the object syncs the file before
    // renaming it into place, the job its folder: in place, once for a batch).
    const std::string target = job.info.Field(StudyInfoRecord::SOPCLASSUID);
    object.SetDurability(platform::Durability::FileOnly);
    bool written = target.empty() ? object.Write(output) : object.WriteConverted(output, target);
    // The folder the file went into (a symbolic link's target is what was replaced).
    const fs::path writtenFolder = written ? fs::canonical(output, ec).parent_path() : fs::path();
    if (!written) {
        LOG_WARNING("stamping " << input << " into " << output << ": " << object.LastError());
    } else if (sameFile) {
        inPlace.Add(job, ec ? outputFolder : writtenFolder);
    } else if (!FolderDurable(ec ? outputFolder : writtenFolder, input + " into " + output)) {
        written = false;
        // Not durable, so not done: the source stays the instance's one copy.
        if (!fs::remove(output, ec) && ec)
            LOG_WARNING("stamping: cannot remove " << output << " again: " << ec.message());
    }
    // Written: the source goes, then the note; not written: the note goes. A
    // removal that fails is finished later (the note stays until then).
    if (!sameFile)
        FinishStampJob(note);
    return written;
}
