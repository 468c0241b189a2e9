#pragma once

#include "Library/CalendarLib/GregorianDay.h"
#include "platform/foundation/NSDate.h"

namespace daymark {

// The bridge between instants and zone-free days for the lunar and term
// arithmetic, always through the Gregorian calendar of the device's zone,
// so daylight-saving and historical offsets are those of the day itself.

// The Gregorian day on which the instant falls in the device's zone.
GregorianDay localDayOf(NSDate date);
// 00:00 of the day in the device's zone (the first instant of the day where
// a zone skips midnight).
NSDate startOfLocalDay(const GregorianDay& day);
// The instant moved by whole calendar days in the device's zone, keeping its
// wall-clock time: a 23- or 25-hour day of a daylight-saving change is one
// step, where 86,400-second steps would skip or repeat a date.
NSDate dateByAddingDays(NSDate date, int days);

}
