#include "report_server/store/StudyFileCopy.h"

#include "platform/core/Log.h"
#include "platform/core/UniqueFd.h"
#include "platform/core/WriteBack.h"
#include "platform/dicom/DicomObject.h"
#include "platform/paths/DescriptorIo.h"
#include "platform/paths/PathNames.h"
#include "platform/paths/RegularFile.h"
#include "platform/settings/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSopInstanceUidTag = 0x00080018;
// Syncs in flight at once: enough for the disk to commit many files together.
constexpr std::size_t kSyncsAtOnce = 8;

// A copy left by a copy that never finished: ".<instance uid>.copy".
bool IsCopyInProgressName(const std::string& name)
{
    constexpr std::string_view kSuffix = ".copy";
    return name.size() > 1 + kSuffix.size() && name.front() == '.' && name.ends_with(kSuffix) &&
           platform::IsValidDicomUid(std::string_view(name).substr(1, name.size() - 1 - kSuffix.size()));
}

fs::path CopyName(const fs::path& folder, const std::string& uid)
{
    return folder / ("." + uid + ".copy");
}

void RemoveUnfinishedCopies(const fs::path& folder)
{
    // The server runs once per program folder (its single-instance lock) and
    // copies one study at a time: a copy name found here is one a server that
    // died left behind.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (IsCopyInProgressName(name) && entry.is_regular_file(ec) && fs::remove(entry.path(), ec))
            LOG_INFO("image store: removed the unfinished copy " << entry.path());
    }
}

// Whether the source may be copied as that instance (Copied), can never be
// read (Refused) or is not to be copied now (Failed); logs why not.
CopyResult CheckSource(const StudyFile& file)
{
    // The client names both the source and the target: only a plain UID becomes a
    // name, and only a DICOM file of that very instance is copied.
    if (!platform::IsValidDicomUid(file.instanceUid)) {
        LOG_WARNING("image store: \"" << platform::LogText(file.instanceUid) << "\" is no instance UID; nothing copied");
        return CopyResult::Failed;
    }
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file.source, ec))) {
        LOG_WARNING("image store: " << platform::LogText(file.source) << " is not a regular file; nothing copied");
        return CopyResult::Failed;
    }
    platform::DicomObject object;
    const platform::Status opened = object.OpenFile(file.source);
    if (!opened.ok()) {
        // A file whose bytes cannot be read as DICOM never will be; one that
        // could not be read at all (an I/O error) may be next time.
        const bool forGood = opened.code() == platform::StatusCode::MalformedData;
        LOG_WARNING("image store: " << platform::LogText(file.source) << " cannot be read: " << opened.text()
                                    << (forGood ? "; refused for good" : "; nothing copied"));
        return forGood ? CopyResult::Refused : CopyResult::Failed;
    }
    std::string found = object.FindText(kSopInstanceUidTag).value_or(std::string());
    while (!found.empty() && (found.back() == '\0' || found.back() == ' '))
        found.pop_back();
    if (found != file.instanceUid) {
        LOG_WARNING("image store: " << platform::LogText(file.source) << " holds the instance \""
                                    << platform::LogText(found) << "\", not " << file.instanceUid
                                    << "; nothing copied");
        return CopyResult::Failed;
    }
    return CopyResult::Copied;
}

bool CopyBytes(int in, int out, std::uint64_t size, std::string& error)
{
    platform::WriteBack writeBack(out);
    std::int64_t done = 0;
    bool inKernel = true;  // copy_file_range, else read and write
    std::vector<char> buffer;
    for (;;) {
        ssize_t n = 0;
        if (inKernel) {
            n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 20, 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) &&
                done == 0) {
                inKernel = false;
                continue;
            }
        } else {
            buffer.resize(std::min<std::uint64_t>(size + 1, 1 << 20));
            n = ::read(in, buffer.data(), buffer.size());
            if (n > 0 && !platform::WriteAll(out, buffer.data(), static_cast<std::size_t>(n)))
                n = -1;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        done += n;
        writeBack.Reached(done);
    }
    // The disk starts on the rest now; the sync after all copies then waits
    // only for what it has not written yet.
    writeBack.StartRest(done);
    return true;
}

// Writes a new file at copy with the source's bytes; false (and why) when not.
bool WriteCopy(const std::string& source, const fs::path& copy, std::string& error)
{
    std::uint64_t size = 0;
    const platform::UniqueFd in = platform::OpenRegularDescriptor(source, platform::kAnyFileSize, size);
    if (!in) {
        error = "cannot be opened";
        return false;
    }
    // Whatever holds the copy's name goes: the copy is a new file of its own.
    if (::unlink(copy.c_str()) != 0 && errno != ENOENT) {
        error = std::strerror(errno);
        return false;
    }
    // Closed without a check: its data are synced by name before it is named.
    const platform::UniqueFd out(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out) {
        error = std::strerror(errno);
        return false;
    }
    return CopyBytes(in.Get(), out.Get(), size, error);
}

// Syncs the data of every file, several at once; for each file 0 or the errno
// of its failure. The syncing threads are this call's own, joined before it
// returns.
std::vector<int> SyncTogether(const std::vector<fs::path>& files)
{
    std::vector<int> errors(files.size(), 0);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next++) < files.size();) {
            const platform::UniqueFd fd(::open(files[i].c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd || ::fdatasync(fd.Get()) != 0)
                errors[i] = errno;
        }
    };
    std::vector<std::jthread> syncers;
    for (std::size_t k = 1; k < std::min(kSyncsAtOnce, files.size()); ++k) {
        try {
            syncers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer at once
        }
    }
    work();
    syncers.clear();  // joined
    return errors;
}

}  // namespace

StudyCopy CopyStudyFiles(const fs::path& folder, const std::vector<StudyFile>& files,
                         const std::function<bool()>& stopping)
{
    StudyCopy copy;
    copy.results.assign(files.size(), CopyResult::Failed);
    copy.held.assign(files.size(), false);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        LOG_ERROR("image store: the folder " << folder << " cannot be made");
        return copy;
    }
    RemoveUnfinishedCopies(folder);

    // Every copy is written first, under its copy name. An instance announced
    // twice is copied as announced last.
    std::vector<std::size_t> written;             // files whose copy is written
    std::map<std::string, std::size_t> writtenAs;  // instance -> its entry in written
    std::vector<std::size_t> sameAs(files.size(), SIZE_MAX);
    bool stopped = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (stopping()) {
            stopped = true;
            break;
        }
        const StudyFile& file = files[i];
        copy.results[i] = CheckSource(file);
        if (copy.results[i] != CopyResult::Copied)
            continue;
        copy.results[i] = CopyResult::Failed;  // until it has its name
        std::string error;
        if (!WriteCopy(file.source, CopyName(folder, file.instanceUid), error)) {
            LOG_ERROR("image store: copying " << platform::LogText(file.source) << " to "
                                              << CopyName(folder, file.instanceUid) << ": " << error);
            ::unlink(CopyName(folder, file.instanceUid).c_str());
            continue;
        }
        if (auto earlier = writtenAs.find(file.instanceUid); earlier != writtenAs.end()) {
            sameAs[written[earlier->second]] = i;
            written[earlier->second] = i;
        } else {
            writtenAs.emplace(file.instanceUid, written.size());
            written.push_back(i);
        }
    }
    std::vector<fs::path> copies;
    for (std::size_t i : written)
        copies.push_back(CopyName(folder, files[i].instanceUid));
    if (stopped) {
        for (const fs::path& c : copies)
            fs::remove(c, ec);
        return copy;
    }

    // Then all are made durable together, and only then take their names.
    const std::vector<int> errors = SyncTogether(copies);
    for (std::size_t k = 0; k < written.size(); ++k) {
        const std::size_t i = written[k];
        const fs::path target = folder / files[i].instanceUid;
        if (errors[k] == 0)
            fs::rename(copies[k], target, ec);
        else
            ec = std::error_code(errors[k], std::generic_category());
        if (ec) {
            LOG_ERROR("image store: copying " << platform::LogText(files[i].source) << " to " << target << ": "
                                              << ec.message());
            std::error_code ignored;
            fs::remove(copies[k], ignored);
            continue;
        }
        copy.results[i] = CopyResult::Copied;
    }
    for (std::size_t i = files.size(); i-- > 0;)
        if (sameAs[i] != SIZE_MAX)
            copy.results[i] = copy.results[sameAs[i]];

    copy.complete = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (copy.results[i] == CopyResult::Failed)
            copy.complete = false;
        copy.held[i] = platform::IsValidDicomUid(files[i].instanceUid) &&
                       fs::is_regular_file(fs::symlink_status(folder / files[i].instanceUid, ec));
    }
    // The names the copies took are on disk before the study row says so.
    if (copy.complete && !platform::SyncFolderOf(folder / ".")) {
        LOG_ERROR("image store: the folder " << folder << " cannot be synced: " << std::strerror(errno));
        copy.complete = false;
    }
    return copy;
}
