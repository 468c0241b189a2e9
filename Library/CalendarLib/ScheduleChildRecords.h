#pragma once

#include "Library/CalendarLib/RecordFields.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace daymark {

class Value;

// The records that travel with a schedule: its excluded days, alarms and
// share recipients, and the user rows. Plain values; the row conversion
// builds them and the store writes them.

// One excluded day of a repeating schedule (a row of schedule_exception).
class ScheduleExcept {
public:
    std::uint64_t ID { 0 };
    OptionalDate created;
    OptionalDate modified;
    std::uint64_t scheduleId { 0 };
    // Compared by the expansion engines as the start of a local day.
    OptionalDate exceptDate;
    // Carried in memory only: the table has no sync-state column.
    OptionalText syncState;

    static std::shared_ptr<ScheduleExcept> scheduleExceptWithExceptDate(NSDate exceptDate);
    // "id", "schedule_id" as integers; "created", "modified" and
    // "except_date" as seconds (not milliseconds) since 1970.
    static std::shared_ptr<ScheduleExcept> initWithDictionary(const Value& dictionary);

    // Equal when both excluded days are the same instant; ids, schedules
    // and times of change take no part. Two records without a day differ.
    bool isEqual(const ScheduleExcept* other) const;
};

using ScheduleExceptList = std::vector<std::shared_ptr<ScheduleExcept>>;

// Whether the list holds a record equal to except (ScheduleExcept::isEqual).
bool containsObject(const ScheduleExceptList& list, const ScheduleExcept& except);

// One alarm of a schedule (a row of schedule_alarm).
class Alarm {
public:
    std::uint64_t ID { 0 };
    // Kind of delivery: nothing sets it; the export writes it.
    std::int32_t way { 0 };
    std::uint64_t scheduleId { 0 };
    std::uint64_t userId { 0 };
    // Alarm kind code carried unchanged to and from the server.
    std::uint64_t alarmId { 2 };
    OptionalDate created { NSDate::date() };
    OptionalDate modified { NSDate::date() };
    // "D" once the alarm is removed.
    OptionalText syncState;
    std::int32_t beforeMinutes { 0 };
    OptionalDate nextAlarm;
};

using AlarmList = std::vector<std::shared_ptr<Alarm>>;

// One row of the user table.
class User {
public:
    std::uint64_t ID { 0 };
    std::uint64_t userIdAtServer { 0 };
    OptionalText username;

    // "id" and "user_id" as integers, "username" as text.
    static std::shared_ptr<User> initWithDictionary(const Value& dictionary);
};

// One recipient of a shared schedule (a row of schedule_share).
class ScheduleShare {
public:
    std::uint64_t ID { 0 };
    OptionalDate created { NSDate::date() };
    OptionalDate modified { NSDate::date() };
    OptionalText syncState;
    std::uint64_t scheduleId { 0 };
    // Address-book contact id; 0 in every record the system writes.
    std::uint64_t contactId { 0 };
    OptionalText fullname;
    // A phone number, or a friend's account id in decimal.
    OptionalText mobile;
    // Delivery state: "F", "S" or "B".
    OptionalText sendState;
};

using ScheduleShareList = std::vector<std::shared_ptr<ScheduleShare>>;

}
