/*
 * Runs a copy of a friend's schedule through one chain of repeat expanders in compute mode and
 * passes back the chain's answer.
 */
#include "Library/CalendarLib/FriendScheduleExpander.h"

#include "Library/CalendarLib/CalendarManager.h"

namespace daymark {

FriendScheduleExpander::FriendScheduleExpander()
    : m_expanderChain(ExpandRepeatSchedule::makeChain(std::make_shared<CalendarManager>(), this, false))
{
}

FriendScheduleExpander::~FriendScheduleExpander() = default;

std::optional<ExpandRepeatSchedule::DateList> FriendScheduleExpander::expandSchedule(const Schedule& schedule)
{
    Schedule copy = schedule;
    // Calls share the one chain, so the lock is held until the expansion has returned.
    std::lock_guard lock(m_expandCondition);
    return m_expanderChain->expandSchedule(copy, ExpandRepeatSchedule::kExpandCompute);
}

}
