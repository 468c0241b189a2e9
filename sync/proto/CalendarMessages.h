/*
 * Declares the calendar and calendar user messages with a builder for each, generated from two
 * field lists. The message class expands its list with the message macro and the builder expands
 * the same list with the builder macro, so the two cannot drift apart in fields. The base
 * templates receive the class itself, its `wire` counterpart and its partner.
 */
#pragma once

#include "sync/proto/ProtoMessage.h"

namespace daymark {

namespace wire {
// Declarations are enough for naming these as template arguments; the prefix keeps them distinct
// from the daymark classes of the same names.
class ProtoCalendar;
class ProtoCalendarUser;
}

// A calendar as the calendar source sends and receives it; the calendar
// user link belongs to the schema but the client never sends or reads it.

// Field lists: (type, name, capitalised name, generated accessor).
#define DAYMARK_PROTO_CALENDAR_FIELDS(F)                 \
    F(std::int64_t, pid, Pid, pid)                       \
    F(std::string, title, Title, title)                  \
    F(std::int64_t, created, Created, created)           \
    F(std::int64_t, modified, Modified, modified)        \
    F(std::int64_t, ownerId, OwnerId, ownerid)           \
    F(std::string, location, Location, location)         \
    F(std::string, description, Description, description) \
    F(std::string, timezone, Timezone, timezone)         \
    F(std::int32_t, isPrimary, IsPrimary, isprimary)     \
    F(std::int32_t, isPublic, IsPublic, ispublic)        \
    F(std::int32_t, pubStatusOnly, PubStatusOnly, pubstatusonly) \
    F(std::int32_t, searchable, Searchable, searchable)  \
    F(std::string, dataDomain, DataDomain, datadomain)   \
    F(std::int32_t, calendarType, CalendarType, calendartype) \
    F(std::string, syncState, SyncState, syncstate)      \
    F(std::int32_t, accessType, AccessType, accesstype)  \
    F(std::string, uuid, Uuid, uuid)                     \
    F(std::string, color, Color, color)

// Rows must agree with the wire class in type and accessor: calendarId is a 64-bit number reached
// as calendarid(), while accessType is 32-bit, as in the calendar's own list.
#define DAYMARK_PROTO_CALENDAR_USER_FIELDS(F)            \
    F(std::int64_t, pid, Pid, pid)                       \
    F(std::int64_t, userId, UserId, userid)              \
    F(std::int64_t, calendarId, CalendarId, calendarid)  \
    F(std::int32_t, accessType, AccessType, accesstype)  \
    F(std::string, syncState, SyncState, syncstate)

// Needed ahead of the messages, whose base class takes the builder type as its last argument.
class ProtoCalendar_Builder;
class ProtoCalendarUser_Builder;

class ProtoCalendar : public ProtoMessageOf<ProtoCalendar, wire::ProtoCalendar, ProtoCalendar_Builder> {
public:
    DAYMARK_PROTO_CALENDAR_FIELDS(DAYMARK_PROTO_MESSAGE_FIELD)
};

class ProtoCalendar_Builder : public ProtoBuilderOf<ProtoCalendar_Builder, wire::ProtoCalendar, ProtoCalendar> {
public:
    // Expands the same list as the message above, so a new calendar field is added to the list and
    // not here.
    DAYMARK_PROTO_CALENDAR_FIELDS(DAYMARK_PROTO_BUILDER_FIELD)
};

class ProtoCalendarUser
    : public ProtoMessageOf<ProtoCalendarUser, wire::ProtoCalendarUser, ProtoCalendarUser_Builder> {
public:
    DAYMARK_PROTO_CALENDAR_USER_FIELDS(DAYMARK_PROTO_MESSAGE_FIELD)
};

class ProtoCalendarUser_Builder
    : public ProtoBuilderOf<ProtoCalendarUser_Builder, wire::ProtoCalendarUser, ProtoCalendarUser> {
public:
    DAYMARK_PROTO_CALENDAR_USER_FIELDS(DAYMARK_PROTO_BUILDER_FIELD)
};

}
