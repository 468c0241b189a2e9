#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSTimeZone.h"

#include <cstdint>

namespace daymark {

// Seconds since 2001-01-01 00:00:00 UTC, the epoch of the Core Foundation
// date functions.
using CFAbsoluteTime = double;
using CFTimeInterval = double;
constexpr CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;

// A broken-down Gregorian date. Fields may be out of range when handed to
// CFGregorianDateGetAbsoluteTime; they roll over (day 0 is the last day of
// the previous month).
struct CFGregorianDate {
    std::int32_t year { 0 };
    std::int8_t month { 0 };
    std::int8_t day { 0 };
    std::int8_t hour { 0 };
    std::int8_t minute { 0 };
    double second { 0 };
};

constexpr CFAbsoluteTime CFDateGetAbsoluteTime(NSDate date)
{
    return date.timeIntervalSince1970() - kCFAbsoluteTimeIntervalSince1970;
}
constexpr NSDate CFDateCreate(CFAbsoluteTime time)
{
    return NSDate::dateWithTimeIntervalSince1970(time + kCFAbsoluteTimeIntervalSince1970);
}
CFAbsoluteTime CFAbsoluteTimeGetCurrent();

CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate date, const NSTimeZone& zone);
// The second carries the fraction of the instant.
CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime time, const NSTimeZone& zone);
// 1 = Monday ... 7 = Sunday.
std::int32_t CFAbsoluteTimeGetDayOfWeek(CFAbsoluteTime time, const NSTimeZone& zone);

}
