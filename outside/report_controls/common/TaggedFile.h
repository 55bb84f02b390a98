#pragma once
// The one file encoding of the report desk controls: a 16-byte header (magic
// "RCTF", kind tag, version, flags, body length) and a body of little-endian
// values. TaggedWriter builds a body; TaggedReader reads one with every count,
// length and text checked against its limit and the bytes left, so no read ever
// leaves the buffer. Plain values, any thread. Failures: a Status (files), an
// error latched in the reader (values read after it are 0 / empty).

#include "platform/core/Status.h"

#include <QtCore/QString>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace report_files {

inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kMaxFileSize = 64u << 20;
inline constexpr std::uint32_t kMaxTextBytes = 1u << 20;
inline constexpr std::uint32_t kMaxBlobBytes = 16u << 20;

class TaggedWriter {
public:
    void U8(std::uint8_t value);
    void U16(std::uint16_t value);
    void I16(std::int16_t value) { U16(static_cast<std::uint16_t>(value)); }
    void U32(std::uint32_t value);
    void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
    // The text as GBK; false (and nothing written) when GBK cannot hold it or it is
    // longer than kMaxTextBytes. The writer then remembers the failure.
    bool Text(const QString& text);
    void Blob(std::string_view bytes);

    bool ok() const { return m_ok; }
    const std::string& Body() const { return m_body; }

private:
    std::string m_body;
    bool m_ok = true;
};

class TaggedReader {
public:
    explicit TaggedReader(std::string_view body) : m_data(body) {}

    std::uint8_t U8();
    std::uint16_t U16();
    std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
    std::uint32_t U32();
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    // A text of at most maxBytes GBK bytes (and kMaxTextBytes); invalid GBK fails.
    QString Text(std::uint32_t maxBytes = kMaxTextBytes);
    std::string Blob(std::uint32_t maxBytes = kMaxBlobBytes);
    // A count of elements that each take at least minElementBytes: fails above
    // maxCount or when the remaining bytes cannot hold that many.
    std::uint32_t Count(std::uint32_t maxCount, std::uint32_t minElementBytes);

    // Latches a failure with its reason (a check of the caller's).
    void Fail(std::string reason);
    bool ok() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }
    std::size_t Remaining() const { return m_data.size() - m_pos; }
    // Ok only when no read failed and every byte was read.
    platform::Status Finish() const;

private:
    bool Need(std::size_t bytes, const char* what);

    std::string_view m_data;
    std::size_t m_pos = 0;
    std::string m_error;
};

// The four-character kind tags.
namespace kind {
inline constexpr char Format[] = "FORM";
inline constexpr char Part[] = "PART";
inline constexpr char Items[] = "ITEM";
inline constexpr char Record[] = "RECD";
inline constexpr char StandardReport[] = "STDR";
inline constexpr char CodeDictionary[] = "CODE";
inline constexpr char Association[] = "ASSO";
}  // namespace kind

// Header + body, checked: magic, the kind tag, version 1..maxVersion, body length
// equal to the bytes present. On success `body` views into `file`.
platform::Status SplitTaggedFile(std::string_view file, std::string_view kindTag,
                                 std::uint16_t maxVersion, std::string_view& body,
                                 std::uint16_t* version = nullptr);
// Header for a body.
std::string MakeTaggedFile(std::string_view kindTag, std::uint16_t version, std::string_view body);

// Reads a whole file of at most kMaxFileSize bytes.
platform::Status ReadWholeFile(const std::filesystem::path& path, std::string& bytes,
                               std::size_t maxSize = kMaxFileSize);
// Writes header + body by temporary file and rename.
platform::Status WriteTaggedFile(const std::filesystem::path& path, std::string_view kindTag,
                                 std::uint16_t version, const TaggedWriter& body);

// A path the host gave ("\" or "/" separators) as a native path.
std::filesystem::path HostPath(const QString& path);

}  // namespace report_files
