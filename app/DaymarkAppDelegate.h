#pragma once

#include "accounts/AccountManager.h"
#include "platform/foundation/Locks.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"
#include "platform/host/UIApplication.h"
#include "platform/kits/WeChat.h"
#include "platform/ui/UIAlertView.h"
#include "shell/SkinAppDelegate.h"
#include "sync/RemoteNotifyService.h"
#include "views/CalendarViewsAppDelegate.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace daymark {

class CalendarManager;
class LocalCalendarManager;
class LunarCalendar;
class MasterViewController;
struct NSNotification;
class NoteManager;
class Reachability;
class RevealSideViewController;
class Schedule;
class UINavigationController;
class UISyncAlertView;
class UIWindow;

// The application delegate and the service locator of the process: it
// starts the system in a fixed order, builds the window and its navigation,
// and hands out the shared managers, the master screen, the skin index,
// the network status, the User-Agent, the views' reload flags and the one
// progress alert. Any code reaches it as the application's delegate
// (DaymarkAppDelegate::shared()).
//
// The reload flags are read and set from the main thread and from worker
// threads (save threads, sync); a screen that sees its flag when it next
// appears reloads and clears it.
class DaymarkAppDelegate : public UIApplicationDelegate,
                           public SkinAppDelegate,
                           public CalendarViewsAppDelegate,
                           public AccountManagerDelegate,
                           public NetWorkStateDelegate,
                           public UIAlertViewDelegate,
                           public WXApiDelegate,
                           public std::enable_shared_from_this<DaymarkAppDelegate> {
public:
    DaymarkAppDelegate();
    ~DaymarkAppDelegate() override;

    // The application's delegate, or nullptr when it is not this class.
    static DaymarkAppDelegate* shared();

    bool didFinishLaunchingWithOptions(UIApplication& application, const ValueDictionary& launchOptions) override;

    // ---- Life cycle and network (DaymarkAppDelegateLifeCycle.cpp) ----
    // Remembers when the application stopped being active.
    void applicationWillResignActive(UIApplication& application) override;
    // Stores the shown calendar view's index under "last_selected_idx".
    void applicationDidEnterBackground(UIApplication& application) override;
    // Fetches the day pictures again (getDayFeedIconThread).
    void applicationWillEnterForeground(UIApplication& application) override;
    // In order: the alarm registrations and the change poll
    // (ActiveManager), the badge cleared, the navigation rebuilt when the
    // date changed since the last resignation, the plug-in data refresh,
    // the push registration (the token comes back to
    // didRegisterForRemoteNotificationsWithDeviceToken).
    void applicationDidBecomeActive(UIApplication& application) override;
    // The push kit's token: registered, checked or replaced on the API
    // server for the signed-in (not the anonymous) account, each request on
    // a thread of its own; a new token is stored under "device_token" at
    // once.
    void didRegisterForRemoteNotificationsWithDeviceToken(UIApplication& application, const Bytes& deviceToken) override;
    // On the background global queue: the enabled plug-ins' refresh at
    // start.
    void updatePluginData();
    // On a tracked thread: the day pictures of today ± 60 days from the
    // feed service into dayFeedIconDict; a fresh fetch has the list view
    // redraw its rows' pictures (the main thread does it, the thread waits).
    void getDayFeedIconThread();
    // On a tracked thread, while no flags are held and no fetch runs: the
    // holiday flags of today - 180 to today + 360 days into holidayFlagDict,
    // then the month, list, day and week views redraw their flags. An empty
    // answer (a failed fetch) is not kept, so the next network change asks
    // again.
    void getHolidayFlagThread();
    // Main thread: the list view's day pictures.
    void reloadDayFeedIcons();
    // Main thread: the four calendar views' flags.
    void reloadHolidayFlags();
    bool hasHolidayFlagDict() const { return m_hasHolidayFlagDict; }
    // While the app is active an alarm shows as the "提醒" alert.
    void didReceiveLocalNotification(
        UIApplication& application, const std::shared_ptr<UILocalNotification>& notification) override;

    // ---- URLs (DaymarkAppDelegateURLs.cpp) ----
    // Any program or web page may open a "daymark:" link, so a link only
    // offers, and the user decides: "daymark://insert2iphone" (a shared
    // schedule: asked, then stored; a stored one of the same uuid is named
    // and replaced only when the user says so), "daymark://sync" (for the
    // signed-in user name: asked, then a full sync), the Google binding's
    // return ("gmail=" while the binding page that the user opened is
    // open); any other scheme is the WeChat kit's. A link is never a push
    // ("daymark://push…" does nothing): pushes come only through the push
    // channel.
    bool handleOpenURL(UIApplication& application, const std::string& url) override;
    // WeChat asks for content: the next share answers it.
    void onReq(const GetMessageFromWXReq& request) override;
    // On a thread of its own: stores the link's schedule (an update in
    // place when its uuid is stored), expands it, queues its alarms, then
    // has the main thread show "成功添加日程" ("成功替换日程" for an update)
    // and reload the views. `replacing` is the id of the stored schedule
    // the user agreed to replace (0: none); when the store no longer
    // matches that, nothing is written.
    bool insertShareSchedule(std::shared_ptr<Schedule> schedule, std::uint64_t replacing = 0);
    // The title of the prompt of a link whose schedule is stored already.
    static constexpr const char* kReplaceLinkTitle = "替换日程";

    // Seconds after the launch, the first screen being up by then, that the
    // store's whole-file check begins in the background.
    static constexpr double kWholeFileCheckDelay = 2;

    // ---- Pushes (DaymarkAppDelegatePush.cpp) ----
    static constexpr int kFriendNoticeAlertTag = 1024;
    static constexpr int kCalendarsPushAlertTag = 1026;
    static constexpr int kSchedulePushAlertTag = 1028;
    static constexpr int kShareLinkAlertTag = 1030;
    static constexpr int kSyncLinkAlertTag = 1032;
    void didReceiveRemoteNotification(UIApplication& application, const ValueDictionary& userInfo) override;
    // A payload found in the launch options: acted on without alerts.
    void didLaunchWithRemoteNotification(const ValueDictionary& payload);
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;
    // Enables the friends plug-in and pushes its list (once).
    void showFriendViewController();

    // ---- Shared objects ----
    const std::shared_ptr<UIWindow>& window() const { return m_window; }
    const std::shared_ptr<UINavigationController>& navigationController() const { return m_navigationController; }
    const std::shared_ptr<RevealSideViewController>& revealSideViewController() const
    {
        return m_revealSideViewController;
    }
    // Held by the navigation controller.
    MasterViewController* masterVCtrl() const { return m_masterVCtrl; }
    const std::shared_ptr<CalendarManager>& calendarManager() const { return m_calendarManager; }
    const std::shared_ptr<LocalCalendarManager>& localCalendarManager() const { return m_localCalendarManager; }
    const std::shared_ptr<NoteManager>& noteManager() const { return m_noteManager; }
    const std::shared_ptr<AccountManager>& accountManager() const { return m_accountManager; }
    const std::shared_ptr<LunarCalendar>& lunarCalendar() const { return m_lunarCalendar; }
    const std::shared_ptr<UISyncAlertView>& progressAlertView() const { return m_progressAlertView; }

    int skinIndex() const override { return m_skinIndex; }
    void setSkinIndex(std::int32_t index) { m_skinIndex = index; }
    NSDate lastRunDate() const { return m_lastRunDate.get(); }
    void setLastRunDate(NSDate date) { m_lastRunDate.set(date); }
    ValueDictionary dayFeedIconDict() const override { return m_dayFeedIconDict.get(); }
    void setDayFeedIconDict(ValueDictionary dict) { m_dayFeedIconDict.set(std::move(dict)); }
    ValueDictionary holidayFlagDict() const override { return m_holidayFlagDict.get(); }
    void setHolidayFlagDict(ValueDictionary dict)
    {
        m_holidayFlagDict.set(std::move(dict));
        m_hasHolidayFlagDict = true;
    }
    std::optional<NSDate> scheduleStartTime() const { return m_scheduleStartTime.get(); }
    void setScheduleStartTime(std::optional<NSDate> date) { m_scheduleStartTime.set(date); }
    bool waitWXSendRsp() const { return m_waitWXSendRsp; }
    void setWaitWXSendRsp(bool waiting) { m_waitWXSendRsp = waiting; }

    // ---- Reload flags (the calendar views' own are CalendarViewsAppDelegate's) ----
#define DAYMARK_RELOAD_FLAG(getter, setter, member)                                                                  \
    bool getter() const { return member; }                                                                          \
    void setter(bool value) { member = value; }
    DAYMARK_RELOAD_FLAG(shouldReloadMultiCalView, setShouldReloadMultiCalView, m_shouldReloadMultiCalView)
    DAYMARK_RELOAD_FLAG(shouldReloadFeedView, setShouldReloadFeedView, m_shouldReloadFeedView)
    bool shouldReloadThemeNavView() const override { return m_shouldReloadThemeNavView; }
    void setShouldReloadThemeNavView(bool value) override { m_shouldReloadThemeNavView = value; }
    DAYMARK_RELOAD_FLAG(
        shouldReloadThemeSettingsView, setShouldReloadThemeSettingsView, m_shouldReloadThemeSettingsView)
#undef DAYMARK_RELOAD_FLAG

    // ---- Services ----
    // "iOSDaymark/%@ version%@" with channelId and "CFBundleVersion".
    std::string getUserAgent() const;
    // The build's distribution channel: the package setting "channel".
    std::string channelId() const;
    // 0 not reachable, 1 over Wi-Fi, 2 over the mobile network; 0 before
    // the monitor exists.
    int getReachabilityStatus() const;
    int networkStatus() override { return getReachabilityStatus(); }

    // reloadAllCalendarViews and reloadAllPluginsDataOnViews come from
    // CalendarViewsAppDelegate.

    // From any thread; the main thread does the work in the order of the
    // calls. A second show while one is shown is ignored; a dismiss without
    // one does nothing.
    void showProgressView(const std::string& message);
    void dismissProgressView();

    // On the account client's thread: resets the sync configuration and
    // hands the stored "userid" and "password" to the sync service.
    void userChanged() override;

    // On the main thread, when the monitored host's reachability changed:
    // a reachable network starts the account's registration and check,
    // each on a thread of its own, the plug-in data refresh and a due
    // change poll; every change fetches the day pictures and, until they
    // are held, the holiday flags.
    void reachabilityChanged(const NSNotification& notification);

    // Builds (or rebuilds) the side menu, navigation and master screen
    // and makes them the window's root. While the start-up lock holds, the
    // new navigation gets the password prompt again.
    void loadWindowAndInitViews();
    // Whether a start-up password was set at launch and has not yet been
    // typed in this run.
    bool isStartupLocked() const { return m_startupLocked; }

private:
    void createManagers();
    void presentPasswordPrompt();

    bool openShareLink(const std::string& url);
    void confirmShareLink();
    void openSyncLink(const std::string& url);
    bool openBindingReturn(const std::string& url);
    void syncPushedSources(const std::string& type);
    void showPushAlert(const std::string& title, const std::string& body, int tag, const std::string& secondButton);
    void closeRightSideMenu();
    bool topScreenIs(const std::string& className) const;
    void showCalendarsList();
    void showDayOfScheduleStartTime();

    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<UINavigationController> m_navigationController;
    std::shared_ptr<RevealSideViewController> m_revealSideViewController;
    MasterViewController* m_masterVCtrl { nullptr };
    std::shared_ptr<CalendarManager> m_calendarManager;
    std::shared_ptr<LocalCalendarManager> m_localCalendarManager;
    std::shared_ptr<NoteManager> m_noteManager;
    std::shared_ptr<AccountManager> m_accountManager;
    std::shared_ptr<LunarCalendar> m_lunarCalendar;
    std::shared_ptr<Reachability> m_hostReach;
    std::shared_ptr<UISyncAlertView> m_progressAlertView;
    // The link's schedule while its confirmation is shown, and the id of
    // the stored schedule of the same uuid that it would replace (0: none).
    std::shared_ptr<Schedule> m_pendingShareSchedule;
    std::uint64_t m_pendingReplacedId { 0 };
    std::shared_ptr<UIAlertView> m_shareLinkAlert;
    // The sync link's prompt, while it is shown.
    std::shared_ptr<UIAlertView> m_syncLinkAlert;

    std::atomic<std::int32_t> m_skinIndex { 0 };
    std::atomic<bool> m_waitWXSendRsp { false };
    bool m_startupLocked { false };
    Guarded<NSDate> m_lastRunDate;
    Guarded<ValueDictionary> m_dayFeedIconDict;
    Guarded<ValueDictionary> m_holidayFlagDict;
    Guarded<std::optional<NSDate>> m_scheduleStartTime;
    std::atomic<bool> m_hasHolidayFlagDict { false };
    // A holiday-flag fetch is under way (main thread only).
    bool m_fetchingHolidayFlags { false };

    std::atomic<bool> m_shouldReloadMultiCalView { false };
    std::atomic<bool> m_shouldReloadFeedView { false };
    std::atomic<bool> m_shouldReloadThemeNavView { false };
    std::atomic<bool> m_shouldReloadThemeSettingsView { false };
};

}
