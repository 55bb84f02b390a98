#include "report_server/database/RequestDates.h"

#include <gtest/gtest.h>

namespace {

const CalendarDate kToday{2026, 12, 14};

struct DateCase {
    const char* text;
    ShortYear shortYear;
    CalendarDate expected;
};

TEST(RequestDates, TypedDatesReadTheSameWhateverTheirForm)
{
    const DateCase cases[] = {
        {"20260310", ShortYear::ClampYear, {2026, 3, 10}},
        {"2026/03/10", ShortYear::ClampYear, {2026, 3, 10}},
        {"2026-03-10 08:30:00", ShortYear::ClampYear, {2026, 3, 10}},
        {"2026/3/10", ShortYear::ClampYear, {2026, 3, 10}},
        // Eight characters that are not eight digits are digit runs, not a fixed split.
        {"2026/3/5", ShortYear::ClampYear, {2026, 3, 5}},
        {"26-03-10", ShortYear::ClampYear, {1900, 3, 10}},
        {"2026", ShortYear::ClampYear, {2026, 1, 1}},
        {"", ShortYear::ClampYear, {1900, 1, 1}},
        {"no digits", ShortYear::ClampYear, {1900, 1, 1}},
        // Out of range parts are held in range; a day past the month's end rolls over.
        {"2026/13/40", ShortYear::ClampYear, {2026, 12, 31}},
        {"2026/02/31", ShortYear::ClampYear, {2026, 3, 3}},
        {"2024/02/30", ShortYear::ClampYear, {2024, 3, 1}},
        {"2026/00/00", ShortYear::ClampYear, {2026, 1, 1}},
        {"99999999999999/1/1", ShortYear::ClampYear, {9999, 1, 1}},
        // The study search adds the century to short years.
        {"26/3/10", ShortYear::AddCentury, {1926, 3, 10}},
        {"20260310", ShortYear::AddCentury, {2026, 3, 10}},
    };
    for (const DateCase& c : cases) {
        CalendarDate got = ReadTypedDate(c.text, c.shortYear);
        EXPECT_EQ(got, c.expected) << c.text << " -> " << got.IsoText();
    }
}

TEST(RequestDates, DaySpanIsAtLeastOneDay)
{
    const std::pair<const char*, int> cases[] = {
        {"", 1}, {"0", 1}, {"-3", 1}, {"abc", 1}, {"1", 1}, {"7", 7}, {" 3 days", 3}, {"99999999999", 36600},
    };
    for (const auto& [text, span] : cases)
        EXPECT_EQ(ReadDaySpan(text), span) << "\"" << text << "\"";
}

TEST(RequestDates, WindowRunsFromBaseMinusSpanToTheNextMidnight)
{
    DayWindow window = MakeDayWindow("2026/03/01", "", kToday);
    EXPECT_EQ(window.LowerText(), "2026-02-28");
    EXPECT_EQ(window.UpperText(), "2026-03-02 00:00:00");

    window = MakeDayWindow("", "3", kToday);
    EXPECT_EQ(window.LowerText(), "2026-12-11");
    EXPECT_EQ(window.UpperText(), "2026-12-15 00:00:00");

    // Year boundaries go by the calendar.
    window = MakeDayWindow("20261231", "0", kToday);
    EXPECT_EQ(window.LowerText(), "2026-12-30");
    EXPECT_EQ(window.UpperText(), "2027-01-01 00:00:00");
}

TEST(RequestDates, StoredDatesAreShownWithSlashes)
{
    // Four-digit year, two-digit month and day, zero-padded; parts wider than
    // that, or below zero, written out whole as the C library writes them.
    const struct {
        platform::DateTime value;
        const char* shown;
    } cases[] = {
        {{2026, 3, 9, 23, 59, 0}, "2026/03/09"}, {{100, 1, 1}, "0100/01/01"},   {{7, 10, 20}, "0007/10/20"},
        {{9999, 12, 31}, "9999/12/31"},          {{0, 0, 0}, "0000/00/00"},     {{10000, 1, 2}, "10000/01/02"},
        {{-1, 1, 1}, "-001/01/01"},              {{2026, 100, 7}, "2026/100/07"}, {{2026, 3, -4}, "2026/03/-4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SlashDate(c.value), c.shown) << c.shown;
    EXPECT_EQ(SlashDate(std::nullopt), "");
}

}  // namespace
