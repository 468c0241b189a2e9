/*
 * Turns instants into zone-free calendar days and back, in the device's zone or in one fixed zone
 * used for stored days. A stored day is the fixed zone's midnight, so it names the same date
 * wherever the device is. Conversions between the two go through a GregorianDay, not through an
 * hour offset.
 */
#include "Library/CalendarLib/LocalDay.h"

#include "Library/CalendarLib/CivilDays.h"

#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSTimeZone.h"

namespace daymark {

namespace {

// The components of a day's first moment, for a calendar of any zone.
NSDateComponents midnightOf(const GregorianDay& day)
{
    NSDateComponents parts;
    parts.year = day.year;
    parts.month = day.month;
    parts.day = day.day;
    parts.hour = 0;
    parts.minute = 0;
    parts.second = 0;
    return parts;
}

} // namespace

GregorianDay localDayOf(NSDate date)
{
    const NSDateComponents parts = NSCalendar(NSGregorianCalendar)
                                       .components(NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit, date);
    return GregorianDay { parts.year, parts.month, parts.day };
}

NSDate startOfLocalDay(const GregorianDay& day)
{
    return NSCalendar(NSGregorianCalendar).dateFromComponents(midnightOf(day));
}

NSDate dateByAddingDays(NSDate date, int days)
{
    // Only the day field is set, so the calendar moves the date and keeps the time of day.
    NSDateComponents step;
    step.day = days;
    return NSCalendar(NSGregorianCalendar).dateByAddingComponents(step, date);
}

// Days that are dates (CivilDays.h).

namespace {

NSCalendar civilCalendarIn(const NSTimeZone& zone)
{
    NSCalendar calendar(NSGregorianCalendar);
    calendar.setTimeZone(zone);
    return calendar;
}

NSTimeZone civilStoredDayZone()
{
    static const NSTimeZone zone = *NSTimeZone::timeZoneWithName(storedDayZoneName());
    return zone;
}

GregorianDay civilDayIn(NSDate date, const NSTimeZone& zone)
{
    const NSDateComponents parts
        = civilCalendarIn(zone).components(NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit, date);
    return GregorianDay { parts.year, parts.month, parts.day };
}

}

const std::string& storedDayZoneName()
{
    static const std::string name = "Asia/Shanghai";
    return name;
}

GregorianDay storedDayOf(NSDate stored)
{
    return civilDayIn(stored, civilStoredDayZone());
}

NSDate storedInstantOfDay(const GregorianDay& day)
{
    return civilCalendarIn(civilStoredDayZone()).dateFromComponents(midnightOf(day));
}

std::int64_t storedDayLowerBoundMilliseconds(const GregorianDay& day)
{
    // For 1970-01-02 the midnight at UTC+8 is 16:00 UTC the day before, which gives 57,600,000.
    return static_cast<std::int64_t>(storedInstantOfDay(day).timeIntervalSince1970() * 1000.0);
}

NSDate localDateOfStoredDay(NSDate stored)
{
    // The date must be read in the stored zone first: midnight of 1 May there is still 30 April in
    // New York, and reading it in the device's zone would lose a day.
    return startOfLocalDay(storedDayOf(stored));
}

NSDate storedDayOfLocalDate(NSDate local)
{
    return storedInstantOfDay(localDayOf(local));
}

GregorianDay dayInZone(NSDate date, const std::optional<std::string>& zoneName)
{
    // A missing, empty or unknown zone name falls through to the device's zone.
    if (zoneName && !zoneName->empty())
        if (auto zone = NSTimeZone::timeZoneWithName(*zoneName))
            return civilDayIn(date, *zone);
    return localDayOf(date);
}

}
