#pragma once

#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/Locks.h"

#include <cstdint>
#include <unordered_map>
#include <vector>
#include <memory>

namespace daymark {

class CalendarManager;

// Loaded schedules by id for the whole process, so that the views do not
// read one schedule again for every instance row.
//
// Callers get copies: a record handed out or handed in is never the one
// the cache keeps, so threads never share a mutable schedule. The lock is
// taken before the main database's queue is waited on (a miss loads under
// the lock), never the other way round; nothing that runs on the queue
// calls the cache.
class ScheduleCacheManager {
public:
    // The process-wide cache, made on first use.
    static ScheduleCacheManager& getDefaultCache();

    ScheduleCacheManager();
    ~ScheduleCacheManager();
    ScheduleCacheManager(const ScheduleCacheManager&) = delete;
    ScheduleCacheManager& operator=(const ScheduleCacheManager&) = delete;

    // A copy of the cached schedule; on a miss it is loaded with its colour
    // and share count and kept. nullptr (and nothing kept) when the
    // schedule is not stored.
    std::shared_ptr<Schedule> getScheduleForId(std::uint64_t scheduleId);
    // The cached records of many ids under one lock, loading misses as
    // getScheduleForId does: one entry per id, in order, nullptr where the
    // schedule is not stored. A cached record is never changed (a change
    // replaces it), so these are shared read-only rather than copied.
    std::vector<std::shared_ptr<const Schedule>> getSchedulesForIds(const std::vector<std::uint64_t>& scheduleIds);
    // Fills the record's colour and share count from the database and keeps
    // a copy of it under its id, replacing any entry.
    void cacheSchedule(const std::shared_ptr<Schedule>& schedule);
    void replaceScheduleInCache(const std::shared_ptr<Schedule>& schedule);
    bool isCacheExistSchedule(std::uint64_t scheduleId);
    void removeScheduleFromCache(const Schedule& schedule);
    void removeScheduleFromCacheById(std::uint64_t scheduleId);
    void clearCache();

private:
    // The cached record, loaded and kept on a miss; m_condition held.
    std::shared_ptr<const Schedule> lockedCachedSchedule(std::uint64_t scheduleId);

    std::unordered_map<std::uint64_t, std::shared_ptr<const Schedule>> m_container;
    std::unique_ptr<CalendarManager> m_calendarManager;
    NSCondition m_condition;
};

}
