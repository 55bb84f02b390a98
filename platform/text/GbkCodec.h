#pragma once
// The one codec between the GBK bytes of files and wire messages and the text the
// program works with: UTF-8 (std::string) and UTF-16 (std::u16string, QString).
// Built on glibc iconv with one set of descriptors per thread, so every function
// may be called from any thread.
//
// Decoding loses nothing: bytes that are no GBK character (0x81-0xFF where no
// character begins, a lead byte without its trail, the unassigned double-byte
// codes of the user-defined areas) each become an escape character U+F700 + byte
// in the private-use area, which encoding turns back into that byte. So text from
// a file or a peer reaches the database and goes back out byte for byte. The lone
// byte 0x80 is the euro sign both ways, as in the Windows Chinese code page.
// Encoding refuses what GBK cannot hold (empty optional, or a Status naming the
// offset); only the explicitly named "Replacing" forms substitute.

#include "platform/core/Status.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The escape character of a byte that starts no GBK character (0x81-0xFF).
inline constexpr char32_t kGbkEscapeBase = 0xF700;
constexpr char32_t GbkByteEscape(unsigned char byte) { return kGbkEscapeBase + byte; }
constexpr bool IsGbkEscape(char32_t c) { return c >= kGbkEscapeBase + 0x81 && c <= kGbkEscapeBase + 0xFF; }

// GBK bytes -> UTF-8, invalid bytes as escape characters. Empty (or a failed
// Status, utf8 left empty) only when the system has no GBK converter.
std::optional<std::string> GbkToUtf8(std::string_view gbk);
Status GbkToUtf8(std::string_view gbk, std::string& utf8);

// UTF-8 -> GBK bytes; escape characters become their bytes. Empty when the input
// is not valid UTF-8 or holds a character GBK cannot represent.
std::optional<std::string> Utf8ToGbk(std::string_view utf8);
Status Utf8ToGbk(std::string_view utf8, std::string& gbk);

// GBK <-> UTF-16 code units (the automation boundary's BSTR text).
std::optional<std::u16string> GbkToUtf16(std::string_view gbk);
std::optional<std::string> Utf16ToGbk(std::u16string_view utf16);

// GBK <-> QString, for Qt code (decoding as lossless as above). A lone surrogate
// in the QString is refused.
std::optional<QString> GbkToQString(std::string_view gbk);
Status GbkToQString(std::string_view gbk, QString& text);
std::optional<std::string> QStringToGbk(const QString& text);
Status QStringToGbk(const QString& text, std::string& gbk);

// Lossy forms for display and diagnostics only, never for data that is stored or
// sent on: every invalid GBK unit becomes U+FFFD; every character GBK cannot hold
// becomes '?'.
std::string GbkToUtf8Replacing(std::string_view gbk);
QString GbkToQStringReplacing(std::string_view gbk);
std::string Utf8ToGbkReplacing(std::string_view utf8);
// GB18030 bytes (a character set DICOM files may name) -> UTF-8, for display:
// every byte that starts no character becomes U+FFFD.
std::string Gb18030ToUtf8Replacing(std::string_view gb18030);

// True when every byte sequence of gbk is a GBK character (no escapes needed).
bool IsValidGbk(std::string_view gbk);

}  // namespace platform
