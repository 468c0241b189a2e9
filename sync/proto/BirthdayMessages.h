/*
 * Declares the birthday and reminder messages and their builders from shared field lists. Each
 * list is expanded twice, once with the message macros and once with the builder macros, so a
 * field added to a list reaches both classes together. The base templates tie each message to its
 * builder and to the class of the same name in `wire`.
 */
#pragma once

#include "sync/proto/ProtoMessage.h"

namespace daymark {

namespace wire {
// Only declared here; inside daymark, the bare name ProtoBirthday means the message class below,
// so the wire class needs its prefix.
class ProtoBirthday;
class ProtoBirthdayAlarm;
}

// A birthday of the birthday plug-in with its reminders, as the birthday
// source sends and receives it. Reminders travel only inside a birthday.

// Field lists: (type, name, capitalised name, generated accessor).
#define DAYMARK_PROTO_BIRTHDAY_ALARM_FIELDS(F)            \
    F(std::int32_t, pid, Pid, pid)                        \
    F(std::int64_t, birthdayId, BirthdayId, birthdayid)   \
    F(std::int64_t, alarmId, AlarmId, alarmid)            \
    F(std::int32_t, beforeMinutes, BeforeMinutes, beforeminutes)

// The last column is all lower case because protobuf's C++ accessors are: ownerId is reached as
// ownerid(). A wrong spelling there does not match the wire class.
#define DAYMARK_PROTO_BIRTHDAY_FIELDS(F)                  \
    F(std::int32_t, bid, Bid, bid)                        \
    F(std::int64_t, created, Created, created)            \
    F(std::int64_t, modified, Modified, modified)         \
    F(std::int64_t, ownerId, OwnerId, ownerid)            \
    F(std::int64_t, birthday, Birthday, birthday)         \
    F(std::int32_t, ignoreYear, IgnoreYear, ignoreyear)   \
    F(std::string, nickName, NickName, nickname)          \
    F(std::string, calendarType, CalendarType, calendartype) \
    F(std::string, uuid, Uuid, uuid)                      \
    F(std::string, syncState, SyncState, syncstate)       \
    F(std::string, mobile, Mobile, mobile)                \
    F(std::string, note, Note, note)

// Kept apart from the plain fields because repeated ones expand through the LIST macros; the first
// column is the element type.
#define DAYMARK_PROTO_BIRTHDAY_LISTS(L) \
    L(ProtoBirthdayAlarm, alarms, Alarms, alarms)

// Message and builder name each other as template arguments, so the builders have to be declared
// before either is defined.
class ProtoBirthday_Builder;
class ProtoBirthdayAlarm_Builder;

class ProtoBirthdayAlarm
    : public ProtoMessageOf<ProtoBirthdayAlarm, wire::ProtoBirthdayAlarm, ProtoBirthdayAlarm_Builder> {
public:
    DAYMARK_PROTO_BIRTHDAY_ALARM_FIELDS(DAYMARK_PROTO_MESSAGE_FIELD)
};

class ProtoBirthdayAlarm_Builder
    : public ProtoBuilderOf<ProtoBirthdayAlarm_Builder, wire::ProtoBirthdayAlarm, ProtoBirthdayAlarm> {
public:
    DAYMARK_PROTO_BIRTHDAY_ALARM_FIELDS(DAYMARK_PROTO_BUILDER_FIELD)
};

class ProtoBirthday : public ProtoMessageOf<ProtoBirthday, wire::ProtoBirthday, ProtoBirthday_Builder> {
public:
    DAYMARK_PROTO_BIRTHDAY_FIELDS(DAYMARK_PROTO_MESSAGE_FIELD)
    DAYMARK_PROTO_BIRTHDAY_LISTS(DAYMARK_PROTO_MESSAGE_LIST)
};

class ProtoBirthday_Builder : public ProtoBuilderOf<ProtoBirthday_Builder, wire::ProtoBirthday, ProtoBirthday> {
public:
    DAYMARK_PROTO_BIRTHDAY_FIELDS(DAYMARK_PROTO_BUILDER_FIELD)
    DAYMARK_PROTO_BIRTHDAY_LISTS(DAYMARK_PROTO_BUILDER_LIST)
};

}
