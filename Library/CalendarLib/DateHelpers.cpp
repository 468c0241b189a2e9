/*
 * Converts between instants, calendar fields, stored milliseconds and display text. Work on fields
 * follows one path: a Gregorian calendar splits an instant into components, a helper adjusts them,
 * and build turns them back into an instant, so month lengths and daylight-saving changes are left
 * to the calendar. The text helpers go through one formatting function and differ mainly in their
 * pattern. No state is kept between calls, as calendars and formatters are made where they are
 * used.
 */
#include "Library/CalendarLib/DateHelpers.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/Text.h"

#include <array>
#include <cmath>
#include <limits>

namespace daymark {

namespace {

// The largest 32-bit int, held as a double. getGregorianDate stores it to say that no second was
// read, and wholeSecond turns it back into 0, so both must keep using the same value.
constexpr double kNotSetSecond = 2147483647.0;
constexpr unsigned kDateUnits = NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit;
constexpr unsigned kMinuteUnits = kDateUnits | NSHourCalendarUnit | NSMinuteCalendarUnit;

NSCalendar gregorian()
{
    return NSCalendar(NSGregorianCalendar);
}

NSCalendar gregorianUTC()
{
    return NSCalendar(NSGregorianCalendar, NSTimeZone::timeZoneForSecondsFromGMT(0));
}

// Fields outside their usual range are passed on as they are, and the calendar rolls them over.
// The month helpers depend on this: month 13 becomes January of the next year, and day 0 the last
// day of the month before.
NSDate build(const NSCalendar& calendar, int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    NSDateComponents components;
    components.year = year;
    components.month = month;
    components.day = day;
    components.hour = hour;
    components.minute = minute;
    components.second = second;
    return calendar.dateFromComponents(components);
}

NSDate fromInformation(const NSCalendar& calendar, const DateInformation& information)
{
    return build(calendar, information.year, information.month, information.day, information.hour,
        information.minute, information.second);
}

// The record's double second as the integer second the builders add. The
// not-set marker, and anything beyond it, adds nothing (a conversion that
// saturates would land on the marker too).
int wholeSecond(double second)
{
    // NaN has to be caught before the cast below, because converting it to int is undefined.
    if (std::isnan(second) || second >= kNotSetSecond)
        return 0;
    if (second <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    // The fraction is cut toward zero, so 59.9 gives 59.
    return static_cast<int>(second);
}

NSDate fromGregorian(const NSCalendar& calendar, const CFGregorianDate& gregorian)
{
    return build(calendar, gregorian.year, gregorian.month, gregorian.day, gregorian.hour, gregorian.minute,
        wholeSecond(gregorian.second));
}

// Whole calendar days from one instant to another, partial days dropped
// toward zero. Days are added through the calendar, so a 23- or 25-hour day
// of a daylight-saving change still counts as one.
int wholeDaysBetween(const NSCalendar& calendar, NSDate from, NSDate to)
{
    // Each candidate is counted from the starting instant, so it keeps that instant's time of day
    // across a clock change.
    auto plusDays = [&](int days) {
        NSDateComponents step;
        step.day = days;
        return calendar.dateByAddingComponents(step, from);
    };
    // Only a first guess, since it takes every day as 86,400 seconds. Across a 23-hour day it
    // gives 0 where the calendar counts 1, and the loops below correct it.
    double estimate = std::trunc(to.timeIntervalSinceDate(from) / 86400.0);
    // Half the int range keeps the cast defined and leaves room for the days + 1 and days - 1
    // probes.
    constexpr double limit = std::numeric_limits<int>::max() / 2;
    int days = static_cast<int>(std::fmax(-limit, std::fmin(limit, estimate)));
    // Going forward, the result is the largest count that does not pass the target. The first loop
    // lowers a guess that is too high, the second raises one that is too low.
    if (from <= to) {
        while (days > 0 && plusDays(days) > to)
            --days;
        while (plusDays(days + 1) <= to)
            ++days;
    } else {
        // Going back, the comparisons are mirrored so that partial days still drop toward zero.
        // From the 10th at 12:00 to the 8th at 18:00 the guess is -1.75, cut to -1; one more step
        // would reach the 8th at 12:00, before the target, so -1 stands.
        while (days < 0 && plusDays(days) < to)
            ++days;
        while (plusDays(days - 1) >= to)
            --days;
    }
    return days;
}

std::string format(NSDate date, std::string pattern)
{
    NSDateFormatter formatter;
    formatter.setDateFormat(std::move(pattern));
    return formatter.stringFromDate(date);
}

// Platform weekday 1 (Sunday) is the last of a Monday-first list.
std::size_t mondayFirstIndex(int weekday)
{
    // Expects 1 to 7: Monday (2) gives 0 and Saturday (7) gives 5. The callers index seven-entry
    // arrays with the result unchecked.
    return weekday == 1 ? 6 : static_cast<std::size_t>(weekday - 2);
}

// A field of a description text, by UTF-16 positions, read as the
// platform's lenient integer (0 when not numeric).
int numberAt(std::string_view text, std::size_t position, std::size_t length)
{
    return intValue(substringWithRange(text, NSRange { position, length }));
}

}

std::int64_t toMilliSecond(NSDate date)
{
    // Plain double arithmetic, truncated toward zero: stored times depend on
    // it. A time that came from whole milliseconds can land a hair below its
    // millisecond after the multiplication (1088130632.409 * 1000 gives
    // 1088130632408.99…); truncating that would lose a millisecond on
    // every read and write, so a neighbour that maps back to exactly this instant wins.
    const double seconds = date.timeIntervalSince1970();
    // A time from outside (a sync item, a file) may lie beyond what 64-bit
    // milliseconds hold; converting it would be undefined, so it saturates
    // (NaN reads as 0) and the stores refuse such times before they get here.
    const double product = seconds * 1000.0;
    constexpr double kLimit = 9223372036854774784.0; // the largest double below 2^63
    if (std::isnan(product))
        return 0;
    // The limit itself saturates too. Doubles this large lie 1024 apart, so whatever passes both
    // checks is far enough from the ends that adding or subtracting 1 below cannot overflow.
    if (product >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    if (product <= -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    const auto truncated = static_cast<std::int64_t>(product);
    // The upper neighbour repairs times after 1970, the lower one times before it, where
    // truncation moves up toward zero. A time with a real fraction of a millisecond matches
    // neither: 1.2345 seconds stays 1234.
    for (std::int64_t neighbour : { truncated + 1, truncated - 1 }) {
        if (static_cast<double>(neighbour) / 1000.0 == seconds)
            return neighbour;
    }
    return truncated;
}

NSDate dateFromMilliSecond(std::int64_t milliseconds)
{
    // This is the same division that toMilliSecond tests its neighbours with. Changing one without
    // the other would break the round trip of stored times.
    return NSDate::dateWithTimeIntervalSince1970(static_cast<double>(milliseconds) / 1000.0);
}

DateInformation dateInformation(NSDate date)
{
    NSDateComponents components = gregorian().components(
        kMinuteUnits | NSSecondCalendarUnit | NSWeekdayCalendarUnit, date);
    return DateInformation { .day = components.day, .month = components.month, .year = components.year,
        .weekday = components.weekday, .minute = components.minute, .hour = components.hour,
        .second = components.second };
}

// The weekday in the record is ignored; the date fields alone decide the day.
NSDate dateFromDateInformation(const DateInformation& information)
{
    return fromInformation(gregorian(), information);
}

// Reads the fields as UTC wall-clock time: an hour of 8 means 08:00 UTC, even if the record was
// filled by dateInformation in another zone.
NSDate GMTDateFromDateInformation(const DateInformation& information)
{
    return fromInformation(gregorianUTC(), information);
}

// Seconds are not asked for, and the marker takes their place. Passing the result to
// dateFromCFGregorianDate therefore gives the start of the minute: 10:15:42 comes back as
// 10:15:00.
CFGregorianDate getGregorianDate(NSDate date)
{
    NSDateComponents components = gregorian().components(kMinuteUnits, date);
    CFGregorianDate result;
    result.year = components.year;
    result.month = static_cast<std::int8_t>(components.month);
    result.day = static_cast<std::int8_t>(components.day);
    result.hour = static_cast<std::int8_t>(components.hour);
    result.minute = static_cast<std::int8_t>(components.minute);
    result.second = kNotSetSecond;
    return result;
}

NSDate dateFromCFGregorianDate(const CFGregorianDate& gregorianDate)
{
    return fromGregorian(gregorian(), gregorianDate);
}

NSDate GMTDateFromCFGregorianDate(const CFGregorianDate& gregorianDate)
{
    return fromGregorian(gregorianUTC(), gregorianDate);
}

NSDateComponents dateComponentsDetail(NSDate date)
{
    return gregorian().components(kMinuteUnits | NSSecondCalendarUnit | NSWeekCalendarUnit | NSWeekdayCalendarUnit
            | NSWeekOfMonthCalendarUnit,
        date);
}

// Separators are not checked, so "2024/03/05" reads like "2024-03-05". A field that is not numeric
// reads as 0 and rolls over in build instead of failing: "2024-03-xx" gives 29 February 2024.
std::optional<NSDate> dateFromDescriptionString(std::string_view text)
{
    // The positions read are those of "yyyy-MM-dd" and "yyyy-MM-dd HH:mm";
    // a shorter text would be read past its end.
    constexpr std::size_t kDateLength = 10;
    constexpr std::size_t kDateTimeLength = 16;
    std::size_t length = utf16Length(text);
    // Lengths of 11 to 15 are refused because they hold only part of a time. Anything past the
    // 16th position, such as seconds, is ignored.
    if (length < kDateLength || (length > kDateLength && length < kDateTimeLength))
        return std::nullopt;
    bool withTime = length > kDateLength;
    return build(gregorian(), numberAt(text, 0, 4), numberAt(text, 5, 2), numberAt(text, 8, 2),
        withTime ? numberAt(text, 11, 2) : 0, withTime ? numberAt(text, 14, 2) : 0);
}

std::optional<NSDate> dateFromFullStyleDateStr(const std::string& text)
{
    NSDateFormatter formatter;
    formatter.setDateFormat("yyyy-MM-dd");
    return formatter.dateFromString(text);
}

// Keeps the wall-clock reading and changes the instant. With the default calendar at UTC+8, 09:00
// there (01:00 UTC) moved to a UTC+9 zone is 09:00 in that zone, which is 00:00 UTC. An unknown
// zone name gives no date.
std::optional<NSDate> dateWithNewTimeZone(NSDate date, const std::string& timeZoneName)
{
    std::optional<NSTimeZone> zone = NSTimeZone::timeZoneWithName(timeZoneName);
    if (!zone)
        return std::nullopt;
    NSDateComponents wallClock = gregorian().components(kMinuteUnits | NSSecondCalendarUnit, date);
    return NSCalendar(NSGregorianCalendar, *zone).dateFromComponents(wallClock);
}

NSDate currentDateTime()
{
    // The trip through whole-second fields drops the fraction of the current second.
    return dateFromDateInformation(dateInformation(NSDate::date()));
}

NSDate getDatePart(NSDate date)
{
    NSCalendar calendar = gregorian();
    NSDateComponents day = calendar.components(kDateUnits, date);
    return build(calendar, day.year, day.month, day.day);
}

NSDate timelessDate(NSDate date)
{
    return getDatePart(date);
}

// The month stays; it is the day and the time that are reset, giving midnight on the 1st.
NSDate monthlessDate(NSDate date)
{
    NSCalendar calendar = gregorian();
    NSDateComponents month = calendar.components(kDateUnits, date);
    return build(calendar, month.year, month.month, 1);
}

NSDate firstOfCurrentMonthForDate(NSDate date)
{
    return monthlessDate(date);
}

NSDate firstOfNextMonthForDate(NSDate date)
{
    NSCalendar calendar = gregorian();
    NSDateComponents month = calendar.components(kDateUnits, date);
    // In December this asks for month 13, which the calendar turns into January of the next year.
    return build(calendar, month.year, month.month + 1, 1);
}

NSDate firstOfCurrentMonth()
{
    return monthlessDate(NSDate::date());
}

NSDate lastOfCurrentMonth()
{
    return lastMonthDayOfDate(NSDate::date());
}

// Unlike monthlessDate, this keeps the hour and minute: 17 March 14:25:40 becomes 1 March
// 14:25:00. The seconds go because getGregorianDate does not read them.
NSDate firstMonthDayOfDate(NSDate date)
{
    CFGregorianDate first = getGregorianDate(date);
    first.day = 1;
    return dateFromCFGregorianDate(first);
}

NSDate firstDayOfMonth(NSDate date)
{
    return firstMonthDayOfDate(date);
}

// The result is midnight at the start of the last day, not the end of the month, so as an upper
// bound it leaves out nearly all of that day.
NSDate lastMonthDayOfDate(NSDate date)
{
    // Day 0 of the next month, asked of the calendar: stepping back 86,400
    // seconds from the next month's first midnight lands an hour off when
    // the last day of the month is a daylight-saving change.
    NSCalendar calendar = gregorian();
    NSDateComponents month = calendar.components(kDateUnits, date);
    return build(calendar, month.year, month.month + 1, 0);
}

NSDate lastDayOfMonth(NSDate date)
{
    return lastMonthDayOfDate(date);
}

int daysInMonth(NSDate date)
{
    NSCalendar calendar = gregorian();
    NSDateComponents month = calendar.components(kDateUnits, date);
    // For February 2024 this asks for day 0 of March, which is 29 February, so the answer is 29.
    NSDate lastDay = build(calendar, month.year, month.month + 1, 0);
    return calendar.components(NSDayCalendarUnit, lastDay).day;
}

int weekday(NSDate date)
{
    return gregorian().components(NSWeekdayCalendarUnit, date).weekday;
}

int weekdayWithMondayFirst(NSDate date)
{
    int sundayFirst = weekday(date);
    // Sunday moves from 1 to 7 and every other day down by one, so Monday is 1.
    return sundayFirst == 1 ? 7 : sundayFirst - 1;
}

// Counts which occurrence of its weekday the date is within the month: the 15th is always the
// third.
int dayOfWeekInMonth(NSDate date)
{
    return gregorian().components(NSWeekdayOrdinalCalendarUnit, date).weekdayOrdinal;
}

// These names are fixed text, whereas ChineseWeekdayStr looks its name up in the localization
// table.
std::string simpleChineseWeekdayStr(NSDate date)
{
    static constexpr std::array<const char*, 7> kNames { "一", "二", "三", "四", "五", "六", "日" };
    return kNames[mondayFirstIndex(weekday(date))];
}

std::string ChineseWeekdayStr(NSDate date)
{
    static constexpr std::array<const char*, 7> kKeys { "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
        "Saturday", "Sunday" };
    return NSLocalizedString(kKeys[mondayFirstIndex(weekday(date))], "");
}

// Compares calendar fields, not elapsed time: 23:59 and 00:01 two minutes later are different
// days. It uses the user's current calendar, unlike the Gregorian one used elsewhere here, but
// reads both dates with the same one.
bool isSameDay(NSDate date, NSDate other)
{
    NSCalendar calendar = NSCalendar::currentCalendar();
    NSDateComponents a = calendar.components(kDateUnits, date);
    NSDateComponents b = calendar.components(kDateUnits, other);
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

bool isToday(NSDate date)
{
    return isSameDay(date, NSDate::date());
}

// Positive when the other date is later. It counts full days, not midnights passed: Monday 23:00
// to Tuesday 01:00 is 0. To compare dates alone, pass both through getDatePart first.
int differenceInDaysTo(NSDate date, NSDate other)
{
    return wholeDaysBetween(gregorian(), date, other);
}

int differenceInMonthsTo(NSDate date, NSDate other)
{
    NSCalendar calendar = gregorian();
    NSDateComponents from = calendar.components(kDateUnits, monthlessDate(date));
    NSDateComponents to = calendar.components(kDateUnits, monthlessDate(other));
    // Days of the month play no part, so 31 January to 1 February is 1. November 2023 to February
    // 2024 gives 12 + (2 - 11) = 3.
    return (to.year - from.year) * 12 + (to.month - from.month);
}

std::string dateDescription(NSDate date)
{
    // The day is the one in the platform's description text, whose time zone need not be the one
    // fullStyleDate formats in.
    return date.description().substr(0, 10);
}

std::string yearStr(NSDate date)
{
    return format(date, "yyyy");
}

std::string monthStr(NSDate date)
{
    return format(date, "MMMM");
}

std::string dayStr(NSDate date)
{
    return format(date, "d");
}

std::string hourStr(NSDate date)
{
    return format(date, "h a");
}

int dayNumber(NSDate date)
{
    return intValue(format(date, "d"));
}

std::string monthYearString(NSDate date)
{
    return format(date, "MMMM yyyy");
}

std::string fullStyleDate(NSDate date)
{
    return format(date, "yyyy-MM-dd");
}

std::string fullStyleDateChinese(NSDate date)
{
    return format(date, "yyyy年MM月dd日");
}

std::string fullStyleDateWithWeekDay(NSDate date)
{
    return fullStyleDateChinese(date) + " " + ChineseWeekdayStr(date);
}

std::string fullStyleDateWithoutDay(NSDate date)
{
    return format(date, "yyyy年MM月");
}

std::string fullStyleDateWithoutYear(NSDate date)
{
    return format(date, "MM-dd");
}

std::string fullStyleChineseDateWithoutYear(NSDate date)
{
    return format(date, "MM月dd日");
}

std::string fullStyleDateWithSep(NSDate date, std::string_view separator)
{
    std::string pattern = "yyyy";
    // The separator becomes part of the pattern, so letters in it would be read as date fields
    // unless quoted. Punctuation such as "." comes out as it is.
    pattern.append(separator).append("MM").append(separator).append("dd");
    return format(date, std::move(pattern));
}

std::string yearMonthStrWithSep(NSDate date, std::string_view separator)
{
    std::string pattern = "yyyy";
    pattern.append(separator).append("MM");
    return format(date, std::move(pattern));
}

std::string fullStyleDateTime(NSDate date)
{
    return format(date, "yyyy-MM-dd HH:mm");
}

std::string dateStringWithFormat(NSDate date, const std::string& format)
{
    // The parameter hides the helper of the same name, so the call has to be qualified to reach
    // the function.
    return ::daymark::format(date, format);
}

std::string dateStringWithFormatter(NSDate date, const NSDateFormatter& formatter)
{
    return formatter.stringFromDate(date);
}

}
