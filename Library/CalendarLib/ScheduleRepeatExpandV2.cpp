#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/World.h"

namespace daymark {

namespace {

// Enough passes for any reach: a window of 730 days from 1901 gets to 2051
// in 76 passes.
constexpr int kMaxResumePasses = 100;

}

ScheduleRepeatExpandV2& ScheduleRepeatExpandV2::getDefaultExpander()
{
    return World::current().service<ScheduleRepeatExpandV2>();
}

ScheduleRepeatExpandV2::ScheduleRepeatExpandV2()
    : m_calendarManager(std::make_shared<CalendarManager>())
    , m_expanderChain(ExpandRepeatSchedule::makeChain(m_calendarManager, this, true))
{
}

ScheduleRepeatExpandV2::~ScheduleRepeatExpandV2() = default;

bool ScheduleRepeatExpandV2::expandSchedule(const Schedule& schedule, std::int32_t expandType)
{
    Schedule copy = schedule;
    std::lock_guard lock(m_expandCondition);
    m_expanderChain->expandSchedule(copy, expandType);
    return true;
}

bool ScheduleRepeatExpandV2::expandSchedules(const ScheduleList& schedules, std::int32_t expandType)
{
    if (expandType != ExpandRepeatSchedule::kExpandCreate && expandType != ExpandRepeatSchedule::kExpandUpdate) {
        for (const auto& schedule : schedules)
            expandSchedule(*schedule, expandType);
        return true;
    }
    std::lock_guard lock(m_expandCondition);
    std::vector<ExpandRepeatSchedule::PendingExpansion> pending;
    m_expanderChain->setPendingExpansions(&pending);
    for (const auto& schedule : schedules) {
        Schedule copy = *schedule;
        m_expanderChain->expandSchedule(copy, expandType);
    }
    m_expanderChain->setPendingExpansions(nullptr);

    std::vector<CalendarManager::StoredExpansion> rows;
    for (auto& expansion : pending)
        rows.push_back({ &expansion.state, static_cast<std::int64_t>(expansion.schedule.calendarId), &expansion.dates });
    // Alarms ring only for instances that are stored: a batch that was not
    // written registers none.
    if (!m_calendarManager->createScheduleExpansions(rows)) {
        NSLog("expanding %zu schedules: their instances were not stored", pending.size());
        return false;
    }
    AlarmManager& registrar = AlarmManager::getDefaultManager();
    for (const auto& expansion : pending)
        registrar.registerAlarmOfSchedule(expansion.schedule, expansion.dates);
    return true;
}

bool ScheduleRepeatExpandV2::expandScheduleById(std::uint64_t scheduleId, std::int32_t expandType)
{
    auto schedule = CalendarManager::defaultManager().findFullSchedule(scheduleId);
    if (schedule)
        return expandSchedule(*schedule, expandType);
    if (expandType == ExpandRepeatSchedule::kExpandRemove) {
        // The schedule row went first (sync, a deleted calendar): what is
        // stored under its id goes all the same.
        std::lock_guard lock(m_expandCondition);
        m_calendarManager->removeScheduleExpandInstanceByScheduleId(scheduleId);
        m_calendarManager->removeScheduleExpanderByScheduleId(scheduleId);
        instanceOfScheduleWillBeRemoved(scheduleId);
    }
    return true;
}

void ScheduleRepeatExpandV2::resumeScheduleExpand(std::uint64_t scheduleId, NSDate date)
{
    std::lock_guard lock(m_expandCondition);
    resumeLocked(scheduleId, date);
}

void ScheduleRepeatExpandV2::resumeAllScheduleExpand(NSDate date)
{
    const auto scheduleIds = m_calendarManager->findScheduleIdsExpandedBefore(date);
    if (scheduleIds.empty())
        return;
    std::lock_guard lock(m_expandCondition);
    for (const auto scheduleId : scheduleIds)
        resumeLocked(scheduleId, date);
}

void ScheduleRepeatExpandV2::resumeLocked(std::uint64_t scheduleId, NSDate date)
{
    std::shared_ptr<Schedule> schedule;
    for (int pass = 0; pass < kMaxResumePasses; ++pass) {
        // Read again on each pass: another expansion may have replaced the
        // state before this one took the lock.
        const auto state = m_calendarManager->getScheduleExpanderByScheduleId(scheduleId);
        if (!state || state->isDone || !state->expandToDate || !(*state->expandToDate < date))
            return;
        if (!schedule)
            schedule = m_calendarManager->findScheduleWithExceptions(scheduleId);
        if (!schedule)
            return;
        m_expanderChain->expandSchedule(*schedule, ExpandRepeatSchedule::kExpandResume);
        const auto after = m_calendarManager->getScheduleExpanderByScheduleId(scheduleId);
        if (!after || after->expandToDate == state->expandToDate)
            return;
    }
}

bool ScheduleRepeatExpandV2::instanceOfScheduleWillBeRemoved(std::uint64_t scheduleId)
{
    AlarmManager::getDefaultManager().cancelLocalNotificationsOfSchedule(scheduleId);
    return true;
}

}
