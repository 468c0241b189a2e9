#pragma once

#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDate.h"

namespace daymark::test {

// A wall-clock time of a Gregorian day in the device's zone.
inline NSDate localTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    NSDateComponents parts;
    parts.year = year;
    parts.month = month;
    parts.day = day;
    parts.hour = hour;
    parts.minute = minute;
    parts.second = second;
    return NSCalendar(NSGregorianCalendar).dateFromComponents(parts);
}

}
