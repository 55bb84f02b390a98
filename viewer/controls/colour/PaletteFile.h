#pragma once
// Reads a ".pal" colour-table file: the GBK table name at byte 39 (at most 39 bytes,
// ended early by a zero byte, never cut inside a double-byte character) and 256
// red, green, blue triples from byte 74. Files shorter than 842 bytes or larger
// than 64 KiB, and names that are missing or not regular files (a FIFO, a
// device) give no result, so the caller keeps what it had. Any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct PaletteTriple {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

struct PaletteFile {
    static constexpr std::size_t kNameOffset = 39;
    static constexpr std::size_t kNameBytes = 39;
    static constexpr std::size_t kEntriesOffset = 74;
    static constexpr std::size_t kMinimumSize = kEntriesOffset + 256 * 3;  // 842
    // Larger files are not palette files and are not read.
    static constexpr std::size_t kMaximumSize = 64 * 1024;

    std::string nameGbk;  // as stored, without the zero bytes
    std::array<PaletteTriple, 256> entries{};

    // The whole file; std::nullopt when it cannot be opened or is short.
    static std::optional<PaletteFile> Read(const std::string& path);
    // Only the name field; std::nullopt when the file cannot be opened or is short.
    static std::optional<std::string> ReadName(const std::string& path);
    // The name field of a file's bytes (at least kMinimumSize of them).
    static std::string NameOf(const std::string& bytes);
};
