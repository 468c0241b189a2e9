#include "Library/CalendarLib/AllDayTimes.h"

#include "Library/CalendarLib/CivilDays.h"
#include "Library/CalendarLib/LocalDay.h"

#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSTimeZone.h"

#include <algorithm>

namespace daymark {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

NSTimeZone allDayZone(const std::optional<std::string>& scheduleZone)
{
    if (scheduleZone && !scheduleZone->empty())
        if (auto zone = NSTimeZone::timeZoneWithName(*scheduleZone))
            return *zone;
    return *NSTimeZone::timeZoneWithName(storedDayZoneName());
}

// The wall time on the date in the zone, the seconds carried into whole
// calendar days first. Of the zone's offsets a day and a half either side
// (a clock change between them is the only one near the wall time), the
// instant is the first that reads as that wall time; where none does, the
// clock skipped it and the instant is the one the clock reaches by going
// on past the gap, as the C library reads such a time. Worked out from the
// zone's offsets alone: a calendar's own reading of a skipped midnight
// where a zone changes its standard offset can fall on the day before.
NSDate wallTimeIn(const NSTimeZone& zone, const GregorianDay& day, std::int64_t secondsIntoDay)
{
    std::int64_t days = secondsIntoDay / kSecondsPerDay;
    std::int64_t seconds = secondsIntoDay % kSecondsPerDay;
    if (seconds < 0) {
        seconds += kSecondsPerDay;
        --days;
    }
    const double asUtc = static_cast<double>((day.dayNumber() + days) * kSecondsPerDay + seconds);
    constexpr double kReach = 1.5 * kSecondsPerDay;
    const int offsets[] = { zone.secondsFromGMTForDate(NSDate::dateWithTimeIntervalSince1970(asUtc - kReach)),
        zone.secondsFromGMTForDate(NSDate::dateWithTimeIntervalSince1970(asUtc + kReach)) };
    std::optional<double> first;
    double latest = asUtc - offsets[0];
    for (const int offset : offsets) {
        const double candidate = asUtc - offset;
        latest = std::max(latest, candidate);
        if (zone.secondsFromGMTForDate(NSDate::dateWithTimeIntervalSince1970(candidate)) == offset
            && (!first || candidate < *first))
            first = candidate;
    }
    return NSDate::dateWithTimeIntervalSince1970(first.value_or(latest));
}

struct WallTime {
    GregorianDay day;
    std::int64_t secondsIntoDay { 0 };
};

// The date and wall time of an instant in the zone.
WallTime wallTimeOf(NSDate instant, const NSTimeZone& zone)
{
    const NSDateComponents wall
        = NSCalendar(NSGregorianCalendar, zone)
              .components(NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit | NSHourCalendarUnit
                      | NSMinuteCalendarUnit | NSSecondCalendarUnit,
                  instant);
    return { GregorianDay { wall.year, wall.month, wall.day },
        std::int64_t { wall.hour } * 3600 + wall.minute * 60 + wall.second };
}

}

std::string allDayZoneName(const std::optional<std::string>& scheduleZone)
{
    return allDayZone(scheduleZone).name();
}

GregorianDay allDayDateOf(NSDate stored, const std::optional<std::string>& scheduleZone)
{
    const NSDateComponents parts = NSCalendar(NSGregorianCalendar, allDayZone(scheduleZone))
                                       .components(NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit, stored);
    return GregorianDay { parts.year, parts.month, parts.day };
}

NSDate allDayStoredTime(
    const GregorianDay& day, std::int64_t secondsIntoDay, const std::optional<std::string>& scheduleZone)
{
    return wallTimeIn(allDayZone(scheduleZone), day, secondsIntoDay);
}

NSDate allDayTimeInDeviceZone(NSDate stored, const std::optional<std::string>& scheduleZone)
{
    const NSTimeZone zone = allDayZone(scheduleZone);
    if (zone == NSTimeZone::defaultTimeZone())
        return stored;
    const WallTime wall = wallTimeOf(stored, zone);
    return wallTimeOnDate(wall.day, wall.secondsIntoDay);
}

NSDate allDayTimeInScheduleZone(NSDate local, const std::optional<std::string>& scheduleZone)
{
    const WallTime wall = wallTimeOf(local, NSTimeZone::defaultTimeZone());
    return allDayStoredTime(wall.day, wall.secondsIntoDay, scheduleZone);
}

NSDate allDayStopOfDate(const GregorianDay& day, const std::optional<std::string>& scheduleZone)
{
    return allDayStoredTime(day, kRepeatStopSecond, scheduleZone);
}

ScheduleExceptList exceptionsInDeviceZone(const ScheduleExceptList& excepts, const std::optional<std::string>& scheduleZone)
{
    ScheduleExceptList local;
    local.reserve(excepts.size());
    for (const auto& except : excepts) {
        if (!except)
            continue;
        auto copy = std::make_shared<ScheduleExcept>(*except);
        if (copy->exceptDate)
            copy->exceptDate = wallTimeOnDate(allDayDateOf(*copy->exceptDate, scheduleZone), 0);
        local.push_back(std::move(copy));
    }
    return local;
}

NSDate wallTimeOnDate(const GregorianDay& day, std::int64_t secondsIntoDay)
{
    return wallTimeIn(NSTimeZone::defaultTimeZone(), day, secondsIntoDay);
}

std::int64_t wallSecondsOf(NSDate instant)
{
    return wallTimeOf(instant, NSTimeZone::defaultTimeZone()).secondsIntoDay;
}

}
