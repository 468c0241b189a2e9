#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace google::protobuf {
class Message;
}

namespace daymark {

// The sync messages' common machinery. The message classes are compiled
// from the schema in sync/proto by protoc; the classes here wrap them with
// the names the sync code uses, so that only the wrappers' implementation
// sees the generated and the protobuf headers.
//
// A message is an immutable handle: copies share one encoded-size-known
// message, which any thread may read. A builder owns one message under
// construction and hands it over with build() or buildPartial(); it then
// starts over with a fresh message, so a reused builder never touches one
// that was handed over.

// Why a message could not be built or read.
struct ProtoError {
    enum class Kind {
        // Building or parsing found required fields unset; detail names
        // them, list elements as "scheduleShares[0].contactId".
        missingRequiredField,
        // The bytes are no encoding of a message (cut short, a bad key or
        // wire type, an over-long varint, an unmatched end-group).
        malformedData,
    };
    Kind kind { Kind::malformedData };
    std::string detail;
};

// A message or the reason there is none.
template <class T>
class ProtoResult {
public:
    ProtoResult(T value) : m_value(std::move(value)) { }
    ProtoResult(ProtoError error) : m_value(std::move(error)) { }

    bool ok() const { return std::holds_alternative<T>(m_value); }
    explicit operator bool() const { return ok(); }
    // Throws std::bad_variant_access when asked for the wrong side.
    const T& value() const& { return std::get<T>(m_value); }
    T&& value() && { return std::get<T>(std::move(m_value)); }
    const T* operator->() const { return &value(); }
    const ProtoError& error() const { return std::get<ProtoError>(m_value); }

private:
    std::variant<T, ProtoError> m_value;
};

// Text fields read as const references into the message; numbers by value.
template <class T>
using ProtoGet = std::conditional_t<std::is_same_v<T, std::string>, const std::string&, T>;

struct ProtoAccess;

class ProtoMessage {
public:
    // Every required field set, at every depth of the lists.
    bool isInitialized() const;
    // Length of the encoding; computed once, when the message was handed over.
    std::size_t serializedSize() const;
    // Writes the encoding into a buffer of exactly serializedSize() bytes.
    // A buffer of any other length is left untouched and false returned.
    bool writeTo(std::span<std::uint8_t> buffer) const;
    // The encoding in a buffer of exactly serializedSize() bytes.
    std::vector<std::uint8_t> data() const;
    // Fields this schema does not declare (or declares with another wire
    // type) that came with the parsed bytes; they are written back after
    // the declared fields, in ascending field number.
    bool hasUndeclaredFields() const;

protected:
    explicit ProtoMessage(std::shared_ptr<const google::protobuf::Message> message);

    std::shared_ptr<const google::protobuf::Message> m_message;

private:
    friend struct ProtoAccess;
};

template <class Self, class WireT, class BuilderT>
class ProtoMessageOf : public ProtoMessage {
public:
    using Wire = WireT;
    using Builder = BuilderT;

    // The default instance: no field set, no element, nothing undeclared.
    ProtoMessageOf();

    static const Self& defaultInstance();
    // A builder holding a fresh message (never a copy of this one).
    static BuilderT builder();
    // A builder into which the prototype has been merged.
    static BuilderT builderWithPrototype(const Self& prototype);
    // The message encoded in exactly these bytes, with every required
    // field set. Text fields that are not UTF-8 read as set and empty.
    static ProtoResult<Self> parseFromData(std::span<const std::uint8_t> bytes);

protected:
    const WireT& impl() const;

private:
    friend struct ProtoAccess;
};

class ProtoBuilder {
public:
    ProtoBuilder(const ProtoBuilder&) = delete;
    ProtoBuilder& operator=(const ProtoBuilder&) = delete;
    ProtoBuilder(ProtoBuilder&&) noexcept;
    ProtoBuilder& operator=(ProtoBuilder&&) noexcept;
    ~ProtoBuilder();

    // The required-field test of the message under construction.
    bool isInitialized() const;
    // Reads the bytes into the message under construction: a set field
    // replaces the builder's value, list elements are appended, undeclared
    // fields kept. Elements are not tested for required fields here. On
    // malformed bytes the message stays as it was and the error is returned.
    std::optional<ProtoError> mergeFromData(std::span<const std::uint8_t> bytes);

protected:
    explicit ProtoBuilder(std::unique_ptr<google::protobuf::Message> fresh);

    void clearResult();
    std::optional<ProtoError> missingFields() const;
    // The message under construction, its size computed; the builder
    // starts over with a fresh message.
    std::shared_ptr<const google::protobuf::Message> handOver();
    void mergeMessage(const google::protobuf::Message& other);

    std::unique_ptr<google::protobuf::Message> m_result;

private:
    friend struct ProtoAccess;
};

template <class Self, class WireT, class MessageT>
class ProtoBuilderOf : public ProtoBuilder {
public:
    using Builder = Self;

    ProtoBuilderOf();

    static const MessageT& defaultInstance();
    // Starts over with a fresh message.
    Self& clear();
    // A new builder holding a copy of the message under construction.
    Self clone() const;
    // Hands the message over when every required field is set; otherwise
    // returns the missing fields and keeps the message under construction.
    ProtoResult<MessageT> build();
    // Hands the message over without the required-field test.
    MessageT buildPartial();
    // Set fields of other replace the builder's, its list elements are
    // appended after the builder's own, its undeclared fields merged in.
    Self& mergeFrom(const MessageT& other);

protected:
    WireT& impl();
    const WireT& impl() const;
};

// Member declarations of one field, expanded from a message's field list.
#define DAYMARK_PROTO_MESSAGE_FIELD(T, name, Name, generated) \
    bool has##Name() const;                                  \
    ProtoGet<T> name() const;

#define DAYMARK_PROTO_BUILDER_FIELD(T, name, Name, generated) \
    bool has##Name() const;                                  \
    ProtoGet<T> name() const;                                \
    Builder& set##Name(T value);                             \
    Builder& clear##Name();

// A list field: no list reads as no element. Indexes must lie in the list
// (std::out_of_range otherwise).
#define DAYMARK_PROTO_MESSAGE_LIST(E, name, Name, generated) \
    std::vector<E> name##List() const;                      \
    E name##AtIndex(std::size_t index) const;

#define DAYMARK_PROTO_BUILDER_LIST(E, name, Name, generated)            \
    std::vector<E> name##List() const;                                 \
    E name##AtIndex(std::size_t index) const;                          \
    Builder& add##Name(const E& element);                              \
    Builder& addAll##Name(const std::vector<E>& elements);             \
    Builder& replace##Name##AtIndex(std::size_t index, const E& element); \
    Builder& clear##Name##List();

}
