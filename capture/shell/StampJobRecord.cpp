#include "capture/shell/StampJobRecord.h"

#include "capture/shell/DicomEditObject.h"
#include "platform/core/Log.h"
#include "platform/text/GbkCodec.h"

#include "platform/settings/AtomicFile.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include <sys/stat.h>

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

// Which file a path names at one moment: a file renamed over it, or made anew,
// is another file.
std::string Identity(const fs::path& file)
{
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0)
        return "none";
    std::ostringstream text;
    text << info.st_dev << ':' << info.st_ino << ':' << info.st_size << ':' << info.st_mtim.tv_sec << '.'
         << info.st_mtim.tv_nsec;
    return text.str();
}

// The note a job keeps beside its output while it replaces its source by the
// output: ".<output name>.stamp", naming the source (with its identity) and the
// file under the output's name before the job wrote it.
constexpr const char* kNoteHeader = "stamp job 1";

fs::path NoteOf(const fs::path& output) { return output.parent_path() / ("." + output.filename().string() + ".stamp"); }

const std::regex& NoteName()
{
    static const std::regex pattern(R"(\.(.+)\.stamp)");
    return pattern;
}

// Ends a job a killed process left between writing its output and deleting its
// source: once its output is in place, the source goes (when it is still the
// same file); before that, the output is the old one or none and the source
// stays. Either way the note goes.
void FinishInterruptedJob(const fs::path& note, const fs::path& output)
{
    std::ifstream in(note);
    std::string header, source, sourceIdentity, outputBefore;
    const bool read = std::getline(in, header) && header == kNoteHeader && std::getline(in, source) &&
                      std::getline(in, sourceIdentity) && std::getline(in, outputBefore);
    in.close();
    std::error_code ec;
    if (read && Identity(output) != "none" && Identity(output) != outputBefore &&
        Identity(source) == sourceIdentity) {
        if (fs::remove(source, ec))
            LOG_WARNING("stamping: removed " << source << ", stamped into " << output << " by a run that did not finish");
    }
    fs::remove(note, ec);
}

// Before the first job writing into a folder: the jobs a killed process left
// unfinished there are ended. (A job running meanwhile in another process only
// finds its own steps done already.)
void FinishInterruptedJobs(const fs::path& folder)
{
    static std::mutex mutex;
    static std::set<std::string> done;
    {
        std::lock_guard lock(mutex);
        if (!done.insert(folder.lexically_normal().string()).second)
            return;
    }
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        std::smatch m;
        if (std::regex_match(name, m, NoteName()) && entry.is_regular_file(ec))
            FinishInterruptedJob(entry.path(), folder / m[1].str());
    }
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

bool RunStampJob(StampJobRecord& job)
{
    const std::string input = Utf8(job.source);
    const std::string output = Utf8(job.destination);
    const fs::path outputFolder = fs::path(output).parent_path().empty() ? fs::path(".") : fs::path(output).parent_path();
    FinishInterruptedJobs(outputFolder);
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
    // run killed in between is ended by the next one (the source goes once the
    // output is in place), never leaving the instance twice.
    const fs::path note = NoteOf(output);
    if (!sameFile) {
        std::ostringstream text;
        text << kNoteHeader << '\n' << input << '\n' << Identity(input) << '\n' << Identity(output) << '\n';
        if (platform::Status s = platform::WriteFileAtomically(note, text.str()); !s.ok()) {
            LOG_WARNING("stamping " << input << " into " << output << ": " << s.text());
            return false;
        }
    }
    // The job reports its file as saved, and deletes its source, only once the
    // new file is on disk (the object syncs it before renaming it into place).
    const std::string target = job.info.Field(StudyInfoRecord::SOPCLASSUID);
    const bool written = target.empty() ? object.Write(output) : object.WriteConverted(output, target);
    if (!written) {
        LOG_WARNING("stamping " << input << " into " << output << ": " << object.LastError());
        if (!sameFile)
            fs::remove(note, ec);
        return false;
    }
    if (!sameFile) {
        platform::SyncFolderOf(output);
        if (!fs::remove(input, ec) && ec)
            LOG_WARNING("stamping: cannot delete " << input << ": " << ec.message());
        fs::remove(note, ec);
    }
    return true;
}
