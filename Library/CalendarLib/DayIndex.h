#pragma once

#include "Library/CalendarLib/GregorianDay.h"
#include "Library/CalendarLib/LunarDate.h"
#include "Library/CalendarLib/RecordFields.h"
#include "platform/foundation/NSDate.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

// One day of the day index: a row of lunar_solar.sqlite.
//
// The choices that the rows' meaning leaves open, made once here:
// - The index covers every day that the lunar calendar converts: lunar
//   1900-01-01 (1900-01-31) through lunar 2049-12-29 (2050-01-22).
// - id is 1 on the first day and one more on each following day.
// - Weeks begin on Monday, as rule weekdays do (1 = Monday ... 7 = Sunday).
//   weekCount is 1 for the week that holds 1901-01-01; the weeks of 1900
//   count 0 and below.
// - lunarMonthCount counts every month that passes, a leap month as a month
//   of its own, so that "every f-th lunar month" steps over months as they
//   come. It is 1 for the first month of lunar year 1901; the months of
//   lunar 1900 count 0 and below. The lunar month of a leap month's days is
//   the number of the month it follows.
// - weekOfMonth is 1 for days 1-7 of a month, 2 for 8-14 and so on;
//   weekOfMonthBackwards and dayBackwards count the same way from the
//   month's last day (which is 1).
// - After the lunar calendar's last day the Gregorian columns go on by
//   plain arithmetic (ids, weekdays and week counts continuing) through
//   DayIndex::kLastGregorianDay; those days have no lunar date (hasLunar is
//   false, the lunar columns 0) and are never written to the file.
struct DayIndexRow {
    std::int64_t id { 0 };
    GregorianDay solar;
    int weekday { 0 };
    std::int64_t weekCount { 0 };
    int dayBackwards { 0 };
    int weekOfMonth { 0 };
    int weekOfMonthBackwards { 0 };
    LunarDate lunar;
    std::int64_t lunarMonthCount { 0 };
    bool hasLunar { true };
};

// What a repeat rule asks of a day, parsed once from its tokens and then
// either written as the conditions of a query on lunar_solar or matched
// against the rows in memory.
struct DaySelection {
    enum class Column : std::uint8_t {
        SolarWeekday,
        SolarDay,
        SolarDayBackwards,
        SolarWeekMonth,
        SolarWeekMonthBackwards,
        SolarMonth,
        LunarDay,
        LunarMonth,
    };
    // The period count that the frequency steps by.
    enum class Period : std::uint8_t { Day, Week, SolarMonth, SolarYear, LunarMonth, LunarYear };

    struct Condition {
        Column column { Column::SolarDay };
        std::int32_t value { 0 };
    };
    // Conditions joined by AND.
    using Term = std::vector<Condition>;

    Period period { Period::Day };
    // Terms joined by OR; none puts no condition on the day.
    std::vector<Term> days;
    // A condition every day must meet besides (the yearly rules' month).
    std::optional<Condition> month;
    // A list was given but none of its tokens reads: no day matches.
    bool matchesNothing { false };
    // Lunar yearly rules fire once a lunar year: on the regular month, or,
    // for a rule begun in a leap month (lunarLeapMonth, else 0), on that
    // leap month in the years that have it and the regular month in the
    // others. Lunar monthly rules take every month, leap months included.
    bool lunarOncePerYear { false };
    std::int32_t lunarLeapMonth { 0 };

    static const char* columnName(Column column);
    static std::int64_t valueOf(const DayIndexRow& row, Column column);
    static std::int64_t periodOf(const DayIndexRow& row, Period period);
    // A day without a lunar date (after the lunar calendar's end) matches
    // no selection that needs one.
    bool matches(const DayIndexRow& row) const;
    // Whether a condition or the period reads a lunar column: such a
    // selection ends with the lunar calendar, a Gregorian one goes on.
    bool needsLunar() const;

    // Every day.
    static DaySelection everyDay();
    // Weekday numbers "1" (Monday) to "7".
    static DaySelection weekDays(const std::vector<std::string>& weekDays);
    // Month days: v >= 1 is day v, v <= 0 the day -v from the month's end
    // (0 matches no day).
    static DaySelection solarMonthDays(const std::vector<std::string>& monthDays);
    // Items "nDDD": the n-th weekday DDD of the month, or the -n-th from its
    // end.
    static DaySelection solarMonthWeekDays(const std::vector<std::string>& items);
    static DaySelection solarYearMonthDays(std::int32_t month, const std::vector<std::string>& monthDays);
    static DaySelection solarYearMonthWeekDays(std::int32_t month, const std::vector<std::string>& items);
    static DaySelection lunarMonthDays(const std::vector<std::string>& lunarDays);
    // beganInLeapMonth: the rule's first day lies in the leap month that
    // follows month.
    static DaySelection lunarYearMonthDays(
        std::int32_t month, const std::vector<std::string>& lunarDays, bool beganInLeapMonth = false);
};

// The arguments that every range of the day index shares: the whole days
// from `from` through `toDate` (either may be absent), at most maxLimit of
// them when it is positive, those whose period is a multiple of frequency
// after start, each answered at alertHour:minute local time.
struct DayRange {
    OptionalDate from;
    OptionalDate toDate;
    std::int32_t maxLimit { 0 };
    std::int32_t frequency { 1 };
    std::int32_t start { 0 };
    std::int32_t alertHour { 0 };
    std::int32_t minute { 0 };
};

// The day index in memory: the same rows that the build writes into
// lunar_solar.sqlite, made from the lunar calendar once per process, so
// that a rule spanning decades is matched in a walk over an array instead
// of a query. Past the table's last day the index answers Gregorian days
// by arithmetic, so that Gregorian rules are not cut off where the lunar
// calendar ends.
class DayIndex {
public:
    // The last day the index answers (Gregorian columns only after the
    // lunar calendar's end).
    static constexpr GregorianDay kLastGregorianDay { 2100, 12, 31 };

    static const DayIndex& shared();

    // Walks the days of the lunar calendar's span in order; stops early
    // when write answers false (and answers false then).
    static bool forEachDay(const std::function<bool(const DayIndexRow&)>& write);

    // The row of the day on which the instant falls, or none outside the
    // lunar calendar's span.
    const DayIndexRow* rowOf(NSDate date) const;
    // The day on which the instant falls, a Gregorian-only day after the
    // lunar calendar's end; none before the first day or after
    // kLastGregorianDay.
    std::optional<DayIndexRow> dayOf(NSDate date) const;
    // The selected days of the range, in order. An open end runs to
    // kLastGregorianDay for a Gregorian selection and to the lunar
    // calendar's last day for one that needs a lunar date.
    std::vector<NSDate> find(const DaySelection& selection, const DayRange& range) const;
    // The first day after the lunar calendar's end.
    GregorianDay firstDayWithoutLunar() const;

    const std::vector<DayIndexRow>& rows() const { return m_rows; }

private:
    DayIndex();

    // The row of the day numbered `index` from the first day (0), computed
    // for the days after the table.
    DayIndexRow rowAt(std::int64_t index) const;

    std::vector<DayIndexRow> m_rows;
    std::int64_t m_firstDayNumber { 0 };
};

}
