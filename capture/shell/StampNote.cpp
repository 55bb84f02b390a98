#include "capture/shell/StampNote.h"

#include "platform/core/Log.h"
#include "platform/settings/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoteHeader = "stamp job 1";

fs::path NoteFileOf(const fs::path& output)
{
    return output.parent_path() / ("." + output.filename().string() + ".stamp");
}

const std::regex& NoteName()
{
    static const std::regex pattern(R"(\.(.+)\.stamp)");
    return pattern;
}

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

// The notes whose finishing failed in this process, and the folders whose notes
// from earlier processes were finished.
std::mutex g_mutex;
std::set<fs::path> g_keptNotes;
std::set<std::string> g_foldersLookedAt;

void KeepForLater(const fs::path& note)
{
    std::lock_guard lock(g_mutex);
    g_keptNotes.insert(note);
}

// The note read back; nullopt when it is not one (a torn or foreign file).
std::optional<StampNote> ReadNote(const fs::path& file, const fs::path& output)
{
    std::ifstream in(file);
    std::string header, source;
    StampNote note{file, {}, output, {}, {}};
    if (!(std::getline(in, header) && header == kNoteHeader && std::getline(in, source) &&
          std::getline(in, note.sourceIdentity) && std::getline(in, note.outputBefore)))
        return std::nullopt;
    note.source = source;
    return note;
}

// Finishes the note at file (output named by it); true once it is gone.
bool FinishNoteFile(const fs::path& file, const fs::path& output)
{
    if (std::optional<StampNote> note = ReadNote(file, output))
        return FinishStampJob(*note);
    std::error_code ec;
    if (!fs::remove(file, ec) && ec) {
        LOG_WARNING("stamping: cannot remove the unreadable note " << file << ": " << ec.message());
        return false;
    }
    return true;
}

bool SyncFolder(const fs::path& file, const char* what)
{
    if (platform::SyncFolderOf(file))
        return true;
    const int error = errno;
    LOG_WARNING("stamping: cannot make the " << what << " " << file << " durable (its folder not synced): "
                                             << std::strerror(error));
    return false;
}

}  // namespace

platform::Status WriteStampNote(const fs::path& source, const fs::path& output, StampNote& note)
{
    note = StampNote{NoteFileOf(output), source, output, Identity(source), Identity(output)};
    std::ostringstream text;
    text << kNoteHeader << '\n' << source.string() << '\n' << note.sourceIdentity << '\n' << note.outputBefore << '\n';
    // Written, named and its folder synced before this returns: after a power loss
    // an output in place always has its note. A write that failed after naming the
    // note (its folder's sync) takes the note away again, so no job that never
    // started leaves one.
    const std::string noteBefore = Identity(note.file);
    platform::Status s = platform::WriteFileAtomically(note.file, text.str());
    if (!s.ok() && Identity(note.file) != noteBefore) {
        std::error_code ec;
        if (!fs::remove(note.file, ec) && ec)
            KeepForLater(note.file);
    }
    return s;
}

bool FinishStampJob(const StampNote& note)
{
    std::error_code ec;
    const std::string output = Identity(note.output);
    if (output != "none" && output != note.outputBefore) {
        // The output is in place: the source goes, durably, before the note does.
        if (Identity(note.source) == note.sourceIdentity) {
            if (!fs::remove(note.source, ec) && ec) {
                LOG_WARNING("stamping: cannot remove " << note.source << " (stamped into " << note.output
                                                       << "): " << ec.message() << "; removed later");
                KeepForLater(note.file);
                return false;
            }
        }
        if (!SyncFolder(note.source, "removal of")) {
            KeepForLater(note.file);
            return false;
        }
    }
    if (!fs::remove(note.file, ec) && ec) {
        LOG_WARNING("stamping: cannot remove the note " << note.file << ": " << ec.message() << "; removed later");
        KeepForLater(note.file);
        return false;
    }
    return true;
}

void FinishStampNotesLeftFor(const fs::path& outputFolder)
{
    std::set<fs::path> kept;
    bool lookAtFolder = false;
    {
        std::lock_guard lock(g_mutex);
        kept.swap(g_keptNotes);
        lookAtFolder = g_foldersLookedAt.insert(outputFolder.lexically_normal().string()).second;
    }
    // A kept note that fails again is kept again.
    for (const fs::path& note : kept) {
        std::smatch m;
        const std::string name = note.filename().string();
        if (std::regex_match(name, m, NoteName()))
            FinishNoteFile(note, note.parent_path() / m[1].str());
    }
    if (!lookAtFolder)
        return;
    // The notes a killed process left (a job running meanwhile in another process
    // only finds its own steps done already).
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(outputFolder, ec)) {
        const std::string name = entry.path().filename().string();
        std::smatch m;
        if (std::regex_match(name, m, NoteName()) && entry.is_regular_file(ec) && !kept.contains(entry.path()))
            if (FinishNoteFile(entry.path(), outputFolder / m[1].str()))
                LOG_WARNING("stamping: finished the job of " << entry.path() << ", left by a run that did not finish");
    }
}
