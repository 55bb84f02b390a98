#pragma once
// The main window's table of incoming link commands: one row per (link, payload
// kind, code) with its handler. A message is handled only by the row of the link
// it arrived on; a code on the other link, or one no row lists, is ignored. Rows
// may be replaced (later panels register their own handlers for tree rows). UI
// thread only.

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <map>
#include <tuple>

enum class LinkSide { Local, Report };
enum class PayloadKind { Text, Long, Double };

struct LinkPayload {
    std::int32_t command = 0;
    QString text;
    std::int32_t longValue = 0;
    double doubleValue = 0;
};

class LinkDispatchTable {
public:
    using Handler = std::function<void(const LinkPayload&)>;

    void Set(LinkSide link, PayloadKind kind, std::int32_t code, Handler handler);
    // Codes first..last (inclusive) with one handler.
    void SetRange(LinkSide link, PayloadKind kind, std::int32_t first, std::int32_t last, const Handler& handler);
    bool Has(LinkSide link, PayloadKind kind, std::int32_t code) const;
    // True when a row handled it.
    bool Dispatch(LinkSide link, PayloadKind kind, const LinkPayload& payload) const;
    std::size_t Size() const { return m_rows.size(); }
    // Every (link, kind, code) of the table, in key order.
    template <class F> void ForEach(F f) const
    {
        for (const auto& [key, handler] : m_rows)
            f(std::get<0>(key), std::get<1>(key), std::get<2>(key));
    }

private:
    std::map<std::tuple<LinkSide, PayloadKind, std::int32_t>, Handler> m_rows;
};
