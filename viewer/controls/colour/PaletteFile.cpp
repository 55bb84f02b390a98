#include "viewer/controls/colour/PaletteFile.h"

#include "platform/paths/RegularFile.h"
#include "platform/text/GbkText.h"

namespace {

// The first kMinimumSize bytes of a file, or nothing when it cannot be read
// whole, is not a regular file or is larger than a palette file can be.
std::optional<std::string> ReadHead(const std::string& path)
{
    const std::optional<std::string> file = platform::ReadRegularFile(path, PaletteFile::kMaximumSize);
    if (!file || file->size() < PaletteFile::kMinimumSize)
        return std::nullopt;
    return file->substr(0, PaletteFile::kMinimumSize);
}

}  // namespace

std::string PaletteFile::NameOf(const std::string& bytes)
{
    std::string_view field(bytes.data() + kNameOffset, kNameBytes);
    field = field.substr(0, field.find('\0'));
    // A name that ends in the first byte of a double-byte character was cut
    // inside it (by the end of the field, or by the zero byte of a colour entry
    // that overlaps it): that half character is dropped.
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
