#include "platform/core/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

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

}  // namespace

bool LogEnabled(LogLevel level)
{
    static const LogLevel threshold = ThresholdFromEnvironment();
    return level >= threshold;
}

void LogLine(LogLevel level, const char* file, int line, const std::string& text)
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fprintf(stderr, "[%s] %s:%d: %s\n", LevelName(level), BaseName(file), line, text.c_str());
    std::fflush(stderr);
}

}  // namespace platform
