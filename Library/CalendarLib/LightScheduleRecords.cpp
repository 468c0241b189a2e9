/*
 * Orders light schedule records by start time alone and clones them through their copy
 * constructors. Records with different ids can compare as the same, so the result is no test of
 * identity.
 */
#include "Library/CalendarLib/LightScheduleRecords.h"

namespace daymark {

NSComparisonResult ScheduleWithOnlyDate::compare(const ScheduleWithOnlyDate& other) const
{
    return compareDates(startTime, other.startTime);
}

std::shared_ptr<ScheduleWithOnlyDate> ScheduleWithOnlyDate::copyWithZone() const
{
    // The clone is a separate object, free to change without touching this one.
    return std::make_shared<ScheduleWithOnlyDate>(*this);
}

NSComparisonResult ScheduleForRegisterAlarm::compare(const ScheduleForRegisterAlarm& other) const
{
    return compareDates(startTime, other.startTime);
}

std::shared_ptr<ScheduleForRegisterAlarm> ScheduleForRegisterAlarm::copyWithZone() const
{
    return std::make_shared<ScheduleForRegisterAlarm>(*this);
}

NSComparisonResult ScheduleWithOnlyRepeatInfo::compare(const ScheduleWithOnlyRepeatInfo& other) const
{
    return compareDates(startTime, other.startTime);
}

}
