/*
 * Converts between instants and calendar fields, and adds fields to an instant, by way of ICU
 * calendars. Each operation fetches an ICU calendar for the identifier, zone and week rules held
 * here, loads it with a time or with fields, and reads the result back in milliseconds. The marker
 * for an unset component runs through all of it: it selects defaults when a date is built and is
 * skipped when fields are added.
 */
#include "platform/foundation/NSCalendar.h"

#include "platform/foundation/IcuDates.h"
#include "platform/foundation/World.h"

#include <cmath>

namespace daymark {

namespace {

bool isSet(int value)
{
    return value != NSUndefinedDateComponent;
}

int orDefault(int value, int fallback)
{
    return isSet(value) ? value : fallback;
}

// ICU keeps milliseconds; the part of the instant below that is carried
// over so that a round trip through fields does not move the date.
NSDate fromUDate(double udate, double subMillisecond = 0)
{
    return NSDate::dateWithTimeIntervalSince1970(udate / 1000.0 + subMillisecond);
}

// The day part: the day of month wins when set; otherwise a weekday with its
// ordinal, its week of month or its week of year names the day.
void setDayFields(icu::Calendar& calendar, const NSDateComponents& c)
{
    if (isSet(c.day)) {
        calendar.set(UCAL_DATE, c.day);
        return;
    }
    // Of fields that conflict, ICU follows those set last, so each branch sets just the pair that
    // names the day. Example: month 1 of 2024 with weekday 2 and ordinal 3 is the third Monday, 15
    // January.
    if (isSet(c.weekday) && isSet(c.weekdayOrdinal)) {
        calendar.set(UCAL_DAY_OF_WEEK, c.weekday);
        calendar.set(UCAL_DAY_OF_WEEK_IN_MONTH, c.weekdayOrdinal);
        return;
    }
    if (isSet(c.weekday) && isSet(c.weekOfMonth)) {
        calendar.set(UCAL_WEEK_OF_MONTH, c.weekOfMonth);
        calendar.set(UCAL_DAY_OF_WEEK, c.weekday);
        return;
    }
    // The older field week stands in when weekOfYear is unset. A week of the year counts from the
    // year's start, so this pair is used only when no month is given.
    int weekOfYear = orDefault(c.weekOfYear, c.week);
    if (isSet(c.weekday) && isSet(weekOfYear) && !isSet(c.month)) {
        calendar.set(UCAL_WEEK_OF_YEAR, weekOfYear);
        calendar.set(UCAL_DAY_OF_WEEK, c.weekday);
        return;
    }
    // Nothing names a day, or a weekday stands alone: the first of the month.
    calendar.set(UCAL_DATE, 1);
}

}

NSCalendar::NSCalendar(std::string identifier)
    : NSCalendar(std::move(identifier), NSTimeZone::defaultTimeZone())
{
}

NSCalendar::NSCalendar(std::string identifier, NSTimeZone zone)
    : m_identifier(std::move(identifier))
    , m_timeZone(std::move(zone))
{
    // The week rules are read from the current world's locale once, here; a later change of locale
    // does not reach a calendar already made.
    auto rules = icudates::weekRules(World::current().locale());
    m_firstWeekday = rules.firstWeekday;
    m_minimumDaysInFirstWeek = rules.minimumDaysInFirstWeek;
}

NSCalendar NSCalendar::currentCalendar()
{
    return NSCalendar(NSGregorianCalendar);
}

void NSCalendar::setFirstWeekday(int weekday)
{
    // A value outside 1 to 7 is ignored and the earlier one stays.
    if (weekday >= 1 && weekday <= 7)
        m_firstWeekday = weekday;
}

void NSCalendar::setMinimumDaysInFirstWeek(int days)
{
    if (days >= 1 && days <= 7)
        m_minimumDaysInFirstWeek = days;
}

NSDateComponents NSCalendar::components(unsigned units, NSDate fromDate) const
{
    // The week rules are passed on every call, so a change through the setters takes effect with
    // the next conversion.
    icu::Calendar& calendar = icudates::calendar(icudates::calendarKind(m_identifier), m_timeZone.name(), m_firstWeekday, m_minimumDaysInFirstWeek);
    UErrorCode status = U_ZERO_ERROR;
    // Rounds down to a whole millisecond, also before 1970: -0.5 becomes -1 and stays in 1969.
    calendar.setTime(std::floor(icudates::toUDate(fromDate.timeIntervalSince1970())), status);
    NSDateComponents c;
    if (U_FAILURE(status))
        return c;
    auto field = [&](unsigned unit, UCalendarDateFields which, int& into, int offset = 0) {
        if (units & unit)
            into = calendar.get(which, status) + offset;
    };
    field(NSEraCalendarUnit, UCAL_ERA, c.era);
    field(NSYearCalendarUnit, UCAL_YEAR, c.year);
    // ICU counts months from 0, so January comes back as 0 + 1.
    field(NSMonthCalendarUnit, UCAL_MONTH, c.month, 1);
    field(NSDayCalendarUnit, UCAL_DATE, c.day);
    field(NSHourCalendarUnit, UCAL_HOUR_OF_DAY, c.hour);
    field(NSMinuteCalendarUnit, UCAL_MINUTE, c.minute);
    field(NSSecondCalendarUnit, UCAL_SECOND, c.second);
    field(NSWeekCalendarUnit, UCAL_WEEK_OF_YEAR, c.week);
    field(NSWeekOfYearCalendarUnit, UCAL_WEEK_OF_YEAR, c.weekOfYear);
    field(NSWeekdayCalendarUnit, UCAL_DAY_OF_WEEK, c.weekday);
    field(NSWeekdayOrdinalCalendarUnit, UCAL_DAY_OF_WEEK_IN_MONTH, c.weekdayOrdinal);
    field(NSWeekOfMonthCalendarUnit, UCAL_WEEK_OF_MONTH, c.weekOfMonth);
    // A failure while reading any field discards them all, so a caller never gets a half-filled
    // result.
    return U_SUCCESS(status) ? c : NSDateComponents {};
}

NSDate NSCalendar::dateFromComponents(const NSDateComponents& c) const
{
    icu::Calendar& calendar = icudates::calendar(icudates::calendarKind(m_identifier), m_timeZone.name(), m_firstWeekday, m_minimumDaysInFirstWeek);
    if (isSet(c.era))
        calendar.set(UCAL_ERA, c.era);
    calendar.set(UCAL_YEAR, orDefault(c.year, 1));
    // Back to ICU's count from 0: an unset month gives 0, January, and month 13 gives 12, which
    // rolls into the next year.
    calendar.set(UCAL_MONTH, orDefault(c.month, 1) - 1);
    setDayFields(calendar, c);
    calendar.set(UCAL_HOUR_OF_DAY, orDefault(c.hour, 0));
    calendar.set(UCAL_MINUTE, orDefault(c.minute, 0));
    calendar.set(UCAL_SECOND, orDefault(c.second, 0));
    // The components carry no milliseconds; without this the calendar's own would leak into the
    // date.
    calendar.set(UCAL_MILLISECOND, 0);
    // A lenient calendar computes any 32-bit fields without failing; the
    // status is checked for ICU's sake and a failure gives the epoch.
    UErrorCode status = U_ZERO_ERROR;
    double udate = calendar.getTime(status);
    return fromUDate(U_SUCCESS(status) ? udate : 0);
}

NSDate NSCalendar::dateByAddingComponents(const NSDateComponents& c, NSDate toDate, unsigned) const
{
    icu::Calendar& calendar = icudates::calendar(icudates::calendarKind(m_identifier), m_timeZone.name(), m_firstWeekday, m_minimumDaysInFirstWeek);
    UErrorCode status = U_ZERO_ERROR;
    double start = icudates::toUDate(toDate.timeIntervalSince1970());
    double whole = std::floor(start);
    calendar.setTime(whole, status);
    auto add = [&](UCalendarDateFields field, int amount) {
        // The unset marker is a huge number and must not reach ICU as an amount.
        if (isSet(amount) && amount)
            calendar.add(field, amount, status);
    };
    // The order changes the result: 30 January 2023 plus one month and one day goes to 28
    // February, then 1 March; with the day first it would end on 28 February.
    add(UCAL_ERA, c.era);
    add(UCAL_YEAR, c.year);
    add(UCAL_MONTH, c.month);
    add(UCAL_WEEK_OF_YEAR, c.week);
    add(UCAL_WEEK_OF_YEAR, c.weekOfYear);
    add(UCAL_WEEK_OF_MONTH, c.weekOfMonth);
    add(UCAL_DATE, c.day);
    add(UCAL_HOUR_OF_DAY, c.hour);
    add(UCAL_MINUTE, c.minute);
    add(UCAL_SECOND, c.second);
    double udate = calendar.getTime(status);
    if (U_FAILURE(status))
        return toDate;
    // Gives back the fraction cut off above: a start of 1000.4 ms is computed as 1000, and 0.0004
    // s is added to the result.
    return fromUDate(udate, (start - whole) / 1000.0);
}

}
