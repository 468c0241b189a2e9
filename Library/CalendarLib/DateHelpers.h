#pragma once

#include "Library/CalendarLib/DateInformation.h"
#include "platform/foundation/CFGregorianDate.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDateFormatter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace daymark {

// Operations the system adds to NSDate. Calendar arithmetic is Gregorian in
// the device's zone, with a calendar or formatter made per call, so every
// operation may run on any thread. Only the GMT builders and dateDescription
// work in UTC.

// Conversions.
// Seconds times 1000.0, truncated toward zero: the unit of every stored and
// transmitted time.
std::int64_t toMilliSecond(NSDate date);
NSDate dateFromMilliSecond(std::int64_t milliseconds);
DateInformation dateInformation(NSDate date);
// The weekday field is ignored; out-of-range fields roll over.
NSDate dateFromDateInformation(const DateInformation& information);
NSDate GMTDateFromDateInformation(const DateInformation& information);
// Year to minute of the instant; the second holds the not-set marker
// 2147483647.0, so building it back gives a whole minute.
CFGregorianDate getGregorianDate(NSDate date);
// The second is truncated to an integer; 2147483647 counts as not set.
NSDate dateFromCFGregorianDate(const CFGregorianDate& gregorian);
NSDate GMTDateFromCFGregorianDate(const CFGregorianDate& gregorian);
// Year, month, day, hour, minute, second, week, weekday and week of month.
NSDateComponents dateComponentsDetail(NSDate date);
// "yyyy-MM-dd" or "yyyy-MM-dd HH:mm" read by character positions; nil when
// the text is too short for the positions it would be read at.
std::optional<NSDate> dateFromDescriptionString(std::string_view text);
// "yyyy-MM-dd"; nil when the text does not match.
std::optional<NSDate> dateFromFullStyleDateStr(const std::string& text);
// The same wall-clock time read in the named zone; nil for an unknown zone.
std::optional<NSDate> dateWithNewTimeZone(NSDate date, const std::string& timeZoneName);
// Now without the fraction of the second.
NSDate currentDateTime();

// Day and month boundaries, at 00:00 in the device zone unless said.
NSDate getDatePart(NSDate date);
NSDate timelessDate(NSDate date);
NSDate monthlessDate(NSDate date);
NSDate firstOfCurrentMonthForDate(NSDate date);
NSDate firstOfNextMonthForDate(NSDate date);
NSDate firstOfCurrentMonth();
NSDate lastOfCurrentMonth();
// The first of the month at the date's hour and minute, 0 seconds.
NSDate firstMonthDayOfDate(NSDate date);
NSDate firstDayOfMonth(NSDate date);
NSDate lastMonthDayOfDate(NSDate date);
NSDate lastDayOfMonth(NSDate date);
int daysInMonth(NSDate date);

// Weekdays and comparisons.
// 1 = Sunday ... 7 = Saturday.
int weekday(NSDate date);
// 1 = Monday ... 7 = Sunday, the numbering of rule strings and the day index.
int weekdayWithMondayFirst(NSDate date);
// Which occurrence of its weekday the day is within its month, from 1.
int dayOfWeekInMonth(NSDate date);
// "一" ... "日".
std::string simpleChineseWeekdayStr(NSDate date);
// The localized text of "Monday" ... "Sunday".
std::string ChineseWeekdayStr(NSDate date);
bool isSameDay(NSDate date, NSDate other);
bool isToday(NSDate date);
// Whole calendar days from date to other; negative when other is earlier.
int differenceInDaysTo(NSDate date, NSDate other);
// Whole months between the first days of the two months.
int differenceInMonthsTo(NSDate date, NSDate other);
// The UTC date of the instant as "yyyy-MM-dd".
std::string dateDescription(NSDate date);

// Formatting with the device's locale, calendar and zone.
std::string yearStr(NSDate date);
std::string monthStr(NSDate date);
std::string dayStr(NSDate date);
std::string hourStr(NSDate date);
int dayNumber(NSDate date);
std::string monthYearString(NSDate date);
std::string fullStyleDate(NSDate date);
std::string fullStyleDateChinese(NSDate date);
std::string fullStyleDateWithWeekDay(NSDate date);
std::string fullStyleDateWithoutDay(NSDate date);
std::string fullStyleDateWithoutYear(NSDate date);
std::string fullStyleChineseDateWithoutYear(NSDate date);
std::string fullStyleDateWithSep(NSDate date, std::string_view separator);
std::string yearMonthStrWithSep(NSDate date, std::string_view separator);
std::string fullStyleDateTime(NSDate date);
std::string dateStringWithFormat(NSDate date, const std::string& format);
std::string dateStringWithFormatter(NSDate date, const NSDateFormatter& formatter);

}
