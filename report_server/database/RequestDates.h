#pragma once
// Reading the dates clients send (base dates of the day lists, the study search's
// date range, study dates) and the windows of days the lists cover. Dates are
// typed freely: "20261214", "2026/12/14", "2026-12-14 08:30" all read the same.
// Pure functions; any thread; never fail (missing parts take defaults).

#include "platform/records/DateTime.h"

#include <compare>
#include <optional>
#include <string>
#include <string_view>

struct CalendarDate {
    int year = 1900;
    int month = 1;
    int day = 1;

    auto operator<=>(const CalendarDate&) const = default;
    CalendarDate AddDays(int days) const;
    // "YYYY-MM-DD", the date part of a stored date.
    std::string IsoText() const;
    static CalendarDate Today();  // local time
};

// A date as typed: exactly eight digits are year, month and day run together;
// anything else is read as runs of digits (year, month, day; later runs ignored).
// Missing parts are year 1900, month 1, day 1. The month is held within 1-12 and
// the day within 1-31, and a day beyond the month's end rolls into the next month.
// A year below 1900 becomes 1900 (ClampYear) or has 1900 added (AddCentury, the
// study search's two-digit years).
enum class ShortYear { ClampYear, AddCentury };
CalendarDate ReadTypedDate(std::string_view text, ShortYear shortYear);

// Span of a day list: the text read as a decimal number, at least 1.
int ReadDaySpan(std::string_view text);

// The requests of a day list: those with from <= req_date_time <= to, where to is
// the base date plus one day (at midnight) and from the base date minus the span.
// An empty dateText is today.
struct DayWindow {
    CalendarDate from;
    CalendarDate to;
    // Bounds for comparing with stored "YYYY-MM-DD HH:MM:SS" texts, both inclusive.
    std::string LowerText() const { return from.IsoText(); }
    std::string UpperText() const { return to.IsoText() + " 00:00:00"; }
};
DayWindow MakeDayWindow(std::string_view dateText, std::string_view daySpan, const CalendarDate& today);

// "%Y/%m/%d" of a stored date; empty for a missing one.
std::string SlashDate(const std::optional<platform::DateTime>& value);
