#pragma once
// A stored value as text, the way a record set's text member takes it: text as
// it is, numbers written out, NULL empty. Pure; any thread.

#include "platform/records/Statement.h"

#include <string>
#include <variant>

namespace platform {

inline std::string ValueText(const SqlValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return std::to_string(*number);
    if (const auto* real = std::get_if<double>(&value))
        return std::to_string(*real);
    return {};
}

}  // namespace platform
