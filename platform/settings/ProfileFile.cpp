/*
 * Reads and writes INI-style profile files. Each call loads the whole file into parsed lines. A
 * write rebuilds the text from every line's raw form and replaces the file atomically. Section and
 * key names compare without ASCII case, but both bytes of a GBK double-byte character compare
 * exactly, and ']' is searched outside such characters. Writes hold one process-wide mutex across
 * read, change and write, and never replace a file that exists but could not be read. The wrappers
 * at the end take the Windows profile functions' names and map a null section, key or value onto
 * listing or deleting.
 */
#include "platform/settings/ProfileFile.h"

#include "platform/core/Log.h"
#include "platform/paths/ProgramFolder.h"
#include "platform/settings/AtomicFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

namespace platform {
namespace {

// Serialises read-modify-write of profile files within the process.
std::mutex g_writeMutex;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A GBK lead byte: the byte after it belongs to the same character.
bool IsLeadByte(char c)
{
    // The range is 0x81 to 0xFE; a lead byte at the very end of the text counts as a single byte
    // wherever it is tested.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x81 && byte <= 0xFE;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string_view TrimRight(std::string_view text)
{
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The longest prefix of at most maxBytes that does not end inside a double-byte character.
std::size_t SafePrefixLength(std::string_view text, std::size_t maxBytes)
{
    // For "a", lead, trail with maxBytes 2: "a" fits (i=1), the pair would reach 3, so 1 is
    // returned and the character is not cut.
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = (IsLeadByte(text[i]) && i + 1 < text.size()) ? 2 : 1;
        if (i + length > maxBytes)
            break;
        i += length;
    }
    return i;
}

// Position of an ASCII byte outside double-byte characters, or npos.
std::size_t FindAscii(std::string_view text, char wanted)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == wanted)
            return i;
        // A GBK trail byte can hold an ASCII value such as ']', so it is stepped over.
        if (IsLeadByte(text[i]))
            ++i;
    }
    return std::string_view::npos;
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Equality without ASCII case; both bytes of a double-byte character compare exactly.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A lead byte compares its pair exactly, so a folded trail byte cannot make two different
        // characters equal.
        if (IsLeadByte(a[i]) && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1])
                return false;
            ++i;
        } else if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

enum class LineKind { Blank, Comment, Section, Key, Other };

struct Line {
    std::string raw;
    LineKind kind = LineKind::Other;
    std::string name;   // section or key name
    std::string value;  // key value, trimmed and unquoted
};

// Classifies by the first non-blank character: ';' is a comment, '[' a section, and anything else
// a key, even with no '='. A section name runs to the first ']' outside double-byte characters, or
// to the end when there is none.
Line ParseLine(std::string raw)
{
    Line line;
    const std::string_view text = Trim(raw);
    if (text.empty()) {
        line.kind = LineKind::Blank;
    } else if (text.front() == ';') {
        line.kind = LineKind::Comment;
    } else if (text.front() == '[') {
        line.kind = LineKind::Section;
        std::string_view inner = text.substr(1);
        inner = inner.substr(0, FindAscii(inner, ']'));
        line.name = Trim(inner);
    } else {
        line.kind = LineKind::Key;
        // Splits at the first '=': "a = b = c" gives name "a" and value "b = c"; with no '=', the
        // whole line is the name and the value stays empty.
        const std::size_t equals = text.find('=');
        line.name = Trim(text.substr(0, equals));
        if (equals != std::string_view::npos) {
            std::string_view value = Trim(text.substr(equals + 1));
            // Removes one pair of matching quotes: "\"x\"" gives x, while "\"x" stays as written.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            line.value = value;
        }
    }
    // raw keeps the line as read, so rewriting preserves comments, spacing and every line not
    // changed.
    line.raw = std::move(raw);
    return line;
}

// The file's lines; a missing file has none. False when the file exists but cannot
// be read, so that a write never replaces a file it could not read.
bool ReadLines(const std::filesystem::path& file, std::vector<Line>& lines, Status* error = nullptr)
{
    lines.clear();
    std::error_code ec;
    // A missing file is an empty profile; being unable to check whether it exists is an error.
    if (!std::filesystem::exists(file, ec)) {
        if (ec && error)
            *error = Status::Error("look for " + file.string() + ": " + ec.message());
        return !ec;
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes;
    if (in)
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that exists but cannot be opened also ends here, since its stream is failed and not
    // at end.
    if (!in.good() && !in.eof()) {
        if (error)
            *error = Status::Error("read " + file.string() + ": " + std::strerror(errno));
        return false;
    }
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string raw = bytes.substr(start, end - start);
        // LF and CRLF lines both load; a final newline adds no empty line because the loop stops
        // at the end of the bytes.
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        lines.push_back(ParseLine(std::move(raw)));
        start = end + 1;
    }
    return true;
}

Status WriteLines(const std::filesystem::path& file, const std::vector<Line>& lines, FileAccess access)
{
    std::string bytes;
    for (const Line& line : lines) {
        bytes += line.raw;
        // Every line is written back ending in CRLF, whatever the file used.
        bytes += "\r\n";
    }
    return WriteFileAtomically(file, bytes, access);
}

// The index of the first header of the section, or npos; `end` is where its body ends.
std::size_t FindSection(const std::vector<Line>& lines, std::string_view section, std::size_t& end)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == LineKind::Section && SameName(lines[i].name, section)) {
            // The body runs to the next header or the end; only the first section of that name is
            // ever searched.
            end = i + 1;
            while (end < lines.size() && lines[end].kind != LineKind::Section)
                ++end;
            return i;
        }
    }
    return std::string::npos;
}

std::size_t FindKey(const std::vector<Line>& lines, std::size_t begin, std::size_t end, std::string_view key)
{
    for (std::size_t i = begin; i < end; ++i) {
        if (lines[i].kind == LineKind::Key && SameName(lines[i].name, key))
            return i;
    }
    return std::string::npos;
}

// The three-byte view keeps the NUL in the set; a bare literal would end before it.
bool HasLineBreakOrNul(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

Status CheckSection(std::string_view section)
{
    // An empty name, a line break or a ']' would not read back as the same section.
    if (Trim(section).empty() || HasLineBreakOrNul(section) || FindAscii(section, ']') != std::string_view::npos)
        return Status::Error("refused profile section name \"" + std::string(section) + "\"");
    return Status::Ok();
}

Status CheckKey(std::string_view key)
{
    const std::string_view trimmed = Trim(key);
    // A '=' or a leading ';' or '[' would make the written line parse back as a different name or
    // kind.
    if (trimmed.empty() || HasLineBreakOrNul(key) || key.find('=') != std::string_view::npos ||
        trimmed.front() == ';' || trimmed.front() == '[')
        return Status::Error("refused profile key name \"" + std::string(key) + "\"");
    return Status::Ok();
}

std::optional<std::string> FindValue(const std::filesystem::path& file, std::string_view section, std::string_view key)
{
    std::vector<Line> lines;
    // An unreadable file is treated as lacking the key, so callers fall back to their defaults.
    if (!ReadLines(file, lines))
        return std::nullopt;
    std::size_t end = 0;
    const std::size_t header = FindSection(lines, section, end);
    if (header == std::string::npos)
        return std::nullopt;
    const std::size_t found = FindKey(lines, header + 1, end, key);
    if (found == std::string::npos)
        return std::nullopt;
    return lines[found].value;
}

// Reads an optional sign, then decimal digits or 0x hex digits, stopping at the first other byte,
// in 32-bit unsigned arithmetic: "12abc" gives 12, "-0x10" gives -16, no digits give 0, and
// "4294967295" comes out as -1.
int ParseProfileInt(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint32_t value = 0;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        for (i += 2; i < text.size(); ++i) {
            const char c = FoldAscii(text[i]);
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            if (digit < 0)
                break;
            value = value * 16u + static_cast<std::uint32_t>(digit);
        }
    } else {
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    }
    if (negative)
        value = 0u - value;
    return static_cast<int>(value);
}

// Copies a NUL-separated list the Windows way: all of it plus one more NUL when it
// fits, else cut and ended with two NULs.
std::uint32_t CopyList(const std::vector<std::string>& names, char* buffer, std::uint32_t size)
{
    std::string list;
    for (const std::string& name : names) {
        list += name;
        list += '\0';
    }
    // For "a" and "bc" the list is "a\0bc\0" (5 bytes); it fits when size is at least 6, leaving
    // room for the final NUL, and 5 is returned.
    if (list.size() + 1 <= size) {
        std::memcpy(buffer, list.data(), list.size());
        buffer[list.size()] = '\0';
        return static_cast<std::uint32_t>(list.size());
    }
    // Too small for the two-NUL ending: a single NUL and length 0.
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    // Keeps at most size - 2 bytes without splitting a character: with size 4, "a\0" is kept, two
    // NULs follow, and 2 is returned.
    const std::size_t kept = SafePrefixLength(list, size - 2);
    std::memcpy(buffer, list.data(), kept);
    buffer[kept] = '\0';
    buffer[kept + 1] = '\0';
    return static_cast<std::uint32_t>(kept);
}

}  // namespace

ProfileFile::ProfileFile(std::filesystem::path file, FileAccess access) : m_file(std::move(file)), m_access(access)
{
}

std::string ProfileFile::GetString(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    if (std::optional<std::string> value = FindValue(m_file, section, key))
        return std::move(*value);
    // Only the default is trimmed here; a found value was already trimmed by ParseLine.
    return std::string(TrimRight(defaultValue));
}

int ProfileFile::GetInt(std::string_view section, std::string_view key, int defaultValue) const
{
    const std::optional<std::string> value = FindValue(m_file, section, key);
    // A present but empty value also yields the default, while text with no digits yields 0.
    if (!value || value->empty())
        return defaultValue;
    return ParseProfileInt(*value);
}

std::vector<std::string> ProfileFile::SectionNames() const
{
    std::vector<Line> lines;
    std::vector<std::string> names;
    // When the file cannot be read, lines stays empty and no names are returned.
    ReadLines(m_file, lines);
    for (const Line& line : lines) {
        if (line.kind != LineKind::Section)
            continue;
        // Repeated headers are listed once, in the spelling seen first.
        const bool seen = std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, line.name); });
        if (!seen)
            names.push_back(line.name);
    }
    return names;
}

std::vector<std::string> ProfileFile::KeyNames(std::string_view section) const
{
    std::vector<Line> lines;
    std::vector<std::string> names;
    if (!ReadLines(m_file, lines))
        return names;
    std::size_t end = 0;
    const std::size_t header = FindSection(lines, section, end);
    if (header == std::string::npos)
        return names;
    // Keys of the first matching section only, in file order, repeats included.
    for (std::size_t i = header + 1; i < end; ++i) {
        if (lines[i].kind == LineKind::Key)
            names.push_back(lines[i].name);
    }
    return names;
}

Status ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    Status status = CheckSection(section);
    if (status)
        status = CheckKey(key);
    if (status && HasLineBreakOrNul(value))
        status = Status::Error("refused profile value with a line break");
    if (!status)
        return status.WithContext(m_file.string());

    // The lock spans read, change and write, so two threads in this process cannot each write a
    // file missing the other's change.
    std::lock_guard lock(g_writeMutex);
    std::vector<Line> lines;
    // The read error is returned and the existing file is left as it was.
    if (!ReadLines(m_file, lines, &status))
        return status;

    std::size_t end = 0;
    const std::size_t header = FindSection(lines, section, end);
    // A new section goes at the end of the file, with the key as its only line.
    if (header == std::string::npos) {
        lines.push_back(ParseLine("[" + std::string(Trim(section)) + "]"));
        lines.push_back(ParseLine(std::string(Trim(key)) + "=" + std::string(value)));
    } else if (const std::size_t found = FindKey(lines, header + 1, end, key); found != std::string::npos) {
        // The key keeps its existing spelling, but its spacing and quoting are replaced; a later
        // repeat of the key in the section is left as it was.
        lines[found] = ParseLine(lines[found].name + "=" + std::string(value));
    } else {
        // The new key goes after the section's last non-blank line, so the blank lines before the
        // next header stay below it.
        std::size_t at = end;
        while (at > header + 1 && lines[at - 1].kind == LineKind::Blank)
            --at;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at),
                     ParseLine(std::string(Trim(key)) + "=" + std::string(value)));
    }
    status = WriteLines(m_file, lines, m_access);
    if (!status)
        LOG_WARNING("profile key \"" << key << "\" not written: " << status.text());
    return status;
}

Status ProfileFile::DeleteKey(std::string_view section, std::string_view key)
{
    std::lock_guard lock(g_writeMutex);
    std::vector<Line> lines;
    Status status;
    if (!ReadLines(m_file, lines, &status))
        return status;
    std::size_t end = 0;
    const std::size_t header = FindSection(lines, section, end);
    // Deleting a key or section that is not there succeeds without rewriting the file.
    if (header == std::string::npos)
        return Status::Ok();
    const std::size_t found = FindKey(lines, header + 1, end, key);
    if (found == std::string::npos)
        return Status::Ok();
    // Only the first matching key of the first matching section is removed.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(found));
    return WriteLines(m_file, lines, m_access);
}

Status ProfileFile::DeleteSection(std::string_view section)
{
    std::lock_guard lock(g_writeMutex);
    std::vector<Line> lines;
    Status status;
    if (!ReadLines(m_file, lines, &status))
        return status;
    std::size_t end = 0;
    const std::size_t header = FindSection(lines, section, end);
    if (header == std::string::npos)
        return Status::Ok();
    // Header and body go together; a later section with the same name stays.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header), lines.begin() + static_cast<std::ptrdiff_t>(end));
    return WriteLines(m_file, lines, m_access);
}

std::uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                                      std::uint32_t size, const std::filesystem::path& file)
{
    // No buffer or zero size: nothing is written and 0 is returned.
    if (buffer == nullptr || size == 0)
        return 0;
    // A new ProfileFile for each call, so every call reads the file afresh.
    const ProfileFile profile(file);
    if (section == nullptr)
        return CopyList(profile.SectionNames(), buffer, size);
    if (key == nullptr)
        return CopyList(profile.KeyNames(section), buffer, size);
    const std::string value = profile.GetString(section, key, defaultValue ? defaultValue : "");
    // size - 1 leaves room for the NUL, and the cut falls on a character boundary; the length
    // returned excludes the NUL.
    const std::size_t length = SafePrefixLength(value, size - 1);
    std::memcpy(buffer, value.data(), length);
    buffer[length] = '\0';
    return static_cast<std::uint32_t>(length);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    const std::filesystem::path& file)
{
    return ProfileFile(file).GetString(section, key, defaultValue);
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const std::filesystem::path& file)
{
    if (section == nullptr || key == nullptr)
        return defaultValue;
    return ProfileFile(file).GetInt(section, key, defaultValue);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::filesystem::path& file)
{
    // A null section changes nothing and reports success.
    if (section == nullptr)
        return true;
    ProfileFile profile(file);
    // A null key deletes the whole section, and a null value deletes the key.
    if (key == nullptr)
        return profile.DeleteSection(section).ok();
    if (value == nullptr)
        return profile.DeleteKey(section, key).ok();
    return profile.WriteString(section, key, value).ok();
}

std::filesystem::path ModuleProfilePath(std::string_view moduleName)
{
    // The program's folder joined with moduleName plus ".INI".
    return ProgramFolder() / (std::string(moduleName) + ".INI");
}

}  // namespace platform
