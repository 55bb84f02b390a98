/*
 * Creates a file that holds an exclusive flock from before any clean-up can see it, then publishes
 * it under a final name. Create makes either an unnamed O_TMPFILE file or a ".born-" file renamed
 * to "." + tag + "-" + six characters once locked. Data goes in through Write or a buffered Stream
 * sharing the descriptor; Finish flushes and syncs it. Replace renames over an existing name,
 * while Place refuses a taken name with NameTaken. Drop unlinks the hidden name while still
 * locked, and every Failed path drops, so after an error the object holds no file.
 */
#include "platform/paths/WriterFile.h"

#include "platform/paths/DescriptorIo.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Tries of a random name before a folder counts as unable to take one.
constexpr int kNameTries = 100;

// Six letters or digits, as mkstemp's.
std::string RandomSuffix()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    // kLetters is 62 characters plus the terminating NUL (63 bytes), so indices run 0 to 61. Each
    // thread seeds its own engine once.
    std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
    std::string suffix(6, 'A');
    for (char& c : suffix)
        c = kLetters[pick(random)];
    return suffix;
}

// An unnamed file gets its names by a link from its descriptor, through /proc.
bool UnnamedFilesCanBeNamed()
{
    // Checked once per process: naming an unnamed file needs /proc/self/fd.
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

std::string SelfPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A link to the open file `fd` named `name` in the folder `dirFd`.
int LinkDescriptor(int fd, int dirFd, const char* name)
{
    // AT_SYMLINK_FOLLOW makes the link point at the open file the /proc entry refers to, not at
    // the symlink itself; this is how an O_TMPFILE file gets a name.
    return ::linkat(AT_FDCWD, SelfPath(fd).c_str(), dirFd, name, AT_SYMLINK_FOLLOW);
}

std::string Name(const fs::path& path) { return path.filename().string(); }

}  // namespace

WriterFile::WriterFile(WriterFile&& other) noexcept
    : m_folder(std::move(other.m_folder)),
      m_tag(std::move(other.m_tag)),
      m_access(other.m_access),
      m_dir(std::move(other.m_dir)),
      m_fd(std::move(other.m_fd)),
      m_stream(std::exchange(other.m_stream, nullptr)),
      m_hidden(std::exchange(other.m_hidden, {}))
{
}

WriterFile& WriterFile::operator=(WriterFile&& other) noexcept
{
    if (this != &other) {
        // Any file this object held is dropped first (name unlinked, lock released) before taking
        // over the other's.
        Drop();
        m_folder = std::move(other.m_folder);
        m_tag = std::move(other.m_tag);
        m_access = other.m_access;
        m_dir = std::move(other.m_dir);
        m_fd = std::move(other.m_fd);
        m_stream = std::exchange(other.m_stream, nullptr);
        m_hidden = std::exchange(other.m_hidden, {});
    }
    return *this;
}

Status WriterFile::Create(const fs::path& folder, std::string tag, FileAccess access, Birth birth)
{
    // Create on an object already holding a file discards that file first.
    Drop();
    m_folder = folder.empty() ? fs::path(".") : folder;
    m_tag = std::move(tag);
    m_access = access;
    m_dir.Reset(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_dir)
        return Failed("open the folder " + m_folder.string(), errno);
    // 0666 is still reduced by the umask; the private case is forced to 0600 below.
    const unsigned mode = access == FileAccess::Private ? 0600 : 0666;
    Status made = birth == Birth::Unnamed && UnnamedFilesCanBeNamed() ? CreateUnnamed(m_dir.Get(), mode)
                                                                      : CreateNamed(m_dir.Get(), mode);
    if (!made.ok())
        return made;
    // The umask may take the owner's own bits too: a private file is 0600 exactly.
    if (access == FileAccess::Private && ::fchmod(m_fd.Get(), 0600) != 0)
        return Failed("set the mode of a new file in " + m_folder.string(), errno);
    return Status::Ok();
}

Status WriterFile::CreateUnnamed(int dirFd, unsigned mode)
{
    // The file has no name and is locked below before any link, so no clean-up ever sees it
    // unlocked.
    m_fd.Reset(::openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (!m_fd) {
        // A file system (or kernel) without unnamed files: born named instead.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return CreateNamed(dirFd, mode);
        return Failed("create a file in " + m_folder.string(), errno);
    }
    // Another process cannot hold a lock on a file it cannot name, so a failure here is an error,
    // not a conflict.
    if (::flock(m_fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return Failed("lock a new file in " + m_folder.string(), errno);
    return Status::Ok();
}

Status WriterFile::CreateNamed(int dirFd, unsigned mode)
{
    std::string birth;
    // O_EXCL makes each try either create a new file or fail with EEXIST, which means another
    // random name is tried. Any other errno ends the loop at once.
    for (int tries = 0; !m_fd && tries < kNameTries; ++tries) {
        birth = ".born-" + RandomSuffix();
        m_fd.Reset(::openat(dirFd, birth.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!m_fd && errno != EEXIST)
            return Failed("create a file in " + m_folder.string(), errno);
    }
    if (!m_fd)
        return Failed("create a file in " + m_folder.string(), EEXIST);
    // Unlocked until this point, which is why the clean-up also demands an age before it removes
    // birth names.
    if (::flock(m_fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::unlinkat(dirFd, birth.c_str(), 0);
        return Failed("lock a new file in " + m_folder.string(), error);
    }
    // Locked: now it may take a name the clean-up looks at. A new link never
    // takes another writer's name; a file system without links renames.
    for (int tries = 0; tries < kNameTries; ++tries) {
        const std::string hidden = "." + m_tag + "-" + RandomSuffix();
        // On success the file briefly has both names, both locked, and the birth name is unlinked
        // right after. EEXIST means the hidden name is taken, so the loop tries a fresh suffix.
        int linked = ::linkat(dirFd, birth.c_str(), dirFd, hidden.c_str(), 0);
        if (linked == 0) {
            ::unlinkat(dirFd, birth.c_str(), 0);
        } else if (errno != EEXIST) {
            // Reached only when linking fails for a reason other than a taken name; the rename
            // carries the file to its hidden name instead.
            linked = ::renameat2(dirFd, birth.c_str(), dirFd, hidden.c_str(), RENAME_NOREPLACE);
            if (linked != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
                linked = ::renameat(dirFd, birth.c_str(), dirFd, hidden.c_str());
        }
        if (linked == 0) {
            m_hidden = m_folder / hidden;
            return Status::Ok();
        }
        if (errno != EEXIST) {
            const int error = errno;
            ::unlinkat(dirFd, birth.c_str(), 0);
            return Failed("name a new file in " + m_folder.string(), error);
        }
    }
    ::unlinkat(dirFd, birth.c_str(), 0);
    return Failed("name a new file in " + m_folder.string(), EEXIST);
}

Status WriterFile::Write(std::string_view bytes)
{
    if (!m_fd)
        return Status::Error("write: no file");
    // WriteAll returns false without touching errno when write() returns 0, so errno is cleared
    // here and EIO reported in that case.
    errno = 0;  // a write that took nothing leaves errno alone
    if (!WriteAll(m_fd.Get(), bytes.data(), bytes.size()))
        return Failed("write a file in " + m_folder.string(), errno != 0 ? errno : EIO);
    return Status::Ok();
}

std::FILE* WriterFile::Stream()
{
    if (m_stream != nullptr || !m_fd)
        return m_stream;
    // A second descriptor of the same open file: it shares the position and the lock.
    UniqueFd copy(::fcntl(m_fd.Get(), F_DUPFD_CLOEXEC, 0));
    if (!copy)
        return nullptr;
    m_stream = ::fdopen(copy.Get(), "w+b");
    if (m_stream == nullptr)
        return nullptr;
    copy.Release();  // the stream's now
    // A 64 KiB full buffer; its contents reach the file only in Finish, Drop or Release.
    std::setvbuf(m_stream, nullptr, _IOFBF, 64 * 1024);
    return m_stream;
}

fs::path WriterFile::GiveHiddenName(Status* error)
{
    // A file already named keeps its name. Without a file, error is set and the empty m_hidden
    // returned.
    if (!m_hidden.empty() || !m_fd) {
        if (error != nullptr && !m_fd)
            *error = Status::Error("name: no file");
        return m_hidden;
    }
    for (int tries = 0; tries < kNameTries; ++tries) {
        const std::string hidden = "." + m_tag + "-" + RandomSuffix();
        // Only unnamed files reach here; EEXIST retries with another suffix, and any other error
        // gives up.
        if (LinkDescriptor(m_fd.Get(), m_dir.Get(), hidden.c_str()) == 0) {
            m_hidden = m_folder / hidden;
            return m_hidden;
        }
        if (errno != EEXIST)
            break;
    }
    if (error != nullptr)
        *error = Status::Error("name a file in " + m_folder.string() + ": " + std::strerror(errno));
    return {};
}

Status WriterFile::Replace(std::string_view name, const ReplaceOptions& options)
{
    const std::string target(name);
    const std::string what = (m_folder / target).string();
    if (!m_fd)
        return Status::Error("replace " + what + ": no file");
    // Data is flushed (and synced as asked) before the rename, so the target name never shows a
    // partly written file.
    if (Status flushed = Finish(options.durability, what); !flushed.ok())
        return flushed;
    // The replacement takes the mode (and, asked, the owner) of what it replaces.
    struct stat existing {};
    if (::fstatat(m_dir.Get(), target.c_str(), &existing, 0) == 0) {
        // Only when a target exists does the new file take its mode (or 0600 for private access);
        // otherwise it keeps the mode it was created with.
        const mode_t mode = m_access == FileAccess::Private ? 0600 : (existing.st_mode & 07777);
        if (::fchmod(m_fd.Get(), mode) != 0)
            return Failed("set the mode of the replacement of " + what, errno);
        struct stat made {};
        // fchown is called only when the owner or group differ.
        if (options.keepOwner && (::fstat(m_fd.Get(), &made) != 0 ||
                                  ((made.st_uid != existing.st_uid || made.st_gid != existing.st_gid) &&
                                   ::fchown(m_fd.Get(), existing.st_uid, existing.st_gid) != 0)))
            return Failed("keep the owner of " + what, errno);
    }
    Status named;
    // An unnamed file needs a name to rename from; a named file already has one.
    GiveHiddenName(&named);
    if (!named.ok()) {
        Drop();
        return named;
    }
    // renameat swaps the target atomically. On failure, Failed drops the file and unlinks its
    // hidden name.
    if (::renameat(m_dir.Get(), Name(m_hidden).c_str(), m_dir.Get(), target.c_str()) != 0)
        return Failed("replace " + what, errno);
    // The hidden name is now the target, so a later Drop must not unlink it.
    m_hidden.clear();
    // Syncing the folder makes the rename itself durable; the file data was synced in Finish.
    if (options.durability == Durability::Synced && ::fsync(m_dir.Get()) != 0)
        return Failed("sync the folder after replacing " + what, errno);
    Close();
    return Status::Ok();
}

Status WriterFile::Place(std::string_view name, Durability durability)
{
    const std::string target(name);
    const std::string what = (m_folder / target).string();
    if (!m_fd)
        return Status::Error("place " + what + ": no file");
    if (Status flushed = Finish(durability, what); !flushed.ok())
        return flushed;
    int placed = -1;
    if (m_hidden.empty()) {
        // An unnamed file is linked straight to the target, and linkat fails with EEXIST when the
        // name is taken.
        placed = LinkDescriptor(m_fd.Get(), m_dir.Get(), target.c_str());
    } else {
        const std::string hidden = Name(m_hidden);
        placed = ::renameat2(m_dir.Get(), hidden.c_str(), m_dir.Get(), target.c_str(), RENAME_NOREPLACE);
        if (placed != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
            // A file system without an exclusive rename: a new link fails the same
            // way on a name taken.
            placed = ::linkat(m_dir.Get(), hidden.c_str(), m_dir.Get(), target.c_str(), 0);
            if (placed == 0)
                ::unlinkat(m_dir.Get(), hidden.c_str(), 0);
        }
        if (placed == 0)
            m_hidden.clear();
    }
    // A taken name returns without Failed, so the file stays open, locked and under its hidden
    // name, and the caller may Place it again under another name.
    if (placed != 0 && errno == EEXIST)
        return Status::Error(StatusCode::NameTaken, "place " + what + ": a file has that name");
    if (placed != 0)
        return Failed("place " + what, errno);
    if (durability == Durability::Synced && ::fsync(m_dir.Get()) != 0)
        return Failed("sync the folder after placing " + what, errno);
    // Closing the descriptor releases the lock, leaving the placed file to readers.
    Close();
    return Status::Ok();
}

void WriterFile::Drop()
{
    // The stream is closed first so no buffered write can land after the name is gone.
    if (m_stream != nullptr)
        std::fclose(std::exchange(m_stream, nullptr));
    // The name goes while the lock is still held: no one takes a file dropped.
    if (!m_hidden.empty() && m_dir)
        ::unlinkat(m_dir.Get(), Name(m_hidden).c_str(), 0);
    m_hidden.clear();
    Close();
}

UniqueFd WriterFile::Release()
{
    if (m_stream != nullptr)
        std::fclose(std::exchange(m_stream, nullptr));  // a copy of the descriptor: the lock stays
    // The hidden name stays on disk, and clearing it keeps a later Drop on this object from
    // unlinking it. The returned descriptor still holds the lock.
    m_hidden.clear();
    m_dir.Reset();
    return std::move(m_fd);
}

Status WriterFile::Finish(Durability durability, const std::string& what)
{
    if (m_stream != nullptr) {
        const bool flushed = std::fflush(m_stream) == 0;
        // Saves errno from fflush before fclose can overwrite it, so the first failure is the one
        // reported.
        const int error = errno;
        const bool closed = std::fclose(std::exchange(m_stream, nullptr)) == 0;
        if (!flushed || !closed)
            return Failed("write " + what, flushed ? errno : error);
    }
    // The file is synced for any durability other than NotSynced; the folder is synced only for
    // Synced, in Replace and Place.
    if (durability != Durability::NotSynced && ::fsync(m_fd.Get()) != 0)
        return Failed("sync the new " + what, errno);
    return Status::Ok();
}

Status WriterFile::Failed(const std::string& what, int error)
{
    // The message is built from the caller's error before Drop runs, since Drop's own calls may
    // change errno.
    Status status = Status::Error(what + ": " + std::strerror(error));
    Drop();
    return status;
}

void WriterFile::Close()
{
    // Closing the last descriptor of the file releases its flock.
    m_fd.Reset();
    m_dir.Reset();
}

bool SyncFolderOf(const fs::path& file)
{
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // For callers that rename a file themselves; true only when the folder opened and fsync
    // succeeded.
    return fd && ::fsync(fd.Get()) == 0;
}

}  // namespace platform
