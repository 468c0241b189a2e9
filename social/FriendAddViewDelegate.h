#pragma once

#include "platform/foundation/NSDate.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace daymark {

class Friend;
class Schedule;

// How the friend schedule editor reports to the friend calendar: a saved
// new schedule, a saved change, a deletion, each with whether its
// own-calendar box was ticked. Called on the main thread; the editor closes
// itself afterwards.
class FriendAddViewDelegate {
public:
    virtual ~FriendAddViewDelegate() = default;
    virtual void addScheduleOk(std::shared_ptr<Schedule> schedule, bool flag) = 0;
    virtual void editScheduleOK(std::shared_ptr<Schedule> schedule, bool flag) = 0;
    virtual void deleteScheduleOK(std::shared_ptr<Schedule> schedule, bool flag) = 0;
};

// What the friend calendar sets on the editor it opens by the name
// "FriendAddViewController": the calendar to report to (not retained), the
// friend's calendar id, the friend, the schedule to edit (none for a new
// one) and the start of a new one.
class FriendScheduleEditorScreen {
public:
    static constexpr const char* kClassName = "FriendAddViewController";

    virtual ~FriendScheduleEditorScreen() = default;
    virtual void setAddViewDelegate(FriendAddViewDelegate* delegate) = 0;
    virtual void initParams(std::uint64_t cid, std::shared_ptr<Friend> person, std::shared_ptr<Schedule> schedule,
        std::optional<NSDate> curDate)
        = 0;
};

}
