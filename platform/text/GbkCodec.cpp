#include "platform/text/GbkCodec.h"

#include "platform/text/GbkText.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <mutex>

namespace platform {
namespace {

enum class Direction { GbkToUtf8, Utf8ToGbk, GbkToUtf16, Utf16ToGbk };
constexpr int kDirectionCount = 4;

constexpr const char* kUtf16Native = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// iconv descriptors carry shift state and are not safe to share between threads:
// each thread opens its own on first use and closes them when it ends.
class ThreadDescriptors {
public:
    ThreadDescriptors() { m_cd.fill(Invalid()); }
    ~ThreadDescriptors()
    {
        for (iconv_t cd : m_cd) {
            if (cd != Invalid()) iconv_close(cd);
        }
    }
    ThreadDescriptors(const ThreadDescriptors&) = delete;
    ThreadDescriptors& operator=(const ThreadDescriptors&) = delete;

    // A descriptor in its initial state, or Invalid() when iconv lacks the
    // conversion.
    iconv_t Get(Direction direction)
    {
        iconv_t& cd = m_cd[static_cast<int>(direction)];
        if (cd == Invalid()) {
            switch (direction) {
            case Direction::GbkToUtf8: cd = iconv_open("UTF-8", "GBK"); break;
            case Direction::Utf8ToGbk: cd = iconv_open("GBK", "UTF-8"); break;
            case Direction::GbkToUtf16: cd = iconv_open(kUtf16Native, "GBK"); break;
            case Direction::Utf16ToGbk: cd = iconv_open("GBK", kUtf16Native); break;
            }
            if (cd == Invalid()) return cd;
        }
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return cd;
    }

    static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }

private:
    std::array<iconv_t, kDirectionCount> m_cd;
};

ThreadDescriptors& Descriptors()
{
    thread_local ThreadDescriptors descriptors;
    return descriptors;
}

enum class Outcome { Ok, Invalid, Incomplete, NoConverter };

struct Result {
    Outcome outcome = Outcome::Ok;
    std::size_t offset = 0;  // byte offset into the input of the first bad unit
};

// Appends the conversion of input to out. On failure out holds the conversion of
// the input before the bad unit.
Result Run(Direction direction, std::string_view input, std::string& out)
{
    iconv_t cd = Descriptors().Get(direction);
    if (cd == ThreadDescriptors::Invalid()) return {Outcome::NoConverter, 0};

    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    std::size_t used = out.size();
    out.resize(used + input.size() * 2 + 16);
    while (true) {
        char* outPtr = out.data() + used;
        std::size_t outLeft = out.size() - used;
        std::size_t rc = iconv(cd, inLeft ? &in : nullptr, &inLeft, &outPtr, &outLeft);
        used = out.size() - outLeft;
        if (rc != static_cast<std::size_t>(-1)) break;  // all input converted
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        out.resize(used);
        std::size_t offset = static_cast<std::size_t>(in - input.data());
        return {errno == EINVAL ? Outcome::Incomplete : Outcome::Invalid, offset};
    }
    out.resize(used);
    return {};
}

bool IsAscii(std::string_view text)
{
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

// Offset at or after pos of the first byte that begins no GBK character by the
// byte rules; the only single-byte character above 0x7F is 0x80 (the euro sign).
std::optional<std::size_t> FirstMalformedGbk(std::string_view gbk, std::size_t pos = 0)
{
    while (pos < gbk.size()) {
        auto c = static_cast<unsigned char>(gbk[pos]);
        if (c <= 0x80) {
            ++pos;
        } else if (GbkUnitLength(gbk, pos) == 2) {
            pos += 2;
        } else {
            return pos;
        }
    }
    return std::nullopt;
}

// Length of the valid UTF-8 sequence at pos and its code point, or 0.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t pos, char32_t& codePoint)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char c = byte(pos);
    std::size_t length;
    char32_t value;
    if (c < 0x80) {
        codePoint = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        value = c & 0x07;
    } else {
        return 0;
    }
    if (pos + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(pos + i) & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    codePoint = value;
    return length;
}

std::string Hex(unsigned value, int digits)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

Status GbkError(std::string_view gbk, const Result& result)
{
    switch (result.outcome) {
    case Outcome::Ok: return Status::Ok();
    case Outcome::NoConverter: return Status::Error("the system has no GBK converter (iconv)");
    case Outcome::Incomplete:
        return Status::Error("GBK text ends inside a character at byte " + std::to_string(result.offset));
    case Outcome::Invalid: break;
    }
    std::string bytes = "0x" + Hex(static_cast<unsigned char>(gbk[result.offset]), 2);
    if (GbkUnitLength(gbk, result.offset) == 2) bytes += Hex(static_cast<unsigned char>(gbk[result.offset + 1]), 2);
    return Status::Error("invalid GBK " + bytes + " at byte " + std::to_string(result.offset));
}

// Appends one character of the Basic Multilingual Plane in the output form of
// direction (UTF-8, or UTF-16 in native byte order).
void AppendCharacter(Direction direction, char32_t c, std::string& out)
{
    if (direction == Direction::GbkToUtf8) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        return;
    }
    const char16_t unit = static_cast<char16_t>(c);
    char bytes[2];
    std::memcpy(bytes, &unit, 2);
    out.append(bytes, 2);
}

constexpr char32_t kEuroSign = 0x20AC;

// Appends the bytes of one unit that is no GBK character, each on its own: bytes
// below 0x80 (an ASCII trail of an unassigned code) as themselves, 0x80 as the
// euro sign, the others as their escape characters.
void AppendEscapedUnit(Direction direction, std::string_view unit, std::string& out)
{
    for (unsigned char byte : unit)
        AppendCharacter(direction, byte < 0x80 ? char32_t{byte} : byte == 0x80 ? kEuroSign : GbkByteEscape(byte), out);
}

// Strict decoding: the first unit that is no GBK character ends it (Invalid or,
// for a lead byte cut off at the end, Incomplete).
Result DecodeGbkStrict(Direction direction, std::string_view gbk, std::string& out)
{
    if (auto bad = FirstMalformedGbk(gbk)) {
        Result result = Run(direction, gbk.substr(0, *bad), out);
        if (result.outcome != Outcome::Ok) return result;
        bool cutOff = *bad + 1 == gbk.size() && IsGbkLeadByte(static_cast<unsigned char>(gbk.back()));
        return {cutOff ? Outcome::Incomplete : Outcome::Invalid, *bad};
    }
    return Run(direction, gbk, out);
}

// Lossless decoding: runs of GBK characters go through iconv; every unit that is
// no character (a byte no character begins with, a lead byte without its trail,
// an unassigned double-byte code) becomes escape characters that encode back to
// its bytes. Fails only when there is no converter.
Result DecodeGbkLossless(Direction direction, std::string_view gbk, std::string& out)
{
    std::size_t pos = 0;
    while (pos < gbk.size()) {
        const std::size_t bad = FirstMalformedGbk(gbk, pos).value_or(gbk.size());
        while (pos < bad) {
            Result result = Run(direction, gbk.substr(pos, bad - pos), out);
            if (result.outcome == Outcome::Ok) {
                pos = bad;
                break;
            }
            if (result.outcome == Outcome::NoConverter) return result;
            // An unassigned code inside the run (iconv stops at its first byte).
            const std::size_t at = pos + result.offset;
            const std::size_t length = std::max<std::size_t>(1, GbkUnitLength(gbk, at));
            AppendEscapedUnit(direction, gbk.substr(at, length), out);
            pos = at + length;
        }
        if (pos < gbk.size()) {
            AppendEscapedUnit(direction, gbk.substr(pos, 1), out);
            ++pos;
        }
    }
    return {};
}

// The GBK code of each character of the Basic Multilingual Plane as the
// converter gives it, looked up instead of asking the converter again: a work
// list converts a name for every row, and the converter's fixed cost per call
// is most of a short name's time. Filled 256 characters at a time, on first use
// of any of them, from the converter itself, so the two never differ. A
// two-byte code is kept as (lead << 8) | trail, the one-byte euro sign as 0x80;
// 0 marks a character left to the converter (one GBK cannot hold, an escape
// character, a surrogate). Any thread.
class BmpGbkCodes {
public:
    std::uint16_t CodeOf(char32_t c)
    {
        const std::size_t block = c >> 8;
        if (!m_filled[block].load(std::memory_order_acquire)) Fill(block);
        return m_codes[c];
    }

private:
    void Fill(std::size_t block)
    {
        std::lock_guard<std::mutex> lock(m_filling);
        if (m_filled[block].load(std::memory_order_relaxed)) return;
        std::string utf8, gbk;
        for (char32_t c = static_cast<char32_t>(block << 8); c < static_cast<char32_t>((block + 1) << 8); ++c) {
            std::uint16_t code = 0;
            if (c >= 0x80 && (c < 0xD800 || c > 0xDFFF) && !IsGbkEscape(c)) {
                utf8.clear();
                gbk.clear();
                AppendCharacter(Direction::GbkToUtf8, c, utf8);
                if (Run(Direction::Utf8ToGbk, utf8, gbk).outcome == Outcome::Ok) {
                    if (gbk.size() == 1 && static_cast<unsigned char>(gbk[0]) >= 0x80)
                        code = static_cast<unsigned char>(gbk[0]);
                    else if (gbk.size() == 2)
                        code = static_cast<std::uint16_t>((static_cast<unsigned char>(gbk[0]) << 8) |
                                                          static_cast<unsigned char>(gbk[1]));
                }
            }
            m_codes[c] = code;
        }
        m_filled[block].store(true, std::memory_order_release);
    }

    std::array<std::uint16_t, 0x10000> m_codes{};
    std::array<std::atomic<bool>, 0x100> m_filled{};
    std::mutex m_filling;
};

// UTF-8 -> GBK by the table; false, gbk holding part of the text, at the first
// character the table does not hold (or bytes that are no UTF-8), for the
// converter to do the whole text and report as it does.
bool EncodeUtf8ByTable(std::string_view utf8, std::string& gbk)
{
    static BmpGbkCodes codes;
    gbk.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[pos]);
        if (lead < 0x80) {
            gbk += static_cast<char>(lead);
            ++pos;
            continue;
        }
        char32_t c = 0;
        const std::size_t length = Utf8SequenceAt(utf8, pos, c);
        if (length == 0 || c > 0xFFFF) return false;
        const std::uint16_t code = codes.CodeOf(c);
        if (code == 0) return false;
        if (code > 0xFF) gbk += static_cast<char>(code >> 8);
        gbk += static_cast<char>(code & 0xFF);
        pos += length;
    }
    return true;
}

// Position of the first escape character in utf8 at or after from, or npos. The
// escapes U+F781-U+F7FF are EF 9E 81-BF and EF 9F 80-BF in UTF-8.
std::size_t FindUtf8Escape(std::string_view utf8, std::size_t from)
{
    for (std::size_t pos = utf8.find('\xEF', from); pos != std::string_view::npos; pos = utf8.find('\xEF', pos + 1)) {
        if (pos + 2 >= utf8.size()) return std::string_view::npos;
        const auto second = static_cast<unsigned char>(utf8[pos + 1]);
        const auto third = static_cast<unsigned char>(utf8[pos + 2]);
        if ((second == 0x9E && third >= 0x81 && third <= 0xBF) || (second == 0x9F && third >= 0x80 && third <= 0xBF))
            return pos;
    }
    return std::string_view::npos;
}

// UTF-8 -> GBK: escape characters become their bytes again; everything else goes
// through iconv, which refuses what GBK cannot hold.
Result EncodeUtf8(std::string_view utf8, std::string& gbk)
{
    std::size_t pos = 0;
    while (true) {
        const std::size_t escape = FindUtf8Escape(utf8, pos);
        Result result = Run(Direction::Utf8ToGbk, utf8.substr(pos, escape == std::string_view::npos ? escape : escape - pos), gbk);
        if (result.outcome != Outcome::Ok) {
            result.offset += pos;
            return result;
        }
        if (escape == std::string_view::npos) return {};
        const char32_t code = ((static_cast<unsigned char>(utf8[escape + 1]) & 0x3F) << 6) |
                              (static_cast<unsigned char>(utf8[escape + 2]) & 0x3F) | 0xF000;
        gbk += static_cast<char>(code - kGbkEscapeBase);
        pos = escape + 3;
    }
}

Result EncodeUtf16(std::u16string_view utf16, std::string& gbk)
{
    std::size_t pos = 0;
    while (true) {
        std::size_t escape = pos;
        while (escape < utf16.size() && !IsGbkEscape(utf16[escape])) ++escape;
        std::u16string_view run = utf16.substr(pos, escape - pos);
        Result result = Run(Direction::Utf16ToGbk,
                            std::string_view(reinterpret_cast<const char*>(run.data()), run.size() * 2), gbk);
        if (result.outcome != Outcome::Ok) {
            result.offset = pos + result.offset / 2;  // in code units
            return result;
        }
        if (escape == utf16.size()) return {};
        gbk += static_cast<char>(utf16[escape] - kGbkEscapeBase);
        pos = escape + 1;
    }
}

Status Utf8Error(std::string_view utf8, const Result& result)
{
    if (result.outcome == Outcome::NoConverter) return Status::Error("the system has no GBK converter (iconv)");
    char32_t codePoint = 0;
    if (result.outcome == Outcome::Invalid && Utf8SequenceAt(utf8, result.offset, codePoint) > 0) {
        return Status::Error("character U+" + Hex(codePoint, 4) + " at byte " + std::to_string(result.offset) +
                             " has no GBK code");
    }
    return Status::Error("invalid UTF-8 at byte " + std::to_string(result.offset));
}

Status Utf16Error(std::u16string_view utf16, const Result& result)
{
    if (result.outcome == Outcome::NoConverter) return Status::Error("the system has no GBK converter (iconv)");
    char16_t unit = utf16[result.offset];
    bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
    if (result.outcome == Outcome::Invalid && !surrogate) {
        return Status::Error("character U+" + Hex(unit, 4) + " at position " + std::to_string(result.offset) +
                             " has no GBK code");
    }
    if (surrogate && result.offset + 1 < utf16.size()) {
        char16_t next = utf16[result.offset + 1];
        if (unit < 0xDC00 && next >= 0xDC00 && next <= 0xDFFF) {
            char32_t codePoint = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(next) - 0xDC00);
            return Status::Error("character U+" + Hex(codePoint, 4) + " at position " +
                                 std::to_string(result.offset) + " has no GBK code");
        }
    }
    return Status::Error("unpaired UTF-16 surrogate at position " + std::to_string(result.offset));
}

std::u16string BytesToUtf16(const std::string& bytes)
{
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
}

QString Utf16ToQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string_view QStringView16(const QString& text)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

}  // namespace

Status GbkToUtf8(std::string_view gbk, std::string& utf8)
{
    utf8.clear();
    if (IsAscii(gbk)) {
        utf8.assign(gbk);
        return Status::Ok();
    }
    Result result = DecodeGbkLossless(Direction::GbkToUtf8, gbk, utf8);
    if (result.outcome == Outcome::Ok) return Status::Ok();
    utf8.clear();
    return GbkError(gbk, result);
}

std::optional<std::string> GbkToUtf8(std::string_view gbk)
{
    std::string utf8;
    if (!GbkToUtf8(gbk, utf8).ok()) return std::nullopt;
    return utf8;
}

Status Utf8ToGbk(std::string_view utf8, std::string& gbk)
{
    gbk.clear();
    if (IsAscii(utf8)) {
        gbk.assign(utf8);
        return Status::Ok();
    }
    if (EncodeUtf8ByTable(utf8, gbk)) return Status::Ok();
    gbk.clear();
    Result result = EncodeUtf8(utf8, gbk);
    if (result.outcome == Outcome::Ok) return Status::Ok();
    gbk.clear();
    return Utf8Error(utf8, result);
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8)
{
    std::string gbk;
    if (!Utf8ToGbk(utf8, gbk).ok()) return std::nullopt;
    return gbk;
}

std::optional<std::u16string> GbkToUtf16(std::string_view gbk)
{
    if (IsAscii(gbk)) return std::u16string(gbk.begin(), gbk.end());
    std::string bytes;
    if (DecodeGbkLossless(Direction::GbkToUtf16, gbk, bytes).outcome != Outcome::Ok) return std::nullopt;
    return BytesToUtf16(bytes);
}

std::optional<std::string> Utf16ToGbk(std::u16string_view utf16)
{
    std::string gbk;
    if (EncodeUtf16(utf16, gbk).outcome != Outcome::Ok) return std::nullopt;
    return gbk;
}

Status GbkToQString(std::string_view gbk, QString& text)
{
    text.clear();
    if (IsAscii(gbk)) {
        text = QString::fromLatin1(gbk.data(), static_cast<qsizetype>(gbk.size()));
        return Status::Ok();
    }
    std::string bytes;
    Result result = DecodeGbkLossless(Direction::GbkToUtf16, gbk, bytes);
    if (result.outcome != Outcome::Ok) return GbkError(gbk, result);
    text = Utf16ToQString(BytesToUtf16(bytes));
    return Status::Ok();
}

std::optional<QString> GbkToQString(std::string_view gbk)
{
    QString text;
    if (!GbkToQString(gbk, text).ok()) return std::nullopt;
    return text;
}

Status QStringToGbk(const QString& text, std::string& gbk)
{
    gbk.clear();
    std::u16string_view utf16 = QStringView16(text);
    Result result = EncodeUtf16(utf16, gbk);
    if (result.outcome == Outcome::Ok) return Status::Ok();
    gbk.clear();
    return Utf16Error(utf16, result);
}

std::optional<std::string> QStringToGbk(const QString& text)
{
    std::string gbk;
    if (!QStringToGbk(text, gbk).ok()) return std::nullopt;
    return gbk;
}

std::string GbkToUtf8Replacing(std::string_view gbk)
{
    std::string utf8;
    while (!gbk.empty()) {
        Result result = DecodeGbkStrict(Direction::GbkToUtf8, gbk, utf8);
        if (result.outcome == Outcome::Ok) break;
        if (result.outcome == Outcome::NoConverter) return std::string(gbk.size(), '?');
        utf8 += "\xEF\xBF\xBD";
        gbk.remove_prefix(result.offset + std::max<std::size_t>(1, GbkUnitLength(gbk, result.offset)));
    }
    return utf8;
}

std::string Gb18030ToUtf8Replacing(std::string_view gb18030)
{
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == iconv_t(-1))
        return std::string(gb18030.size(), '?');
    std::string in(gb18030);
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    std::string utf8;
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        utf8.append(buffer, std::size_t(outPtr - buffer));
        if (rc == std::size_t(-1) && errno != E2BIG) {
            utf8 += "\xEF\xBF\xBD";
            ++inPtr;
            --inLeft;
        }
    }
    iconv_close(cd);
    return utf8;
}

QString GbkToQStringReplacing(std::string_view gbk)
{
    return QString::fromStdString(GbkToUtf8Replacing(gbk));
}

std::string Utf8ToGbkReplacing(std::string_view utf8)
{
    std::string gbk;
    while (!utf8.empty()) {
        Result result = EncodeUtf8(utf8, gbk);
        if (result.outcome == Outcome::Ok) break;
        if (result.outcome == Outcome::NoConverter) return std::string(utf8.size(), '?');
        gbk += '?';
        char32_t codePoint = 0;
        std::size_t length = result.offset < utf8.size() ? Utf8SequenceAt(utf8, result.offset, codePoint) : 0;
        utf8.remove_prefix(std::min(utf8.size(), result.offset + std::max<std::size_t>(1, length)));
    }
    return gbk;
}

bool IsValidGbk(std::string_view gbk)
{
    if (IsAscii(gbk)) return true;
    std::string ignored;
    return DecodeGbkStrict(Direction::GbkToUtf8, gbk, ignored).outcome == Outcome::Ok;
}

}  // namespace platform
