#pragma once
// Fixed-width text fields of the binary records (user file, study information
// record, object records ...): GBK bytes, NUL-terminated within the field and
// zero-padded. A writer keeps at most width - 1 bytes and never splits a
// double-byte character; a reader takes the bytes before the first NUL (all of the
// field when it holds none). Pure functions on caller-owned memory, any thread.

#include "platform/core/Status.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Fills field with the longest character-whole prefix of gbk of at most
// field.size() - 1 bytes and zeros after it. Returns the number of text bytes
// written (less than gbk.size() when the text was cut). An empty field is left
// untouched and 0 returned.
std::size_t WriteFixedField(std::span<char> field, std::string_view gbk);

// The field's bytes up to its first NUL.
std::string ReadFixedField(std::span<const char> field);

// UTF-8 forms that convert through the shared codec. The writer fails, leaving
// the field untouched, when utf8 holds text GBK cannot represent; the reader
// carries bytes that are no GBK character as the codec's escape characters.
Status WriteFixedFieldFromUtf8(std::span<char> field, std::string_view utf8);
std::optional<std::string> ReadFixedFieldAsUtf8(std::span<const char> field);

}  // namespace platform
