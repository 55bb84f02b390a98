/*
 * Encodes and decodes the tagged file format: a 16-byte header, then a body of little-endian
 * integers and length-prefixed GBK texts and byte blocks. TaggedWriter appends values to an
 * in-memory body and latches a failure flag. WriteTaggedFile refuses a failed or oversized writer,
 * prefixes the header through MakeTaggedFile and writes atomically. For reading, ReadWholeFile
 * loads the bytes, SplitTaggedFile checks the header and yields a body view, and TaggedReader
 * consumes that view through Need, which checks the bounds before every read. The reader latches
 * its first failure, and Finish reports it or any bytes left unread.
 */
#include "outside/report_controls/common/TaggedFile.h"

#include "platform/paths/PathNames.h"
#include "platform/settings/AtomicFile.h"
#include "platform/text/GbkCodec.h"

#include <fstream>
#include <system_error>

namespace report_files {

namespace {

constexpr char kMagic[] = "RCTF";

// Appends the low `bytes` bytes of value, least significant first: PutLe(out, 0x1234, 2) appends
// 0x34 and then 0x12.
void PutLe(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Inverse of PutLe for up to 4 bytes. Nothing is bounds-checked here, so the caller must already
// know that pos + bytes lies inside data. Each char is cast to unsigned char first, so a byte of
// 0x80 or more is not sign-extended into the higher bits.
std::uint32_t GetLe(std::string_view data, std::size_t pos, int bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[pos + i])) << (8 * i);
    return value;
}

}  // namespace

void TaggedWriter::U8(std::uint8_t value) { PutLe(m_body, value, 1); }
void TaggedWriter::U16(std::uint16_t value) { PutLe(m_body, value, 2); }
void TaggedWriter::U32(std::uint32_t value) { PutLe(m_body, value, 4); }

// After a refusal m_ok stays false, so WriteTaggedFile later refuses the whole body even if every
// later value was written fine.
bool TaggedWriter::Text(const QString& text)
{
    std::optional<std::string> gbk = platform::QStringToGbk(text);
    if (!gbk || gbk->size() > kMaxTextBytes) {
        m_ok = false;
        return false;
    }
    U32(static_cast<std::uint32_t>(gbk->size()));
    m_body += *gbk;
    return true;
}

// Unlike Text it returns nothing. An oversized block only clears m_ok and writes nothing, and it
// surfaces when WriteTaggedFile refuses the writer.
void TaggedWriter::Blob(std::string_view bytes)
{
    if (bytes.size() > kMaxBlobBytes) {
        m_ok = false;
        return;
    }
    U32(static_cast<std::uint32_t>(bytes.size()));
    m_body.append(bytes);
}

// Gate for every read. Once a failure is latched it returns false without a new error, so later
// reads give 0 or empty and leave m_pos alone. Otherwise it fails, naming the value, when fewer
// than `bytes` remain.
bool TaggedReader::Need(std::size_t bytes, const char* what)
{
    if (!ok())
        return false;
    if (Remaining() < bytes) {
        Fail(std::string("file ends inside ") + what);
        return false;
    }
    return true;
}

std::uint8_t TaggedReader::U8()
{
    if (!Need(1, "a number"))
        return 0;
    // The post-increment reads at the old position and then advances by the one byte.
    return static_cast<std::uint8_t>(GetLe(m_data, m_pos++, 1));
}

std::uint16_t TaggedReader::U16()
{
    if (!Need(2, "a number"))
        return 0;
    auto value = static_cast<std::uint16_t>(GetLe(m_data, m_pos, 2));
    m_pos += 2;
    return value;
}

std::uint32_t TaggedReader::U32()
{
    if (!Need(4, "a number"))
        return 0;
    std::uint32_t value = GetLe(m_data, m_pos, 4);
    m_pos += 4;
    return value;
}

QString TaggedReader::Text(std::uint32_t maxBytes)
{
    // If U32 fails it has already latched its own reason, and returning here keeps that first
    // reason.
    std::uint32_t length = U32();
    if (!ok())
        return {};
    // The limits are checked before Need, so a length of 5 read with maxBytes 4 fails as too long
    // even when 5 bytes do follow.
    if (length > maxBytes || length > kMaxTextBytes) {
        Fail("text longer than allowed");
        return {};
    }
    if (!Need(length, "a text"))
        return {};
    std::string_view bytes = m_data.substr(m_pos, length);
    m_pos += length;
    // m_pos has already moved past the bytes, but the latched failure stops every further read, so
    // the position no longer matters.
    if (!platform::IsValidGbk(bytes)) {
        Fail("text is not GBK");
        return {};
    }
    std::optional<QString> text = platform::GbkToQString(bytes);
    if (!text) {
        Fail("text cannot be decoded");
        return {};
    }
    return *text;
}

std::string TaggedReader::Blob(std::uint32_t maxBytes)
{
    std::uint32_t length = U32();
    if (!ok())
        return {};
    if (length > maxBytes || length > kMaxBlobBytes) {
        Fail("block longer than allowed");
        return {};
    }
    if (!Need(length, "a block"))
        return {};
    // Copies the bytes out, so the returned block does not depend on the buffer the reader views.
    std::string bytes(m_data.substr(m_pos, length));
    m_pos += length;
    return bytes;
}

std::uint32_t TaggedReader::Count(std::uint32_t maxCount, std::uint32_t minElementBytes)
{
    std::uint32_t count = U32();
    if (!ok())
        return 0;
    if (count > maxCount) {
        Fail("count " + std::to_string(count) + " over its limit " + std::to_string(maxCount));
        return 0;
    }
    // The product is taken in 64 bits so a large count times a large element size cannot wrap to a
    // small number. Example: count 3 with minElementBytes 1 and 2 bytes left fails, since 3 > 2.
    if (static_cast<std::uint64_t>(count) * minElementBytes > Remaining()) {
        Fail("count " + std::to_string(count) + " more than the file holds");
        return 0;
    }
    return count;
}

// Keeps only the first reason; a call made while already failed is ignored, so Finish reports the
// root cause.
void TaggedReader::Fail(std::string reason)
{
    if (ok())
        m_error = std::move(reason);
}

platform::Status TaggedReader::Finish() const
{
    if (!ok())
        return platform::Status::Error(m_error);
    // Trailing bytes count as an error, so a body followed by extra data is not accepted as
    // complete.
    if (Remaining() != 0)
        return platform::Status::Error(std::to_string(Remaining()) + " bytes after the last value");
    return platform::Status::Ok();
}

// Reads the header as bytes 0-3 magic, 4-7 kind tag, 8-9 version, 10-11 flags (not checked) and
// 12-15 body length. The checks run in that order, so the message names the first mismatch, and on
// failure neither body nor *version is assigned.
platform::Status SplitTaggedFile(std::string_view file, std::string_view kindTag,
                                 std::uint16_t maxVersion, std::string_view& body,
                                 std::uint16_t* version)
{
    // Must come first, because the substr and GetLe calls below read up to byte 15 without their
    // own checks.
    if (file.size() < kHeaderSize)
        return platform::Status::Error("file shorter than its header");
    if (file.substr(0, 4) != std::string_view(kMagic, 4))
        return platform::Status::Error("not a file of the report controls");
    if (file.substr(4, 4) != kindTag)
        return platform::Status::Error("file of kind " + std::string(file.substr(4, 4)) +
                                       " where " + std::string(kindTag) + " is expected");
    const auto fileVersion = static_cast<std::uint16_t>(GetLe(file, 8, 2));
    if (fileVersion < 1 || fileVersion > maxVersion)
        return platform::Status::Error("unknown version " + std::to_string(fileVersion));
    const std::uint32_t length = GetLe(file, 12, 4);
    // Exact equality rejects both truncated and padded files: a 20-byte file must declare a length
    // of 4.
    if (length != file.size() - kHeaderSize)
        return platform::Status::Error("body length " + std::to_string(length) + " but " +
                                       std::to_string(file.size() - kHeaderSize) + " bytes present");
    body = file.substr(kHeaderSize);
    if (version)
        *version = fileVersion;
    return platform::Status::Ok();
}

// Writes the header in the layout SplitTaggedFile checks, with the flags always 0. The length
// field is 4 bytes, so the caller must bound the body size; WriteTaggedFile caps it at
// kMaxFileSize.
std::string MakeTaggedFile(std::string_view kindTag, std::uint16_t version, std::string_view body)
{
    std::string file(kMagic, 4);
    file.append(kindTag.substr(0, 4));
    PutLe(file, version, 2);
    PutLe(file, 0, 2);
    PutLe(file, body.size(), 4);
    file.append(body);
    return file;
}

platform::Status ReadWholeFile(const std::filesystem::path& path, std::string& bytes,
                               std::size_t maxSize)
{
    std::error_code ec;
    // Any status error and any non-regular entry, a directory for example, both give the same "no
    // such file" message.
    if (!std::filesystem::is_regular_file(path, ec))
        return platform::Status::Error("no such file: " + path.string());
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return platform::Status::Error("cannot size " + path.string() + ": " + ec.message());
    // The size is checked before opening, so an oversized file is refused without reading any of
    // it.
    if (size > maxSize)
        return platform::Status::Error("file too large: " + path.string());
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return platform::Status::Error("cannot open " + path.string());
    bytes.assign(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // gcount must equal the measured size, so a file that shrank after sizing fails instead of
    // leaving zero bytes at its end.
    if (in.gcount() != static_cast<std::streamsize>(size))
        return platform::Status::Error("cannot read " + path.string());
    return platform::Status::Ok();
}

platform::Status WriteTaggedFile(const std::filesystem::path& path, std::string_view kindTag,
                                 std::uint16_t version, const TaggedWriter& body)
{
    // Both checks happen before anything touches the disk, so a refused body leaves no file
    // behind.
    if (!body.ok())
        return platform::Status::Error("a value cannot be stored (text not GBK or too long)");
    if (body.Body().size() + kHeaderSize > kMaxFileSize)
        return platform::Status::Error("file would be too large");
    return platform::WriteFileAtomically(path, MakeTaggedFile(kindTag, version, body.Body()));
}

std::filesystem::path HostPath(const QString& path)
{
    // The text goes to std::filesystem as the bytes of toStdString, after ToNativeSeparators has
    // rewritten the separators.
    return std::filesystem::path(platform::ToNativeSeparators(path.toStdString()));
}

}  // namespace report_files
