/*
 * Builds a context-prefixed copy of a failed Status, keeping its code.
 */
#include "platform/core/Status.h"

namespace platform {

Status Status::WithContext(const std::string& context) const
{
    if (ok())
        return *this;
    return Error(m_code, context + ": " + m_text);
}

}  // namespace platform
