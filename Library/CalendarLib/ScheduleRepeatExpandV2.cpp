/*
 * Computes the instances of repeating schedules through one chain of expanders, and sees that they
 * are stored before their alarms are registered. A caller's record is copied and the copy goes
 * through the chain under m_expandCondition. While a pending list is set on the chain, its results
 * are held there, for this code to write in one transaction with other rows; the list must be
 * taken off before it goes out of scope. Resuming instead reads the stored state, lets the chain
 * push the reach forward and reads the state again to see whether to go on.
 */
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/ScheduleSave.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/World.h"

#include <optional>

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

// The chain is built from m_calendarManager, which works because that member is declared before
// m_expanderChain: members are initialised in the order of their declaration, not of this list.
ScheduleRepeatExpandV2::ScheduleRepeatExpandV2()
    : m_calendarManager(std::make_shared<CalendarManager>())
    , m_expanderChain(ExpandRepeatSchedule::makeChain(m_calendarManager, this, true))
{
}

ScheduleRepeatExpandV2::~ScheduleRepeatExpandV2() = default;

bool ScheduleRepeatExpandV2::expandSchedule(const Schedule& schedule, std::int32_t expandType)
{
    Schedule copy = schedule;
    // The mutex is not recursive, so nothing the chain calls back while it runs may enter a method
    // that locks. instanceOfScheduleWillBeRemoved takes no lock and can run here.
    std::lock_guard lock(m_expandCondition);
    m_expanderChain->expandSchedule(copy, expandType);
    return true;
}

std::optional<bool> ScheduleRepeatExpandV2::saveEditedSchedule(CalendarManager& store, Schedule& schedule,
    std::vector<Alarm>& alarms, bool isNew, bool incoming, bool keepsState, bool registers)
{
    std::lock_guard lock(m_expandCondition);
    // The expansion is computed first and held, then written with the
    // schedule's own rows: the schedule's id, which a new one takes from its
    // insert, is given to the state inside the transaction.
    std::vector<ExpandRepeatSchedule::PendingExpansion> pending;
    // Copied before the insert, so for a new schedule the copy lacks the id the store gives; the
    // registration below therefore takes `schedule` itself.
    Schedule copy = schedule;
    // With the list set, the chain leaves its result in `pending` instead of writing it. The list
    // is a local, so the pointer is reset right after the expansion.
    m_expanderChain->setPendingExpansions(&pending);
    m_expanderChain->expandSchedule(
        copy, isNew ? ExpandRepeatSchedule::kExpandCreate : ExpandRepeatSchedule::kExpandUpdate);
    m_expanderChain->setPendingExpansions(nullptr);
    // An empty list is no failure: the row and the alarms are still stored, with no state or dates
    // beside them and no notification registered here.
    ExpandRepeatSchedule::PendingExpansion* expansion = pending.empty() ? nullptr : &pending.front();

    CalendarManager::EditorSaveRows rows;
    rows.schedule = &schedule;
    rows.isNew = isNew;
    rows.incoming = incoming;
    rows.keepsState = keepsState;
    rows.alarms = &alarms;
    rows.registeredAt = NSDate::date();
    static const std::vector<NSDate> noDates;
    const std::vector<NSDate>& dates = expansion ? expansion->dates : noDates;
    // Worked out from the same instant that is stored as registeredAt, so the date and the flag
    // agree and are committed together.
    rows.alarmFinished = AlarmManager::registrationFinished(dates, !alarms.empty(), rows.registeredAt);
    if (expansion) {
        rows.state = &expansion->state;
        rows.timeStamps = &expansion->dates;
    }
    // A new schedule is tried twice, as its insert always was.
    auto storeRows = [&] { return store.storeEditorSave(rows); };
    const bool stored = storeRows() || (isNew && storeRows());
    if (!stored)
        return std::nullopt;
    // Notifications only for what is stored, with the alarms just written.
    if (expansion && registers)
        AlarmManager::getDefaultManager().registerAlarmOfSchedule(schedule, expansion->dates);
    return rows.alarmFinished;
}

bool ScheduleRepeatExpandV2::expandSchedules(const ScheduleList& schedules, std::int32_t expandType)
{
    return expandScheduleStream(
        schedules.size(), [&schedules](std::size_t i) { return schedules[i]; }, expandType);
}

bool ScheduleRepeatExpandV2::expandScheduleStream(std::size_t count,
    const std::function<std::shared_ptr<Schedule>(std::size_t)>& scheduleAt, std::int32_t expandType)
{
    if (expandType != ExpandRepeatSchedule::kExpandCreate && expandType != ExpandRepeatSchedule::kExpandUpdate) {
        // expandSchedule takes the lock itself, so this branch has to come before the lock below;
        // after it, the thread would wait for itself.
        for (std::size_t i = 0; i < count; ++i)
            if (auto schedule = scheduleAt(i))
                expandSchedule(*schedule, expandType);
        return true;
    }
    std::lock_guard lock(m_expandCondition);
    std::vector<ExpandRepeatSchedule::PendingExpansion> pending;
    std::size_t pendingRows = 0;
    std::size_t expanded = 0;
    std::optional<CalendarManager::InstanceIndexes> bulk;
    // Writes what is held as one chunk, then registers its alarms: alarms
    // ring only for instances that are stored.
    auto writeChunk = [&]() -> bool {
        if (pending.empty())
            return true;
        // The indexes are dropped once, at the first chunk with something to write. Example: 65536
        // rows held after 64 of 1000 schedules make 1024 per schedule and a forecast of 1024000
        // rows. `expanded` is at least 1 here, since a held expansion has been counted.
        if (!bulk) {
            // The whole batch's rows, foreseen from those of its first chunk.
            const double perSchedule = static_cast<double>(pendingRows) / static_cast<double>(expanded);
            bulk = m_calendarManager->dropInstanceIndexesForBulk(
                static_cast<std::size_t>(perSchedule * static_cast<double>(count)));
        }
        std::vector<CalendarManager::StoredExpansion> rows;
        rows.reserve(pending.size());
        for (auto& expansion : pending)
            rows.push_back({ &expansion.state, static_cast<std::int64_t>(expansion.schedule.calendarId),
                &expansion.dates, expansion.replaces });
        if (!m_calendarManager->createScheduleExpansions(rows, bulk->dropped.empty()))
            return false;
        AlarmManager& registrar = AlarmManager::getDefaultManager();
        for (const auto& expansion : pending)
            registrar.registerAlarmOfSchedule(expansion.schedule, expansion.dates);
        pending.clear();
        pendingRows = 0;
        return true;
    };
    bool stored = true;
    m_expanderChain->setPendingExpansions(&pending);
    for (std::size_t i = 0; i < count; ++i) {
        auto schedule = scheduleAt(i);
        // Counted before the null test, so a place without a schedule weighs in the forecast as it
        // does in `count`.
        ++expanded;
        if (!schedule)
            continue;
        Schedule copy = *schedule;
        schedule.reset();
        const std::size_t before = pending.size();
        m_expanderChain->expandSchedule(copy, expandType);
        // The chain may hold nothing for a schedule; without the size test the dates of the one
        // before would be counted again, or back() called on an empty list.
        if (pending.size() > before)
            pendingRows += pending.back().dates.size();
        if (pendingRows >= m_batchChunkRows && !(stored = writeChunk()))
            break;
    }
    m_expanderChain->setPendingExpansions(nullptr);
    if (stored)
        stored = writeChunk();
    // Runs after a failed chunk too, since the indexes may be gone from the first chunk on. A
    // failed restore is logged but does not change the result.
    if (bulk && !m_calendarManager->restoreInstanceIndexes(*bulk))
        NSLog("expanding %zu schedules: the instances' indexes were not made again", count);
    // A failed chunk stays in `pending` and is counted here with the schedules not reached: of 10,
    // stopping after the sixth with 2 held gives 10 - 6 + 2 = 6.
    if (!stored)
        NSLog("expanding %zu schedules: the instances of %zu were not stored", count, count - expanded + pending.size());
    return stored;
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
    // The ids are collected without the lock and may be out of date once it is taken; resumeLocked
    // reads the states again and passes over a schedule finished or extended meanwhile.
    resumeSchedulesExpand(m_calendarManager->findScheduleIdsExpandedBefore(date), date);
}

void ScheduleRepeatExpandV2::resumeSchedulesExpand(const std::vector<std::uint64_t>& scheduleIds, NSDate date)
{
    if (scheduleIds.empty())
        return;
    std::lock_guard lock(m_expandCondition);
    for (const auto scheduleId : scheduleIds)
        resumeLocked(scheduleId, date);
}

// The caller must hold m_expandCondition. A reach equal to `date` is far enough, and a missing
// state, date or schedule ends the work quietly.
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
        // A pass that leaves the reach where it was would only be repeated, so the loop ends here
        // rather than at kMaxResumePasses.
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
