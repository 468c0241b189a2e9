#pragma once

#include <optional>

namespace daymark {

// An occurrence of a weekday within a month, as repeat rules name it
// ("2TUE", "-1FRI").
struct MonthWeekDay {
    int week { 0 }; // 1 = first, 2 = second; negative from the month's end, -1 = last
    int day { 0 }; // 1 = Monday to 7 = Sunday

    bool isEqual(const std::optional<MonthWeekDay>& other) const
    {
        return other && other->week == week && other->day == day;
    }
    bool operator==(const MonthWeekDay&) const = default;
};

}
