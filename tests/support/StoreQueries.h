#pragma once

#include "Library/CalendarLib/AlarmManager.h"
#include "platform/kits/LocalNotifications.h"
#include "tests/support/StartupTestSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace daymark::test {

// The first value of a query on the world's main database, as text; ""
// when it answers no row.
inline std::string firstValue(StartupWorld& world, const std::string& sql)
{
    auto values = world.mainColumn(sql);
    return values.empty() ? "" : values.front();
}

// How many local notifications are scheduled for the alarms of a schedule.
inline std::size_t notificationsOf(std::uint64_t scheduleId)
{
    std::size_t count = 0;
    const std::string prefix = AlarmManager::alarmNidPrefix(scheduleId);
    for (const auto& notification : LocalNotificationCenter::shared().scheduledLocalNotifications()) {
        if (AlarmManager::nidOfNotification(*notification).value_or("").starts_with(prefix))
            ++count;
    }
    return count;
}

}
