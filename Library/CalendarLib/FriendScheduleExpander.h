#pragma once

#include "Library/CalendarLib/ExpandRepeatSchedule.h"

#include <memory>
#include <mutex>
#include <optional>

namespace daymark {

// Computes the instance dates of a friend's schedule with the expanders of
// the stored schedules, storing nothing: the same windows, copies for
// further days and exception filter, and no alarm. Calls on one instance
// run one at a time.
class FriendScheduleExpander : public RepeatScheduleExpandDelegate {
public:
    FriendScheduleExpander();
    ~FriendScheduleExpander() override;
    FriendScheduleExpander(const FriendScheduleExpander&) = delete;
    FriendScheduleExpander& operator=(const FriendScheduleExpander&) = delete;

    // The dates of the schedule's first window (a copy of it is expanded);
    // none for a repeat type that no expander serves.
    std::optional<ExpandRepeatSchedule::DateList> expandSchedule(const Schedule& schedule);

private:
    std::unique_ptr<ExpandRepeatSchedule> m_expanderChain;
    std::mutex m_expandCondition;
};

}
