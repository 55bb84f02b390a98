#include "viewer/controls/colour/PaletteFile.h"

#include "platform/text/GbkText.h"

#include <fstream>
#include <iterator>

namespace {

// The first kMinimumSize bytes of a file, or nothing when it cannot be read whole.
std::optional<std::string> ReadHead(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes(PaletteFile::kMinimumSize, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    if (std::size_t(in.gcount()) != bytes.size())
        return std::nullopt;
    return bytes;
}

}  // namespace

std::string PaletteFile::NameOf(const std::string& bytes)
{
    std::string_view field(bytes.data() + kNameOffset, kNameBytes);
    const std::size_t end = field.find('\0');
    if (end != std::string_view::npos)
        return std::string(field.substr(0, end));
    // A full field whose last byte begins a double-byte character holds half of
    // it (the other half lies beyond the field): that half is dropped.
    std::size_t pos = 0;
    while (pos < field.size()) {
        const std::size_t unit = platform::GbkUnitLength(field, pos);
        if (unit == 1 && pos + 1 == field.size() && platform::IsGbkLeadByte(std::uint8_t(field[pos])))
            return std::string(field.substr(0, pos));
        pos += unit;
    }
    return std::string(field);
}

std::optional<PaletteFile> PaletteFile::Read(const std::string& path)
{
    std::optional<std::string> bytes = ReadHead(path);
    if (!bytes)
        return std::nullopt;
    PaletteFile file;
    file.nameGbk = NameOf(*bytes);
    for (std::size_t i = 0; i < 256; ++i) {
        const std::size_t at = kEntriesOffset + i * 3;
        file.entries[i] = {std::uint8_t((*bytes)[at]), std::uint8_t((*bytes)[at + 1]), std::uint8_t((*bytes)[at + 2])};
    }
    return file;
}

std::optional<std::string> PaletteFile::ReadName(const std::string& path)
{
    std::optional<std::string> bytes = ReadHead(path);
    if (!bytes)
        return std::nullopt;
    return NameOf(*bytes);
}
