/*
 * Maps each key path onto a folder tree below the root and keeps each value as a file named after
 * it in that key's folder. KeyFolder is the shared resolver: it checks and splits the path, then
 * walks the components, reusing an existing folder whose name matches without case, and creates
 * missing ones only when asked. Reads go through ReadBinary, and every write goes through
 * WriteBinary and WriteFileAtomically. LockKey holds an flock on a ".lock" file inside the key
 * folder. Update takes that lock around a read, a caller change and a write, and IncrementUInt32
 * is built on Update.
 */
#include "platform/settings/SettingsStore.h"

#include "platform/core/Log.h"
#include "platform/paths/ProgramFolder.h"
#include "platform/settings/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {
namespace {

// Longer key components and value names are refused. This is the usual per-name byte limit of file
// systems.
constexpr std::size_t kMaxNameBytes = 255;
// The name starts with ".", so CheckValueName refuses it as a value name and no value can
// overwrite or read the lock file.
constexpr char kLockFileName[] = ".lock";

// Only bytes below 0x20 and DEL count as control characters. Bytes of 0x80 and above pass, so
// UTF-8 or GBK names are accepted.
bool HasControl(std::string_view name)
{
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

Status CheckKeyComponent(std::string_view component)
{
    // Backslashes cannot reach this check because SplitKeyPath has already cut on them. "." and
    // ".." are refused because they would name the same folder or its parent rather than a subkey.
    if (component == "." || component == ".." || component.size() > kMaxNameBytes ||
        component.find('/') != std::string_view::npos || HasControl(component))
        return Status::Error("refused key name \"" + std::string(component) + "\"");
    return Status::Ok();
}

Status CheckValueName(std::string_view name)
{
    // A leading "." also covers ".", ".." and the store's own lock and temporary files. A
    // backslash is refused here because value names are never split into components.
    if (name.empty() || name.front() == '.' || name.size() > kMaxNameBytes ||
        name.find_first_of("/\\") != std::string_view::npos || HasControl(name))
        return Status::Error("refused value name \"" + std::string(name) + "\"");
    return Status::Ok();
}

// Splits "Software\\Vantorell\\Wrenhaven" into its components; empty components
// (leading, trailing or doubled backslashes) are skipped.
Status SplitKeyPath(std::string_view keyPath, std::vector<std::string>& components)
{
    // Using "<=" lets the last component run to the end of the path. Trace "\\A\\": start 0 gives
    // an empty piece, start 1 gives "A", start 3 gives an empty piece at the end, and then start
    // becomes 4 and the loop stops. An empty path yields no components, which means the root.
    std::size_t start = 0;
    while (start <= keyPath.size()) {
        std::size_t end = keyPath.find('\\', start);
        if (end == std::string_view::npos)
            end = keyPath.size();
        const std::string_view component = keyPath.substr(start, end - start);
        if (!component.empty()) {
            if (Status status = CheckKeyComponent(component); !status)
                return status;
            components.emplace_back(component);
        }
        start = end + 1;
    }
    return Status::Ok();
}

// Only A to Z are folded. Every other byte, including those of multibyte characters, must match
// exactly.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The existing subfolder of `folder` whose name equals `name` without case.
std::optional<std::filesystem::path> FindSubfolder(const std::filesystem::path& folder, const std::string& name)
{
    std::error_code error;
    const std::filesystem::path exact = folder / name;
    // The exact spelling is tried first so the common case needs no directory scan. Any scan error
    // ends the search as "not found".
    if (std::filesystem::is_directory(exact, error))
        return exact;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_directory(error) && EqualsIgnoringAsciiCase(it->path().filename().string(), name))
            return it->path();
    }
    return std::nullopt;
}

SettingsStore::Bytes LittleEndian(std::uint32_t value)
{
    // The value 0x01020304 becomes the bytes 04 03 02 01.
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::uint32_t FromLittleEndian(const SettingsStore::Bytes& bytes)
{
    std::uint32_t value = 0;
    // Missing bytes count as zero and bytes past the fourth are ignored. {0x2A} gives 42, and a
    // 6-byte value is read by its first 4 bytes.
    for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i)
        value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return value;
}

}  // namespace

SettingsStore::SettingsStore(std::filesystem::path root) : m_root(std::move(root)) {}

SettingsStore SettingsStore::Default()
{
    // An empty variable is treated like an unset one and falls back to the program folder.
    if (const char* env = std::getenv("SETTINGS_ROOT"); env != nullptr && *env != '\0')
        return SettingsStore(env);
    return SettingsStore(ProgramFolder() / "settings");
}

std::optional<std::filesystem::path> SettingsStore::KeyFolder(std::string_view keyPath, bool create,
                                                              Status& error) const
{
    std::vector<std::string> components;
    // A refused name returns before the file system is touched.
    error = SplitKeyPath(keyPath, components);
    if (!error)
        return std::nullopt;

    std::error_code ec;
    if (create) {
        // The root is made on demand when creating. Without `create`, a missing root means no key
        // exists.
        std::filesystem::create_directories(m_root, ec);
        if (ec) {
            error = Status::Error("create settings root " + m_root.string() + ": " + ec.message());
            return std::nullopt;
        }
    } else if (!std::filesystem::is_directory(m_root, ec)) {
        error = Status::Error("no settings root " + m_root.string());
        return std::nullopt;
    }

    std::filesystem::path folder = m_root;
    for (const std::string& component : components) {
        // Reusing the found folder keeps the spelling that first created the key, so "a\\b" and
        // "A\\B" resolve to the same folder.
        if (std::optional<std::filesystem::path> existing = FindSubfolder(folder, component)) {
            folder = std::move(*existing);
            continue;
        }
        folder /= component;
        if (!create) {
            error = Status::Error("no key " + folder.string());
            return std::nullopt;
        }
        // create_directory returns false when the folder already exists, for example when another
        // writer made it in the meantime. The is_directory check accepts that case and fails only
        // when the name is not a folder.
        if (!std::filesystem::create_directory(folder, ec) && !std::filesystem::is_directory(folder)) {
            error = Status::Error("create key " + folder.string() + ": " +
                                  (ec ? ec.message() : std::string("a value has that name")));
            return std::nullopt;
        }
    }
    return folder;
}

std::optional<SettingsStore::Bytes> SettingsStore::ReadBinary(std::string_view keyPath,
                                                              std::string_view valueName) const
{
    Status error;
    // The failure text from KeyFolder is dropped because reads report only absence.
    if (!CheckValueName(valueName))
        return std::nullopt;
    const std::optional<std::filesystem::path> folder = KeyFolder(keyPath, false, error);
    if (!folder)
        return std::nullopt;
    const std::filesystem::path file = *folder / std::string(valueName);
    std::error_code ec;
    // This check rejects a subkey folder that has the same name as the value.
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    // The whole file is read. The extra parentheses keep the declaration from being parsed as a
    // function.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching end of file is normal. Only bad(), meaning a real read error, turns the result into
    // absence.
    if (in.bad())
        return std::nullopt;
    return bytes;
}

Status SettingsStore::WriteBinary(std::string_view keyPath, std::string_view valueName,
                                  std::span<const std::uint8_t> bytes)
{
    // A refused value name skips KeyFolder, and a KeyFolder failure skips the write. Either way,
    // the single warning below logs whichever step failed.
    Status status = CheckValueName(valueName);
    std::optional<std::filesystem::path> folder;
    if (status)
        folder = KeyFolder(keyPath, true, status);
    if (folder) {
        status = WriteFileAtomically(*folder / std::string(valueName),
                                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    if (!status)
        LOG_WARNING("settings value \"" << valueName << "\" not written: " << status.text());
    return status;
}

std::optional<std::uint32_t> SettingsStore::ReadUInt32(std::string_view keyPath, std::string_view valueName) const
{
    const std::optional<Bytes> bytes = ReadBinary(keyPath, valueName);
    if (!bytes)
        return std::nullopt;
    return FromLittleEndian(*bytes);
}

Status SettingsStore::WriteUInt32(std::string_view keyPath, std::string_view valueName, std::uint32_t value)
{
    return WriteBinary(keyPath, valueName, LittleEndian(value));
}

std::optional<std::string> SettingsStore::ReadString(std::string_view keyPath, std::string_view valueName) const
{
    const std::optional<Bytes> bytes = ReadBinary(keyPath, valueName);
    if (!bytes)
        return std::nullopt;
    // The bytes are copied into text and cut at the first NUL. Stored "abc\0xyz" reads as "abc".
    std::string text(bytes->begin(), bytes->end());
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    return text;
}

Status SettingsStore::WriteString(std::string_view keyPath, std::string_view valueName, std::string_view text)
{
    return WriteBinary(keyPath, valueName,
                       std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Status SettingsStore::DeleteValue(std::string_view keyPath, std::string_view valueName)
{
    if (Status status = CheckValueName(valueName); !status)
        return status;
    std::vector<std::string> components;
    // The path is checked separately here because KeyFolder's error is discarded below. Without
    // this, a refused key path would look like a missing key and return Ok.
    if (Status status = SplitKeyPath(keyPath, components); !status)
        return status;
    Status missing;
    const std::optional<std::filesystem::path> folder = KeyFolder(keyPath, false, missing);
    if (!folder)
        return Status::Ok();
    const std::filesystem::path file = *folder / std::string(valueName);
    // A value that is already gone (ENOENT) counts as deleted.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        return Status::Error("delete value " + file.string() + ": " + std::strerror(errno));
    return Status::Ok();
}

Status SettingsStore::DeleteKey(std::string_view keyPath)
{
    std::vector<std::string> components;
    if (Status status = SplitKeyPath(keyPath, components); !status)
        return status;
    // A path of only backslashes also splits to nothing and is refused as the root.
    if (components.empty())
        return Status::Error("the settings root is not a key that can be deleted");
    Status missing;
    const std::optional<std::filesystem::path> folder = KeyFolder(keyPath, false, missing);
    if (!folder)
        return Status::Ok();
    std::error_code ec;
    // The key folder is removed together with its subkeys and its ".lock" file.
    std::filesystem::remove_all(*folder, ec);
    if (ec)
        return Status::Error("delete key " + folder->string() + ": " + ec.message());
    return Status::Ok();
}

bool SettingsStore::KeyExists(std::string_view keyPath) const
{
    Status error;
    // KeyFolder is called without `create`, so this check never makes folders.
    return KeyFolder(keyPath, false, error).has_value();
}

Status SettingsStore::LockKey(std::string_view keyPath, KeyLock& lock)
{
    // `lock` is reset first, which releases any lock it held before, so a failure leaves it
    // unlocked.
    lock = KeyLock();
    Status status;
    const std::optional<std::filesystem::path> folder = KeyFolder(keyPath, true, status);
    if (!folder)
        return status;
    const std::filesystem::path lockFile = *folder / kLockFileName;
    // O_CLOEXEC keeps child processes from inheriting the descriptor, which would keep the lock
    // alive after this process lets go. The mode 0666 is reduced by the umask.
    UniqueFd fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd)
        return Status::Error("open " + lockFile.string() + ": " + std::strerror(errno));
    // A wait interrupted by a signal is retried. Any other error is returned.
    while (::flock(fd.Get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return Status::Error("lock " + lockFile.string() + ": " + std::strerror(errno));
    }
    lock = KeyLock(std::move(fd));
    return Status::Ok();
}

Status SettingsStore::Update(std::string_view keyPath, std::string_view valueName,
                             const std::function<std::optional<Bytes>(const std::optional<Bytes>&)>& change)
{
    if (Status status = CheckValueName(valueName); !status)
        return status;
    // The lock is held until Update returns, so another Update on the same key cannot read between
    // this read and this write.
    KeyLock lock;
    if (Status status = LockKey(keyPath, lock); !status)
        return status;
    const std::optional<Bytes> updated = change(ReadBinary(keyPath, valueName));
    // When `change` returns nullopt, nothing is written and the call still succeeds.
    if (!updated)
        return Status::Ok();
    return WriteBinary(keyPath, valueName, *updated);
}

Status SettingsStore::IncrementUInt32(std::string_view keyPath, std::string_view valueName, std::uint32_t& result,
                                      std::uint32_t step)
{
    std::uint32_t next = 0;
    // `next` is captured by reference and is copied to `result` only on success. The addition
    // wraps: a stored 0xFFFFFFFF plus 1 stores 0.
    Status status = Update(keyPath, valueName, [&](const std::optional<Bytes>& current) -> std::optional<Bytes> {
        next = (current ? FromLittleEndian(*current) : 0u) + step;
        return LittleEndian(next);
    });
    if (status)
        result = next;
    return status;
}

}  // namespace platform
