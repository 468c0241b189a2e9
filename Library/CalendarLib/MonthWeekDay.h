#pragma once

#include <optional>
#include <string_view>

namespace daymark {

// 1 = Monday ... 7 = Sunday for "MON" ... "SUN"; 0 for any other text.
int weekdayFromName(std::string_view name);
// "MON" ... "SUN" for 1 ... 7; empty for any other number.
std::string_view weekdayNameOf(int weekday);

// An occurrence of a weekday within a month, as repeat rules name it
// ("2TUE", "-1FRI").
struct MonthWeekDay {
    int week { 0 }; // 1 = first, 2 = second; negative from the month's end, -1 = last
    int day { 0 }; // 1 = Monday to 7 = Sunday

    // A week-and-weekday token: the week number (all but the last three
    // characters, read leniently) and the weekday of the last three. A token
    // too short to hold both gives none.
    static std::optional<MonthWeekDay> fromToken(std::string_view token);

    // The two names of a day: its occurrence counted from the month's start
    // (days 1-7 are week 1) and from its end (-1 for the last such weekday).
    static MonthWeekDay forwardOfDay(int dayOfMonth, int weekday) { return { (dayOfMonth - 1) / 7 + 1, weekday }; }
    static MonthWeekDay backwardOfDay(int dayOfMonth, int daysInMonth, int weekday)
    {
        return { -((daysInMonth - dayOfMonth) / 7 + 1), weekday };
    }

    bool isEqual(const std::optional<MonthWeekDay>& other) const
    {
        return other && other->week == week && other->day == day;
    }
    bool operator==(const MonthWeekDay&) const = default;
};

}
