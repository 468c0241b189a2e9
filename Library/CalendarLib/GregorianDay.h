#pragma once

#include <cstdint>

namespace daymark {

// A Gregorian calendar day with no time and no zone. The lunar and term
// arithmetic runs on these and on plain day counts, so that a conversion
// costs a few table reads instead of a calendar object.
struct GregorianDay {
    int year { 0 };
    int month { 0 };
    int day { 0 };

    // Days since 1970-01-01 (negative before). Any month and day are
    // accepted and normalised the way a calendar would (month 13 is January
    // of the next year, day 0 the last day of the month before).
    constexpr std::int64_t dayNumber() const
    {
        std::int64_t y = year;
        std::int64_t m = month - 1;
        y += m >= 0 ? m / 12 : (m - 11) / 12;
        m = ((m % 12) + 12) % 12 + 1;
        // Counted from 1 March so that the leap day ends the year.
        y -= m <= 2 ? 1 : 0;
        const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
        const std::int64_t yearOfEra = y - era * 400;
        const std::int64_t dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5;
        const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
        return era * 146097 + dayOfEra - 719468 + (day - 1);
    }

    static constexpr GregorianDay fromDayNumber(std::int64_t days)
    {
        days += 719468;
        const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
        const std::int64_t dayOfEra = days - era * 146097;
        const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        const std::int64_t mp = (5 * dayOfYear + 2) / 153;
        const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
        const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
        const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
        return GregorianDay { year, month, day };
    }

    // The same day with month and day brought into range.
    constexpr GregorianDay normalized() const { return fromDayNumber(dayNumber()); }

    // 1 = Monday to 7 = Sunday.
    constexpr int weekdayWithMondayFirst() const
    {
        // 1970-01-01 was a Thursday.
        const std::int64_t shifted = (dayNumber() + 3) % 7;
        return static_cast<int>((shifted + 7) % 7) + 1;
    }

    constexpr bool operator==(const GregorianDay&) const = default;
};

}
