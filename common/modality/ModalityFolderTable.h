#pragma once
// The system's modality table: 20 rows of {folder, SOP class UID, short name}.
// The short name names overlay scripts, the result of GetModality and the storage
// sub-folder of an object. Rows 17-19 carry the system's private SOP classes.
// Constant data; lookups are exact, case-sensitive and take the first match.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

struct ModalityRow {
    std::string_view folder;       // "./" followed by the short name
    std::string_view sopClassUid;
    std::string_view shortName;
};

inline constexpr std::size_t kModalityRowCount = 20;

// The storage control's copy ends before the last row (the capture class).
inline constexpr std::size_t kStorageModalityRowCount = 19;

extern const std::array<ModalityRow, kModalityRowCount> ModalityFolderTable;

// The first of the first rowCount rows whose SOP class UID equals sopClassUid.
std::optional<ModalityRow> FindModalityBySopClass(std::string_view sopClassUid,
                                                  std::size_t rowCount = kModalityRowCount);

// The first of the first rowCount rows whose short name equals shortName.
std::optional<ModalityRow> FindModalityByShortName(std::string_view shortName,
                                                   std::size_t rowCount = kModalityRowCount);
