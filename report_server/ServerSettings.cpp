/*
 * Reads and writes the request counter and the back path through the settings store, with defaults
 * for missing values and a length limit on the path.
 */
#include "report_server/ServerSettings.h"

using platform::Status;

std::int32_t ReadExamId(const platform::SettingsStore& store)
{
    std::optional<std::uint32_t> value = store.ReadUInt32(kServerSettingsKey, kExamIdValue);
    // The stored 32 bits are taken as signed, so 4294967295 reads back as -1.
    return value ? static_cast<std::int32_t>(*value) : 0;
}

Status WriteExamId(platform::SettingsStore& store, std::int32_t value)
{
    return store.WriteUInt32(kServerSettingsKey, kExamIdValue, static_cast<std::uint32_t>(value));
}

std::string ReadBackPath(const platform::SettingsStore& store)
{
    std::optional<std::string> value = store.ReadString(kServerSettingsKey, kBackPathValue);
    if (!value)
        return {};
    // A longer stored value is cut to 1023 bytes rather than refused.
    if (value->size() > kMaxBackPathBytes)
        value->resize(kMaxBackPathBytes);
    return *value;
}

Status WriteBackPath(platform::SettingsStore& store, const std::string& path)
{
    if (path.empty())
        return Status::Error("back path: empty");
    if (path.size() > kMaxBackPathBytes)
        return Status::Error("back path: longer than 1023 bytes");
    return store.WriteString(kServerSettingsKey, kBackPathValue, path);
}
