#pragma once
// The one diagnostic logger: lines with severity, file and line to the standard
// error stream. The system keeps no log file; users see failures in message boxes.
// Safe to call from any thread (one line is written whole).

#include <sstream>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

enum class LogLevel { Debug, Info, Warning, Error };

// Writes one line; lines below the threshold (environment variable LOG_LEVEL:
// debug, info, warning, error; default info) are dropped. Whatever text holds,
// it stays one line: CR, LF and other control characters are written as escapes
// ("\n", "\x1B"), and a text longer than kLogLineLimit bytes is cut there.
void LogLine(LogLevel level, const char* file, int line, const std::string& text);
bool LogEnabled(LogLevel level);

inline constexpr std::size_t kLogLineLimit = 4096;

// A text from outside (a peer's title, a user name, a file name ...) made fit for
// a log line: control characters and backslashes escaped, cut to at most
// maxBytes bytes of it (never inside a UTF-8 character), "...(N bytes)" telling
// the whole length when it was cut.
std::string LogText(std::string_view text, std::size_t maxBytes = 160);

}  // namespace platform

#define PLATFORM_LOG(level, expr)                                                   \
    do {                                                                            \
        if (::platform::LogEnabled(level)) {                                        \
            std::ostringstream platform_log_stream_;                                \
            platform_log_stream_ << expr;                                           \
            ::platform::LogLine(level, __FILE__, __LINE__, platform_log_stream_.str()); \
        }                                                                           \
    } while (0)

#define LOG_DEBUG(expr) PLATFORM_LOG(::platform::LogLevel::Debug, expr)
#define LOG_INFO(expr) PLATFORM_LOG(::platform::LogLevel::Info, expr)
#define LOG_WARNING(expr) PLATFORM_LOG(::platform::LogLevel::Warning, expr)
#define LOG_ERROR(expr) PLATFORM_LOG(::platform::LogLevel::Error, expr)
