/*
 * Wraps the generated schedule message and its four element messages in pairs of an immutable
 * handle and a builder. Each pair expands one field list twice, once for readers and once for
 * readers and setters, and the implementation expands it again for the definitions. Elements are
 * built first and copied into a schedule builder, whose build() tests the required fields of the
 * whole tree before it hands over the schedule. Elements read back from a finished schedule share
 * its storage, while those read from a builder are copies.
 */
#pragma once

#include "sync/proto/ProtoMessage.h"

namespace daymark {

namespace wire {
// Names alone are enough here, because the generated classes serve only as template arguments.
// Users of this header therefore don't pull in the protobuf headers.
class ProtoSchedule;
class ProtoScheduleException;
class ProtoScheduleAlarm;
class ProtoScheduleUser;
class ProtoScheduleShare;
}

// A schedule with its excluded dates, alarms, participants and share
// recipients: the item of the schedule source, the body of a schedule
// share and the payload of an insert link. Its four element messages
// travel only inside it.

// Field lists: (type, name, capitalised name, generated accessor).
#define DAYMARK_PROTO_SCHEDULE_EXCEPTION_FIELDS(F) \
    F(std::int64_t, pid, Pid, pid)                 \
    F(std::int32_t, scheduleId, ScheduleId, scheduleid) \
    F(std::string, excepDate, ExcepDate, excepdate) \
    F(std::string, syncState, SyncState, syncstate)

// scheduleId is 64 bits wide here, as in the user and share lists, but 32 bits in the exception
// list. An id carried from an alarm into an exception must fit the narrower type.
#define DAYMARK_PROTO_SCHEDULE_ALARM_FIELDS(F)        \
    F(std::int64_t, pid, Pid, pid)                    \
    F(std::int64_t, created, Created, created)        \
    F(std::int64_t, modified, Modified, modified)     \
    F(std::int64_t, scheduleId, ScheduleId, scheduleid) \
    F(std::int64_t, userId, UserId, userid)           \
    F(std::int64_t, alarmId, AlarmId, alarmid)        \
    F(std::int32_t, beforeMinutes, BeforeMinutes, beforeminutes) \
    F(std::int64_t, nextAlarm, NextAlarm, nextalarm)  \
    F(std::string, syncState, SyncState, syncstate)

// The owner and allow entries are integers rather than bool, so callers get the stored number and
// must compare it themselves.
#define DAYMARK_PROTO_SCHEDULE_USER_FIELDS(F)         \
    F(std::int64_t, pid, Pid, pid)                    \
    F(std::int64_t, scheduleId, ScheduleId, scheduleid) \
    F(std::int64_t, userId, UserId, userid)           \
    F(std::int32_t, isOwner, IsOwner, isowner)        \
    F(std::int32_t, participantStatus, ParticipantStatus, participantstatus) \
    F(std::int32_t, allowEdit, AllowEdit, allowedit)  \
    F(std::int32_t, allowInviteOthers, AllowInviteOthers, allowinviteothers) \
    F(std::int32_t, allowViewParticipants, AllowViewParticipants, allowviewparticipants) \
    F(std::string, participantComment, ParticipantComment, participantcomment) \
    F(std::string, syncState, SyncState, syncstate)

// A required field left unset in the second share makes the whole schedule's build() fail, and the
// error places it under scheduleShares[1].
#define DAYMARK_PROTO_SCHEDULE_SHARE_FIELDS(F)        \
    F(std::int64_t, pid, Pid, pid)                    \
    F(std::int64_t, created, Created, created)        \
    F(std::int64_t, modified, Modified, modified)     \
    F(std::string, syncState, SyncState, syncstate)   \
    F(std::int64_t, scheduleId, ScheduleId, scheduleid) \
    F(std::int64_t, contactId, ContactId, contactid)  \
    F(std::string, fullname, Fullname, fullname)      \
    F(std::string, mobile, Mobile, mobile)            \
    F(std::string, sendState, SendState, sendstate)

// An entry such as title yields hasTitle() and title() in both classes, plus setTitle() and
// clearTitle() in the builder. The capitalised name is spelled out because the preprocessor can't
// change case, and the last column must match the lower-case accessor that protoc generates. The
// order of entries affects only the order of declarations, since the encoding follows the schema's
// field numbers.
#define DAYMARK_PROTO_SCHEDULE_FIELDS(F)                   \
    F(std::int64_t, pid, Pid, pid)                         \
    F(std::int64_t, calendarId, CalendarId, calendarid)    \
    F(std::int64_t, created, Created, created)             \
    F(std::int64_t, modified, Modified, modified)          \
    F(std::string, calendarType, CalendarType, calendartype) \
    F(std::string, syncState, SyncState, syncstate)        \
    F(std::int64_t, ownerId, OwnerId, ownerid)             \
    F(std::int64_t, startTime, StartTime, starttime)       \
    F(std::int32_t, duration, Duration, duration)          \
    F(std::int32_t, alldayEvent, AlldayEvent, alldayevent) \
    F(std::int32_t, accessType, AccessType, accesstype)    \
    F(std::int32_t, statusBusy, StatusBusy, statusbusy)    \
    F(std::string, title, Title, title)                    \
    F(std::string, location, Location, location)           \
    F(std::string, description, Description, description)  \
    F(std::string, url, Url, url)                          \
    F(std::int32_t, checkCompleted, CheckCompleted, checkcompleted) \
    F(std::int32_t, repeatType, RepeatType, repeattype)    \
    F(std::int32_t, repeatFinished, RepeatFinished, repeatfinished) \
    F(std::int64_t, repeatStopTime, RepeatStopTime, repeatstoptime) \
    F(std::int32_t, repeatCount, RepeatCount, repeatcount) \
    F(std::int32_t, repeatFrequency, RepeatFrequency, repeatfrequency) \
    F(std::string, repeatMonth, RepeatMonth, repeatmonth)  \
    F(std::string, repeatMonthday, RepeatMonthday, repeatmonthday) \
    F(std::string, repeatDay, RepeatDay, repeatday)        \
    F(std::string, repeatWeekno, RepeatWeekno, repeatweekno) \
    F(std::string, repeatYearday, RepeatYearday, repeatyearday) \
    F(std::string, timezone, Timezone, timezone)           \
    F(std::string, uuid, Uuid, uuid)                       \
    F(std::string, calendarUuid, CalendarUuid, calendaruuid)

// Lists are kept apart from the plain fields because they expand through other macros, into
// indexed access, adding and replacing instead of has and set. The first column is the wrapper
// type of the elements, not the generated one.
#define DAYMARK_PROTO_SCHEDULE_LISTS(L)                                                      \
    L(ProtoScheduleException, scheduleExceptions, ScheduleExceptions, scheduleexceptions)     \
    L(ProtoScheduleAlarm, scheduleAlarms, ScheduleAlarms, schedulealarms)                     \
    L(ProtoScheduleUser, scheduleUsers, ScheduleUsers, scheduleusers)                         \
    L(ProtoScheduleShare, scheduleShares, ScheduleShares, scheduleshares)

// Each handle class names its builder as a template argument before that builder is defined, and
// each builder names its handle in turn, so one side has to be declared ahead.
class ProtoScheduleException_Builder;
class ProtoScheduleAlarm_Builder;
class ProtoScheduleUser_Builder;
class ProtoScheduleShare_Builder;
class ProtoSchedule_Builder;

// One excluded date of a repeating schedule.
class ProtoScheduleException
    : public ProtoMessageOf<ProtoScheduleException, wire::ProtoScheduleException, ProtoScheduleException_Builder> {
public:
    // Readers only: a handle has no setters, and a change goes through builderWithPrototype() and
    // a new build().
    DAYMARK_PROTO_SCHEDULE_EXCEPTION_FIELDS(DAYMARK_PROTO_MESSAGE_FIELD)
};

// The base defines Builder as this class, so the setters expanded below return the concrete type
// and calls can be chained.
class ProtoScheduleException_Builder
    : public ProtoBuilderOf<ProtoScheduleException_Builder, wire::ProtoScheduleException, ProtoScheduleException> {
public:
    DAYMARK_PROTO_SCHEDULE_EXCEPTION_FIELDS(DAYMARK_PROTO_BUILDER_FIELD)
};

// One alarm of a schedule.
class ProtoScheduleAlarm
    : public ProtoMessageOf<ProtoScheduleAlarm, wire::ProtoScheduleAlarm, ProtoScheduleAlarm_Builder> {
public:
    DAYMARK_PROTO_SCHEDULE_ALARM_FIELDS(DAYMARK_PROTO_MESSAGE_FIELD)
};

// An alarm handed over by this builder is unaffected by later setters, because the builder has
// moved on to a fresh message by then.
class ProtoScheduleAlarm_Builder
    : public ProtoBuilderOf<ProtoScheduleAlarm_Builder, wire::ProtoScheduleAlarm, ProtoScheduleAlarm> {
public:
    DAYMARK_PROTO_SCHEDULE_ALARM_FIELDS(DAYMARK_PROTO_BUILDER_FIELD)
};

// One participant: parsed and checked with the schedule, otherwise unread.
class ProtoScheduleUser
    : public ProtoMessageOf<ProtoScheduleUser, wire::ProtoScheduleUser, ProtoScheduleUser_Builder> {
public:
    DAYMARK_PROTO_SCHEDULE_USER_FIELDS(DAYMARK_PROTO_MESSAGE_FIELD)
};

class ProtoScheduleUser_Builder
    : public ProtoBuilderOf<ProtoScheduleUser_Builder, wire::ProtoScheduleUser, ProtoScheduleUser> {
public:
    DAYMARK_PROTO_SCHEDULE_USER_FIELDS(DAYMARK_PROTO_BUILDER_FIELD)
};

// One recipient of a shared schedule.
class ProtoScheduleShare
    : public ProtoMessageOf<ProtoScheduleShare, wire::ProtoScheduleShare, ProtoScheduleShare_Builder> {
public:
    DAYMARK_PROTO_SCHEDULE_SHARE_FIELDS(DAYMARK_PROTO_MESSAGE_FIELD)
};

class ProtoScheduleShare_Builder
    : public ProtoBuilderOf<ProtoScheduleShare_Builder, wire::ProtoScheduleShare, ProtoScheduleShare> {
public:
    DAYMARK_PROTO_SCHEDULE_SHARE_FIELDS(DAYMARK_PROTO_BUILDER_FIELD)
};

// Holding one element taken from this handle keeps the whole schedule in memory, because the
// element shares ownership of its parent.
class ProtoSchedule : public ProtoMessageOf<ProtoSchedule, wire::ProtoSchedule, ProtoSchedule_Builder> {
public:
    DAYMARK_PROTO_SCHEDULE_FIELDS(DAYMARK_PROTO_MESSAGE_FIELD)
    DAYMARK_PROTO_SCHEDULE_LISTS(DAYMARK_PROTO_MESSAGE_LIST)
};

// Adding or replacing an element copies it in, so the caller's handle stays independent. Missing
// required fields in it go unnoticed until build().
class ProtoSchedule_Builder : public ProtoBuilderOf<ProtoSchedule_Builder, wire::ProtoSchedule, ProtoSchedule> {
public:
    DAYMARK_PROTO_SCHEDULE_FIELDS(DAYMARK_PROTO_BUILDER_FIELD)
    DAYMARK_PROTO_SCHEDULE_LISTS(DAYMARK_PROTO_BUILDER_LIST)
};

}
