#pragma once
// A 128-bit class or interface identifier written "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
// A plain value: compare, order, hash, parse and format. Parsing accepts the braces
// optional and hex digits in either case; anything else is refused (std::nullopt).

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {

class Guid {
public:
    Guid() = default;  // all zero (the null identifier)

    static std::optional<Guid> Parse(QStringView text);
    // For identifiers written in the source: a malformed text is a programming error
    // and gives the null Guid (and a logged error).
    static Guid FromString(const char* text);

    // "{3B321CC6-4A86-11D4-8649-00E098035869}": upper-case hex, with braces.
    QString ToString() const;
    bool IsNull() const;

    friend auto operator<=>(const Guid&, const Guid&) = default;
    friend bool operator==(const Guid&, const Guid&) = default;

    std::size_t Hash() const;

private:
    std::array<std::uint8_t, 16> m_bytes{};  // in written order
};

struct GuidHash {
    std::size_t operator()(const Guid& g) const { return g.Hash(); }
};

}  // namespace platform
