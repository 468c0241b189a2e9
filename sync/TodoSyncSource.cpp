/*
 * Connects the stored notes to the generic store sync. The source's constructor only hands
 * StoreSyncSource a policy; that policy inherits its row walks and state marking from
 * TableStorePolicy, leaves reading and writing of notes to NoteManager, and lets DataConverter
 * translate between notes and messages.
 */
#include "sync/TodoSyncSource.h"

#include "notes/NoteManager.h"
#include "sync/DataConverter.h"
#include "sync/TableStorePolicy.h"

namespace daymark {

namespace {

class NoteStorePolicy : public TableStorePolicy {
public:
    NoteStorePolicy()
        : TableStorePolicy("note")
        , m_store(std::make_unique<NoteManager>())
    {
    }

    const char* className() const override { return "TodoSyncSource"; }

    std::unique_ptr<Incoming> decode(const std::string& data) override
    {
        return decodeRecord(data, &DataConverter::NoteFromPBNote);
    }

    std::optional<Row> findByUuid(const std::string& uuid) override { return rowOf(m_store->findNoteByUUID(uuid)); }

    // Decodes, clears the device's own fields and encodes again, so two messages that differ only
    // in row id, state or stored times give equal bytes.
    std::string versionBytes(const std::string& data) override
    {
        return versionOf(data, &DataConverter::NoteFromPBNote, &DataConverter::ProtoNoteFromNote,
            [](Note& note) { clearLocal(note); });
    }

    void markAsConflictCopy(Incoming& record, const std::string& copyUuid) override
    {
        // The cast behind recordOf is unchecked: the record must come from this policy's decode.
        Note& note = recordOf<Note>(record);
        markCopy(record, note, note.title, copyUuid);
    }

    std::optional<std::int64_t> write(Incoming& record, std::optional<std::int64_t> existingId, bool) override
    {
        Note& note = recordOf<Note>(record);
        // Stored without a sync state, which counts as in step.
        note.syncState.reset();
        bool written = false;
        if (existingId) {
            note.ID = static_cast<std::uint64_t>(*existingId);
            written = m_store->modifyNote(note);
        } else {
            // A new note's row id is taken from note.ID after this call, so syncNote has to leave
            // it there.
            written = m_store->syncNote(note);
        }
        if (!written)
            return std::nullopt;
        return static_cast<std::int64_t>(note.ID);
    }

    bool remove(std::int64_t id) override { return m_store->deleteNote(static_cast<std::uint64_t>(id)); }

protected:
    void withDatabase(const std::function<void(SqliteDatabase&)>& fn) override
    {
        m_store->dbManager.inConnection(false, [&](SqliteDatabase& db) {
            fn(db);
            return true;
        });
    }

    std::optional<std::string> message(std::int64_t id, std::string& problem) override
    {
        auto note = m_store->findNote(static_cast<std::uint64_t>(id));
        if (!note) {
            problem = "no note with this id";
            return std::nullopt;
        }
        // asSent changes the loaded note and nothing is stored here: a row in state "N" goes out
        // saying "O" and stays "N" until acceptSent marks it.
        return bytesOf(DataConverter::ProtoNoteFromNote(asSent(*note)), problem);
    }

private:
    std::unique_ptr<NoteManager> m_store;
};

}

TodoSyncSource::TodoSyncSource(std::string name, SyncSourceConfig* config)
    : StoreSyncSource(std::move(name), config, "todo", std::make_unique<NoteStorePolicy>())
{
}

}
