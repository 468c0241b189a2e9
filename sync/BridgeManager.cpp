/*
 * Passes both schedule conversions straight to DataConverter, so its outcomes reach the caller
 * unchanged: an error result on the way out, null for a refused message.
 */
#include "sync/BridgeManager.h"

#include "sync/DataConverter.h"

namespace daymark {

BridgeManager& BridgeManager::defaultManager()
{
    static BridgeManager manager;
    return manager;
}

ProtoResult<ProtoSchedule> BridgeManager::ScheduleToProtoSchedule(const Schedule& schedule) const
{
    return DataConverter::ProtoScheduleFromSchedule(schedule);
}

std::shared_ptr<Schedule> BridgeManager::ProtoScheduleToSchedule(const ProtoSchedule& message) const
{
    return DataConverter::ScheduleFromPBSchedule(message);
}

}
