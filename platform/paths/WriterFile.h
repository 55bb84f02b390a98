#pragma once
// The one way this system's writers make their files. A writer's file is born
// unnamed in the folder it will live in (O_TMPFILE) and locked (flock) by its
// writer before anything can see it. It gets a name only under that lock: a
// hidden name of its writer's tag (".<tag>-XXXXXX") when it must be named while
// it is written, or for the instant of a rename; the target's name when it is
// done (Replace: over the file of that name; Place: only where no file has
// it). Only then is it closed, which lets the lock go. So no other process
// ever finds a live writer's file unlocked, and the clean-up
// (AbandonedFiles.h) takes only what no live writer holds. A file dropped
// (Drop, or the object going undone) loses its hidden name under the lock.
//
// Where the file system makes no unnamed files, the file is born under a birth
// name (".born-XXXXXX", which the clean-up leaves alone while it is young),
// locked, and renamed to its hidden name at once.
//
// Modes: a new file gets 0666 less the umask (Shared; a folder's default ACL
// applies instead where it has one), or 0600 whatever the umask (Private: files
// that hold secrets); a file replaced keeps its mode (a Private one becomes
// 0600). Replace and Place succeed only once the replacement is durable: the
// file synced, named, and its folder synced (unless the writer asks for no
// syncs, as a cache may).
//
// Owns its descriptor, its folder's descriptor and its stream. One thread per
// object; failures are a Status naming the step and the file, after which the
// object holds nothing (Place's NameTaken excepted: the file stays the writer's).
//
// The states of a replacement, and what a kill in each leaves:
//   1 made, written, synced (unnamed)   nothing: the old file stands
//   2 hidden name given (locked)        the old file, and a hidden name the next
//                                       clean-up removes
//   3 renamed over the target           the new file (its name not yet durable:
//                                       a power loss may bring the old one back)
//   4 folder synced, closed             the new file; success is reported here

#include "platform/core/Status.h"
#include "platform/core/UniqueFd.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Who may read a new file.
enum class FileAccess {
    Shared,   // 0666 less the umask
    Private,  // 0600 whatever the umask (secrets: a user file, a key, a password store)
};

// Whether a file done is made durable before success is reported.
enum class Durability {
    Synced,     // the file, then its folder
    FileOnly,   // the file; its folder is synced by the writer after a batch (SyncFolderOf)
    NotSynced,  // neither (a cache that can be made again)
};

// How a file is born (for file systems without unnamed files, and for tests).
enum class Birth {
    Unnamed,  // O_TMPFILE where the file system has it, else as Named
    Named,    // under a birth name, then locked and renamed to its hidden name
};

class WriterFile {
public:
    WriterFile() = default;
    ~WriterFile() { Drop(); }
    WriterFile(WriterFile&& other) noexcept;
    WriterFile& operator=(WriterFile&& other) noexcept;
    WriterFile(const WriterFile&) = delete;
    WriterFile& operator=(const WriterFile&) = delete;

    // Makes the writer's file in `folder` (which must exist), locked, with the
    // mode `access` gives. `tag` names the writer's hidden names; it is the
    // writer's own, so that its clean-up finds its files and no one else's.
    // Fails when the folder is missing or not writable.
    Status Create(const std::filesystem::path& folder, std::string tag, FileAccess access = FileAccess::Shared,
                  Birth birth = Birth::Unnamed);

    bool IsOpen() const { return m_fd.IsOpen(); }
    // Open for reading and writing, at the end of what was written.
    int Fd() const { return m_fd.Get(); }
    const std::filesystem::path& Folder() const { return m_folder; }

    // Writes all bytes at the descriptor's position.
    Status Write(std::string_view bytes);
    // A stdio stream on the file for writers that write through one (buffered
    // 64 KiB); flushed and closed by Replace and Place. Null when it cannot be made.
    std::FILE* Stream();

    // Names the file by a hidden name of its tag, still locked: for a writer
    // that hands its file on by path (a library that opens files by name), or
    // whose file must be found named should it die (a start completes it).
    // Nothing is done when it has one already. The path, empty on failure.
    std::filesystem::path GiveHiddenName(Status* error = nullptr);
    // The hidden name's path, empty while the file has none.
    const std::filesystem::path& HiddenPath() const { return m_hidden; }

    struct ReplaceOptions {
        Durability durability = Durability::Synced;
        // Keeps the replaced file's owner and group too, failing when they
        // cannot be kept (rather than hand another's file to this process).
        bool keepOwner = false;
    };
    // Puts the file under `name` in its folder, replacing the file there (whose
    // mode it takes), then closes it. Success means the new file stands under
    // `name` (and, Synced, will after a power loss).
    Status Replace(std::string_view name) { return Replace(name, ReplaceOptions()); }
    Status Replace(std::string_view name, const ReplaceOptions& options);
    // Puts the file under `name` only when no file has that name, then closes
    // it. StatusCode::NameTaken when one has: the file is still the writer's.
    Status Place(std::string_view name, Durability durability = Durability::Synced);

    // Removes the file (its hidden name, under the lock) and closes it.
    void Drop();

    // Hands the file on to a writer that names it by calls of its own (an
    // exchange of names, a link under a name it chooses) while still holding
    // the lock: the descriptor, open and locked, and the hidden name, if any,
    // are the caller's from now on (it removes or renames that name before it
    // closes the descriptor). The stream, if any, is flushed and closed first.
    // The object holds nothing.
    UniqueFd Release();

private:
    Status CreateUnnamed(int dirFd, unsigned mode);
    Status CreateNamed(int dirFd, unsigned mode);
    Status Finish(Durability durability, const std::string& what);
    Status Failed(const std::string& what, int error);
    void Close();

    std::filesystem::path m_folder;
    std::string m_tag;
    FileAccess m_access = FileAccess::Shared;
    UniqueFd m_dir;
    UniqueFd m_fd;
    std::FILE* m_stream = nullptr;
    std::filesystem::path m_hidden;  // empty while the file has no name
};

// Makes the folder entry of `file` durable (its folder synced), for a file
// written, synced and renamed into place by its writer. False when the folder
// cannot be opened or synced.
bool SyncFolderOf(const std::filesystem::path& file);

}  // namespace platform
