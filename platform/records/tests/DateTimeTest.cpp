/*
 * Checks DateTime::FromText against well-formed, impossible and malformed texts. Any accepted
 * 19-character text must come back unchanged from ToText, and ordering by value must match
 * ordering of the text form.
 */
#include "platform/records/DateTime.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(DateTimeTest, ParsesOnlyWellFormedPossibleDates)
{
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"2026-12-14 09:05:07", true}, {"2024-02-29 23:59:59", true}, {"2026-12-14", true},
        {"2023-02-29 00:00:00", false}, {"2026-13-01 00:00:00", false},
        {"2026-12-14 24:00:00", false}, {"2026-12-14T09:05:07", false},
        {"2026-12-14 09:05:07x", false}, {"", false},
    };
    for (const Case& c : cases) {
        auto parsed = DateTime::FromText(c.text);
        EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
        // Only full 19-character inputs are round-tripped; the date-only "2026-12-14" is accepted
        // but left out of the text comparison.
        if (parsed && std::string(c.text).size() == 19) {
            EXPECT_EQ(parsed->ToText(), c.text);
        }
    }
}

TEST(DateTimeTest, TextSortsInTimeOrder)
{
    DateTime earlier{2026, 9, 30, 23, 0, 0};
    DateTime later{2026, 10, 1, 1, 0, 0};
    // 30 Sep 23:00 is before 1 Oct 01:00; in the text, month "09" compares below "10", so string
    // order agrees with time order.
    EXPECT_LT(earlier, later);
    EXPECT_LT(earlier.ToText(), later.ToText());
}

}  // namespace
}  // namespace platform
