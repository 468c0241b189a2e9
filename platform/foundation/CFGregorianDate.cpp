/*
 * Converts between instants counted from 2001 and calendar fields in a given time zone, by way of
 * an ICU calendar. ICU counts milliseconds from 1970, so each conversion shifts the epoch and
 * scales the unit. Fractions of a second are split off before the calendar is used and added back
 * afterwards.
 */
#include "platform/foundation/CFGregorianDate.h"

#include "platform/foundation/IcuDates.h"
#include "platform/foundation/World.h"

#include <cmath>

namespace daymark {

namespace {

icu::Calendar& gregorianIn(const NSTimeZone& zone)
{
    return icudates::calendar(icudates::CalendarKind::ProlepticGregorian, zone.name());
}

}

CFAbsoluteTime CFAbsoluteTimeGetCurrent()
{
    return World::current().clock().now() - kCFAbsoluteTimeIntervalSince1970;
}

CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate date, const NSTimeZone& zone)
{
    icu::Calendar& calendar = gregorianIn(zone);
    // Whole seconds go through the calendar with the other fields so that a
    // rollover past a zone change lands right; the fraction is added after.
    double wholeSeconds = std::trunc(date.second);
    // Truncation leaves the fraction with the sign of the second: -1.25 gives -1 and -0.25.
    double fraction = date.second - wholeSeconds;
    // ICU fields are 32-bit. A larger count goes in as second 0 and is added to the result as
    // elapsed time.
    bool secondsFit = std::fabs(wholeSeconds) < 2147483647.0;
    calendar.set(UCAL_EXTENDED_YEAR, date.year);
    // ICU months start at 0, so month 0 becomes -1 and rolls back to the previous December.
    calendar.set(UCAL_MONTH, date.month - 1);
    calendar.set(UCAL_DATE, date.day);
    calendar.set(UCAL_HOUR_OF_DAY, date.hour);
    calendar.set(UCAL_MINUTE, date.minute);
    calendar.set(UCAL_SECOND, secondsFit ? static_cast<int32_t>(wholeSeconds) : 0);
    calendar.set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    double udate = calendar.getTime(status);
    double seconds = udate / 1000.0 + fraction + (secondsFit ? 0 : wholeSeconds);
    return seconds - kCFAbsoluteTimeIntervalSince1970;
}

CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime time, const NSTimeZone& zone)
{
    icu::Calendar& calendar = gregorianIn(zone);
    double since1970 = time + kCFAbsoluteTimeIntervalSince1970;
    // Floor, not truncation, keeps the fraction from going negative before 1970: -0.25 splits into
    // -1 and 0.75, which reads as second 59.75.
    double wholeSeconds = std::floor(since1970);
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(wholeSeconds * 1000.0, status);
    CFGregorianDate date;
    date.year = calendar.get(UCAL_EXTENDED_YEAR, status);
    date.month = static_cast<int8_t>(calendar.get(UCAL_MONTH, status) + 1);
    date.day = static_cast<int8_t>(calendar.get(UCAL_DATE, status));
    date.hour = static_cast<int8_t>(calendar.get(UCAL_HOUR_OF_DAY, status));
    date.minute = static_cast<int8_t>(calendar.get(UCAL_MINUTE, status));
    date.second = calendar.get(UCAL_SECOND, status) + (since1970 - wholeSeconds);
    return date;
}

std::int32_t CFAbsoluteTimeGetDayOfWeek(CFAbsoluteTime time, const NSTimeZone& zone)
{
    icu::Calendar& calendar = gregorianIn(zone);
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(std::floor((time + kCFAbsoluteTimeIntervalSince1970) * 1000.0), status);
    int sundayFirst = calendar.get(UCAL_DAY_OF_WEEK, status);
    // ICU numbers Sunday 1 to Saturday 7, so Monday's 2 becomes 1 and Sunday moves to 7.
    return sundayFirst == UCAL_SUNDAY ? 7 : sundayFirst - 1;
}

}
