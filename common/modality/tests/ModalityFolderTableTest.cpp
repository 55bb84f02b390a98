/*
 * Checks that SOP class lookups match whole strings and respect the row count. Also checks that
 * every row's short name and class are unique and lead back to the same row through a short-name
 * lookup.
 */
#include "common/modality/ModalityFolderTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// A null expectedShortName means the lookup must find no row.
struct LookupCase {
    const char* sopClassUid;
    std::size_t rowCount;
    const char* expectedShortName;  // nullptr: no row
};

TEST(ModalityFolderTableTest, LookupBySopClassIsExactAndHonoursRowCount)
{
    // The 19-row count finds no row for the CAMEAR class, which the full count finds. The enhanced
    // CT UID, a trailing space and the empty string each match nothing, showing there is no prefix
    // matching or trimming.
    const LookupCase cases[] = {
        {"1.2.840.10008.5.1.4.1.1.2", kModalityRowCount, "CT"},
        {"1.2.840.10008.5.1.4.1.1.2.1", kModalityRowCount, nullptr},  // enhanced CT: no row
        {"1.2.840.10008.5.1.4.1.1.6", kModalityRowCount, "US1993"},
        {"1.2.840.10008.5.1.4.1.1.6.1", kModalityRowCount, "US"},
        {"1.2.840.10008.5.1.4.1.1.3", kModalityRowCount, "USMF1993"},
        {"1.2.840.10008.5.1.4.1.1.1999.2.0001", kModalityRowCount, "REPORT"},
        {"1.2.840.10008.5.1.4.1.1.2000.2.0001", kModalityRowCount, "CAMEAR"},
        {"1.2.840.10008.5.1.4.1.1.2000.2.0001", kStorageModalityRowCount, nullptr},
        {"1.2.840.10008.5.1.4.1.1.2 ", kModalityRowCount, nullptr},  // trailing pad is not stripped
        {"", kModalityRowCount, nullptr},
    };
    for (const LookupCase& c : cases) {
        // Labels any failure inside this pass with the UID being looked up.
        SCOPED_TRACE(c.sopClassUid);
        const auto row = FindModalityBySopClass(c.sopClassUid, c.rowCount);
        if (c.expectedShortName) {
            ASSERT_TRUE(row.has_value());
            EXPECT_EQ(row->shortName, c.expectedShortName);
            // Each row's folder must be "./" followed by its short name.
            EXPECT_EQ(row->folder, std::string("./") + c.expectedShortName);
        } else {
            EXPECT_FALSE(row.has_value());
        }
    }
}

// With unique keys, the first match is the only match, so no row hides another.
TEST(ModalityFolderTableTest, ShortNamesAndClassesAreUniqueAndRoundTrip)
{
    std::set<std::string_view> names;
    std::set<std::string_view> classes;
    for (const ModalityRow& row : ModalityFolderTable) {
        EXPECT_TRUE(names.insert(row.shortName).second) << row.shortName;
        EXPECT_TRUE(classes.insert(row.sopClassUid).second) << row.sopClassUid;
        const auto back = FindModalityByShortName(row.shortName);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->sopClassUid, row.sopClassUid);
    }
    // Lowercase "ct" finds nothing even though "CT" is in the table: matching is case-sensitive.
    EXPECT_FALSE(FindModalityByShortName("ct").has_value());
}

}  // namespace
