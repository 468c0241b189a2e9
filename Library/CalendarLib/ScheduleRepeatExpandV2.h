#pragma once

#include "Library/CalendarLib/ExpandRepeatSchedule.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace daymark {

class CalendarManager;

// The engine that keeps every stored schedule's instances: its one chain of
// expanders runs under one lock, so expansions of the process (the editor's
// save thread, sync, start-up, the views' resumes, the alarm worker) run
// one at a time. Every expansion works on a copy of the schedule it is
// given; the caller's record (often a cached one that other threads read)
// is never touched.
//
// The daily and weekly windows end 730 days after they begin; instances
// beyond a schedule's stored reach are stored by resuming its expansion
// (type 4) when the alarm registrar's horizon passes it and, off the main
// thread, at start-up for the reaches that end within the coming 62 days.
// A view's range past the reach is not stored: its occurrences there are
// computed in memory from the stored state (datesBeyondStoredReach).
class ScheduleRepeatExpandV2 : public RepeatScheduleExpandDelegate {
public:
    // The world's engine, made on first use (under the world's lock).
    static ScheduleRepeatExpandV2& getDefaultExpander();

    // A chain over a store front of its own.
    ScheduleRepeatExpandV2();
    ~ScheduleRepeatExpandV2() override;
    ScheduleRepeatExpandV2(const ScheduleRepeatExpandV2&) = delete;
    ScheduleRepeatExpandV2& operator=(const ScheduleRepeatExpandV2&) = delete;

    // Runs the chain on a copy of the schedule with the expansion type
    // (1 create, 2 update, 3 remove, 4 resume). Always true.
    bool expandSchedule(const Schedule& schedule, std::int32_t expandType);
    // The editor's save of one schedule (see ScheduleSave.h): the schedule
    // expanded (created when `isNew`, else updated) and written through
    // `store` with its row and alarms in one transaction, its notifications
    // registered after the commit. The registration's finished flag as
    // stored, or none when nothing was stored.
    // `incoming`: a schedule that came whole from elsewhere
    // (CalendarManager::EditorSaveRows::incoming); `keepsState`: one that
    // replaces a stored schedule keeps its sync state
    // (CalendarManager::EditorSaveRows::keepsState); `registers` false: no
    // notification is registered here, the caller has them registered
    // after the commit (with other schedules stored together).
    std::optional<bool> saveEditedSchedule(CalendarManager& store, Schedule& schedule, std::vector<Alarm>& alarms,
        bool isNew, bool incoming = false, bool keepsState = false, bool registers = true);
    // Creates or updates many schedules (start-up, sync, imports) as one
    // expansion each. The batch streams to the store: once the held
    // instance dates reach batchChunkRows(), their schedules' state rows
    // and instances are written in one transaction and their alarms
    // registered, so a batch of any size holds one chunk in memory. False
    // when a chunk's transaction failed: that chunk stores nothing and no
    // alarm of it is registered, the chunks before it stay, and the
    // schedules after it are left unexpanded. Other types run one schedule
    // at a time.
    bool expandSchedules(const ScheduleList& schedules, std::int32_t expandType);
    // The same over schedules handed one at a time (none skips the place),
    // so that a caller need not hold the whole batch either.
    bool expandScheduleStream(std::size_t count,
        const std::function<std::shared_ptr<Schedule>(std::size_t)>& scheduleAt, std::int32_t expandType);
    // Instance dates held before a batch writes them (a few hundred KiB).
    std::size_t batchChunkRows() const { return m_batchChunkRows; }
    void setBatchChunkRows(std::size_t rows) { m_batchChunkRows = rows == 0 ? 1 : rows; }
    // Loads the schedule with its exceptions first (outside the lock). A
    // removal of a schedule that is gone still removes what is stored for
    // its id and cancels its notifications.
    bool expandScheduleById(std::uint64_t scheduleId, std::int32_t expandType);

    // Resumes the schedule's expansion, pass after pass, until its stored
    // reach is not before `date` or its state is done.
    void resumeScheduleExpand(std::uint64_t scheduleId, NSDate date);
    // The same for every schedule whose unfinished reach is before `date`.
    void resumeAllScheduleExpand(NSDate date);
    // The same for each of these schedules, under one taking of the lock.
    void resumeSchedulesExpand(const std::vector<std::uint64_t>& scheduleIds, NSDate date);

    // The instance dates that resuming the schedule from its stored state
    // would store between two instants (both included), computed in memory:
    // nothing is written and the engine's lock is not taken, so a view's
    // range beyond the stored reach never waits for an expansion.
    std::vector<NSDate> datesBeyondStoredReach(
        const Schedule& schedule, const ScheduleExpander& state, NSDate from, NSDate to) const
    {
        return m_expanderChain->datesBeyondReach(schedule, state, from, to);
    }

    // Cancels the schedule's local notifications.
    bool instanceOfScheduleWillBeRemoved(std::uint64_t scheduleId) override;

    ExpandRepeatSchedule& expanderChain() { return *m_expanderChain; }

private:
    void resumeLocked(std::uint64_t scheduleId, NSDate date);

    std::shared_ptr<CalendarManager> m_calendarManager;
    std::unique_ptr<ExpandRepeatSchedule> m_expanderChain;
    std::mutex m_expandCondition;
    std::size_t m_batchChunkRows { 65536 };
};

}
