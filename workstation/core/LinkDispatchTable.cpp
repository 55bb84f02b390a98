/*
 * Keeps link-command handlers in a map keyed by link, payload kind and code, and gives each
 * incoming payload to at most one row.
 */
#include "workstation/core/LinkDispatchTable.h"

void LinkDispatchTable::Set(LinkSide link, PayloadKind kind, std::int32_t code, Handler handler)
{
    // operator[] overwrites an existing row, so the last Set for a key wins.
    m_rows[{link, kind, code}] = std::move(handler);
}

void LinkDispatchTable::SetRange(LinkSide link, PayloadKind kind, std::int32_t first, std::int32_t last,
                                 const Handler& handler)
{
    for (std::int32_t code = first; code <= last; ++code)
        Set(link, kind, code, handler);
}

bool LinkDispatchTable::Has(LinkSide link, PayloadKind kind, std::int32_t code) const
{
    return m_rows.count({link, kind, code}) != 0;
}

bool LinkDispatchTable::Dispatch(LinkSide link, PayloadKind kind, const LinkPayload& payload) const
{
    auto it = m_rows.find({link, kind, payload.command});
    if (it == m_rows.end())
        return false;
    // An empty handler is skipped, but the row still reports the payload as handled.
    if (it->second)
        it->second(payload);
    return true;
}
