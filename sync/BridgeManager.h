#pragma once

#include "Library/CalendarLib/Schedule.h"
#include "sync/proto/ScheduleMessages.h"

#include <memory>

namespace daymark {

// The schedule conversions for code outside sync: insert links, schedule
// shares and the schedules fetched with comments. Holds no state.
class BridgeManager {
public:
    static BridgeManager& defaultManager();

    ProtoResult<ProtoSchedule> ScheduleToProtoSchedule(const Schedule& schedule) const;
    std::shared_ptr<Schedule> ProtoScheduleToSchedule(const ProtoSchedule& message) const;
};

}
