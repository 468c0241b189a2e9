#pragma once

#include "Library/CalendarLib/RecordFields.h"
#include "sync/StoreSyncSource.h"
#include "sync/proto/ProtoMessage.h"

#include <functional>
#include <memory>
#include <span>

namespace daymark {

class SqliteDatabase;

// A store whose rows live in one table with the columns "id",
// "sync_state" and "modified" (milliseconds): the rows of the walks, the
// modified times and the accept pass are the same statements on each such
// table, run on the store's own database.
class TableStorePolicy : public SyncStorePolicy {
public:
    // `table` is one of the sync's own table names, never outside text.
    explicit TableStorePolicy(const char* table)
        : m_table(table)
    {
    }

    bool readable(std::string& problem) override;
    std::vector<Row> listRows() override;
    std::optional<std::int64_t> modifiedTime(std::int64_t id) override;
    std::optional<Row> findById(std::int64_t id) override;
    // The row's modified time, read before its message, so that a change
    // made in between is never taken for the one sent.
    std::optional<Content> content(std::int64_t id, std::string& problem) override;
    void acceptSent(const std::map<std::int64_t, std::int64_t>& sent) override;
    void sendAgain(const std::set<std::int64_t>& ids) override;
    void sendAsNew(const std::set<std::int64_t>& ids) override;
    bool setUuid(std::int64_t id, const std::string& uuid) override;

protected:
    // Runs fn as one block on the store's database while the caller waits;
    // nothing runs when the store has no database.
    virtual void withDatabase(const std::function<void(SqliteDatabase&)>& fn) = 0;
    // The serialised message of the row; none, with the reason in
    // `problem`, when the row is gone or cannot form a valid message.
    virtual std::optional<std::string> message(std::int64_t id, std::string& problem) = 0;

    // What an outgoing item says of its row's state: the state the row
    // has once the server confirmed the session that sends it, so a new
    // or changed row says "O". The server then holds the same bytes that
    // the row gives once in step, and a slow sync that sends the row again
    // finds its item by content instead of adding a second one.
    template <class Record> static Record& asSent(Record& record)
    {
        if (record.syncState == "N" || record.syncState == "U")
            record.syncState = "O";
        return record;
    }
    // The bytes of a built message, or none with the reason.
    template <class Message>
    static std::optional<std::string> bytesOf(const ProtoResult<Message>& built, std::string& problem)
    {
        if (!built) {
            problem = "no valid message: " + built.error().detail;
            return std::nullopt;
        }
        std::vector<std::uint8_t> bytes = built->data();
        return std::string(bytes.begin(), bytes.end());
    }
    // The message encoded in the item's data; none when the data is no
    // such message.
    template <class Message> static std::optional<Message> parse(const std::string& data)
    {
        auto parsed
            = Message::parseFromData(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
        if (!parsed)
            return std::nullopt;
        return std::move(parsed).value();
    }

    // An incoming item holding a record of the store's own type.
    template <class Record> struct IncomingRecord : Incoming {
        std::shared_ptr<Record> record;
    };
    // The record that `convert` makes of the item's message, keyed by its
    // uuid; none when the data is no such message.
    template <class Message, class Record>
    static std::unique_ptr<Incoming> decodeRecord(
        const std::string& data, std::shared_ptr<Record> (*convert)(const Message&))
    {
        std::optional<Message> message = parse<Message>(data);
        if (!message)
            return nullptr;
        auto incoming = std::make_unique<IncomingRecord<Record>>();
        incoming->record = convert(*message);
        if (!incoming->record)
            return nullptr;
        incoming->uuid = incoming->record->uuid.value_or("");
        return incoming;
    }
    // Clears what is the device's own in a record: its row id, its state,
    // its stored times.
    template <class Record> static void clearLocal(Record& record)
    {
        record.ID = 0;
        record.syncState.reset();
        record.created.reset();
        record.modified.reset();
    }
    // The bytes of the record's version (see versionBytes): `clear` takes
    // out what is the device's own; the data as it is when it is no such
    // message.
    template <class Message, class Record, class Clear>
    static std::string versionOf(const std::string& data, std::shared_ptr<Record> (*convert)(const Message&),
        ProtoResult<Message> (*build)(const Record&), Clear clear)
    {
        std::optional<Message> message = parse<Message>(data);
        std::shared_ptr<Record> record = message ? convert(*message) : nullptr;
        if (!record)
            return data;
        clear(*record);
        std::string problem;
        return bytesOf(build(*record), problem).value_or(data);
    }
    template <class Record> static Record& recordOf(Incoming& incoming)
    {
        return *static_cast<IncomingRecord<Record>&>(incoming).record;
    }
    // Gives the record the copy's uuid and marks its title (or name) as a
    // conflict copy.
    template <class Record>
    static void markCopy(Incoming& incoming, Record& record, OptionalText& title, const std::string& copyUuid)
    {
        record.uuid = copyUuid;
        incoming.uuid = copyUuid;
        // A copy of a copy carries the mark once.
        std::string text = title.value_or("");
        if (!text.ends_with(kConflictCopyMark))
            text += kConflictCopyMark;
        title = std::move(text);
    }
    // The walk's row of a stored record; none when there is none.
    template <class Record> static std::optional<Row> rowOf(const std::shared_ptr<Record>& record)
    {
        if (!record)
            return std::nullopt;
        return Row { static_cast<std::int64_t>(record->ID), record->syncState };
    }

private:
    // Sets the sync state of the rows that are not "D", in one transaction.
    void markRows(const std::set<std::int64_t>& ids, const char* state);

    std::string m_table;
};

}
