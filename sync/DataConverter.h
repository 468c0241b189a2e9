#pragma once

#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "sync/proto/BirthdayMessages.h"
#include "sync/proto/CalendarMessages.h"
#include "sync/proto/NoteMessages.h"
#include "sync/proto/ScheduleMessages.h"

#include <memory>

namespace daymark {

// Turns the store's records into sync messages and back; no state, any
// thread.
//
// Outgoing: times go out as milliseconds (a missing date as 0 where the
// field is always sent), flags as 1 or 0, 64-bit ids whole into 64-bit
// fields and as their low 32 bits into 32-bit ones. A text sent "if
// present" stays unset when the record holds none. Building fails only
// where a required field can stay unset: a calendar without a title, a
// note without creation or change time, a birthday without those, a birth
// date or a name.
//
// Incoming: a 32-bit message id is sign-extended into a 64-bit record id,
// a flag is the integer narrowed to 8 bits (so 256 reads as not set). A
// field read "if has" keeps the new record's value when the message lacks
// it; one read "always" takes the message's default (0 or "") instead.
// A schedule's repeat stop time of 0 ms reads as none: the sender's "no
// end", as the store keeps it. A record holding a time outside 1900–2100
// (its own or one of its children's) is refused: nullptr, nothing stored.
class DataConverter {
public:
    static std::shared_ptr<Schedule> ScheduleFromPBSchedule(const ProtoSchedule& message);
    static ProtoResult<ProtoSchedule> ProtoScheduleFromSchedule(const Schedule& schedule);
    static std::shared_ptr<Alarm> AlarmFromPBScheduleAlarm(const ProtoScheduleAlarm& message);
    static ProtoResult<ProtoScheduleAlarm> ProtoScheduleAlarmFromAlarm(const Alarm& alarm);
    static std::shared_ptr<ScheduleExcept> ScheduleExceptFromPBScheduleExcept(const ProtoScheduleException& message);
    static ProtoResult<ProtoScheduleException> ProtoScheduleExceptFromScheduleExcept(const ScheduleExcept& except);
    // The recipient's contactId is never read: a received share holds 0.
    static std::shared_ptr<ScheduleShare> ScheduleShareFromPBScheduleShare(const ProtoScheduleShare& message);
    static ProtoResult<ProtoScheduleShare> ProtoScheduleShareFromScheduleShare(const ScheduleShare& share);

    // A calendar's colour and access type are the server's: taken, never sent.
    static std::shared_ptr<Calendar> CalendarFromPBCalendar(const ProtoCalendar& message);
    static ProtoResult<ProtoCalendar> ProtoCalendarFromCalendar(const Calendar& calendar);
    static ProtoResult<ProtoNote> ProtoNoteFromNote(const Note& note);
    static std::shared_ptr<Note> NoteFromPBNote(const ProtoNote& message);
    static ProtoResult<ProtoBirthday> ProtoBirthdayFromBirthday(const Birthday& birthday);
    // calendarType "l" or "L" reads as "L", any other text as "S".
    static std::shared_ptr<Birthday> BirthdayFromPBBirthday(const ProtoBirthday& message);
    static ProtoResult<ProtoBirthdayAlarm> ProtoBirthdayAlarmFromBirthdayAlarm(const BirthdayAlarm& alarm);
    static std::shared_ptr<BirthdayAlarm> BirthdayAlarmFromPBBirthdayAlarm(const ProtoBirthdayAlarm& message);
};

}
