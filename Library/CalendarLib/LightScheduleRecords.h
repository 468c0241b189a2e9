#pragma once

#include "Library/CalendarLib/RecordFields.h"
#include "Library/CalendarLib/ScheduleChildRecords.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace daymark {

// Light projections of a schedule for the instance and alarm queries, and
// the expansion state of one schedule. Plain values.

// One occurrence as the views' instance queries and the friends' repeat
// engine return it.
class ScheduleWithOnlyDate {
public:
    // The schedule the occurrence belongs to.
    std::uint64_t ID { 0 };
    // Seconds; the instance queries leave it 0.
    std::int32_t duration { 0 };
    OptionalDate startTime;

    // Earlier start first; occurrences at the same start are the same.
    NSComparisonResult compare(const ScheduleWithOnlyDate& other) const;
    std::shared_ptr<ScheduleWithOnlyDate> copyWithZone() const;
};

using ScheduleWithOnlyDateList = std::vector<std::shared_ptr<ScheduleWithOnlyDate>>;

// One occurrence as the alarm registration queries return it.
class ScheduleForRegisterAlarm {
public:
    std::uint64_t ID { 0 };
    OptionalText title;
    OptionalDate startTime;
    bool allDayEvent { false };
    bool isAllDayEvent() const { return allDayEvent; }
    void setAllDayEvent(bool allDay) { allDayEvent = allDay; }

    NSComparisonResult compare(const ScheduleForRegisterAlarm& other) const;
    std::shared_ptr<ScheduleForRegisterAlarm> copyWithZone() const;
};

using ScheduleForRegisterAlarmList = std::vector<std::shared_ptr<ScheduleForRegisterAlarm>>;

// The repeat-rule fields of a schedule, each meaning what the Schedule
// field of the same name means.
class ScheduleWithOnlyRepeatInfo {
public:
    std::uint64_t ID { 0 };
    OptionalDate startTime;
    OptionalText timezone;
    std::int32_t duration { 0 };
    bool checkCompleted { false };
    bool isCheckCompleted() const { return checkCompleted; }
    void setCheckCompleted(bool completed) { checkCompleted = completed; }
    std::int32_t repeatType { 0 };
    bool repeatFinished { false };
    bool isRepeatFinished() const { return repeatFinished; }
    void setRepeatFinished(bool finished) { repeatFinished = finished; }
    OptionalDate repeatStopTime;
    std::int32_t repeatCount { 0 };
    std::int32_t repeatFrequency { 0 };
    OptionalText repeatMonth;
    OptionalText repeatMonthDay;
    OptionalText repeatDay;
    OptionalText repeatWeekNumber;
    OptionalText repeatYearDay;
    ScheduleExceptList except;

    NSComparisonResult compare(const ScheduleWithOnlyRepeatInfo& other) const;
};

// The expansion state of one schedule (a row of schedule_expand).
class ScheduleExpander {
public:
    // The row id, kept in 64 bits: row ids of the table are 64-bit.
    std::int64_t ID { 0 };
    OptionalDate expandToDate;
    bool isDone { false };
    void setIsDone(bool done) { isDone = done; }
    std::int32_t instanceCount { 0 };
    std::uint64_t scheduleId { 0 };
};

}
