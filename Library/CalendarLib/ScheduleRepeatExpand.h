#pragma once

#include "Library/CalendarLib/LightScheduleRecords.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/MonthWeekDay.h"
#include "Library/CalendarLib/Schedule.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daymark {

// Expands one repeating schedule into its occurrences inside a window, in
// memory: it reads no table and changes nothing it is given. Used for
// friends' schedules, which have no stored instances.
//
// A series is the days from the first occurrence's day onward that the rule
// selects in its active periods (every repeatFrequency-th day, Monday-first
// week, month, year or lunar month counted from the first occurrence's), up
// to the day of the stop time, the first repeatCount of them when the count
// is positive. Excepted days use up their place in the count but yield
// nothing. The window [start, end] takes the occurrences whose instant is
// later than one second before start, through the whole day of end.
//
// Days are stepped through the calendar, so an occurrence keeps its wall
// time across a daylight-saving change. A frequency below 1 or a finished
// series yields nothing.
class ScheduleRepeatExpand {
public:
    ScheduleRepeatExpand() = default;

    // Copies of the schedule (repeatType 0, startTime the occurrence at the
    // schedule's hour and minute) in ascending order; nil for a type that is
    // not one of the six rules (0 and -1 among them). The editor's weekday
    // presets (12345, 135, 24) are weekly rules over their repeatDay, as
    // the stored instances have them.
    std::optional<ScheduleList> expandSchedule(const Schedule& schedule, NSDate startDate, NSDate endDate) const;
    // Every schedule's copies, sorted by start.
    ScheduleList expand(const ScheduleList& schedules, NSDate startDate, NSDate endDate) const;

    ScheduleList solarByDay(const Schedule& schedule, NSDate startDate, NSDate endDate) const;
    ScheduleList solarByWeek(const Schedule& schedule, NSDate startDate, NSDate endDate) const;
    ScheduleList solarByMonth(const Schedule& schedule, NSDate startDate, NSDate endDate) const;
    ScheduleList solarByYear(const Schedule& schedule, NSDate startDate, NSDate endDate) const;
    ScheduleList lunarByMonth(const Schedule& schedule, NSDate startDate, NSDate endDate) const;
    ScheduleList lunarByYear(const Schedule& schedule, NSDate startDate, NSDate endDate) const;

    // The date-only family: light occurrences (ID, start, duration); types
    // other than the six rules (the weekday presets among them) are
    // skipped, the rest sorted by start. It reads the window its own way:
    // the daily rule ends at the window end itself rather than at the end
    // of its day; month days by month come in whole active months, from the
    // one the window starts in (or the last active one before it), days
    // before the window included; month days by year and the lunar yearly
    // rule give nothing when the window starts in a year (lunar year) that
    // is not active, and the lunar yearly rule ends the call at a listed
    // day that a month lacks. Every occurrence counts towards the repeat
    // count, excepted or not.
    ScheduleWithOnlyDateList expand2(const ScheduleList& schedules, NSDate startDate, NSDate endDate) const;
    ScheduleWithOnlyDateList solarByDay2(const Schedule& schedule, NSDate startDate, NSDate endDate) const;
    ScheduleWithOnlyDateList solarByWeek2(const Schedule& schedule, NSDate startDate, NSDate endDate) const;
    ScheduleWithOnlyDateList solarByMonth2(const Schedule& schedule, NSDate startDate, NSDate endDate) const;
    ScheduleWithOnlyDateList solarByYear2(const Schedule& schedule, NSDate startDate, NSDate endDate) const;
    ScheduleWithOnlyDateList lunarByMonth2(const Schedule& schedule, NSDate startDate, NSDate endDate) const;
    ScheduleWithOnlyDateList lunarByYear2(const Schedule& schedule, NSDate startDate, NSDate endDate) const;

    // Calendar operations, Gregorian in the device's zone.
    static NSDate getDatePart(NSDate date);
    // The instant whose wall time in the named zone is the date's wall time
    // in the device zone; the date itself for an unknown zone.
    static NSDate convertDateTimeZone(NSDate date, const std::string& timeZoneDescription);
    // The day of the first date at the hour and minute of the second, 0 s.
    static NSDate getCopiedScheduleStartTime(NSDate day, NSDate time);
    static int weekdayWithMondayFirst(NSDate date);
    static int dayOfMonth(NSDate date);
    static int monthOfYear(NSDate date);
    static int maxiumDaysOfMonth(NSDate date);
    static int dayOfWeekInMonth(NSDate date);
    static int negativeDayOfWeekInMonth(NSDate date);

    // Rule text parsing. Flags: weekdays Monday first; month days with
    // slots 0-30 for -1..-31 and 31-61 for 1..31; months from 0.
    using WeekdayFlags = std::array<bool, 7>;
    using MonthDayFlags = std::array<bool, 62>;
    using MonthFlags = std::array<bool, 12>;
    static bool isRepeatFieldExisted(const OptionalText& field);
    // The ":"-separated tokens of a rule field, empty ones left out.
    static std::vector<std::string_view> repeatFieldTokens(std::string_view text);
    static void parseRepeatDaysInWeek(const std::string& text, WeekdayFlags& flags);
    static void parseRepeatMonthDays(const std::string& text, MonthDayFlags& flags);
    static void parseRepeatMonth(const std::string& text, MonthFlags& flags);
    // One value per week-and-weekday token, five (weeks 1-5) per bare name.
    static std::vector<MonthWeekDay> parseRepeatDaysInMonth(const std::string& text);

    const LunarCalendar& lunarCalendar() const { return m_lunarCalendar; }

private:
    LunarCalendar m_lunarCalendar;
};

}
