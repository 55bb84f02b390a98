/*
 * Converts DateTime values to and from the text kept in Date columns, and reads the local clock.
 * FromText first tries a fast positional read of the stored form. For other text of the same two
 * lengths it falls back to sscanf, then checks every field's range, using the leap-year rule for
 * February.
 */
#include "platform/records/DateTime.h"

#include <cstdio>
#include <ctime>

namespace platform {

namespace {

bool IsLeap(int year)
{
    // Century years are leap only when divisible by 400: 2000 is a leap year, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be between 1 and 12. FromText tests the month before the day, so the table index
    // stays in range.
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// Reads the digits of text in the positions of the stored form
// "YYYY-MM-DD[ HH:MM:SS]", which is how every value the system writes stands; false
// for any other text, which the general reading below then judges.
bool ReadStoredForm(std::string_view text, DateTime& value)
{
    static constexpr char kForm[] = "dddd-dd-dd dd:dd:dd";
    // The caller passes only 10 or 19 characters, so the loop stays inside the 19-character
    // pattern. With 10 characters only the date part is checked, and the time fields keep their
    // defaults.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (kForm[i] == 'd' ? (c < '0' || c > '9') : c != kForm[i])
            return false;
    }
    const auto number = [&text](std::size_t at, std::size_t digits) {
        int n = 0;
        for (std::size_t i = at; i < at + digits; ++i)
            n = n * 10 + (text[i] - '0');
        return n;
    };
    value.year = number(0, 4);
    value.month = number(5, 2);
    value.day = number(8, 2);
    if (text.size() == 19) {
        value.hour = number(11, 2);
        value.minute = number(14, 2);
        value.second = number(17, 2);
    }
    return true;
}

}  // namespace

std::string DateTime::ToText() const
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour,
                  minute, second);
    return text;
}

std::optional<DateTime> DateTime::FromText(std::string_view text)
{
    DateTime value;
    char tail = 0;
    int fields = 0;
    if ((text.size() == 10 || text.size() == 19) && ReadStoredForm(text, value)) {
        // read without the scanner, which costs more than the rest of a list's row
    } else if (text.size() == 10) {
        const std::string terminated(text);
        // The trailing %c catches extra characters, so the text is accepted only when exactly the
        // date fields are read.
        fields = std::sscanf(terminated.c_str(), "%4d-%2d-%2d%c", &value.year, &value.month,
                             &value.day, &tail);
        if (fields != 3)
            return std::nullopt;
    } else if (text.size() == 19) {
        const std::string terminated(text);
        fields = std::sscanf(terminated.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &value.year, &value.month,
                             &value.day, &value.hour, &value.minute, &value.second, &tail);
        if (fields != 6)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // For example, "2023-02-29 10:00:00" passes the positional read but fails here, because 2023
    // is not a leap year and its February has 28 days.
    if (value.year < 100 || value.year > 9999 || value.month < 1 || value.month > 12 ||
        value.day < 1 || value.day > DaysInMonth(value.year, value.month) || value.hour < 0 ||
        value.hour > 23 || value.minute < 0 || value.minute > 59 || value.second < 0 ||
        value.second > 59)
        return std::nullopt;
    return value;
}

DateTime DateTime::Now()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm counts years from 1900 and months from 0, hence the two offsets.
    return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                    local.tm_hour,        local.tm_min,     local.tm_sec};
}

}  // namespace platform
