/*
 * Holds the settings as 32-bit words indexed by byte offset divided by four, and converts them to
 * and from little-endian bytes one byte at a time, so the file layout does not depend on the
 * host's byte order. The Make functions build each panel's default block with 255 in the end-grey
 * word, slot + 8, of every palette slot.
 */
#include "capture/tools/settings/SettingsBlock.h"

#include "platform/settings/AtomicFile.h"

#include <cstring>
#include <fstream>
#include <string>

namespace grapnel {

SettingsBlock::SettingsBlock(std::size_t size, std::initializer_list<std::size_t> endGreyOffsets)
    : m_words(size / 4, 0)
{
    for (std::size_t offset : endGreyOffsets)
        At(offset) = 255;
}

bool SettingsBlock::Read(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // The whole block is read before any word is decoded, so a short read leaves every word as it
    // was.
    std::string bytes(Size(), '\0');
    if (!in.read(bytes.data(), std::streamsize(bytes.size())))
        return false;
    for (std::size_t i = 0; i < m_words.size(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + i * 4);
        m_words[i] = std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                  std::uint32_t(p[3]) << 24);
    }
    return true;
}

bool SettingsBlock::Write(const std::filesystem::path& file) const
{
    std::string bytes(Size(), '\0');
    for (std::size_t i = 0; i < m_words.size(); ++i) {
        const auto v = std::uint32_t(m_words[i]);
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + std::size_t(b)] = char((v >> (8 * b)) & 0xFF);
    }
    return platform::WriteFileAtomically(file, bytes).ok();
}

namespace CaptureSettings {
SettingsBlock Make() { return SettingsBlock(kSize, {kContPalette + 8, kSinglePalette + 8, kMode2Palette + 8}); }
std::size_t PaletteSlot(int mode)
{
    // Any mode other than 0 or 1 gets mode 2's slot.
    return mode == 0 ? kContPalette : mode == 1 ? kSinglePalette : kMode2Palette;
}
}  // namespace CaptureSettings

namespace DsaSettings {
SettingsBlock Make() { return SettingsBlock(kSize, {124, 180, 200, 236, 264, 300}); }
std::size_t PaletteSlot(int mode)
{
    static constexpr std::size_t kSlots[] = {kContPalette, kStagePalette, kSinglePalette,
                                            kSubPalette,  kPassPalette,  kMode5Palette};
    // Modes outside 0 to 5 fall back to the mode 5 slot.
    return mode >= 0 && mode <= 5 ? kSlots[mode] : kMode5Palette;
}
}  // namespace DsaSettings

}  // namespace grapnel
