#pragma once

#include "Library/CalendarLib/Schedule.h"

namespace daymark {

// Shows a schedule that runs past midnight on every day it touches: the
// schedule itself, then one copy (only the start changed) for each
// following day that begins before the schedule ends. Days are stepped
// through the calendar, so a copy keeps the wall time of the start across a
// daylight-saving change.
class ScheduleCrossExpand {
public:
    // The schedule itself when startDate <= start < endDate, then the copies
    // starting inside [startDate, endDate) whose day begins before both the
    // schedule's end and endDate.
    ScheduleList expandFromSchedule(const std::shared_ptr<Schedule>& schedule, NSDate startDate, NSDate endDate) const;
    // The schedule and a copy for every following day it touches.
    ScheduleList expandFromSchedule(const std::shared_ptr<Schedule>& schedule) const;
    // Each schedule's results one after another, unsorted.
    ScheduleList expandFromArray(const ScheduleList& schedules, NSDate startDate, NSDate endDate) const;
    // The same; each copy carries its source's ID.
    ScheduleList expandFromArray2(const ScheduleList& schedules, NSDate startDate, NSDate endDate) const;

    static NSDate getDatePart(NSDate date);
};

}
