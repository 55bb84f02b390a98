#pragma once
// The one codec between the GBK bytes of files and wire messages and the text the
// program works with: UTF-8 (std::string) and UTF-16 (std::u16string, QString).
// Built on glibc iconv with one set of descriptors per thread, so every function
// may be called from any thread. Invalid or unrepresentable input is never mapped
// silently: the optional forms come back empty, the Status forms name the offset
// of the first bad unit. Only the explicitly named "Replacing" forms substitute.
//
// A lone byte 0x80 is refused in both directions: it is no GBK character (the
// single-byte range is 0x00-0x7F), although some code-page tables map it to the
// euro sign. Double-byte codes that GBK leaves unassigned (the user-defined
// areas) are refused as well.

#include "platform/core/Status.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// GBK bytes -> UTF-8. Empty when the input holds a byte sequence that is no GBK
// character (bad trail byte, 0x80, 0xFF, a lead byte cut off at the end ...).
std::optional<std::string> GbkToUtf8(std::string_view gbk);
// As above; on failure utf8 is left empty and the text names the byte offset.
Status GbkToUtf8(std::string_view gbk, std::string& utf8);

// UTF-8 -> GBK bytes. Empty when the input is not valid UTF-8 or holds a
// character GBK cannot represent.
std::optional<std::string> Utf8ToGbk(std::string_view utf8);
Status Utf8ToGbk(std::string_view utf8, std::string& gbk);

// GBK <-> UTF-16 code units (the automation boundary's BSTR text).
std::optional<std::u16string> GbkToUtf16(std::string_view gbk);
std::optional<std::string> Utf16ToGbk(std::u16string_view utf16);

// GBK <-> QString, for Qt code. A lone surrogate in the QString is refused.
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

// True when every byte sequence of gbk is a character the codec accepts.
bool IsValidGbk(std::string_view gbk);

}  // namespace platform
