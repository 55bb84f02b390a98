#pragma once
// A calendar date and time of day as stored in Date columns: text
// "YYYY-MM-DD HH:MM:SS", which sorts in time order. Plain value; any thread.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct DateTime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;

    std::string ToText() const;
    // Accepts "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DD"; nullopt for anything else or an
    // impossible date.
    static std::optional<DateTime> FromText(std::string_view text);
    static DateTime Now();  // local time

    auto operator<=>(const DateTime&) const = default;
};

}  // namespace platform
