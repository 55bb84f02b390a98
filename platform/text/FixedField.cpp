#include "platform/text/FixedField.h"

#include "platform/text/GbkCodec.h"
#include "platform/text/GbkText.h"

#include <algorithm>
#include <cstring>

namespace platform {

std::size_t WriteFixedField(std::span<char> field, std::string_view gbk)
{
    if (field.empty()) return 0;
    std::string_view kept = CutGbk(gbk, field.size() - 1);
    // The text may itself end at a NUL; what follows it would be unreadable.
    kept = kept.substr(0, std::min(kept.size(), kept.find('\0')));
    // An empty view may carry a null pointer, which memcpy must not be given even
    // for no bytes.
    if (!kept.empty())
        std::memcpy(field.data(), kept.data(), kept.size());
    std::memset(field.data() + kept.size(), 0, field.size() - kept.size());
    return kept.size();
}

std::string ReadFixedField(std::span<const char> field)
{
    if (field.empty())
        return {};  // its pointer may be null, which memchr must not be given
    const char* end = static_cast<const char*>(std::memchr(field.data(), 0, field.size()));
    return std::string(field.data(), end ? static_cast<std::size_t>(end - field.data()) : field.size());
}

Status WriteFixedFieldFromUtf8(std::span<char> field, std::string_view utf8)
{
    std::string gbk;
    Status status = Utf8ToGbk(utf8, gbk);
    if (!status.ok()) return status;
    WriteFixedField(field, gbk);
    return Status::Ok();
}

std::optional<std::string> ReadFixedFieldAsUtf8(std::span<const char> field)
{
    return GbkToUtf8(ReadFixedField(field));
}

}  // namespace platform
