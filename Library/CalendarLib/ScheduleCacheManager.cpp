/*
 * Answers schedule lookups from a map keyed by id and falls back to the database, through a
 * CalendarManager of its own, when an id is missing. Records are deep-copied on their way into the
 * map, so later edits by a caller cannot reach an entry. One lock covers both the map and the
 * database reads.
 */
#include "Library/CalendarLib/ScheduleCacheManager.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "platform/foundation/World.h"

namespace daymark {

namespace {

// Replaces each pointer in place with one to a fresh record; null entries stay null.
template <class Record> void copyEach(std::vector<std::shared_ptr<Record>>& records)
{
    for (auto& record : records) {
        if (record)
            record = std::make_shared<Record>(*record);
    }
}

// A copy that shares nothing with the original, child records included.
std::shared_ptr<Schedule> deepCopy(const Schedule& schedule)
{
    // Copying a Schedule copies its lists but only the pointers in them, so both schedules would
    // share child records without the copyEach calls.
    auto copy = std::make_shared<Schedule>(schedule);
    copyEach(copy->except);
    copyEach(copy->scheduleAlarm);
    copyEach(copy->scheduleUser);
    copyEach(copy->scheduleShare);
    return copy;
}

}

ScheduleCacheManager& ScheduleCacheManager::getDefaultCache()
{
    return World::current().service<ScheduleCacheManager>();
}

ScheduleCacheManager::ScheduleCacheManager()
    : m_calendarManager(std::make_unique<CalendarManager>())
{
}

// Defined here because destroying the unique_ptr needs the complete CalendarManager type, which
// the header only declares.
ScheduleCacheManager::~ScheduleCacheManager() = default;

std::shared_ptr<Schedule> ScheduleCacheManager::getScheduleForId(std::uint64_t scheduleId)
{
    // Held through the load as well, so two threads that miss the same id read it from the
    // database once.
    NSLocking<NSCondition> lock(m_condition);
    auto cached = lockedCachedSchedule(scheduleId);
    return cached ? deepCopy(*cached) : nullptr;
}

std::vector<std::shared_ptr<const Schedule>> ScheduleCacheManager::getSchedulesForIds(
    const std::vector<std::uint64_t>& scheduleIds)
{
    std::vector<std::shared_ptr<const Schedule>> schedules;
    schedules.reserve(scheduleIds.size());
    NSLocking<NSCondition> lock(m_condition);
    // The misses are read together: a day of a full home shows hundreds of
    // schedules, and a few statements for all of them cost less than a
    // few for each.
    std::vector<std::uint64_t> missing;
    // The map is not filled until after this loop, so an uncached id listed twice is also asked
    // for twice: 5, 5 gives missing = 5, 5.
    for (std::uint64_t id : scheduleIds) {
        if (!m_container.contains(id))
            missing.push_back(id);
    }
    for (const auto& schedule : m_calendarManager->findSchedules(missing))
        m_container[schedule->ID] = deepCopy(*schedule);
    // A second pass restores the caller's order and duplicates, whatever order the load returned.
    for (std::uint64_t id : scheduleIds) {
        auto found = m_container.find(id);
        schedules.push_back(found != m_container.end() ? found->second : nullptr);
    }
    return schedules;
}

std::shared_ptr<const Schedule> ScheduleCacheManager::lockedCachedSchedule(std::uint64_t scheduleId)
{
    auto found = m_container.find(scheduleId);
    if (found != m_container.end())
        return found->second;
    auto schedule = m_calendarManager->findSchedule(scheduleId);
    if (!schedule)
        return nullptr;
    std::shared_ptr<const Schedule> cached = deepCopy(*schedule);
    m_container[scheduleId] = cached;
    return cached;
}

void ScheduleCacheManager::cacheSchedule(const std::shared_ptr<Schedule>& schedule)
{
    if (!schedule)
        return;
    NSLocking<NSCondition> lock(m_condition);
    // Must come before the copy, or the entry would lack the colour and share count; the caller's
    // own record is changed too.
    m_calendarManager->setScheduleProperties(schedule);
    m_container[schedule->ID] = deepCopy(*schedule);
}

void ScheduleCacheManager::replaceScheduleInCache(const std::shared_ptr<Schedule>& schedule)
{
    cacheSchedule(schedule);
}

bool ScheduleCacheManager::isCacheExistSchedule(std::uint64_t scheduleId)
{
    NSLocking<NSCondition> lock(m_condition);
    return m_container.count(scheduleId) != 0;
}

void ScheduleCacheManager::removeScheduleFromCache(const Schedule& schedule)
{
    removeScheduleFromCacheById(schedule.ID);
}

void ScheduleCacheManager::removeScheduleFromCacheById(std::uint64_t scheduleId)
{
    NSLocking<NSCondition> lock(m_condition);
    // Erasing an absent id does nothing, and records already handed out by getSchedulesForIds live
    // on through their shared pointers.
    m_container.erase(scheduleId);
}

void ScheduleCacheManager::clearCache()
{
    NSLocking<NSCondition> lock(m_condition);
    m_container.clear();
}

}
