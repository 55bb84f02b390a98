#pragma once
// Reads and writes INI ("profile") files by the Windows profile rules: "[section]"
// headers, "key=value" lines, section and key names matched without case, ";" comment
// lines and unknown lines kept as they are, values trimmed of surrounding blanks and
// of one pair of enclosing quotes. Bytes pass through untouched (GBK texts stay GBK);
// names are compared with ASCII case folding that never folds the second byte of a
// GBK double-byte character. Files are read with LF or CR LF line ends and written
// with CR LF through the writers' file layer (AtomicFile.h), so a failed write
// leaves the old file and a write reported done is durable. Every call reads the
// file afresh. Any thread may call; writes within one process are serialised (two
// processes writing one file at the same moment may lose one of the writes, never
// tear the file). Failures are a Status (writes) or the default (reads).

#include "platform/core/Status.h"
#include "platform/paths/WriterFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ProfileFile {
public:
    // `access` is the mode a write gives the file: Private for a file that holds
    // a secret (0600 whatever the umask); Shared files that exist keep theirs.
    explicit ProfileFile(std::filesystem::path file, FileAccess access = FileAccess::Shared);

    const std::filesystem::path& path() const { return m_file; }

    // The key's value, or `defaultValue` with its trailing blanks removed when the
    // file, section or key is missing. A key line without "=" has an empty value.
    std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue = {}) const;

    // The key's value as an integer: blanks, an optional sign, then decimal digits or
    // "0x" and hex digits, as far as they go ("55zz" is 55, "zz" is 0). The default
    // when the file, section or key is missing or the value is empty.
    int GetInt(std::string_view section, std::string_view key, int defaultValue) const;

    // The section names (first spelling, each once) and the key names of a section,
    // in file order. Comment lines are not keys.
    std::vector<std::string> SectionNames() const;
    std::vector<std::string> KeyNames(std::string_view section) const;

    // Sets a key, creating the file, the section ("[section]" at the end) and the key
    // (after the section's last key) as needed; an existing key keeps its spelling.
    // A name or value holding CR, LF or NUL, a section holding "]", a key holding "="
    // or starting with ";" or "[", or an empty section or key is refused.
    Status WriteString(std::string_view section, std::string_view key, std::string_view value);

    // Removes a key, or a whole section with its lines. Missing ones are not an error
    // and a missing file is not created.
    Status DeleteKey(std::string_view section, std::string_view key);
    Status DeleteSection(std::string_view section);

private:
    std::filesystem::path m_file;
    FileAccess m_access;
};

// The same operations in the shape of the Windows profile calls, for code that
// follows them closely. Texts are raw bytes; a null pointer has the Windows meaning.
//
// GetPrivateProfileString: with both names, copies the value (or the default) cut to
// size - 1 bytes, never in the middle of a double-byte character, and NUL-terminated;
// returns the bytes copied. A null section lists the section names, a null key the
// key names of the section, each NUL-terminated with one more NUL at the end; when
// they do not fit, the list is cut and ends with two NULs and size - 2 is returned.
// A size of 0 copies nothing and returns 0. A null default means "".
std::uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                      char* buffer, std::uint32_t size, const std::filesystem::path& file);

// Convenience form without a caller buffer: the value, or the default, whole.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, const std::filesystem::path& file);

// The key's integer value as ProfileFile::GetInt; the result is the signed value
// (Windows hands it back as an unsigned number of the same bits).
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const std::filesystem::path& file);

// Sets a key; a null value deletes the key, a null key deletes the section; a null
// section does nothing and succeeds. Returns true on success (the Windows TRUE).
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::filesystem::path& file);

// The per-module profile a library keeps its settings in: "<program folder>/<module>.INI".
std::filesystem::path ModuleProfilePath(std::string_view moduleName);

}  // namespace platform
