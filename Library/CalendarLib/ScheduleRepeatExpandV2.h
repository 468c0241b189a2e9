#pragma once

#include "Library/CalendarLib/ExpandRepeatSchedule.h"

#include <cstdint>
#include <memory>
#include <mutex>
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
    // Creates or updates many schedules (start-up, sync, imports) as one
    // expansion each, their state rows and instances written in one
    // transaction and their alarms registered afterwards. False when that
    // transaction failed: nothing of the batch is stored and no alarm is
    // registered. Other types run one schedule at a time.
    bool expandSchedules(const ScheduleList& schedules, std::int32_t expandType);
    // Loads the schedule with its exceptions first (outside the lock). A
    // removal of a schedule that is gone still removes what is stored for
    // its id and cancels its notifications.
    bool expandScheduleById(std::uint64_t scheduleId, std::int32_t expandType);

    // Resumes the schedule's expansion, pass after pass, until its stored
    // reach is not before `date` or its state is done.
    void resumeScheduleExpand(std::uint64_t scheduleId, NSDate date);
    // The same for every schedule whose unfinished reach is before `date`.
    void resumeAllScheduleExpand(NSDate date);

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
};

}
