#include "report_server/database/RequestDates.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kLargestYear = 9999;   // stored dates have four-digit years
constexpr int kLargestSpan = 36600;  // a century of days is more than any list needs

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long DaysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CalendarDate CivilFromDays(long z)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
    return {y, m, d};
}

// Value of a run of digits, held below a bound so long runs cannot overflow.
int RunValue(std::string_view digits)
{
    long value = 0;
    for (char c : digits)
        value = std::min<long>(value * 10 + (c - '0'), 1000000);
    return static_cast<int>(value);
}

bool AllDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

CalendarDate CalendarDate::AddDays(int days) const
{
    return CivilFromDays(DaysFromCivil(year, month, day) + days);
}

std::string CalendarDate::IsoText() const
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

CalendarDate CalendarDate::Today()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

CalendarDate ReadTypedDate(std::string_view text, ShortYear shortYear)
{
    std::vector<int> parts;
    if (text.size() == 8 && AllDigits(text)) {
        parts = {RunValue(text.substr(0, 4)), RunValue(text.substr(4, 2)), RunValue(text.substr(6, 2))};
    } else {
        std::size_t pos = 0;
        while (parts.size() < 3 && pos < text.size()) {
            while (pos < text.size() && !std::isdigit(static_cast<unsigned char>(text[pos])))
                ++pos;
            std::size_t start = pos;
            while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
                ++pos;
            if (pos > start)
                parts.push_back(RunValue(text.substr(start, pos - start)));
        }
    }
    int year = parts.size() > 0 ? parts[0] : 1900;
    int month = parts.size() > 1 ? parts[1] : 1;
    int day = parts.size() > 2 ? parts[2] : 1;
    if (year < 1900)
        year = shortYear == ShortYear::ClampYear ? 1900 : year + 1900;
    year = std::min(year, kLargestYear);
    month = std::clamp(month, 1, 12);
    day = std::clamp(day, 1, 31);
    // Day 31 of a shorter month rolls into the next one.
    CalendarDate date = CivilFromDays(DaysFromCivil(year, month, 1) + day - 1);
    if (date.year > kLargestYear)
        date = {kLargestYear, 12, 31};
    return date;
}

int ReadDaySpan(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    std::size_t start = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
        ++pos;
    if (negative || pos == start)
        return 1;
    return std::clamp(RunValue(text.substr(start, pos - start)), 1, kLargestSpan);
}

DayWindow MakeDayWindow(std::string_view dateText, std::string_view daySpan, const CalendarDate& today)
{
    CalendarDate base = dateText.empty() ? today : ReadTypedDate(dateText, ShortYear::ClampYear);
    return {base.AddDays(-ReadDaySpan(daySpan)), base.AddDays(1)};
}

std::string SlashDate(const std::optional<platform::DateTime>& value)
{
    if (!value)
        return {};
    // Every row of a day list carries one: written digit by digit when the parts
    // fit their widths, as the C library's formatter (which costs more than the
    // rest of the row's conversion) would write them.
    const auto fits = [](int part, int limit) { return part >= 0 && part <= limit; };
    if (fits(value->year, 9999) && fits(value->month, 99) && fits(value->day, 99)) {
        std::string text = "0000/00/00";
        // The part's digits, its last one at index last.
        const auto put = [&text](std::size_t last, int part, int digits) {
            for (int i = 0; i < digits; ++i, part /= 10)
                text[last - i] = static_cast<char>('0' + part % 10);
        };
        put(3, value->year, 4);
        put(6, value->month, 2);
        put(9, value->day, 2);
        return text;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", value->year, value->month, value->day);
    return text;
}
