/*
 * Converts between weekday numbers and three-letter names, and splits repeat-rule tokens into a
 * week number and a weekday; the order of the name list defines the numbering.
 */
#include "Library/CalendarLib/MonthWeekDay.h"

#include "platform/foundation/Text.h"

#include <array>

namespace daymark {

namespace {

constexpr std::array<std::string_view, 7> kNames { "MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN" };

}

std::string_view weekdayNameOf(int weekday)
{
    return weekday >= 1 && weekday <= 7 ? kNames[static_cast<std::size_t>(weekday - 1)] : std::string_view();
}

int weekdayFromName(std::string_view name)
{
    // The match is exact and case-sensitive, so "mon" gives 0.
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (name == kNames[i])
            return static_cast<int>(i) + 1;
    }
    return 0;
}

std::optional<MonthWeekDay> MonthWeekDay::fromToken(std::string_view token)
{
    if (token.size() < 4)
        return std::nullopt;
    // "-1FRI" splits into -1 and 5. An unknown weekday still yields a value, with day 0, so
    // callers have to check the day themselves.
    return MonthWeekDay { intValue(token.substr(0, token.size() - 3)),
        weekdayFromName(token.substr(token.size() - 3)) };
}

}
