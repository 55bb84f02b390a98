#pragma once
// A panel's settings file: a block of little-endian 32-bit integers addressed by
// byte offset ("CaptureSettings", 184 bytes; "DsaCaptureSettings", 304 bytes).
// A file shorter than the block leaves the defaults; writing replaces the file
// through a temporary file. Plain value; UI thread.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <vector>

namespace grapnel {

class SettingsBlock {
public:
    // size bytes of zeros with 255 at each of the endGreyOffsets.
    SettingsBlock(std::size_t size, std::initializer_list<std::size_t> endGreyOffsets);

    std::int32_t& At(std::size_t offset) { return m_words.at(offset / 4); }
    std::int32_t At(std::size_t offset) const { return m_words.at(offset / 4); }
    std::size_t Size() const { return m_words.size() * 4; }

    // Overwrites the block with the file's bytes; false (block unchanged) when the
    // file is missing or shorter than the block.
    bool Read(const std::filesystem::path& file);
    bool Write(const std::filesystem::path& file) const;

private:
    std::vector<std::int32_t> m_words;
};

// Offsets of the general panel's block.
namespace CaptureSettings {
inline constexpr std::size_t kSize = 184;
inline constexpr std::size_t kMode = 4, kCineSpin = 8;
inline constexpr std::size_t kContSave = 104, kContFrames = 108, kContInterval = 112, kContPalette = 116;
inline constexpr std::size_t kSingleFlags = 128, kSingleCount = 132, kSinglePalette = 136;
inline constexpr std::size_t kMode2Palette = 172;
SettingsBlock Make();
// Palette slot (index, start grey, end grey) of capture mode 0, 1 or 2.
std::size_t PaletteSlot(int mode);
}  // namespace CaptureSettings

// Offsets of the DSA panel's block.
namespace DsaSettings {
inline constexpr std::size_t kSize = 304;
inline constexpr std::size_t kMode = 4, kCineSpin = 8;
inline constexpr std::size_t kContSave = 104, kContFrames = 108, kContInterval = 112, kContPalette = 116;
inline constexpr std::size_t kStageFlags = 128, kStageCounts = 132, kStageWords = 152, kStagePalette = 172;
inline constexpr std::size_t kSingleFlags = 184, kSingleCount = 188, kSinglePalette = 192;
inline constexpr std::size_t kSubFlags = 204, kSubMask = 208, kSubFrames = 212, kSubDelay = 216,
                             kSubInterval = 220, kSubPalette = 228;
inline constexpr std::size_t kPassPalette = 256, kMode5Palette = 292;
SettingsBlock Make();
std::size_t PaletteSlot(int mode);  // modes 0-5
}  // namespace DsaSettings

// Mode-word bits shared by both blocks.
inline constexpr std::int32_t kModeMask = 0x7;
inline constexpr std::int32_t kReverseCine = 1 << 14;
inline constexpr std::int32_t kCinePlaying = 1 << 15;
inline constexpr std::int32_t kMonitorCard = 1 << 17;
inline constexpr std::int32_t kMonitorOn = 1 << 18;
// Flag bits of the per-mode flag words.
inline constexpr std::int32_t kSaveAfterCapture = 0x8000;
inline constexpr std::int32_t kNoiseReduction = 0x4000;  // also: all stages at once, invert

// A stored or typed value kept within [low, high] before use (low when high < low).
inline int Bounded(std::int32_t value, int low, int high)
{
    return std::max(low, std::min<int>(value, std::max(low, high)));
}

}  // namespace grapnel
