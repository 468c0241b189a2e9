// Items the server sends: decoded and written into a store of their own
// type as the sync sources do, and a decoded schedule's repeats expanded.
// The first byte picks the source; the rest is the item's message.
#include "fuzz/FuzzTarget.h"
#include "Library/CalendarLib/ScheduleRepeatExpand.h"
#include "platform/syncml/SyncItem.h"
#include "sync/BirthdaySyncSource.h"
#include "sync/CalendarSyncSource.h"
#include "sync/DataConverter.h"
#include "sync/ScheduleSyncSource.h"
#include "sync/TodoSyncSource.h"
#include "sync/proto/ScheduleMessages.h"

#include <memory>
#include <span>

namespace {

std::unique_ptr<daymark::StoreSyncSource> sourceFor(std::uint8_t kind)
{
    using namespace daymark;
    switch (kind % 4) {
    case 0: return std::make_unique<ScheduleSyncSource>("Daymark", nullptr);
    case 1: return std::make_unique<CalendarSyncSource>("calendarDaymark", nullptr);
    case 2: return std::make_unique<TodoSyncSource>("noteDaymark", nullptr);
    default: return std::make_unique<BirthdaySyncSource>("birthdayDaymark", nullptr);
    }
}

void expandSchedule(const std::string& bytes)
{
    using namespace daymark;
    auto message = ProtoSchedule::parseFromData(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!message.ok())
        return;
    std::shared_ptr<Schedule> schedule = DataConverter::ScheduleFromPBSchedule(message.value());
    if (!schedule || !schedule->startTime)
        return;
    // A month from the start, as the month view asks.
    NSDate start = *schedule->startTime;
    (void)ScheduleRepeatExpand().expandSchedule(*schedule, start, start.dateByAddingTimeInterval(31 * 86400.0));
    (void)schedule->calcIsCrossDate();
}

}

DAYMARK_FUZZ_TARGET(sync_items)
{
    using namespace daymark;
    if (size == 0)
        return;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto source = sourceFor(data[0]);
    SyncItem item("fuzz-guid");
    item.setData(bytes);
    const int status = data[0] & 4 ? source->modifyItem(item) : source->insertItem(item);
    fuzz::fuzzCheck(status == 200 || status == 201 || status == 415 || status == 500,
        "an item is taken, refused as no message or failed");
    if (data[0] % 4 == 0)
        expandSchedule(bytes);
}
