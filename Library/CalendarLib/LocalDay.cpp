#include "Library/CalendarLib/LocalDay.h"

#include "platform/foundation/NSCalendar.h"

namespace daymark {

GregorianDay localDayOf(NSDate date)
{
    const NSDateComponents parts = NSCalendar(NSGregorianCalendar)
                                       .components(NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit, date);
    return GregorianDay { parts.year, parts.month, parts.day };
}

NSDate startOfLocalDay(const GregorianDay& day)
{
    NSDateComponents parts;
    parts.year = day.year;
    parts.month = day.month;
    parts.day = day.day;
    parts.hour = 0;
    parts.minute = 0;
    parts.second = 0;
    return NSCalendar(NSGregorianCalendar).dateFromComponents(parts);
}

NSDate dateByAddingDays(NSDate date, int days)
{
    NSDateComponents step;
    step.day = days;
    return NSCalendar(NSGregorianCalendar).dateByAddingComponents(step, date);
}

}
