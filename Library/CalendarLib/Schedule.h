#pragma once

#include "Library/CalendarLib/RecordFields.h"
#include "Library/CalendarLib/ScheduleChildRecords.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

// One row of the schedule table with its child records and a few fields
// that only the views fill. A plain value: it never touches the database.
//
// Rule fields are texts of ":"-separated tokens: repeatDay holds weekday
// names "MON".."SUN" (weekly) or week-and-weekday tokens "2TUE", "-1FRI"
// (monthly, yearly); repeatMonthDay day numbers 1..31 or -1..-31 from the
// month's end; repeatMonth months counted from 0. repeatWeekNumber and
// repeatYearDay are carried but never interpreted. An absent or empty
// list counts as not given.
class Schedule {
public:
    // Values of repeatType. The last four are the editor's and the texts'
    // names: the store keeps 12345, 135 and 24 as weekly and -1 as 0.
    enum RepeatType : std::int32_t {
        kRepeatNone = 0,
        kRepeatDaily = 1,
        kRepeatWeekly = 7,
        kRepeatMonthly = 31,
        kRepeatYearly = 365,
        kRepeatLunarMonthly = 29,
        kRepeatLunarYearly = 354,
        kRepeatWorkdays = 12345,
        kRepeatMonWedFri = 135,
        kRepeatTueThu = 24,
        kRepeatSpan = -1,
    };

    std::uint64_t ID { 0 };
    std::uint64_t calendarId { 0 };
    std::uint64_t ownerId { 0 };
    OptionalText syncState;
    OptionalDate created;
    OptionalDate modified;
    OptionalDate startTime;
    OptionalText timezone;
    // Seconds; positive only for a span schedule.
    std::int32_t duration { 0 };
    bool allDayEvent { false };
    bool isAllDayEvent() const { return allDayEvent; }
    void setAllDayEvent(bool allDay) { allDayEvent = allDay; }
    std::int32_t accessType { 0 };
    bool statusBusy { false };
    bool isStatusBusy() const { return statusBusy; }
    void setStatusBusy(bool busy) { statusBusy = busy; }
    // "S" for a rule on the Gregorian calendar, "L" on the lunar one.
    OptionalText calendarType;
    OptionalText title;
    OptionalText location;
    OptionalText description;
    OptionalText url;
    bool checkCompleted { false };
    bool isCheckCompleted() const { return checkCompleted; }
    void setCheckCompleted(bool completed) { checkCompleted = completed; }
    std::int32_t repeatType { kRepeatNone };
    bool repeatFinished { false };
    bool isRepeatFinished() const { return repeatFinished; }
    void setRepeatFinished(bool finished) { repeatFinished = finished; }
    // Last moment of the series; none: no end date.
    OptionalDate repeatStopTime;
    // 0: no limit.
    std::int32_t repeatCount { 0 };
    std::int32_t repeatFrequency { 0 };
    OptionalText repeatMonth;
    OptionalText repeatMonthDay;
    OptionalText repeatDay;
    OptionalText repeatWeekNumber;
    OptionalText repeatYearDay;
    OptionalText uuid;
    OptionalText calendarUuid;
    ScheduleExceptList except;
    AlarmList scheduleAlarm;
    // A list that nothing fills or reads.
    std::vector<std::shared_ptr<User>> scheduleUser;
    ScheduleShareList scheduleShare;
    // A friend's schedule's alarms as its feed sends them.
    std::vector<std::string> alarmString;
    // Runs past the midnight after its start (calcIsCrossDate; the views
    // set it too).
    bool isCrossDate { false };
    void setIsCrossDate(bool crosses) { isCrossDate = crosses; }
    // Display fields filled by the store: the calendar's colour and the
    // number of share rows.
    OptionalText color;
    std::int32_t scheduleShareCount { 0 };
    // Id of a friend's schedule at the server.
    std::uint64_t serverID { 0 };

    // A new schedule with every stored field, the cross-date flag, the
    // alarm texts and the server id taken over (texts, instants and lists
    // copied); the child lists, colour and share count keep their defaults.
    std::shared_ptr<Schedule> copyWithZone() const;
    // By start instant, earlier first.
    NSComparisonResult compare(const Schedule& other) const;
    // Same title (a schedule without one matches nothing), all-day flag
    // and start instant; ids, calendars and rules take no part.
    bool isEqual(const Schedule* other) const;
    // "全天", or the start's local "HH:mm".
    std::string getTimeLabelText() const;
    // Whether the schedule ends after the midnight that follows its start;
    // sets isCrossDate when it does and leaves it as it was otherwise.
    bool calcIsCrossDate();
    // A readable text of the repeat rule, from the localized strings.
    std::string repeatInfoString() const;
    // The alarm at index when the index is in range and the repeat type is
    // one the store keeps (0, 1, 7, 29, 31, 354, 365); nullptr otherwise.
    std::shared_ptr<Alarm> updateAlarmAtIndex(std::int32_t index) const;
};

using ScheduleList = std::vector<std::shared_ptr<Schedule>>;

// A schedule of the previous database format: a time pattern (minute,
// hour, day of month, day of week, month, year) with start and end.
class OldSchedule {
public:
    std::uint64_t sid { 0 };
    std::uint64_t cid { 0 };
    std::uint64_t uid { 0 };
    OptionalText note;
    OptionalText min;
    OptionalText hour;
    OptionalText dom;
    OptionalText dow;
    OptionalText month;
    OptionalText year;
    bool allday { false };
    // "lunar" marks a schedule whose dates are lunar.
    OptionalText type;
    OptionalDate sdate;
    OptionalDate edate;
    std::int32_t elen { 0 };
    std::int32_t flag { 0 };
};

}
