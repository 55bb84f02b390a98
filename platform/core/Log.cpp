#include "platform/core/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace platform {
namespace {

LogLevel ThresholdFromEnvironment()
{
    const char* value = std::getenv("LOG_LEVEL");
    if (!value)
        return LogLevel::Info;
    if (std::strcmp(value, "debug") == 0)
        return LogLevel::Debug;
    if (std::strcmp(value, "warning") == 0)
        return LogLevel::Warning;
    if (std::strcmp(value, "error") == 0)
        return LogLevel::Error;
    return LogLevel::Info;
}

const char* LevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    }
    return "?";
}

const char* BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Appends c as itself or, when it is a control character (or the backslash that
// introduces escapes), as an escape.
void AppendEscaped(std::string& out, char c)
{
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\\': out += "\\\\"; return;
    default: break;
    }
    if (byte < 0x20 || byte == 0x7F) {
        static const char kHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
        return;
    }
    out += c;
}

// Length of the longest prefix of text of at most limit bytes that does not end
// inside a UTF-8 character.
std::size_t CutUtf8(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return end;
}

}  // namespace

std::string LogText(std::string_view text, std::size_t maxBytes)
{
    const std::size_t kept = CutUtf8(text, maxBytes);
    std::string out;
    out.reserve(kept + 16);
    for (std::size_t i = 0; i < kept; ++i)
        AppendEscaped(out, text[i]);
    if (kept < text.size())
        out += "...(" + std::to_string(text.size()) + " bytes)";
    return out;
}

bool LogEnabled(LogLevel level)
{
    static const LogLevel threshold = ThresholdFromEnvironment();
    return level >= threshold;
}

void LogLine(LogLevel level, const char* file, int line, const std::string& text)
{
    // Callers' texts are escaped here too (backslashes excepted, so texts made with
    // LogText are not escaped twice): no caller can end the line early.
    const std::size_t kept = CutUtf8(text, kLogLineLimit);
    std::string safe;
    safe.reserve(kept + 16);
    for (std::size_t i = 0; i < kept; ++i) {
        if (text[i] == '\\')
            safe += '\\';
        else
            AppendEscaped(safe, text[i]);
    }
    if (kept < text.size())
        safe += "...(" + std::to_string(text.size()) + " bytes)";
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "[%s] %s:%d: %s\n", LevelName(level), BaseName(file), line, safe.c_str());
    std::fflush(stderr);
}

}  // namespace platform
