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
    // One byte past the field shows whether its last byte begins a character that
    // the field cuts in two; such a half character is dropped.
    std::string_view field(bytes.data() + kNameOffset, kNameBytes + 1);
    const std::size_t end = field.find('\0');
    if (end != std::string_view::npos)
        field = field.substr(0, end);
    return std::string(platform::CutGbk(field, kNameBytes));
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
