/*
 * Parses, formats, tests and hashes the 16 bytes of a Guid, which are kept in written order so
 * that the text and the bytes map one to one.
 */
#include "platform/automation/Guid.h"

#include "platform/core/Log.h"

#include <functional>

namespace platform {

namespace {

// Returns 0 to 15 for a hex digit in either case ('c' gives 12) and -1 for anything else.
int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

}  // namespace

std::optional<Guid> Guid::Parse(QStringView text)
{
    // A 38-character text must be braced; the braces are stripped, and the inner 36 characters are
    // checked like an unbraced text.
    if (text.size() == 38) {
        if (text.front() != u'{' || text.back() != u'}')
            return std::nullopt;
        text = text.mid(1, 36);
    }
    if (text.size() != 36)
        return std::nullopt;
    Guid g;
    int byte = 0;
    for (qsizetype i = 0; i < 36;) {
        // Dashes sit at indexes 8, 13, 18 and 23; every other pair of characters makes one byte,
        // so 32 digits fill exactly 16 bytes. For example, "7f" gives 7*16+15 = 127.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != u'-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int hi = HexValue(text[i]);
        const int lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        g.m_bytes[byte++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    return g;
}

Guid Guid::FromString(const char* text)
{
    std::optional<Guid> g = Parse(QString::fromLatin1(text));
    if (!g) {
        LOG_ERROR("malformed class identifier " << text);
        return Guid();
    }
    return *g;
}

QString Guid::ToString() const
{
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(38);
    out += u'{';
    // A dash goes before bytes 4, 6, 8 and 10, which gives the 8-4-4-4-12 digit groups that Parse
    // reads.
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += u'-';
        out += QLatin1Char(digits[m_bytes[i] >> 4]);
        out += QLatin1Char(digits[m_bytes[i] & 0x0F]);
    }
    out += u'}';
    return out;
}

bool Guid::IsNull() const
{
    for (std::uint8_t b : m_bytes)
        if (b != 0)
            return false;
    return true;
}

std::size_t Guid::Hash() const
{
    // Each byte is xored in and then multiplied, so the result depends on the order of the bytes.
    std::size_t h = 1469598103934665603ull;
    for (std::uint8_t b : m_bytes)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

}  // namespace platform
