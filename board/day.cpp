/*
 * Turns dates between "YYYY-MM-DD" text, moments in time and the day counts a Day holds, with
 * std::chrono's calendar doing the arithmetic and no state kept.
 */
#include <charconv>
#include <chrono>
#include <cstdio>

#include "board/board_store.h"

namespace zarb::board {

namespace {

bool readNumber(std::string_view text, int& into) {
    if (text.empty()) return false;
    // Tested digit by digit because from_chars would take a minus sign: "-5" must not pass as a
    // month.
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return std::from_chars(text.data(), text.data() + text.size(), into).ec == std::errc{};
}

}  // namespace

std::optional<Day> parseDay(std::string_view text) {
    int y, m, d;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !readNumber(text.substr(0, 4), y) ||
        !readNumber(text.substr(5, 2), m) || !readNumber(text.substr(8, 2), d))
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                           std::chrono::day{static_cast<unsigned>(d)}};
    // Turns away dates the calendar lacks, such as 2023-02-29.
    if (!date.ok()) return std::nullopt;
    return Day{static_cast<int32_t>(std::chrono::sys_days{date}.time_since_epoch().count())};
}

std::string dayText(Day day) {
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day.number}}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()));
    return text;
}

Day dayInUtc(std::chrono::system_clock::time_point when) {
    // Rounds down rather than towards zero: one second before 1970 belongs to day -1, not 0.
    return Day{static_cast<int32_t>(std::chrono::floor<std::chrono::days>(when).time_since_epoch().count())};
}

}  // namespace zarb::board
