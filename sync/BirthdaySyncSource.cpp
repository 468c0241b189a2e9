/*
 * Connects the birthday table to the store-backed sync source. The source is built around one
 * policy object, which owns its own PluginDataManager; the policy turns message bytes into a
 * Birthday through DataConverter, looks up its row by uuid, writes or removes it, and encodes a
 * stored row for sending. A record has to come out of decode first, because markAsConflictCopy and
 * write both take the Birthday back out of that same Incoming.
 */
#include "sync/BirthdaySyncSource.h"

#include "plugins/data/PluginDataManager.h"
#include "sync/DataConverter.h"
#include "sync/TableStorePolicy.h"

namespace daymark {

namespace {

class BirthdayStorePolicy : public TableStorePolicy {
public:
    BirthdayStorePolicy()
        : TableStorePolicy(PluginDataManager::kBirthdayTable)
        , m_store(std::make_unique<PluginDataManager>())
    {
    }

    const char* className() const override { return "BirthdaySyncSource"; }

    std::unique_ptr<Incoming> decode(const std::string& data) override
    {
        return decodeRecord(data, &DataConverter::BirthdayFromPBBirthday);
    }

    std::optional<Row> findByUuid(const std::string& uuid) override { return rowOf(m_store->findBirthdayByUuid(uuid)); }

    std::string versionBytes(const std::string& data) override
    {
        return versionOf(data, &DataConverter::BirthdayFromPBBirthday, &DataConverter::ProtoBirthdayFromBirthday,
            [](Birthday& birthday) {
                clearLocal(birthday);
                // Reminder row ids and their links to the birthday row are numbered by each store,
                // so they are zeroed: the same reminder kept as row 7 in one store and row 12 in
                // another must not make two versions differ.
                for (auto& alarm : birthday.alarms) {
                    if (alarm) {
                        alarm->ID = 0;
                        alarm->setBirthdayId(0);
                    }
                }
            });
    }

    void markAsConflictCopy(Incoming& record, const std::string& copyUuid) override
    {
        Birthday& birthday = recordOf<Birthday>(record);
        markCopy(record, birthday, birthday.name, copyUuid);
    }

    std::optional<std::int64_t> write(Incoming& record, std::optional<std::int64_t> existingId, bool) override
    {
        Birthday& birthday = recordOf<Birthday>(record);
        birthday.syncState = "O";
        // Until here the ID is the sender's number, taken from the message; for a matched birthday
        // the local row's id has to replace it, or the write would address another row.
        if (existingId)
            birthday.ID = static_cast<std::uint64_t>(*existingId);
        if (!m_store->syncBirthday(birthday, existingId.has_value()))
            return std::nullopt;
        return static_cast<std::int64_t>(birthday.ID);
    }

    // The row and its reminder rows.
    bool remove(std::int64_t id) override { return m_store->deleteBirthdayById(static_cast<std::uint64_t>(id)); }

protected:
    void withDatabase(const std::function<void(SqliteDatabase&)>& fn) override { m_store->dbManager().inDatabase(fn); }

    std::optional<std::string> message(std::int64_t id, std::string& problem) override
    {
        auto birthday = m_store->findFullBirthdayById(static_cast<std::uint64_t>(id));
        if (!birthday) {
            problem = "no birthday with this id";
            return std::nullopt;
        }
        return bytesOf(DataConverter::ProtoBirthdayFromBirthday(asSent(*birthday)), problem);
    }

private:
    std::unique_ptr<PluginDataManager> m_store;
};

}

BirthdaySyncSource::BirthdaySyncSource(std::string name, SyncSourceConfig* config)
    : StoreSyncSource(std::move(name), config, "birthday", std::make_unique<BirthdayStorePolicy>())
{
}

}
