/*
 * Connects the sync of schedules to the calendar store. The source gives StoreSyncSource a policy
 * that turns stored rows into message bytes for sending, and decodes received bytes into a record
 * that write then stores. Stored schedules do not get their alarms registered at once: write
 * gathers their ids in m_unregistered, and writesStored hands them over in one batch, at the
 * latest when the policy is destroyed. Writing and removing also keep the schedule cache in step
 * with the store.
 */
#include "sync/ScheduleSyncSource.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/ScheduleCacheManager.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "Library/CalendarLib/ScheduleSave.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/syncml/SyncMLLog.h"
#include "sync/DataConverter.h"

#include <utility>

namespace daymark {

namespace {

// The repeat engine's expansion type of a removal.
constexpr std::int32_t kExpandRemove = 3;

// What decode hands out and write and markAsConflictCopy take back by an unchecked static_cast, so
// only records from this policy's decode may be passed to them. The schedule in a decoded record
// is never null.
struct IncomingSchedule : SyncStorePolicy::Incoming {
    std::shared_ptr<Schedule> schedule;
};

}

ScheduleSyncSource::ScheduleSyncSource(std::string name, SyncSourceConfig* config)
    : StoreSyncSource(std::move(name), config, "schedule", std::make_unique<ScheduleStorePolicy>())
{
}

// Adds only log lines; the removal itself, also for a key that gives id 0, is left to the base
// class.
int ScheduleSyncSource::removeItem(SyncItem& item)
{
    auto id = static_cast<unsigned long long>(idOfKey(item.getKey()));
    SyncMLLog::instance().debug("to delete schedule %llu", id);
    if (id != 0)
        SyncMLLog::instance().debug("delete schedule %llu", id);
    return StoreSyncSource::removeItem(item);
}

ScheduleStorePolicy::ScheduleStorePolicy()
    : TableStorePolicy("schedule")
    , m_store(CalendarManager::defaultManager())
{
}

// A session cut short still has what it stored registered.
ScheduleStorePolicy::~ScheduleStorePolicy()
{
    writesStored();
}

void ScheduleStorePolicy::withDatabase(const std::function<void(SqliteDatabase&)>& fn)
{
    m_store.dbManager.inDatabase(fn);
}

std::optional<std::string> ScheduleStorePolicy::message(std::int64_t id, std::string& problem)
{
    auto content = ScheduleStorePolicy::content(id, problem);
    return content ? std::optional<std::string>(std::move(content->data)) : std::nullopt;
}

std::optional<SyncStorePolicy::Content> ScheduleStorePolicy::content(std::int64_t id, std::string& problem)
{
    std::map<std::int64_t, std::string> problems;
    auto found = contents({ id }, problems);
    // One id was asked for, so an empty result means that contents noted a problem under that id,
    // and otherwise the first entry is the one wanted.
    if (found.empty()) {
        problem = problems[id];
        return std::nullopt;
    }
    return std::move(found.begin()->second);
}

std::map<std::int64_t, SyncStorePolicy::Content> ScheduleStorePolicy::contents(
    const std::vector<std::int64_t>& ids, std::map<std::int64_t, std::string>& problems)
{
    // Each row's time and record come from one snapshot, so a change made
    // in between is never taken for the one sent.
    std::vector<std::uint64_t> scheduleIds(ids.begin(), ids.end());
    auto found = m_store.findSchedulesForSync(scheduleIds);
    std::map<std::int64_t, Content> result;
    // Each id ends up either in the result or in problems, and one that fails does not keep the
    // rest from being read.
    for (std::int64_t id : ids) {
        auto entry = found.find(static_cast<std::uint64_t>(id));
        if (entry == found.end()) {
            problems[id] = "no schedule with this id";
            continue;
        }
        std::string problem;
        if (auto bytes = bytesOf(DataConverter::ProtoScheduleFromSchedule(asSent(*entry->second.schedule)), problem))
            result.emplace(id, Content { std::move(*bytes), entry->second.modifiedMs });
        else
            problems[id] = problem;
    }
    return result;
}

std::unique_ptr<SyncStorePolicy::Incoming> ScheduleStorePolicy::decode(const std::string& data)
{
    std::optional<ProtoSchedule> message = parse<ProtoSchedule>(data);
    if (!message)
        return nullptr;
    auto record = std::make_unique<IncomingSchedule>();
    record->schedule = DataConverter::ScheduleFromPBSchedule(*message);
    // Null stands both for bytes that do not parse and for a message that converts to no schedule,
    // so later steps can use the schedule unchecked.
    if (!record->schedule)
        return nullptr;
    record->uuid = record->schedule->uuid.value_or("");
    return record;
}

std::string ScheduleStorePolicy::versionBytes(const std::string& data)
{
    // The message is converted to a schedule, stripped of what belongs to one device's store, and
    // converted back, so that equal content on two devices is not told apart by local row ids.
    return versionOf(data, &DataConverter::ScheduleFromPBSchedule, &DataConverter::ProtoScheduleFromSchedule,
        [](Schedule& schedule) {
            clearLocal(schedule);
            // write looks this id up in the local store from calendarUuid, so it can differ
            // between devices for the same calendar.
            schedule.calendarId = 0;
            for (auto& alarm : schedule.scheduleAlarm) {
                if (!alarm)
                    continue;
                clearLocal(*alarm);
                alarm->scheduleId = 0;
                alarm->alarmId = 0;
                alarm->nextAlarm.reset();
            }
            for (auto& except : schedule.except) {
                if (!except)
                    continue;
                // Exceptions have their own id and sync state cleared field by field here, where
                // the schedule, its alarms and its shares go through clearLocal.
                except->ID = 0;
                except->scheduleId = 0;
                except->syncState.reset();
            }
            for (auto& share : schedule.scheduleShare) {
                if (!share)
                    continue;
                clearLocal(*share);
                share->scheduleId = 0;
            }
        });
}

void ScheduleStorePolicy::markAsConflictCopy(Incoming& record, const std::string& copyUuid)
{
    Schedule& schedule = *static_cast<IncomingSchedule&>(record).schedule;
    markCopy(record, schedule, schedule.title, copyUuid);
}

std::optional<SyncStorePolicy::Row> ScheduleStorePolicy::findByUuid(const std::string& uuid)
{
    auto schedule = m_store.findScheduleByUUID(uuid);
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
    // The row id of a calendar is local, so it is found through the uuid. When no stored calendar
    // has that uuid, calendarId stays as decoded.
    if (schedule->calendarUuid) {
        if (auto calendar = m_store.findCalendarByUUID(*schedule->calendarUuid))
            schedule->calendarId = calendar->ID;
    }
    // Written in step at once: a session cut short must not send the
    // server's own change back to it.
    schedule->syncState = "O";
    // The row with its alarms, exceptions and shares, its instances and
    // its expansion state are one commit: a store that refuses any of it
    // keeps none of it, and the item counts as not stored (the server keeps
    // it for the next sync), never as a schedule without its instances.
    const std::uint64_t replacing = existingId ? static_cast<std::uint64_t>(*existingId) : 0;
    // For an existing row 42 replacing is 42, and for none it is 0. A refusal returns before the
    // id is gathered or the cache touched, so neither learns of a schedule that was not stored.
    if (!storeIncomingScheduleUnregistered(m_store, *schedule, replacing, true))
        return std::nullopt;
    // From here on schedule->ID is used as the id of the stored row, so this and the cache update
    // must follow the store call.
    m_unregistered.push_back(schedule->ID);
    auto& cache = ScheduleCacheManager::getDefaultCache();
    // A cached schedule is replaced so that the cache does not keep the older content; one that is
    // not cached is not added.
    if (cache.isCacheExistSchedule(schedule->ID)) {
        if (isAdd)
            NSLog("schedule sync source: cache schedule:%lld", static_cast<long long>(schedule->ID));
        cache.cacheSchedule(schedule);
    }
    return static_cast<std::int64_t>(schedule->ID);
}

void ScheduleStorePolicy::writesStored()
{
    if (m_unregistered.empty())
        return;
    // The exchange empties the list before the call. After writes of 7 and 9 the first call
    // registers both, and the destructor's call then finds nothing and returns.
    AlarmManager::getDefaultManager().registerAlarmsOfStoredSchedules(std::exchange(m_unregistered, {}));
}

std::optional<std::int64_t> ScheduleStorePolicy::changeMark()
{
    return m_store.scheduleChangeMark();
}

bool ScheduleStorePolicy::remove(std::int64_t id)
{
    return removeSchedule(m_store, static_cast<std::uint64_t>(id));
}

bool ScheduleStorePolicy::removeSchedule(CalendarManager& store, std::uint64_t scheduleId)
{
    // The expansion loads the schedule, so it runs before the row goes.
    ScheduleRepeatExpandV2::getDefaultExpander().expandScheduleById(scheduleId, kExpandRemove);
    bool deleted = store.deleteSchedule(scheduleId);
    auto& cache = ScheduleCacheManager::getDefaultCache();
    // The cached copy goes whatever deleteSchedule answered; the returned value speaks only of the
    // row in the store.
    if (cache.isCacheExistSchedule(scheduleId))
        cache.removeScheduleFromCacheById(scheduleId);
    return deleted;
}

}
