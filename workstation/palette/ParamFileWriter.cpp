/*
 * Serialises parameter records into a flat byte image and replaces a file with it in one step.
 * Each record is a 16-byte header of four little-endian int32 values (command, data length, type,
 * zero) followed by its data bytes. Replace hands the whole image to WriteFileAtomically, or
 * removes the file when the list is empty.
 */
#include "workstation/palette/ParamFileWriter.h"

#include "platform/settings/AtomicFile.h"
#include "platform/text/GbkCodec.h"

#include <system_error>

namespace {

void PutInt(std::string& out, std::int32_t value)
{
    const auto u = static_cast<std::uint32_t>(value);
    // Writes the lowest byte first whatever the host's byte order. Example: 3 becomes 03 00 00 00,
    // and -1 becomes FF FF FF FF.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((u >> shift) & 0xFF));
}

}  // namespace

ParamFileRecord ParamFileRecord::Long(std::int32_t command, std::int32_t value)
{
    ParamFileRecord r{command, 2, {}};
    PutInt(r.data, value);
    return r;
}

std::optional<ParamFileRecord> ParamFileRecord::Text(std::int32_t command, const QString& text)
{
    std::optional<std::string> gbk = platform::QStringToGbk(text);
    if (!gbk)
        return std::nullopt;
    return ParamFileRecord{command, 1, std::move(*gbk)};
}

namespace param_file_writer {

std::string Encode(const std::vector<ParamFileRecord>& records)
{
    std::string out;
    for (const ParamFileRecord& r : records) {
        PutInt(out, r.command);
        // The length is the data size in bytes: 4 for a Long record, the GBK byte count for a Text
        // record.
        PutInt(out, static_cast<std::int32_t>(r.data.size()));
        PutInt(out, r.type);
        PutInt(out, 0);
        out += r.data;
    }
    return out;
}

platform::Status Replace(const std::filesystem::path& file, const std::vector<ParamFileRecord>& records)
{
    std::error_code ec;
    if (records.empty()) {
        // Removing a file that does not exist leaves ec clear, so an empty list with no file
        // present still returns Ok.
        std::filesystem::remove(file, ec);
        if (ec)
            return platform::Status::Error("cannot remove " + file.string() + ": " + ec.message());
        return platform::Status::Ok();
    }
    // Any error from creating the folder is not returned; the result rests on the write's status.
    std::filesystem::create_directories(file.parent_path(), ec);
    return platform::WriteFileAtomically(file, Encode(records));
}

bool IsSafeNamePart(const QString& part)
{
    // Refuses separators, the drive colon and any "..", so the name cannot point outside the
    // folder it is joined to. An empty name passes.
    if (part.contains(QLatin1Char('\\')) || part.contains(QLatin1Char('/')) || part.contains(QLatin1Char(':')) ||
        part.contains(QStringLiteral("..")))
        return false;
    for (QChar c : part)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

}  // namespace param_file_writer
