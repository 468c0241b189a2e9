#include "app/ActiveManager.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSUserDefaults.h"

namespace daymark {

void ActiveManager::registerAlarm()
{
    const Value last = NSUserDefaults::standardUserDefaults().objectForKey("last_register_alarm_date");
    if (last.date() && NSDate::date().timeIntervalSinceDate(*last.date()) <= kRegisterAlarmInterval)
        return;
    registerScheduleAlarm();
}

void ActiveManager::registerScheduleAlarm()
{
    dispatchGlobalAsync(DispatchQueuePriority::Default, [] {
        AlarmManager::getDefaultManager().registerAllAlarm();
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value(NSDate::date()), "last_register_alarm_date");
        defaults.synchronize();
    });
}

}
