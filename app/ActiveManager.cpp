/*
 * Decides at each activation which periodic work has come due and hands it on. Each of the four
 * alarm registrations has a date in the user defaults; when that is too old, the registration runs
 * on a global queue and the date is renewed afterwards. The poll for changes keeps its next time
 * in RemoteNotifyService instead and is only queued here.
 */
#include "app/ActiveManager.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSUserDefaults.h"
#include "plugins/data/PluginAlarmManager.h"
#include "sync/RemoteNotifyQueryTask.h"
#include "sync/RemoteNotifyService.h"

#include <cmath>
#include <functional>

namespace daymark {

namespace {

// A missing value, or one that is not a date, counts as due. The comparison is strict: with an
// interval of 86400, an age of exactly 86400 seconds is not yet due.
bool isDue(const char* key, double interval, NSDate now)
{
    const Value last = NSUserDefaults::standardUserDefaults().objectForKey(key);
    return !last.date() || now.timeIntervalSinceDate(*last.date()) > interval;
}

// A registration that fails still stores its date: it is not tried again
// before its interval has passed.
void registerOnGlobalQueue(std::function<void()> registration, const char* key)
{
    // The key is captured as a bare pointer and read after this function has returned, so callers
    // must pass a string literal or something that lives as long.
    dispatchGlobalAsync(DispatchQueuePriority::Default, [registration = std::move(registration), key] {
        registration();
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        // The date is taken after the registration, so the interval counts from its end.
        defaults.setObject(Value(NSDate::date()), key);
        defaults.synchronize();
    });
}

}

void ActiveManager::applicationDidBecomeActive(UIApplication&)
{
    registerAlarm();
    queryUpdateNotification();
}

void ActiveManager::registerAlarm()
{
    const NSDate now = NSDate::date();
    if (isDue("last_register_alarm_date", kRegisterAlarmInterval, now))
        registerScheduleAlarm();
    if (isDue("last_register_car_alarm_date", kRegisterCarAlarmInterval, now))
        registerCarAlarm();
    if (isDue("last_register_birthday_alarm_date", kRegisterBirthdayAlarmInterval, now))
        registerBirthdayAlarm();
    if (isDue("last_register_safe_period_alarm_date", kRegisterSafePeriodAlarmInterval, now))
        registerSafePeriodAlarm();
}

void ActiveManager::registerScheduleAlarm()
{
    registerOnGlobalQueue([] { AlarmManager::getDefaultManager().registerAllAlarm(); }, "last_register_alarm_date");
}

void ActiveManager::registerCarAlarm()
{
    registerOnGlobalQueue([] { PluginAlarmManager::registerAllCarAlarms(); }, "last_register_car_alarm_date");
}

void ActiveManager::registerBirthdayAlarm()
{
    registerOnGlobalQueue(
        [] { PluginAlarmManager::registerAllBirthdayAlarms(); }, "last_register_birthday_alarm_date");
}

void ActiveManager::registerSafePeriodAlarm()
{
    registerOnGlobalQueue(
        [] { PluginAlarmManager::registerSafePeriodAlarms(); }, "last_register_safe_period_alarm_date");
}

void ActiveManager::queryUpdateNotification()
{
    RemoteNotifyService& service = RemoteNotifyService::defaultService();
    const NSDate now = NSDate::date();
    // Positive once the poll time has passed. Truncation drops part seconds: 0.7 becomes 0 and
    // queues nothing, 1.2 becomes 1 and does.
    const double elapsed = std::trunc(now.timeIntervalSinceDate(service.getNextQueryTime()));
    if (elapsed > 0)
        service.addQueryTask(std::make_shared<RemoteNotifyQueryTask>());
    else if (elapsed < -kLongestQueryWait)
        service.setNextQueryTime(now.dateByAddingTimeInterval(kResetQueryWait));
}

}
