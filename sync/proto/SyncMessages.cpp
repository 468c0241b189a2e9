/*
 * Implements the message handles and builders over the generated protobuf classes. Incoming bytes
 * are parsed into a builder's message, settled (bad text emptied, undeclared fields sorted),
 * tested for required fields and handed over as a shared const message. The encoded size is
 * computed before a message is wrapped, because serializedSize() and writeTo() rely on the cached
 * value and handles may be read from several threads. The templates are defined here and
 * instantiated explicitly at the end, once for each message pair, so other sources need only the
 * headers.
 */
#include "sync/proto/BirthdayMessages.h"
#include "sync/proto/CalendarMessages.h"
#include "sync/proto/NoteMessages.h"
#include "sync/proto/ScheduleMessages.h"

#include "Birthday.pb.h"
#include "Src.pb.h"
#include "Todo.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>
#include <google/protobuf/stubs/common.h>
#include <google/protobuf/unknown_field_set.h>

#include <algorithm>
#include <climits>
#include <numeric>
#include <stdexcept>

namespace daymark {

namespace pb = google::protobuf;

// Friend of the handle and builder bases, through which the templates and macros below reach the
// protobuf message inside a wrapper. Callers of wrap() must pass a message of type W::Wire whose
// size is already cached.
struct ProtoAccess {
    template <class W>
    static W wrap(std::shared_ptr<const pb::Message> message)
    {
        // Starts out on the shared default instance, whose handle the next line replaces.
        W wrapper;
        static_cast<ProtoMessage&>(wrapper).m_message = std::move(message);
        return wrapper;
    }

    // A list element shares its parent's lifetime without a copy.
    template <class W>
    static W element(const std::shared_ptr<const pb::Message>& parent, const pb::Message& element)
    {
        // The aliasing constructor points at the element but counts references on the parent, so
        // the element stays valid after the parent's handle is gone. Its size needs no computing,
        // since sizing the parent sized its elements too.
        return wrap<W>(std::shared_ptr<const pb::Message>(parent, &element));
    }

    // A copy of a message that is still under construction.
    template <class W>
    static W copy(const pb::Message& message)
    {
        // New() gives an empty message of the same concrete type, which is then filled with a deep
        // copy. Sharing would not do here, because the builder can still change or drop the
        // original.
        std::shared_ptr<pb::Message> copied(message.New());
        copied->CopyFrom(message);
        // Caches the size while this is still the only owner.
        copied->ByteSizeLong();
        return wrap<W>(std::move(copied));
    }

    // Lets parseFromData() read straight into the builder's own message.
    static pb::Message& result(ProtoBuilder& builder) { return *builder.m_result; }

    template <class W>
    static const typename W::Wire& wire(const W& wrapper)
    {
        // The downcast is unchecked; it holds because a wrapper is only ever given messages of its
        // own Wire type. The reference is good for as long as some handle keeps the message alive.
        return static_cast<const typename W::Wire&>(*static_cast<const ProtoMessage&>(wrapper).m_message);
    }
};

namespace {

// Undeclared fields are written in ascending field number; fields that
// share a number keep the order they arrived in.
void sortUndeclaredFields(pb::Message& message)
{
    // This is the set of this message alone; elements have their own sets, sorted by their own
    // calls.
    pb::UnknownFieldSet* fields = message.GetReflection()->MutableUnknownFields(&message);
    int count = fields->field_count();
    if (count < 2)
        return;
    // Sorts positions instead of the fields themselves. Field numbers 30, 12, 30 start as
    // positions 0, 1, 2 and become 1, 0, 2, which gives 12, 30, 30 with the two 30s in arrival
    // order.
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
        [&](int a, int b) { return fields->field(a).number() < fields->field(b).number(); });
    // Positions still ascending mean that nothing moved, so the copying below is skipped.
    if (std::is_sorted(order.begin(), order.end()))
        return;
    pb::UnknownFieldSet sorted;
    for (int index : order)
        sorted.AddField(fields->field(index));
    // The old fields end up in the local set and are freed with it.
    fields->Swap(&sorted);
}

// What the client makes of freshly read bytes: a text field that is not
// UTF-8 stays set but holds no text (so it is also written back empty),
// and undeclared fields are put in field order. Walks the list elements.
void settleParsed(pb::Message& message)
{
    // Works through reflection so that one function serves every message type.
    const pb::Descriptor* descriptor = message.GetDescriptor();
    const pb::Reflection* reflection = message.GetReflection();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const pb::FieldDescriptor* field = descriptor->field(i);
        // Among repeated fields only messages are visited, each by a recursive call that also
        // sorts the element's undeclared fields. Singular message fields and repeated text are not
        // visited.
        if (field->is_repeated()) {
            if (field->type() == pb::FieldDescriptor::TYPE_MESSAGE) {
                for (int j = 0; j < reflection->FieldSize(message, field); ++j)
                    settleParsed(*reflection->MutableRepeatedMessage(&message, field, j));
            }
        } else if (field->type() == pb::FieldDescriptor::TYPE_STRING && reflection->HasField(message, field)) {
            // Reflection may return a reference to this string instead of the stored one, so it
            // has to outlive text.
            std::string scratch;
            const std::string& text = reflection->GetStringReference(message, field, &scratch);
            if (!pb::internal::IsStructurallyValidUTF8(text.data(), static_cast<int>(text.size())))
                reflection->SetString(&message, field, std::string());
        }
    }
    // Runs for each message the walk reaches, the top one last.
    sortUndeclaredFields(message);
}

// Replaces the content of message with what the bytes hold, without testing required fields. A
// failed parse can leave it partly filled, so callers pass a message they can throw away. Empty
// input is valid and gives a message with nothing set.
std::optional<ProtoError> parseInto(pb::Message& message, std::span<const std::uint8_t> bytes)
{
    // Must come before the parse call, which takes the length as an int.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return ProtoError { ProtoError::Kind::malformedData, "message longer than 2 GiB" };
    if (!message.ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size())))
        return ProtoError { ProtoError::Kind::malformedData,
            "bytes are not a valid " + message.GetDescriptor()->name() };
    settleParsed(message);
    return std::nullopt;
}

// Compares as size_t before any caller narrows the index to int, so a huge index can't wrap into
// range. With three elements, index 2 passes and index 3 throws; an empty list rejects every
// index.
void checkIndex(std::size_t index, int size)
{
    if (index >= static_cast<std::size_t>(size))
        throw std::out_of_range("list index " + std::to_string(index) + " outside " + std::to_string(size));
}

}

// ProtoMessage

ProtoMessage::ProtoMessage(std::shared_ptr<const pb::Message> message)
    : m_message(std::move(message))
{
}

// Can be false for a handle from buildPartial() or for a default instance whose type has required
// fields.
bool ProtoMessage::isInitialized() const
{
    return m_message->IsInitialized();
}

// Reads the cached number without walking the message, which stays right because nothing changes a
// message once it is wrapped.
std::size_t ProtoMessage::serializedSize() const
{
    return static_cast<std::size_t>(m_message->GetCachedSize());
}

bool ProtoMessage::writeTo(std::span<std::uint8_t> buffer) const
{
    // The serializer below gets only a start address and writes as many bytes as the cached sizes
    // call for, so the length has to be tested first.
    if (buffer.size() != serializedSize())
        return false;
    m_message->SerializeWithCachedSizesToArray(buffer.data());
    return true;
}

std::vector<std::uint8_t> ProtoMessage::data() const
{
    std::vector<std::uint8_t> bytes(serializedSize());
    // The result needs no test, as the buffer was just made with the matching length. A message
    // with nothing set gives an empty vector.
    writeTo(bytes);
    return bytes;
}

// Looks at this message only; an element answers for itself through its own handle.
bool ProtoMessage::hasUndeclaredFields() const
{
    return m_message->GetReflection()->GetUnknownFields(*m_message).field_count() > 0;
}

// ProtoBuilder

ProtoBuilder::ProtoBuilder(std::unique_ptr<pb::Message> fresh)
    : m_result(std::move(fresh))
{
}

// Takes a fresh message first and then swaps, so the moved-from builder holds an empty message
// instead of null. The other members dereference m_result without a test and depend on this.
ProtoBuilder::ProtoBuilder(ProtoBuilder&& other) noexcept
    : m_result(other.m_result->New())
{
    m_result.swap(other.m_result);
}

ProtoBuilder& ProtoBuilder::operator=(ProtoBuilder&& other) noexcept
{
    // The other builder receives this one's former message, content included, and neither is left
    // null.
    m_result.swap(other.m_result);
    return *this;
}

// Defined here because destroying m_result needs the complete protobuf type, which the header only
// declares.
ProtoBuilder::~ProtoBuilder() = default;

bool ProtoBuilder::isInitialized() const
{
    return m_result->IsInitialized();
}

std::optional<ProtoError> ProtoBuilder::mergeFromData(std::span<const std::uint8_t> bytes)
{
    // Read into a message of its own so that bad bytes change nothing.
    std::unique_ptr<pb::Message> read(m_result->New());
    // The message is settled before merging, so a text field with invalid UTF-8 arrives set and
    // empty and overwrites the builder's text with nothing.
    if (auto error = parseInto(*read, bytes))
        return error;
    mergeMessage(*read);
    return std::nullopt;
}

void ProtoBuilder::clearResult()
{
    // Can't affect handles given out earlier, since handOver() never leaves a shared message in
    // m_result.
    m_result->Clear();
}

std::optional<ProtoError> ProtoBuilder::missingFields() const
{
    if (m_result->IsInitialized())
        return std::nullopt;
    // Leaves the message under construction alone, so a caller can set what is missing and build
    // again.
    return ProtoError { ProtoError::Kind::missingRequiredField, m_result->InitializationErrorString() };
}

std::shared_ptr<const pb::Message> ProtoBuilder::handOver()
{
    // Made first, because New() needs the old message, and because a failed allocation then leaves
    // the builder intact.
    std::unique_ptr<pb::Message> fresh(m_result->New());
    // The last write to the message: from here on it is const and shared, and writeTo() uses these
    // sizes.
    m_result->ByteSizeLong();
    std::shared_ptr<const pb::Message> message(std::move(m_result));
    m_result = std::move(fresh);
    return message;
}

void ProtoBuilder::mergeMessage(const pb::Message& other)
{
    m_result->MergeFrom(other);
    // Merging appends the other message's undeclared fields after the builder's own, so 20
    // followed by 15 has to be put back in order as 15, 20.
    sortUndeclaredFields(*m_result);
}

// ProtoMessageOf

template <class Self, class WireT, class BuilderT>
ProtoMessageOf<Self, WireT, BuilderT>::ProtoMessageOf()
    : ProtoMessage(nullptr)
{
    // One shared handle on the generated default instance, its (empty)
    // size computed once.
    static const std::shared_ptr<const pb::Message> shared = [] {
        // The generated default instance is a static object, so the handle below is built on an
        // empty owner and never deletes it. The static initializer runs once for each message
        // type, even when threads race to it.
        const WireT& instance = WireT::default_instance();
        instance.ByteSizeLong();
        return std::shared_ptr<const pb::Message>(std::shared_ptr<void>(), &instance);
    }();
    m_message = shared;
}

template <class Self, class WireT, class BuilderT>
const Self& ProtoMessageOf<Self, WireT, BuilderT>::defaultInstance()
{
    // Shares the same underlying message as any default-constructed handle.
    static const Self instance;
    return instance;
}

template <class Self, class WireT, class BuilderT>
BuilderT ProtoMessageOf<Self, WireT, BuilderT>::builder()
{
    return BuilderT();
}

template <class Self, class WireT, class BuilderT>
BuilderT ProtoMessageOf<Self, WireT, BuilderT>::builderWithPrototype(const Self& prototype)
{
    BuilderT builder;
    // Copies the prototype's content into the builder's own message, so later setters don't reach
    // the prototype.
    builder.mergeFrom(prototype);
    return builder;
}

template <class Self, class WireT, class BuilderT>
ProtoResult<Self> ProtoMessageOf<Self, WireT, BuilderT>::parseFromData(std::span<const std::uint8_t> bytes)
{
    BuilderT builder;
    // Parsing in place is fine here: the builder is local, and a half-read message goes away with
    // it on error.
    if (auto error = parseInto(ProtoAccess::result(builder), bytes))
        return *error;
    // This is where required fields are tested, list elements included, so an incomplete message
    // comes back as missingRequiredField and not as malformedData.
    return builder.build();
}

template <class Self, class WireT, class BuilderT>
const WireT& ProtoMessageOf<Self, WireT, BuilderT>::impl() const
{
    // Unchecked, like the cast in wire(), and valid for the same reason.
    return static_cast<const WireT&>(*m_message);
}

// ProtoBuilderOf

template <class Self, class WireT, class MessageT>
ProtoBuilderOf<Self, WireT, MessageT>::ProtoBuilderOf()
    : ProtoBuilder(std::make_unique<WireT>())
{
}

template <class Self, class WireT, class MessageT>
const MessageT& ProtoBuilderOf<Self, WireT, MessageT>::defaultInstance()
{
    return MessageT::defaultInstance();
}

template <class Self, class WireT, class MessageT>
Self& ProtoBuilderOf<Self, WireT, MessageT>::clear()
{
    clearResult();
    return static_cast<Self&>(*this);
}

template <class Self, class WireT, class MessageT>
Self ProtoBuilderOf<Self, WireT, MessageT>::clone() const
{
    Self copy;
    // A deep copy, so the two builders go on independently; required fields may still be unset.
    copy.impl().CopyFrom(impl());
    return copy;
}

template <class Self, class WireT, class MessageT>
ProtoResult<MessageT> ProtoBuilderOf<Self, WireT, MessageT>::build()
{
    // On this path nothing is handed over, and the builder keeps its content.
    if (auto error = missingFields())
        return *error;
    return buildPartial();
}

template <class Self, class WireT, class MessageT>
MessageT ProtoBuilderOf<Self, WireT, MessageT>::buildPartial()
{
    // handOver() has already cached the size, as wrap() requires.
    return ProtoAccess::wrap<MessageT>(handOver());
}

template <class Self, class WireT, class MessageT>
Self& ProtoBuilderOf<Self, WireT, MessageT>::mergeFrom(const MessageT& other)
{
    const WireT& wire = ProtoAccess::wire(other);
    // A default handle has nothing to contribute. An empty message that was parsed or built has
    // another address and takes the normal path, with the same outcome.
    if (&wire != &WireT::default_instance())
        mergeMessage(wire);
    return static_cast<Self&>(*this);
}

template <class Self, class WireT, class MessageT>
WireT& ProtoBuilderOf<Self, WireT, MessageT>::impl()
{
    return static_cast<WireT&>(*m_result);
}

template <class Self, class WireT, class MessageT>
const WireT& ProtoBuilderOf<Self, WireT, MessageT>::impl() const
{
    return static_cast<const WireT&>(*m_result);
}

// Field members, expanded from each message's field list. CLASS and
// BUILDER name the pair being defined.

#define DAYMARK_DEFINE_MESSAGE_FIELD(T, name, Name, generated) \
    bool CLASS::has##Name() const { return impl().has_##generated(); } \
    ProtoGet<T> CLASS::name() const { return impl().generated(); }

// The setter takes its value by copy and moves it in, and it marks the field set even when the
// value equals the default; clear undoes both. A text reference from the getter points into the
// message under construction, so don't keep it across a change to the builder.
#define DAYMARK_DEFINE_BUILDER_FIELD(T, name, Name, generated)                  \
    bool BUILDER::has##Name() const { return impl().has_##generated(); }       \
    ProtoGet<T> BUILDER::name() const { return impl().generated(); }           \
    BUILDER& BUILDER::set##Name(T value)                                       \
    {                                                                          \
        impl().set_##generated(std::move(value));                              \
        return *this;                                                          \
    }                                                                          \
    BUILDER& BUILDER::clear##Name()                                            \
    {                                                                          \
        impl().clear_##generated();                                            \
        return *this;                                                          \
    }

// Elements are wrapped without copying, each sharing ownership of m_message, so the returned
// vector outlives the handle it came from.
#define DAYMARK_DEFINE_MESSAGE_LIST(E, name, Name, generated)                   \
    std::vector<E> CLASS::name##List() const                                   \
    {                                                                          \
        std::vector<E> list;                                                   \
        list.reserve(static_cast<std::size_t>(impl().generated##_size()));     \
        for (const auto& element : impl().generated())                         \
            list.push_back(ProtoAccess::element<E>(m_message, element));       \
        return list;                                                           \
    }                                                                          \
    E CLASS::name##AtIndex(std::size_t index) const                            \
    {                                                                          \
        checkIndex(index, impl().generated##_size());                          \
        return ProtoAccess::element<E>(m_message, impl().generated(static_cast<int>(index))); \
    }

// Reading copies each element, because the builder may later change or clear it; a list read
// before add keeps its old content. Replacing overwrites the element entirely and doesn't merge: a
// field unset in the new element ends up unset. The index is tested before the cast to int.
#define DAYMARK_DEFINE_BUILDER_LIST(E, name, Name, generated)                   \
    std::vector<E> BUILDER::name##List() const                                 \
    {                                                                          \
        std::vector<E> list;                                                   \
        for (const auto& element : impl().generated())                         \
            list.push_back(ProtoAccess::copy<E>(element));                     \
        return list;                                                           \
    }                                                                          \
    E BUILDER::name##AtIndex(std::size_t index) const                          \
    {                                                                          \
        checkIndex(index, impl().generated##_size());                          \
        return ProtoAccess::copy<E>(impl().generated(static_cast<int>(index))); \
    }                                                                          \
    BUILDER& BUILDER::add##Name(const E& element)                              \
    {                                                                          \
        impl().add_##generated()->CopyFrom(ProtoAccess::wire(element));        \
        return *this;                                                          \
    }                                                                          \
    BUILDER& BUILDER::addAll##Name(const std::vector<E>& elements)             \
    {                                                                          \
        for (const E& element : elements)                                      \
            add##Name(element);                                                \
        return *this;                                                          \
    }                                                                          \
    BUILDER& BUILDER::replace##Name##AtIndex(std::size_t index, const E& element) \
    {                                                                          \
        checkIndex(index, impl().generated##_size());                          \
        impl().mutable_##generated(static_cast<int>(index))->CopyFrom(ProtoAccess::wire(element)); \
        return *this;                                                          \
    }                                                                          \
    BUILDER& BUILDER::clear##Name##List()                                      \
    {                                                                          \
        impl().clear_##generated();                                            \
        return *this;                                                          \
    }

// Emits the code of both class templates for one message and defines its field members. CLASS and
// BUILDER must be defined at the point of use. List members are expanded separately, for the
// messages that have lists.
#define DAYMARK_DEFINE_PAIR(Name, FIELDS)                                       \
    template class ProtoMessageOf<Name, wire::Name, Name##_Builder>;           \
    template class ProtoBuilderOf<Name##_Builder, wire::Name, Name>;           \
    FIELDS(DAYMARK_DEFINE_MESSAGE_FIELD)                                       \
    FIELDS(DAYMARK_DEFINE_BUILDER_FIELD)

// The field list passes only the four columns of an entry, so the class names reach the member
// macros through these two names. They are undefined after each pair so that the next can set them
// anew.
#define CLASS ProtoScheduleException
#define BUILDER ProtoScheduleException_Builder
// The scheduleId entry, for example, becomes hasScheduleId() calling has_scheduleid(), and in the
// builder setScheduleId() calling set_scheduleid(). A field added to a list is defined here
// without further edits, provided the schema has it.
DAYMARK_DEFINE_PAIR(ProtoScheduleException, DAYMARK_PROTO_SCHEDULE_EXCEPTION_FIELDS)
#undef CLASS
#undef BUILDER

#define CLASS ProtoScheduleAlarm
#define BUILDER ProtoScheduleAlarm_Builder
DAYMARK_DEFINE_PAIR(ProtoScheduleAlarm, DAYMARK_PROTO_SCHEDULE_ALARM_FIELDS)
#undef CLASS
#undef BUILDER

#define CLASS ProtoScheduleUser
#define BUILDER ProtoScheduleUser_Builder
DAYMARK_DEFINE_PAIR(ProtoScheduleUser, DAYMARK_PROTO_SCHEDULE_USER_FIELDS)
#undef CLASS
#undef BUILDER

#define CLASS ProtoScheduleShare
#define BUILDER ProtoScheduleShare_Builder
DAYMARK_DEFINE_PAIR(ProtoScheduleShare, DAYMARK_PROTO_SCHEDULE_SHARE_FIELDS)
#undef CLASS
#undef BUILDER

#define CLASS ProtoSchedule
#define BUILDER ProtoSchedule_Builder
DAYMARK_DEFINE_PAIR(ProtoSchedule, DAYMARK_PROTO_SCHEDULE_FIELDS)
DAYMARK_PROTO_SCHEDULE_LISTS(DAYMARK_DEFINE_MESSAGE_LIST)
DAYMARK_PROTO_SCHEDULE_LISTS(DAYMARK_DEFINE_BUILDER_LIST)
#undef CLASS
#undef BUILDER

#define CLASS ProtoCalendar
#define BUILDER ProtoCalendar_Builder
DAYMARK_DEFINE_PAIR(ProtoCalendar, DAYMARK_PROTO_CALENDAR_FIELDS)
#undef CLASS
#undef BUILDER

#define CLASS ProtoCalendarUser
#define BUILDER ProtoCalendarUser_Builder
DAYMARK_DEFINE_PAIR(ProtoCalendarUser, DAYMARK_PROTO_CALENDAR_USER_FIELDS)
#undef CLASS
#undef BUILDER

#define CLASS ProtoNote
#define BUILDER ProtoNote_Builder
DAYMARK_DEFINE_PAIR(ProtoNote, DAYMARK_PROTO_NOTE_FIELDS)
#undef CLASS
#undef BUILDER

#define CLASS ProtoBirthdayAlarm
#define BUILDER ProtoBirthdayAlarm_Builder
DAYMARK_DEFINE_PAIR(ProtoBirthdayAlarm, DAYMARK_PROTO_BIRTHDAY_ALARM_FIELDS)
#undef CLASS
#undef BUILDER

#define CLASS ProtoBirthday
#define BUILDER ProtoBirthday_Builder
DAYMARK_DEFINE_PAIR(ProtoBirthday, DAYMARK_PROTO_BIRTHDAY_FIELDS)
DAYMARK_PROTO_BIRTHDAY_LISTS(DAYMARK_DEFINE_MESSAGE_LIST)
DAYMARK_PROTO_BIRTHDAY_LISTS(DAYMARK_DEFINE_BUILDER_LIST)
#undef CLASS
#undef BUILDER

}
