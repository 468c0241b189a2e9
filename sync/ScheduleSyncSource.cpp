#include "sync/ScheduleSyncSource.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/ScheduleCacheManager.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/syncml/SyncMLLog.h"
#include "sync/DataConverter.h"

#include <span>

namespace daymark {

namespace {

// Expansion types of the repeat engine.
constexpr std::int32_t kExpandCreate = 1;
constexpr std::int32_t kExpandUpdate = 2;
constexpr std::int32_t kExpandRemove = 3;
// Replace the alarms, exceptions and shares with the record's.
constexpr std::int32_t kReplaceChildren = 1 | 4 | 16;

struct IncomingSchedule : SyncStorePolicy::Incoming {
    std::shared_ptr<Schedule> schedule;
};

std::optional<std::string> stateOf(const SqliteResultSet& rows)
{
    if (rows.columnIsNull("sync_state"))
        return std::nullopt;
    return rows.stringForColumn("sync_state");
}

}

ScheduleSyncSource::ScheduleSyncSource(std::string name, SyncSourceConfig* config)
    : StoreSyncSource(std::move(name), config, "schedule", std::make_unique<ScheduleStorePolicy>())
{
}

int ScheduleSyncSource::removeItem(SyncItem& item)
{
    auto id = static_cast<unsigned long long>(idOfKey(item.getKey()));
    SyncMLLog::instance().debug("to delete schedule %llu", id);
    if (id != 0)
        SyncMLLog::instance().debug("delete schedule %llu", id);
    return StoreSyncSource::removeItem(item);
}

ScheduleStorePolicy::ScheduleStorePolicy()
    : m_store(std::make_unique<CalendarManager>())
{
}

ScheduleStorePolicy::~ScheduleStorePolicy() = default;

std::vector<SyncStorePolicy::Row> ScheduleStorePolicy::listRows()
{
    return m_store->dbManager.inDatabase(std::vector<Row> {}, [](SqliteDatabase& db) {
        std::vector<Row> rows;
        auto result = db.executeQuery("SELECT id, sync_state FROM schedule ORDER BY id");
        while (result.next())
            rows.push_back({ result.longLongIntForColumn("id"), stateOf(result) });
        return rows;
    });
}

std::optional<std::int64_t> ScheduleStorePolicy::modifiedTime(std::int64_t id)
{
    return m_store->dbManager.inDatabase(std::optional<std::int64_t> {}, [id](SqliteDatabase& db) {
        auto result = db.executeQuery("SELECT modified FROM schedule WHERE id=?", { Value(id) });
        std::optional<std::int64_t> modified;
        if (result.next())
            modified = result.longLongIntForColumn("modified");
        return modified;
    });
}

std::optional<SyncStorePolicy::Content> ScheduleStorePolicy::content(std::int64_t id, std::string& problem)
{
    // The time is read before the record, so a change made in between is
    // never taken for the one sent.
    std::optional<std::int64_t> modified = modifiedTime(id);
    std::shared_ptr<Schedule> schedule = modified ? m_store->findFullSchedule(static_cast<std::uint64_t>(id)) : nullptr;
    if (!schedule) {
        problem = "no schedule with this id";
        return std::nullopt;
    }
    // The message names the calendar the schedule is filed under here.
    if (auto calendar = m_store->findCalendar(schedule->calendarId))
        schedule->calendarUuid = calendar->uuid;
    auto message = DataConverter::ProtoScheduleFromSchedule(*schedule);
    if (!message) {
        problem = "no valid message: " + message.error().detail;
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes = message->data();
    return Content { std::string(bytes.begin(), bytes.end()), *modified };
}

std::unique_ptr<SyncStorePolicy::Incoming> ScheduleStorePolicy::decode(const std::string& data)
{
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    auto message = ProtoSchedule::parseFromData(bytes);
    if (!message)
        return nullptr;
    auto record = std::make_unique<IncomingSchedule>();
    record->schedule = DataConverter::ScheduleFromPBSchedule(message.value());
    if (!record->schedule)
        return nullptr;
    record->uuid = record->schedule->uuid.value_or("");
    return record;
}

std::optional<SyncStorePolicy::Row> ScheduleStorePolicy::findByUuid(const std::string& uuid)
{
    auto schedule = m_store->findScheduleByUUID(uuid);
    if (!schedule)
        return std::nullopt;
    return Row { static_cast<std::int64_t>(schedule->ID), schedule->syncState };
}

std::optional<std::int64_t> ScheduleStorePolicy::write(
    Incoming& record, std::optional<std::int64_t> existingId, bool isAdd)
{
    std::shared_ptr<Schedule> schedule = static_cast<IncomingSchedule&>(record).schedule;
    if (isAdd)
        SyncMLLog::instance().debug("insert schedule %llu", static_cast<unsigned long long>(schedule->ID));
    else
        SyncMLLog::instance().debug("modify schedule %llu", static_cast<unsigned long long>(existingId.value_or(0)));
    if (schedule->calendarUuid) {
        if (auto calendar = m_store->findCalendarByUUID(*schedule->calendarUuid))
            schedule->calendarId = calendar->ID;
    }
    // Written in step at once: a session cut short must not send the
    // server's own change back to it.
    schedule->syncState = "O";
    bool written = false;
    auto& expander = ScheduleRepeatExpandV2::getDefaultExpander();
    if (existingId) {
        schedule->ID = static_cast<std::uint64_t>(*existingId);
        written = m_store->updateSchedule(*schedule, kReplaceChildren)
            && expander.expandSchedule(*schedule, kExpandUpdate);
    } else {
        written = m_store->syncSchedule(*schedule) && expander.expandSchedule(*schedule, kExpandCreate);
    }
    if (!written)
        return std::nullopt;
    auto& cache = ScheduleCacheManager::getDefaultCache();
    if (cache.isCacheExistSchedule(schedule->ID)) {
        if (isAdd)
            NSLog("schedule sync source: cache schedule:%lld", static_cast<long long>(schedule->ID));
        cache.cacheSchedule(schedule);
    }
    return static_cast<std::int64_t>(schedule->ID);
}

bool ScheduleStorePolicy::remove(std::int64_t id)
{
    auto scheduleId = static_cast<std::uint64_t>(id);
    // The expansion loads the schedule, so it runs before the row goes.
    ScheduleRepeatExpandV2::getDefaultExpander().expandScheduleById(scheduleId, kExpandRemove);
    bool deleted = m_store->deleteSchedule(scheduleId);
    auto& cache = ScheduleCacheManager::getDefaultCache();
    if (cache.isCacheExistSchedule(scheduleId))
        cache.removeScheduleFromCacheById(scheduleId);
    return deleted;
}

void ScheduleStorePolicy::acceptSent(const std::map<std::int64_t, std::int64_t>& sent)
{
    m_store->dbManager.inTransaction([&](SqliteDatabase& db) {
        bool done = true;
        for (const auto& [id, modified] : sent)
            done = db.executeUpdate("UPDATE schedule SET sync_state='O' WHERE id=? AND modified=?",
                       { Value(id), Value(modified) })
                && done;
        if (done)
            db.commit();
        else
            db.rollback();
    });
}

}
