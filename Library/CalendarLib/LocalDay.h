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

}
