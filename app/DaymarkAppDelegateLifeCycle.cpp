#include "app/DaymarkAppDelegate.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/AlarmZoneChange.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "app/ActiveManager.h"
#include "app/RemoteNotificationManager.h"
#include "app/ZoneChangeHandling.h"
#include "feeds/FeedManager.h"
#include "feeds/LocationManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/TimeZoneChanges.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UITableView.h"
#include "plugins/data/PluginAlarmManager.h"
#include "plugins/framework/PluginManager.h"
#include "sync/RemoteNotifyQueryTask.h"
#include "views/CalendarMonthView.h"
#include "views/CalendarWeekView.h"
#include "views/DayViewController.h"
#include "views/ListViewController.h"
#include "views/MasterViewController.h"
#include "views/MonthViewController.h"
#include "views/WeekViewController.h"

namespace daymark {

namespace {

// Midnight of today shifted by whole calendar days.
NSDate todayPlusDays(int days)
{
    DateInformation information = dateInformation(getDatePart(NSDate::date()));
    information.day += days;
    return dateFromDateInformation(information);
}

bool isSameDay(const CFGregorianDate& a, const CFGregorianDate& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

// The platform prints a token as "<" hex groups ">"; the server keeps the
// digits alone, lower case.
std::string tokenText(const Bytes& token)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(token.size() * 2);
    for (auto byte : token) {
        const auto value = static_cast<unsigned char>(byte);
        text += kDigits[value >> 4];
        text += kDigits[value & 0xf];
    }
    return text;
}

template<class Screen>
Screen* childScreen(MasterViewController* master, std::size_t index)
{
    if (!master || index >= master->viewControllers().size())
        return nullptr;
    return dynamic_cast<Screen*>(master->viewControllers()[index].get());
}

}

void DaymarkAppDelegate::applicationWillResignActive(UIApplication&) { setLastRunDate(NSDate::date()); }

void DaymarkAppDelegate::applicationDidEnterBackground(UIApplication&)
{
    if (!m_masterVCtrl)
        return;
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setInteger(m_masterVCtrl->selectedIndex(), "last_selected_idx");
    defaults.synchronize();
}

void DaymarkAppDelegate::applicationWillEnterForeground(UIApplication&) { getDayFeedIconThread(); }

void DaymarkAppDelegate::applicationDidBecomeActive(UIApplication& application)
{
    // A zone changed while the program was away is taken up first (the
    // change's handler posts its work), so that what follows reads dates
    // in the zone the user is in.
    resetSystemTimeZone();
    ActiveManager::applicationDidBecomeActive(application);
    application.setApplicationIconBadgeNumber(0);
    if (!isSameDay(getGregorianDate(NSDate::date()), getGregorianDate(lastRunDate())))
        loadWindowAndInitViews();
    updatePluginData();
    application.registerForRemoteNotificationTypes(
        UIRemoteNotificationTypeBadge | UIRemoteNotificationTypeSound | UIRemoteNotificationTypeAlert);
}

void DaymarkAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(UIApplication&, const Bytes& deviceToken)
{
    if (deviceToken.empty())
        return;
    const std::string token = tokenText(deviceToken);
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    const auto userId = defaults.stringForKey("userid");
    if (!userId || userId->empty() || defaults.boolForKey("account_init"))
        return;
    const auto stored = defaults.stringForKey("device_token");
    if (stored && *stored == token) {
        NSThread::detachNewThread(
            [token] { RemoteNotificationManager::defaultManager().isRegisterUserToServerWithToken(token); },
            "push token check");
        return;
    }
    if (stored) {
        ValueDictionary old { { "device_token", Value(*stored) }, { "user_id", Value(*userId) } };
        if (auto password = defaults.stringForKey("password"))
            old["password"] = Value(*password);
        NSThread::detachNewThread(
            [old] { RemoteNotificationManager::defaultManager().unregisterUserFromServerWithToken(old); },
            "push token deletion");
    }
    NSThread::detachNewThread(
        [token] { RemoteNotificationManager::defaultManager().registerUserToServerWithToken(token); },
        "push token registration");
    defaults.setObject(Value(token), "device_token");
    defaults.synchronize();
}

void DaymarkAppDelegate::updatePluginData()
{
    dispatchGlobalAsync(DispatchQueuePriority::Background,
        [] { PluginManager::defaultManager().updatePluginDataIfNeededWhenLaunched(); });
}

// The province list of the city locator joins this step once the feed
// screens exist.
void DaymarkAppDelegate::reachabilityChanged(const NSNotification& notification)
{
    if (!m_hostReach || notification.object != m_hostReach.get())
        return;
    if (m_hostReach->currentReachabilityStatus() != NotReachable) {
        // At most one of the two sends a request: the registration only
        // while no account is stored, the check only for a named account.
        std::shared_ptr<AccountManager> account = m_accountManager;
        NSThread::detachNewThread([account] { account->autoRegister(); }, "auto register");
        NSThread::detachNewThread([account] { account->checkAccount(); }, "check account");
        updatePluginData();
        // The feeds' province list (once per run) and, while no city is
        // chosen, the user's city.
        LocationManager& locator = LocationManager::defaultManager();
        NSThread::detachNewThread([&locator] { locator.updateProvinceData(); }, "update province data");
        RemoteNotifyService& service = RemoteNotifyService::defaultService();
        if (NSDate::date() > service.getNextQueryTime())
            service.addQueryTask(std::make_shared<RemoteNotifyQueryTask>());
    }
    getDayFeedIconThread();
    getHolidayFlagThread();
}

// The threads hold the delegate weakly: the main-thread step finds it gone
// when the application ended meanwhile.
// The fetch threads hand their result to the main thread and end without
// waiting for it: a main thread that joins the tracked threads (a closing
// world) must not wait on a thread that waits on it.
void DaymarkAppDelegate::getDayFeedIconThread()
{
    std::weak_ptr<DaymarkAppDelegate> weak = weak_from_this();
    NSThread::detachNewThread(
        [weak] {
            std::optional<ValueDictionary> icons = FeedManager::getFeedDayIconFrom(todayPlusDays(-60), todayPlusDays(60));
            performOnMainThread(
                [weak, icons = std::move(icons)] {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    self->setDayFeedIconDict(icons.value_or(ValueDictionary {}));
                    if (icons && icons->contains(FeedManager::kNeedLoadUIKey))
                        self->reloadDayFeedIcons();
                },
                false);
        },
        "day pictures");
}

void DaymarkAppDelegate::getHolidayFlagThread()
{
    if (hasHolidayFlagDict() || m_fetchingHolidayFlags)
        return;
    m_fetchingHolidayFlags = true;
    std::weak_ptr<DaymarkAppDelegate> weak = weak_from_this();
    NSThread::detachNewThread(
        [weak] {
            std::optional<ValueDictionary> flags = FeedManager::getHolidayFlagFrom(todayPlusDays(-180), todayPlusDays(360));
            performOnMainThread(
                [weak, flags = std::move(flags)] {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    self->m_fetchingHolidayFlags = false;
                    // An empty answer is a failed fetch: kept, it would hide
                    // the flags until the next launch.
                    if (!flags || flags->empty())
                        return;
                    self->setHolidayFlagDict(*flags);
                    self->reloadHolidayFlags();
                },
                false);
        },
        "holiday flags");
}

void DaymarkAppDelegate::reloadDayFeedIcons()
{
    if (auto* list = childScreen<ListViewController>(m_masterVCtrl, 1))
        list->loadFeedDayIcons();
}

void DaymarkAppDelegate::reloadHolidayFlags()
{
    if (auto* month = childScreen<MonthViewController>(m_masterVCtrl, 0); month && month->monthVw())
        month->monthVw()->reloadTileHolidayFlag();
    if (auto* list = childScreen<ListViewController>(m_masterVCtrl, 1); list && list->mainTableVw())
        list->mainTableVw()->reloadData();
    if (auto* day = childScreen<DayViewController>(m_masterVCtrl, 2); day && day->isViewLoaded())
        day->loadHolidayFlagVw();
    if (auto* week = childScreen<WeekViewController>(m_masterVCtrl, 3); week && week->weekVw())
        week->weekVw()->reloadTileHolidayFlag();
}

namespace {

// The user default naming the zone the all-day instances were made in.
constexpr const char* kInstancesTimeZoneKey = "all_day_instances_time_zone";

void recordInstancesTimeZone()
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value(NSTimeZone::defaultTimeZone().name()), kInstancesTimeZoneKey);
    defaults.synchronize();
}

// Whether the store holds an all-day schedule: a home that has none (a
// fresh one) has no instances made in another zone to make again.
bool storeHasAllDaySchedules()
{
    return CalendarManager::defaultManager().dbManager.inDatabase(false, [](SqliteDatabase& db) {
        auto rows = db.executeQuery("SELECT id FROM schedule WHERE allday_event = ? LIMIT 1", { 1 });
        return rows.next();
    });
}

void takeUpTimeZoneChangeInApp()
{
    recordInstancesTimeZone();
    if (auto* app = DaymarkAppDelegate::shared()) {
        app->reloadAllCalendarViews();
        app->reloadAllPluginsDataOnViews();
    }
    takeUpTimeZoneChange(AlarmManager::getDefaultManager(), CalendarManager::defaultManager(), [] {
        dispatchMainAsync([] {
            if (auto* app = DaymarkAppDelegate::shared())
                app->reloadAllCalendarViews();
        });
    });
    dispatchGlobalAsync(DispatchQueuePriority::Default, [] { PluginAlarmManager::registerAllBirthdayAlarms(); });
}

}

void observeTimeZoneChanges(const void* owner)
{
    NSNotificationCenter::defaultCenter().addObserver(
        owner, NSSystemTimeZoneDidChangeNotification, [](const NSNotification&) { takeUpTimeZoneChangeInApp(); });
    const auto recorded = NSUserDefaults::standardUserDefaults().stringForKey(kInstancesTimeZoneKey);
    if (recorded == NSTimeZone::defaultTimeZone().name())
        return;
    // No zone recorded: a fresh home, or one from a build that made the
    // all-day instances at their saved instant. Only the latter has work.
    if (!recorded && !storeHasAllDaySchedules())
        recordInstancesTimeZone();
    else
        takeUpTimeZoneChangeInApp();
}

void stopObservingTimeZoneChanges(const void* owner)
{
    NSNotificationCenter::defaultCenter().removeObserver(owner, NSSystemTimeZoneDidChangeNotification);
}

}
