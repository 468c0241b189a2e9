/*
 * Gives the generated note message an immutable handle and a builder, both expanded from one field
 * list so that their accessors stay in step. A builder is filled and then hands over a handle,
 * while parsed bytes yield a handle directly. The implementation expands the same list again for
 * the definitions.
 */
#pragma once

#include "sync/proto/ProtoMessage.h"

namespace daymark {

namespace wire {
class ProtoNote;
}

// A note as the note source sends and receives it.

// Field list: (type, name, capitalised name, generated accessor).
#define DAYMARK_PROTO_NOTE_FIELDS(F)                 \
    F(std::int64_t, pid, Pid, pid)                   \
    F(std::int64_t, created, Created, created)       \
    F(std::int64_t, modified, Modified, modified)    \
    F(std::string, syncState, SyncState, syncstate)  \
    F(std::string, title, Title, title)              \
    F(std::int64_t, ownerId, OwnerId, ownerid)       \
    F(std::int32_t, state, State, state)             \
    F(std::int32_t, priority, Priority, priority)    \
    F(std::int64_t, finishTime, FinishTime, finishtime) \
    F(std::int64_t, deadline, Deadline, deadline)    \
    F(std::string, tags, Tags, tags)                 \
    F(std::int32_t, seq, Seq, seq)                   \
    F(std::string, uuid, Uuid, uuid)

class ProtoNote_Builder;

class ProtoNote : public ProtoMessageOf<ProtoNote, wire::ProtoNote, ProtoNote_Builder> {
public:
    // An unset field still reads as a default, so hasPriority() is what tells a stored 0 from no
    // priority.
    DAYMARK_PROTO_NOTE_FIELDS(DAYMARK_PROTO_MESSAGE_FIELD)
};

class ProtoNote_Builder : public ProtoBuilderOf<ProtoNote_Builder, wire::ProtoNote, ProtoNote> {
public:
    DAYMARK_PROTO_NOTE_FIELDS(DAYMARK_PROTO_BUILDER_FIELD)
};

}
