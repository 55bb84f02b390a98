#pragma once
// The record of one received or sent object (1,544 bytes on disk and on the
// plain TCP gate's wire): four 128-byte GBK text fields, the 32-bit little-endian
// gate flags, a 1,024-byte file path and the 32-bit file-list word. Plain data;
// any thread. Parse fails (nullopt) on a short buffer.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Gate flags carried in a record (raised as the `style` of the GetFile event).
namespace GateFlags {
inline constexpr std::uint32_t kDicom = 0x4000;           // DICOM gate, stored under imagepath
inline constexpr std::uint32_t kHisLong = 0x8000;         // gate opened with his_long != 0
inline constexpr std::uint32_t kDicomTemporary = 0xC000;  // both: a temporary file
}  // namespace GateFlags

struct ObjectRecord {
    static constexpr std::size_t kSize = 1544;
    static constexpr std::size_t kTextField = 128;
    static constexpr std::size_t kPathField = 1024;

    std::array<char, kTextField> callingAeTitle{};
    std::array<char, kTextField> sopInstanceUid{};
    std::array<char, kTextField> sopClassUid{};
    std::array<char, kTextField> calledAeTitle{};
    std::uint32_t flags = 0;
    std::array<char, kPathField> filePath{};
    std::uint32_t fileList = 0;

    // The fields as GBK bytes up to their first NUL.
    std::string CallingAeTitle() const;
    std::string SopInstanceUid() const;
    std::string SopClassUid() const;
    std::string CalledAeTitle() const;
    std::string FilePath() const;

    // Stores at most width - 1 bytes of GBK text (never half a character).
    void SetCallingAeTitle(std::string_view gbk);
    void SetSopInstanceUid(std::string_view gbk);
    void SetSopClassUid(std::string_view gbk);
    void SetCalledAeTitle(std::string_view gbk);
    void SetFilePath(std::string_view gbk);

    // The 1,544 bytes, file list word written as 0 (it means something only in memory).
    std::array<char, kSize> ToBytes() const;
    static std::optional<ObjectRecord> FromBytes(std::span<const char> bytes);
};
