/*
 * Defines the 20-row modality table and two lookups over a leading part of it. Both public finders
 * pass their key, the row count and a pointer to one ModalityRow column to FindRow. FindRow walks
 * the rows in order and returns a copy of the first row whose chosen column equals the key, or
 * nothing.
 */
#include "common/modality/ModalityFolderTable.h"

// Row order matters. A lookup stops at the first match, and rowCount keeps only the leading rows,
// so kStorageModalityRowCount (19) leaves out just the last row, CAMEAR.
const std::array<ModalityRow, kModalityRowCount> ModalityFolderTable = {{
    {"./CR", "1.2.840.10008.5.1.4.1.1.1", "CR"},
    {"./CT", "1.2.840.10008.5.1.4.1.1.2", "CT"},
    {"./MR", "1.2.840.10008.5.1.4.1.1.4", "MR"},
    {"./NM", "1.2.840.10008.5.1.4.1.1.20", "NM"},
    {"./US1993", "1.2.840.10008.5.1.4.1.1.6", "US1993"},
    {"./US", "1.2.840.10008.5.1.4.1.1.6.1", "US"},
    {"./USMF", "1.2.840.10008.5.1.4.1.1.3.1", "USMF"},
    {"./USMF1993", "1.2.840.10008.5.1.4.1.1.3", "USMF1993"},
    {"./SC", "1.2.840.10008.5.1.4.1.1.7", "SC"},
    {"./XRA", "1.2.840.10008.5.1.4.1.1.12.1", "XRA"},
    {"./XRF", "1.2.840.10008.5.1.4.1.1.12.2", "XRF"},
    {"./PET", "1.2.840.10008.5.1.4.1.1.128", "PET"},
    {"./PETCURVE", "1.2.840.10008.5.1.4.1.1.129", "PETCURVE"},
    {"./RTIMAGE", "1.2.840.10008.5.1.4.1.1.481.1", "RTIMAGE"},
    {"./RTDOSE", "1.2.840.10008.5.1.4.1.1.481.2", "RTDOSE"},
    {"./RTSSET", "1.2.840.10008.5.1.4.1.1.481.3", "RTSSET"},
    {"./RTPLAN", "1.2.840.10008.5.1.4.1.1.481.5", "RTPLAN"},
    {"./NKJ", "1.2.840.10008.5.1.4.1.1.1999.1.0003", "NKJ"},
    {"./REPORT", "1.2.840.10008.5.1.4.1.1.1999.2.0001", "REPORT"},
    {"./CAMEAR", "1.2.840.10008.5.1.4.1.1.2000.2.0001", "CAMEAR"},
}};

namespace {

// Key is std::string_view in both callers. column picks which field of each row is compared, so
// one loop serves both finders.
template <typename Key>
std::optional<ModalityRow> FindRow(Key key, std::size_t rowCount, std::string_view ModalityRow::*column)
{
    // The count is clamped to the table size. A count of 25 scans all 20 rows and never reads past
    // the end; a count of 0 scans nothing and gives nullopt.
    const std::size_t rows = rowCount < ModalityFolderTable.size() ? rowCount : ModalityFolderTable.size();
    for (std::size_t i = 0; i < rows; ++i) {
        // The views are compared by content, not by address. So "1.2.840.10008.5.1.4.1.1.6"
        // matches only US1993 and not US, whose UID only begins with it.
        if (ModalityFolderTable[i].*column == key)
            return ModalityFolderTable[i];
    }
    return std::nullopt;
}

}  // namespace

std::optional<ModalityRow> FindModalityBySopClass(std::string_view sopClassUid, std::size_t rowCount)
{
    return FindRow(sopClassUid, rowCount, &ModalityRow::sopClassUid);
}

std::optional<ModalityRow> FindModalityByShortName(std::string_view shortName, std::size_t rowCount)
{
    return FindRow(shortName, rowCount, &ModalityRow::shortName);
}
