#include "intake/storage/PrintPages.h"

#include "platform/core/Log.h"
#include "platform/core/UniqueFd.h"
#include "platform/paths/AbandonedFiles.h"
#include "platform/paths/WriterFile.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>
#include <tuple>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kFolderAttempts = 100;

const std::regex& FolderName()
{
    static const std::regex pattern(R"(\.print-[A-Za-z0-9]{6})");
    return pattern;
}

// A folder being made: unlocked only for the instant before its maker locks it.
const std::regex& BornFolderName()
{
    static const std::regex pattern(R"(\.print-born-[A-Za-z0-9]{6})");
    return pattern;
}

const std::regex& PageName()
{
    static const std::regex pattern(R"((\d{1,9})_(.+)\.dcm)");
    return pattern;
}

const std::regex& MarkerName()
{
    static const std::regex pattern(R"((\d{1,9})\.printed)");
    return pattern;
}

// What earlier versions of the print server left in the working folder: data
// sets being written and the halves of copies made for print files (hidden
// names), and image files ("<image box UID>.dcm" of the server's own UIDs).
const std::regex& EarlierTemporaries()
{
    static const std::regex pattern(R"(\.print\.[A-Za-z0-9]{6}|\.numbered-[A-Za-z0-9]{6})");
    return pattern;
}

const std::regex& EarlierImageFiles()
{
    static const std::regex pattern(R"(2\.245\.3\.[0-9.]+\.dcm)");
    return pattern;
}

// Removes the image files earlier versions left at the top of the working
// folder (this version keeps its pages in its own folders); a file some process
// holds locked, or a name that is not a plain file, stays.
void RemoveEarlierImageFiles(const fs::path& workingFolder)
{
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(workingFolder, ec)) {
        if (!std::regex_match(entry.path().filename().string(), EarlierImageFiles()) || entry.is_symlink(ec) ||
            !entry.is_regular_file(ec))
            continue;
        struct stat info {};
        const platform::UniqueFd held = platform::ClaimIfAbandoned(entry.path(), info);
        if (held && ::unlink(entry.path().c_str()) == 0)
            LOG_WARNING("print server: removed " << entry.path().string() << ", left by an earlier print server");
    }
}

bool Sync(int folder) { return ::fsync(folder) == 0; }

bool Unlink(const fs::path& file)
{
    if (::unlink(file.c_str()) == 0 || errno == ENOENT)
        return true;
    LOG_WARNING("print: remove " << file.string() << ": " << std::strerror(errno));
    return false;
}

// The folder at `folder`, open and locked now, when it is still there under
// that name (not taken away meanwhile by whoever held it before); empty
// otherwise, with errno EWOULDBLOCK when another holds it and ENOENT when it
// is gone.
platform::UniqueFd LockFolder(const fs::path& folder)
{
    platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return platform::UniqueFd();
    struct stat locked {};
    struct stat named {};
    if (::fstat(fd.Get(), &locked) != 0 || ::lstat(folder.c_str(), &named) != 0 || named.st_ino != locked.st_ino ||
        named.st_dev != locked.st_dev) {
        fd.Reset();
        errno = ENOENT;
        return platform::UniqueFd();
    }
    return fd;
}

// Removes the folders of `workingFolder` made by print associations that died
// before naming them: no one holds them, they hold nothing, and they are older
// than a maker takes to lock its folder (platform::kBirthNameAge). The ones removed.
std::vector<fs::path> RemoveBornFolders(const fs::path& workingFolder)
{
    std::vector<fs::path> removed;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(workingFolder, ec)) {
        if (!std::regex_match(entry.path().filename().string(), BornFolderName()) || entry.is_symlink(ec))
            continue;
        const platform::UniqueFd lock = LockFolder(entry.path());
        struct stat info {};
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (lock && ::fstat(lock.Get(), &info) == 0 &&
            std::chrono::seconds(now.tv_sec - info.st_ctim.tv_sec) > platform::kBirthNameAge &&
            ::rmdir(entry.path().c_str()) == 0)
            removed.push_back(entry.path());
    }
    return removed;
}

struct FoundPage {
    int box;
    std::string imageBox;
    fs::path path;
};

// Hands over and removes what one abandoned print folder holds; false when
// something stays.
bool FinishFolder(const fs::path& folder, int lock, const PrintPages::Handover& handover, int& handedOver)
{
    std::set<int> printed;
    std::vector<FoundPage> pages;
    std::vector<fs::path> others;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        std::smatch m;
        if (std::regex_match(name, m, MarkerName()))
            printed.insert(std::stoi(m[1].str()));
        else if (std::regex_match(name, m, PageName()) && entry.is_regular_file(ec))
            pages.push_back({std::stoi(m[1].str()), m[2].str(), entry.path()});
        else
            others.push_back(entry.path());
    }
    if (ec) {
        LOG_WARNING("print: list " << folder.string() << ": " << ec.message());
        return false;
    }
    // In the order they were made: by box, then by image box (the server's
    // UIDs differ in a counter).
    std::sort(pages.begin(), pages.end(), [](const FoundPage& a, const FoundPage& b) {
        return std::make_tuple(a.box, a.imageBox.size(), a.imageBox) <
               std::make_tuple(b.box, b.imageBox.size(), b.imageBox);
    });
    bool done = true;
    bool moved = false;
    for (const FoundPage& page : pages) {
        struct stat info {};
        const bool due = printed.count(page.box) && ::lstat(page.path.c_str(), &info) == 0;
        // A second link is a print file made of it already, whose own name stays.
        if (due && info.st_nlink == 1) {
            if (handover(page.path)) {
                ++handedOver;
                moved = true;
            } else {
                done = false;
            }
        } else {
            done = Unlink(page.path) && done;
        }
    }
    if (moved && (!platform::SyncFolderOf(folder) || !Sync(lock))) {
        LOG_WARNING("print: sync the print files handed over from " << folder.string() << ": " << std::strerror(errno));
        done = false;
    }
    if (!done)
        return false;
    for (int box : printed)
        done = Unlink(folder / (std::to_string(box) + ".printed")) && done;
    for (const fs::path& other : others)
        done = Unlink(other) && done;
    if (done && ::rmdir(folder.c_str()) != 0) {
        LOG_WARNING("print: remove " << folder.string() << ": " << std::strerror(errno));
        done = false;
    }
    return done;
}

}  // namespace

PrintPages::PrintPages(fs::path workingFolder, Handover handover, LeftNotice left)
    : m_workingFolder(workingFolder.empty() ? fs::path(".") : std::move(workingFolder)),
      m_handover(std::move(handover)),
      m_left(std::move(left))
{
}

PrintPages::~PrintPages()
{
    if (!m_lock)
        return;
    // Boxes not taken down go, printed or not; pages due stay for the control.
    bool left = false;
    for (const auto& [box, pages] : m_boxes)
        left = (pages.due || !Remove(box, pages)) || left;
    if (!left && ::rmdir(m_folder.c_str()) != 0) {
        LOG_WARNING("print: remove " << m_folder.string() << ": " << std::strerror(errno));
        left = true;
    }
    m_lock.Reset();  // the folder is the next start's (or the control's) from now on
    if (left && m_left)
        m_left();
}

fs::path PrintPages::PagePath(int box, const std::string& imageBox) const
{
    return m_folder / (std::to_string(box) + "_" + imageBox + ".dcm");
}

fs::path PrintPages::MarkerPath(int box) const { return m_folder / (std::to_string(box) + ".printed"); }

bool PrintPages::Open()
{
    if (m_lock)
        return true;
    for (int attempt = 0; attempt < kFolderAttempts; ++attempt) {
        // Made under a birth name no start takes while it is young, locked, and
        // only then given the name a start looks for.
        std::string born = (m_workingFolder / ".print-born-XXXXXX").string();
        if (::mkdtemp(born.data()) == nullptr) {
            LOG_WARNING("print: create a folder in " << m_workingFolder.string() << ": " << std::strerror(errno));
            return false;
        }
        platform::UniqueFd fd = LockFolder(born);
        const fs::path folder = m_workingFolder / (".print-" + born.substr(born.size() - 6));
        struct stat taken {};
        // A folder of that name is never replaced (an empty one would be).
        const int error = !fd ? errno
                          : ::lstat(folder.c_str(), &taken) == 0 ? EEXIST
                          : std::rename(born.c_str(), folder.c_str()) != 0 ? errno
                                                                           : 0;
        if (error != 0) {
            ::rmdir(born.c_str());
            if (error == EWOULDBLOCK || error == ENOENT || error == EEXIST)
                continue;
            LOG_WARNING("print: make " << folder.string() << ": " << std::strerror(error));
            return false;
        }
        // Its name is durable before any page of it has to be.
        if (!platform::SyncFolderOf(folder)) {
            LOG_WARNING("print: sync " << m_workingFolder.string() << ": " << std::strerror(errno));
            ::rmdir(folder.c_str());
            return false;
        }
        m_folder = folder;
        m_lock = std::move(fd);
        return true;
    }
    LOG_WARNING("print: no folder of its own in " << m_workingFolder.string());
    return false;
}

bool PrintPages::Put(int box, const std::string& imageBox, std::string_view bytes)
{
    if (!Open())
        return false;
    // Written unnamed and synced whether or not its box is printed yet
    // (printing then only names it), then renamed over an earlier page.
    const fs::path page = PagePath(box, imageBox);
    platform::WriterFile file;
    platform::Status written = file.Create(m_folder, "page");
    if (written.ok())
        written = file.Write(bytes);
    if (written.ok())
        written = file.Replace(page.filename().string(), {platform::Durability::FileOnly, false});
    if (!written.ok()) {
        LOG_WARNING("print: write " << page.string() << ": " << written.text());
        return false;
    }
    Box& pages = m_boxes[box];
    if (std::find(pages.images.begin(), pages.images.end(), imageBox) == pages.images.end())
        pages.images.push_back(imageBox);
    // A page set in a printed box belongs to the print: durable before the answer.
    if (pages.printed && !Sync(m_lock.Get())) {
        LOG_WARNING("print: sync " << m_folder.string() << ": " << std::strerror(errno));
        return false;
    }
    return true;
}

bool PrintPages::Print(int box)
{
    Box& pages = m_boxes[box];
    if (pages.printed)
        return true;
    if (!Open())
        return false;
    // Born empty under its own name: the mark is its name.
    const fs::path marker = MarkerPath(box);
    const platform::UniqueFd fd(::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!fd || !Sync(m_lock.Get())) {
        LOG_WARNING("print: mark film box " << box << " printed: " << std::strerror(errno));
        if (fd)
            ::unlink(marker.c_str());
        return false;
    }
    pages.printed = true;
    return true;
}

bool PrintPages::HandOver(int box)
{
    auto at = m_boxes.find(box);
    if (at == m_boxes.end() || (at->second.images.empty() && !at->second.printed)) {
        m_boxes.erase(box);
        return true;
    }
    if (!Print(box))
        return false;
    Box& pages = at->second;
    std::vector<std::string> kept;
    for (const std::string& image : pages.images)
        if (!m_handover(PagePath(box, image)))
            kept.push_back(image);
    const bool moved = kept.size() < pages.images.size();
    pages.images = kept;
    // The print files' names, and the pages gone from here, durable before the
    // marker goes: never a page lost, nor made twice, by a power loss.
    if (moved && (!platform::SyncFolderOf(m_folder) || !Sync(m_lock.Get()))) {
        LOG_WARNING("print: sync the print files of film box " << box << ": " << std::strerror(errno));
        pages.due = true;
        return false;
    }
    if (!kept.empty()) {
        LOG_WARNING("print: " << kept.size() << " pages of film box " << box
                              << " could not be handed over; they will be once possible");
        pages.due = true;
        return false;
    }
    if (!Unlink(MarkerPath(box))) {
        pages.due = true;
        return false;
    }
    m_boxes.erase(at);
    return true;
}

bool PrintPages::Remove(int box, const Box& pages)
{
    // The marker first: pages without it are never handed over.
    bool removed = !pages.printed || Unlink(MarkerPath(box));
    for (const std::string& image : pages.images)
        removed = Unlink(PagePath(box, image)) && removed;
    return removed;
}

int HandOverAbandonedPages(const fs::path& workingFolder, const PrintPages::Handover& handover, bool& complete)
{
    complete = true;
    int handedOver = 0;
    std::error_code ec;
    std::vector<fs::path> folders;  // listed first: finishing them changes the folder
    for (const fs::directory_entry& entry : fs::directory_iterator(workingFolder, ec))
        if (std::regex_match(entry.path().filename().string(), FolderName()) && entry.is_directory(ec) &&
            !entry.is_symlink(ec))
            folders.push_back(entry.path());
    for (const fs::path& born : RemoveBornFolders(workingFolder))
        LOG_WARNING("print server: removed " << born.string() << ", left by a print association that did not start");
    for (const fs::path& folder : folders) {
        const platform::UniqueFd lock = LockFolder(folder);
        if (!lock)
            continue;  // its association is alive, and will tell when it leaves pages
        complete = FinishFolder(folder, lock.Get(), handover, handedOver) && complete;
    }
    platform::ClaimAbandonedFiles(workingFolder, EarlierTemporaries(), "an earlier print server");
    RemoveEarlierImageFiles(workingFolder);
    return handedOver;
}
