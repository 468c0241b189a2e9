#pragma once

#include "Library/CalendarLib/GregorianDay.h"
#include "Library/CalendarLib/ScheduleChildRecords.h"
#include "platform/foundation/NSDate.h"

#include <cstdint>
#include <optional>
#include <string>

namespace daymark {

// The times of an all-day schedule and of its alarms, converted in one
// place. Three kinds meet here:
// - a date: an all-day schedule's start, repeat stop and exceptions. Each
//   is stored as a wall time of its date in the zone the schedule names
//   (the start at 09:00, the stop at 23:59:59, an exception at 00:00) and
//   means that date in every zone. A schedule that names no zone, or one
//   this device does not know, came from an older client, which writes
//   Beijing time.
// - a wall time on a date: an all-day alarm's hour, that hour of that date
//   in the device's zone, however long the day is there.
// - an instant: what the two above become here, computed afresh from the
//   date whenever the device's zone may have changed, never carried over.

// The zone whose wall times an all-day schedule's stored times are.
std::string allDayZoneName(const std::optional<std::string>& scheduleZone);

// The date a stored start, stop or exception of an all-day schedule names.
GregorianDay allDayDateOf(NSDate stored, const std::optional<std::string>& scheduleZone);

// The stored form of a wall time (seconds after midnight) on a date, in
// the schedule's zone.
NSDate allDayStoredTime(const GregorianDay& day, std::int64_t secondsIntoDay,
    const std::optional<std::string>& scheduleZone);

// An all-day schedule's stored start or stop as the same date and wall
// time in the device's zone: the form its instances, lists, editor and
// alarms are made in.
NSDate allDayTimeInDeviceZone(NSDate stored, const std::optional<std::string>& scheduleZone);

// A time of the device's zone (an editor's date) as the stored form of the
// same date and wall time in the schedule's zone: allDayTimeInDeviceZone
// turned round.
NSDate allDayTimeInScheduleZone(NSDate local, const std::optional<std::string>& scheduleZone);

// The last second that a repeat ending on a date still covers.
inline constexpr std::int64_t kRepeatStopSecond = 23 * 3600 + 59 * 60 + 59;

// The stored stop of an all-day series that ends on the date.
NSDate allDayStopOfDate(const GregorianDay& day, const std::optional<std::string>& scheduleZone);

// An all-day schedule's exceptions as 00:00 of their dates in the device's
// zone (new records; the given ones are left as they are).
ScheduleExceptList exceptionsInDeviceZone(const ScheduleExceptList& excepts, const std::optional<std::string>& scheduleZone);

// A wall time on a date in the device's zone. Seconds past the day's end
// carry into the following dates and negative ones into earlier dates, as
// calendar days (a day before 09:00 is 09:00 of the day before, whatever
// its length). A time the zone skips moves on by the gap (the C library's
// reading of it); a time that occurs twice is its first occurrence.
NSDate wallTimeOnDate(const GregorianDay& day, std::int64_t secondsIntoDay);

// The wall time of an instant in the device's zone, in seconds after its
// date's midnight (what wallTimeOnDate takes).
std::int64_t wallSecondsOf(NSDate instant);

}
