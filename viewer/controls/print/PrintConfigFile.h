#pragma once
// The print configuration of the print page: the 204-byte header (output, film
// printer address and film attributes) and the list of named page layouts, as one
// little-endian file of a header and 48-byte records. One configuration is shared
// by every print page of the process (ModulePrintConfig). Loading trusts nothing
// in the file: records are bounded by the bytes present, texts are NUL-terminated,
// indexes outside their lists read as 0. Saving writes a temporary file and renames
// it. User-interface thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#pragma pack(push, 1)
struct PrintConfigHeader {
    std::uint32_t flags = 0;  // bit 31: print on the film printer
    std::int32_t count = 0;
    char title[48] = {};  // called AE title, GBK, NUL-terminated
    char host[48] = {};   // film printer's IP address
    std::int32_t port = 0;
    std::int32_t medium = 0;
    std::int32_t destination = 0;
    std::int32_t magnification = 0;
    std::int32_t priority = 0;
    std::int32_t orientation = 0;
    std::int32_t filmSize = 0;
    std::int32_t printType = 0;
    std::int32_t trim = 0;
    std::uint8_t reserved[64] = {};
};

struct PrintLayoutRecord {
    char name[40] = {};  // GBK, NUL-terminated
    std::int32_t columnIndex = 0;  // columns - 1
    std::int32_t rowIndex = 0;     // rows - 1
};
#pragma pack(pop)
static_assert(sizeof(PrintConfigHeader) == 204);
static_assert(sizeof(PrintLayoutRecord) == 48);

inline constexpr std::uint32_t kPrintOnFilm = 0x80000000u;
inline constexpr int kMaxGridIndex = 15;  // 16 rows or columns

// The DICOM values behind the header's film indices, index 0 first.
namespace print_values {
inline const std::vector<std::string> kMedium{"PAPER", "CLEAR FILM", "BLUE FILM"};
inline const std::vector<std::string> kDestination{"MAGAZINE", "PROCESSOR"};
inline const std::vector<std::string> kMagnification{"REPLICATE", "BILINEAR", "CUBIC", "NONE"};
inline const std::vector<std::string> kPriority{"LOW", "MED", "HIGH"};
inline const std::vector<std::string> kOrientation{"PORTRAIT", "LANDSCAPE"};
inline const std::vector<std::string> kFilmSize{"8INX10IN", "10INX12IN", "10INX14IN", "11INX14IN",
                                                "14INX14IN", "14INX17IN", "24CMX24CM", "24CMX30CM"};
inline const std::vector<std::string> kTrim{"YES", "NO"};
}  // namespace print_values

class PrintConfig {
public:
    using RecordCallback = std::function<void(const PrintLayoutRecord&)>;

    PrintConfigHeader header;
    std::vector<std::unique_ptr<PrintLayoutRecord>> layouts;

    // Files larger than this (the header and 65536 layouts, with room to spare)
    // are no configuration.
    static constexpr std::uintmax_t kMaxFileBytes = 4 << 20;

    // Zeroes the header and empties the list, then reads the file. A missing file
    // leaves them so and answers true, and so do a name that is no regular file
    // (a FIFO, a device) and a file larger than kMaxFileBytes; a file that exists
    // but cannot be read or is shorter than the header answers false. onRecord
    // runs once per record read.
    bool Load(const std::filesystem::path& path, const RecordCallback& onRecord = {});
    // Sets count to the list's size and writes header and records; onRecord runs
    // once per record before it is written. False when the file cannot be written
    // (the old file is then untouched).
    bool Save(const std::filesystem::path& path, const RecordCallback& onRecord = {});

    // The file's bytes for the current header and list (count as stored in header).
    std::string Bytes() const;
    // Reads a file image into the header and list (as Load, without the file).
    bool Parse(std::string_view bytes, const RecordCallback& onRecord = {});

    // The first record whose name equals gbk exactly, or null.
    const PrintLayoutRecord* FindLayout(std::string_view gbk) const;
    void Clear();
};

// The configuration every print page of the process shares.
PrintConfig& ModulePrintConfig();

// Field helpers: the text of a fixed field (bytes before the first NUL) and
// writing text into it cut at a whole GBK character.
std::string LayoutName(const PrintLayoutRecord& record);
