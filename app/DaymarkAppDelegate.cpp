/*
 * Brings the application up and keeps the objects that the rest of it reaches through the
 * delegate. Launch makes and joins the managers, runs the start-up tasks, starts the network and
 * time zone observers, registers the screens and plug-ins by name, and only then builds the
 * window, since each step uses what the earlier ones left. The navigation can be built again later
 * by the same method as at launch, and the start-up lock carries the password prompt over to it.
 * Progress alerts are queued on the main run loop, so their state changes only there.
 */
#include "app/DaymarkAppDelegate.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DatabaseManager.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "accounts/AccountManagerViewController.h"
#include "accounts/EditAccountViewController.h"
#include "accounts/ImportEKEventDescViewController.h"
#include "accounts/ImportEKEventViewController.h"
#include "accounts/InvitationViewController.h"
#include "accounts/LocalCalendarManager.h"
#include "accounts/MultiCalViewController.h"
#include "accounts/SwitchDaymarkAccountViewController.h"
#include "app/ActiveManager.h"
#include "app/AppAlerts.h"
#include "app/StartupManager.h"
#include "app/ZoneChangeHandling.h"
#include "editor/AddViewController.h"
#include "editor/LocationSetViewController.h"
#include "editor/MapViewController.h"
#include "editor/RepeatSettingViewController.h"
#include "editor/ScheduleNoteViewController.h"
#include "feeds/CategoryFeedViewController.h"
#include "feeds/CityPickerView.h"
#include "feeds/FeedDetailedViewController.h"
#include "feeds/FeedPlugin.h"
#include "feeds/FeedViewController.h"
#include "feeds/SimpleWebViewController.h"
#include "feeds/TagViewController.h"
#include "notes/AddNoteViewController.h"
#include "notes/NoteListViewController.h"
#include "notes/NoteManager.h"
#include "notes/NotePlugin.h"
#include "notes/NoteSettingViewController.h"
#include "notes/SearchPlugin.h"
#include "notes/SearchViewController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "platform/foundation/World.h"
#include "platform/foundation/WorldEnding.h"
#include "platform/host/UIScreen.h"
#include "platform/kits/Analytics.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/RevealSideViewController.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "plugins/almanac/AlmanacHomeViewController.h"
#include "plugins/almanac/AlmanacPlugin.h"
#include "plugins/birthday/BirthdayDetailViewController.h"
#include "plugins/birthday/BirthdayImportListViewController.h"
#include "plugins/birthday/BirthdayImportSettingViewController.h"
#include "plugins/birthday/BirthdayImportSucceedViewController.h"
#include "plugins/birthday/BirthdayImportViewController.h"
#include "plugins/birthday/BirthdayPlugin.h"
#include "plugins/birthday/BirthdayViewController.h"
#include "plugins/birthday/BirthdayViewController2.h"
#include "plugins/constellation/ConstellationPlugin.h"
#include "plugins/date_tools/DateCalcViewController.h"
#include "plugins/driving_restriction/AddCarViewController.h"
#include "plugins/driving_restriction/TrailNumberLimitPlugin.h"
#include "plugins/driving_restriction/TrailNumberLimitViewController.h"
#include "plugins/festival/FestivalPlugin.h"
#include "plugins/festival/FestivalSettingViewController.h"
#include "plugins/framework/ToolsMgrViewController.h"
#include "plugins/safe_period/SafePeriodHelpViewController.h"
#include "plugins/safe_period/SafePeriodNoteViewController.h"
#include "plugins/safe_period/SafePeriodPeriodSettingViewController.h"
#include "plugins/safe_period/SafePeriodPlugin.h"
#include "plugins/safe_period/SafePeriodPluginSettingViewController.h"
#include "plugins/safe_period/SafePeriodSettingViewController.h"
#include "plugins/safe_period/SafePeriodViewController.h"
#include "shell/AboutViewController.h"
#include "shell/AlarmSettingViewController.h"
#include "shell/FeedbackViewController.h"
#include "shell/PasswordSettingViewController.h"
#include "shell/PasswordViewController.h"
#include "shell/RightSideViewController.h"
#include "shell/SettingsViewController.h"
#include "shell/UISyncAlertView.h"
#include "social/AddCommentViewController.h"
#include "social/ContactsPickerViewController.h"
#include "social/FriendAddViewController.h"
#include "social/FriendCalendarViewController.h"
#include "social/FriendDetailNote.h"
#include "social/FriendDetailViewController.h"
#include "social/FriendFindViewController.h"
#include "social/FriendListViewController.h"
#include "social/FriendsManagerPlugin.h"
#include "social/ShareToOthersViewController.h"
#include "social/WeiboFriendListViewControllerV2.h"
#include "sync/SyncServiceManager.h"
#include "views/CountDownViewController.h"
#include "views/DayViewController.h"
#include "views/ListViewController.h"
#include "views/MasterViewController.h"
#include "views/MonthViewController.h"
#include "views/WeekViewController.h"

namespace daymark {

DaymarkAppDelegate::DaymarkAppDelegate() = default;

// Undoes what launch set up with a bare pointer to this delegate. A launch that ended early leaves
// some members null, so what depends on them is checked first.
DaymarkAppDelegate::~DaymarkAppDelegate()
{
    // The manager is shared and can outlive this object, so it must not keep the pointer that
    // createManagers gave it.
    if (m_accountManager)
        m_accountManager->setAccountManagerDelegate(nullptr);
    // The observer is added right after m_hostReach is made, so a null m_hostReach means there is
    // none to remove. The world is asked for first because the delegate may be destroyed when
    // there is no current one.
    if (m_hostReach && World::hasCurrent())
        NSNotificationCenter::defaultCenter().removeObserver(this, kReachabilityChangedNotification);
    // These two calls pass only this object's address, so they must come before it is gone: a time
    // zone change or a delayed call would otherwise reach a destroyed delegate.
    if (World::hasCurrent()) {
        stopObservingTimeZoneChanges(this);
        cancelPreviousPerformRequests(this);
    }
    if (m_shareLinkAlert)
        m_shareLinkAlert->setDelegate(nullptr);
}

DaymarkAppDelegate* DaymarkAppDelegate::shared()
{
    // The cast gives nullptr for a delegate of another class and also when no delegate is set, so
    // callers have to check the result.
    return dynamic_cast<DaymarkAppDelegate*>(UIApplication::sharedApplication().delegate().get());
}

// Makes the managers but does not join them: the account manager gets the calendar and note
// managers in didFinishLaunchingWithOptions, after the calendar is initialised.
void DaymarkAppDelegate::createManagers()
{
    m_calendarManager = CalendarManager::defaultInit();
    m_localCalendarManager = std::make_shared<LocalCalendarManager>();
    m_noteManager = std::make_shared<NoteManager>();
    m_accountManager = std::make_shared<AccountManager>();
    // Stored as a bare pointer, which the destructor clears. Account changes come back through it
    // to userChanged.
    m_accountManager->setAccountManagerDelegate(this);
    // getUserAgent takes its parts from ServerRequest and not from this object's members, so it
    // can be called while the managers are still being made.
    m_accountManager->setUserAgent(getUserAgent());
    m_lunarCalendar = std::make_shared<LunarCalendar>();
}

// Returns true on every path, also when a quit cuts the launch short. The ending is checked at the
// start, after the start-up tasks and before the window is made; once the window exists, the
// launch runs to its end.
bool DaymarkAppDelegate::didFinishLaunchingWithOptions(UIApplication&, const ValueDictionary& launchOptions)
{
    // A quit during the launch ends it at its next step: the program then
    // closes what it opened, without building what it will not show.
    if (currentWorldIsEnding())
        return true;
    // The start-up tasks read and write this delegate and its stores, so
    // everything they use exists before they run.
    installOutsideURLOpeners();
    // Comes before the start-up tasks so that a write of the defaults that fails during them is
    // already told to the user.
    installSettingsFailureAlert();
    createManagers();
    // The calendar is initialised before the account manager receives it, so the account code is
    // not handed a calendar manager that is still unprepared.
    m_calendarManager->initCalendar();
    m_accountManager->setCalendarManager(m_calendarManager);
    m_accountManager->setNoteManager(m_noteManager);
    StartupManager::startup();
    // The start-up tasks may have taken a while, and a quit may have come meanwhile. Leaving here
    // means m_hostReach stays null, which the destructor and getReachabilityStatus allow for.
    if (currentWorldIsEnding())
        return true;

    m_hostReach = Reachability::reachabilityWithHostName(ServerHosts::shared().host(ServerHosts::web));
    // The observer is added before the notifier starts, so that a first change reported at once is
    // not missed. The lambda holds a bare this, which is why the destructor has to remove it.
    NSNotificationCenter::defaultCenter().addObserver(this, kReachabilityChangedNotification,
        [this](const NSNotification& notification) { reachabilityChanged(notification); });
    m_hostReach->startNotifier();
    // Paired with stopObservingTimeZoneChanges in the destructor; both use this object's address
    // as the key.
    observeTimeZoneChanges(this);

    // Registration comes before the window is built, so that a screen opened by its name is found
    // from the first moment on. A new screen that is opened by name needs its line in this block.
    // Where hasClass is asked first, the earlier entry wins; the plain calls make no such check
    // here.
    MonthViewController::registerScreen();
    DayViewController::registerScreen();
    WeekViewController::registerScreen();
    ToolsMgrViewController::registerScreen();
    // A side menu registered before launch (a stand-in of a test) stays.
    if (!ViewControllerRegistry::shared().hasClass("RightSideViewController"))
        RightSideViewController::registerScreen();
    ListViewController::registerScreen();
    AddViewController::registerScreen();
    LocationSetViewController::registerScreen();
    RepeatSettingViewController::registerScreen();
    MapViewController::registerScreen();
    // Friend screens registered before launch (stand-ins of a test) stay.
    if (!ViewControllerRegistry::shared().hasClass(FriendListViewController::kClassName))
        FriendListViewController::registerScreen();
    if (!ViewControllerRegistry::shared().hasClass(FriendCalendarViewController::kClassName))
        FriendCalendarViewController::registerScreen();
    // The name asked for is that of FriendScheduleEditorScreen, not of FriendAddViewController:
    // whatever already holds the editor's name keeps it.
    if (!ViewControllerRegistry::shared().hasClass(FriendScheduleEditorScreen::kClassName))
        FriendAddViewController::registerScreen();
    FriendDetailViewController::registerScreen();
    FriendDetailNote::registerScreen();
    FriendFindViewController::registerScreen();
    AddCommentViewController::registerScreen();
    ScheduleNoteViewController::registerScreen();
    FeedDetailedViewController::registerScreen();
    FeedViewController::registerScreen();
    TagViewController::registerScreen();
    CategoryFeedViewController::registerScreen();
    CityPickerView::registerScreen();
    CityViewController::registerScreen();
    // Plug-ins have a registry of their own, PluginClasses, apart from the one for screens, so the
    // question goes there.
    if (!PluginClasses::hasClass(FeedPlugin::kClassName))
        FeedPlugin::registerPlugin();
    BirthdayDetailViewController::registerScreen();
    BirthdayImportViewController::registerScreen();
    BirthdayImportListViewController::registerScreen();
    BirthdayImportSettingViewController::registerScreen();
    BirthdayImportSucceedViewController::registerScreen();
    BirthdayViewController::registerScreen();
    BirthdayViewController2::registerScreen();
    // This screen is registered under a name chosen by the birthday screen, with a factory that
    // makes a new AlarmSettingViewController at each call.
    if (!ViewControllerRegistry::shared().hasClass(BirthdayViewController2::kAlarmScreenName))
        ViewControllerRegistry::shared().registerClass(
            BirthdayViewController2::kAlarmScreenName, [] { return std::make_shared<AlarmSettingViewController>(); });
    // A plug-in class registered before launch (a stand-in of a test) stays.
    if (!PluginClasses::hasClass(BirthdayPlugin::kClassName))
        BirthdayPlugin::registerPlugin();
    if (!PluginClasses::hasClass(TrailNumberLimitPlugin::kClassName))
        TrailNumberLimitPlugin::registerPlugin();
    TrailNumberLimitViewController::registerScreen();
    AddCarViewController::registerScreen();
    if (!PluginClasses::hasClass(AlmanacPlugin::kClassName))
        AlmanacPlugin::registerPlugin();
    AlmanacHomeViewController::registerScreen();
    DateCalcViewController::registerScreen();
    ShareToOthersViewController::registerScreen();
    if (!PluginClasses::hasClass(ConstellationPlugin::kClassName))
        ConstellationPlugin::registerPlugin();
    if (!PluginClasses::hasClass(SafePeriodPlugin::kClassName))
        SafePeriodPlugin::registerPlugin();
    SafePeriodSettingViewController::registerScreen();
    SafePeriodPeriodSettingViewController::registerScreen();
    SafePeriodNoteViewController::registerScreen();
    SafePeriodViewController::registerScreen();
    SafePeriodPluginSettingViewController::registerScreen();
    SafePeriodAlarmSettingViewController::registerScreen();
    SafePeriodPrivacySettingViewController::registerScreen();
    SafePeriodHelpViewController::registerScreen();
    FestivalSettingViewController::registerScreen();
    if (!PluginClasses::hasClass(FestivalPlugin::kClassName))
        FestivalPlugin::registerPlugin();
    ImportEKEventDescViewController::registerScreen();
    ImportEKEventViewController::registerScreen();
    AddNoteViewController::registerScreen();
    NoteListViewController::registerScreen();
    NoteSettingViewController::registerScreen();
    SearchViewController::registerScreen();
    if (!PluginClasses::hasClass(NotePlugin::kClassName))
        NotePlugin::registerPlugin();
    if (!PluginClasses::hasClass(SearchPlugin::kClassName))
        SearchPlugin::registerPlugin();
    if (!PluginClasses::hasClass(FriendsManagerPlugin::kClassName))
        FriendsManagerPlugin::registerPlugin();
    SimpleWebViewController::registerScreen();
    WeiboFriendListViewControllerV2::registerScreen();
    ContactsPickerViewController::registerScreen();
    InvitationViewController::registerScreen();
    AccountManagerViewController::registerScreen();
    EditAccountViewController::registerScreen();
    SwitchDaymarkAccountViewController::registerScreen();
    // A calendars list registered before launch (a stand-in of a test) stays.
    if (!ViewControllerRegistry::shared().hasClass(MultiCalViewController::kClassName))
        MultiCalViewController::registerScreen();
    // A settings screen registered before launch (a stand-in of a test) stays.
    if (!ViewControllerRegistry::shared().hasClass(SettingsViewController::kClassName))
        SettingsViewController::registerScreen();
    PasswordSettingViewController::registerScreen();
    if (!ViewControllerRegistry::shared().hasClass(AboutViewController::kClassName))
        AboutViewController::registerScreen();
    FeedbackViewController::registerScreen();
    CountDownViewController::registerScreen();
    // The last point at which a quit can leave without anything having been shown.
    if (currentWorldIsEnding())
        return true;
    // Must exist before loadWindowAndInitViews, which sets the root controller only when there is
    // a window.
    m_window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
    loadWindowAndInitViews();
    m_window->makeKeyAndVisible();
    // The flag is raised only after loadWindowAndInitViews has run, because that method prompts by
    // itself when it finds the flag set; raised earlier, it would bring up two prompts. It goes up
    // before the prompt is presented, so that an unlock always finds it set and clears it.
    if (PasswordViewController::isPasswordSet()) {
        m_startupLocked = true;
        presentPasswordPrompt();
    }
    // Tells of repairs made while the store was opened during this launch. The later call from the
    // background check shows only what has been added since, as each call takes the repairs that
    // are waiting.
    showDatabaseRepairAlerts();
    // Off the start path: damage that arose while the program was closed
    // is found in this run, and only a run that read the whole file
    // vouches for it at its end.
    RunLoop::main().addTimer(kWholeFileCheckDelay, false, [] {
        // A check that cannot read the file either asks the user for room.
        DatabaseManager::checkWholeFileInBackground([] { dispatchMainAsync([] { showDatabaseRepairAlerts(); }); });
    });
    Analytics::shared().checkUpdate();
    // Gives lastRunDate() the time of this launch, so that it holds a real date before the
    // application first stops being active.
    setLastRunDate(NSDate::date());
    // Handled last, since acting on a push can open screens and so needs the window, the
    // navigation and the managers. An entry that is not a dictionary is ignored.
    auto pushed = launchOptions.find(kLaunchOptionsRemoteNotificationKey);
    if (pushed != launchOptions.end() && pushed->second.dictionary())
        didLaunchWithRemoteNotification(*pushed->second.dictionary());
    return true;
}

void DaymarkAppDelegate::didReceiveLocalNotification(
    UIApplication& application, const std::shared_ptr<UILocalNotification>& notification)
{
    // A null notification is dropped here, because the function takes a reference. The rules on
    // which alarms show are its own.
    if (notification)
        showLocalNotificationAlert(application, *notification);
}

// Used at launch and again for a new day. Each call replaces the navigation, the side menu
// controller and the master screen together, so pointers to the old ones must not be kept across
// it.
void DaymarkAppDelegate::loadWindowAndInitViews()
{
    // Sets the flags to a fixed start whatever they were: a reload still pending for the list or
    // week view is dropped, and the month view is asked to reload.
    setShouldReloadListView(false);
    setShouldReloadMonthView(true);
    setShouldReloadWeekView(false);
    auto master = MasterViewController::init();
    // A bare pointer that does not keep the screen alive. The local variable does so until the
    // navigation controller, made on the next line, holds it as its root.
    m_masterVCtrl = master.get();
    m_navigationController = UINavigationController::initWithRootViewController(master);
    m_navigationController->setNavigationBarHidden(true, false);
    m_revealSideViewController = std::make_shared<RevealSideViewController>(m_navigationController);
    m_revealSideViewController->setDelegate(m_masterVCtrl);
    // Without a window the controllers are still built and kept, but nothing puts them on screen.
    if (m_window)
        m_window->setRootViewController(m_revealSideViewController);
    // A new day's navigation must not open the calendar to whoever holds
    // the device while the prompt of the old one was never answered.
    if (m_startupLocked)
        presentPasswordPrompt();
}

// Puts a new prompt on the current navigation controller. It does not raise the lock itself: the
// caller at launch does that first, and the rebuild calls it only while the lock holds.
void DaymarkAppDelegate::presentPasswordPrompt()
{
    if (!m_navigationController)
        return;
    auto prompt = std::make_shared<PasswordViewController>();
    // The prompt's callback holds the delegate weakly, so a prompt that is still open does not
    // keep it alive, and an unlock after it is gone does nothing.
    std::weak_ptr<DaymarkAppDelegate> weak = weak_from_this();
    prompt->setOnUnlock([weak] {
        if (auto self = weak.lock())
            self->m_startupLocked = false;
    });
    // Presented without animation, so that the calendar is not seen while the prompt moves in.
    m_navigationController->presentModalViewController(prompt, false);
}

// Put together anew at each call; nothing is cached here.
std::string DaymarkAppDelegate::getUserAgent() const
{
    return ServerRequest::userAgent(channelId(), ServerRequest::bundleVersion());
}

std::string DaymarkAppDelegate::channelId() const
{
    return ServerRequest::channel();
}

int DaymarkAppDelegate::getReachabilityStatus() const
{
    // The monitor is made after the start-up tasks, so a task that asks during them gets 0, not
    // reachable, even when the network is up.
    return m_hostReach ? static_cast<int>(m_hostReach->currentReachabilityStatus()) : NotReachable;
}

// Both always go through the main queue, also from the main thread, so that
// shows and dismissals keep the order of their calls whatever thread made
// them; no caller waits, so none can deadlock against the main thread.
void DaymarkAppDelegate::showProgressView(const std::string& message)
{
    // A weak pointer, since the queued work may run after the delegate is gone. The message is
    // copied into the lambda because the caller's string may not live that long.
    std::weak_ptr<DaymarkAppDelegate> weak = weak_from_this();
    RunLoop::main().post([weak, message] {
        auto self = weak.lock();
        // Shows are not counted. After show "A", show "B" and one dismiss, "A" was on screen, "B"
        // was ignored, and the single dismiss closed the alert.
        if (!self || self->m_progressAlertView)
            return;
        self->m_progressAlertView = UISyncAlertView::initWithLabel(message);
        self->m_progressAlertView->show();
    });
}

void DaymarkAppDelegate::dismissProgressView()
{
    std::weak_ptr<DaymarkAppDelegate> weak = weak_from_this();
    RunLoop::main().post([weak] {
        auto self = weak.lock();
        if (!self || !self->m_progressAlertView)
            return;
        // The pointer is reset as well as the alert dismissed; if it stayed, showProgressView
        // would take the alert for one still shown and ignore each later call.
        self->m_progressAlertView->dismiss();
        self->m_progressAlertView.reset();
    });
}

void DaymarkAppDelegate::userChanged()
{
    // Two account changes in a row each come here on a thread of their
    // own; the configuration's lock keeps their rewrites apart.
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    // An entry that is not stored is passed as an empty string, so the reset is also carried out
    // when the defaults hold no account.
    SyncServiceManager::defaultManager().resetForAccount(
        defaults.stringForKey("userid").value_or(""), defaults.stringForKey("password").value_or(""));
}

}
