/*
 * Shows the progress of a sync as a strip with a turning icon and one line of text, driven by five
 * notifications. A start notification raises the open-request count, moves the strip into the side
 * menu's table and starts the icon. Source events set the item totals that later item events are
 * shown against, and an end notification lowers the count and reports the result. The handlers
 * touch views only in blocks queued on the main thread. The strip parks in the master view once no
 * request is open, so the count has to change before the block that reads it is queued.
 */
#include "shell/SyncIndicatorView.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "accounts/AccountManager.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerRequest.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "plugins/data/PluginAlarmManager.h"
#include "plugins/framework/PluginManager.h"
#include "sync/SyncListeners.h"
#include "views/MasterViewController.h"

#include <algorithm>
#include <numbers>

namespace daymark {

namespace {

// The texts of one source kind, as keys of the localisation table.
struct SourceTexts {
    // Compared with the source name in the notification exactly as written; unlike the other
    // fields it is no localisation key.
    const char* source;
    const char* start;
    const char* send;
    const char* receive;
    const char* sentItem;
    const char* receivedItem;
};

constexpr SourceTexts kSourceTexts[] = {
    { "Daymark", "Sync schedules", "Send schedules", "Receive schedules", "Submit schedules", "Downloading schedules" },
    { "noteDaymark", "Sync notes", "Send notes", "Receive notes", "Submit notes", "Downloading notes" },
    { "calendarDaymark", "Sync calendars", "Send calendars", "Receive calendars", "Submit calendars",
        "Downloading calendars" },
    { "birth", "Sync birthday", "Send birthdays", "Receive birthdays", "Submit birthdays", "Downloading birthdays" },
};

// Returns a pointer into the static table, so it stays valid for the whole run. An unknown source
// gives nullptr, and the callers then leave the label as it is.
const SourceTexts* textsOf(const Value& info)
{
    std::string name = info[kSyncNotificationSourceName].stringValue();
    for (const auto& texts : kSourceTexts) {
        if (name == texts.source)
            return &texts;
    }
    return nullptr;
}

std::string localized(const char* key)
{
    return NSLocalizedString(key, "");
}

// With done 0 and total 12 the result is the localised text followed by " 0/12".
std::string progress(const char* key, int done, int total)
{
    return localized(key) + " " + std::to_string(done) + "/" + std::to_string(total);
}

constexpr const char* kGroupPluginId = "group";

}

SyncIndicatorView::SyncIndicatorView(const CGRect& frame)
    : UIView(frame)
{
    auto background = UIImage::imageNamed("right_header_bg.png");
    // A missing background image gives a clear ground instead of a pattern made from nothing.
    setBackgroundColor(background ? UIColor::colorWithPatternImage(background) : UIColor::clearColor());

    m_syncIndicatorIcon = std::make_shared<UIImageView>(CGRectMake(20, 14, 21, 18));
    m_syncIndicatorIcon->setImage(UIImage::imageNamed("more_sync_indicator.png"));
    addSubview(m_syncIndicatorIcon);

    m_syncStatusLbl = std::make_shared<UILabel>(CGRectMake(60, 3, 160, 40));
    m_syncStatusLbl->setBackgroundColor(UIColor::clearColor());
    m_syncStatusLbl->setTextAlignment(UITextAlignment::Left);
    m_syncStatusLbl->setFont(UIFont::boldSystemFontOfSize(16));
    m_syncStatusLbl->setTextColor(UIColor::colorWithRed(210 / 255.0, 210 / 255.0, 210 / 255.0, 1));
    m_syncStatusLbl->setText("开始同步");
    addSubview(m_syncStatusLbl);

    // Registered last, when the icon and the label exist, because the handlers' blocks use both.
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(this, kClentSyncSyncWillStart, [this](const NSNotification& n) { syncWillStart(n); });
    center.addObserver(
        this, kFunambolSyncStartNotification, [this](const NSNotification& n) { syncStartedCallBack(n); });
    center.addObserver(this, kFunambolSyncItemNotification, [this](const NSNotification& n) { syncItemCallBack(n); });
    center.addObserver(
        this, kFunambolSyncSourceNotification, [this](const NSNotification& n) { syncSourceEventCallBack(n); });
    center.addObserver(
        this, kFunambolSyncProcessEndedNotification, [this](const NSNotification& n) { syncProcessEnded(n); });
}

SyncIndicatorView::~SyncIndicatorView()
{
    // The handlers hold a plain this pointer, so none may stay registered once the strip is gone.
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

// Queues the block even when called on the main thread, so it runs after the caller has moved on
// and sees the state of that later moment. The strip has to be owned by a shared_ptr, as
// weak_from_this gives an empty pointer otherwise and the block would be dropped.
void SyncIndicatorView::onMain(std::function<void(SyncIndicatorView&)> block)
{
    // A weak reference lets the strip be destroyed while blocks are still queued; such blocks then
    // do nothing.
    std::weak_ptr<UIView> weak = weak_from_this();
    dispatchMainAsync([weak, block = std::move(block)] {
        if (auto strong = weak.lock())
            block(static_cast<SyncIndicatorView&>(*strong));
    });
}

// No value keeps the present text, while an empty string replaces it.
void SyncIndicatorView::updateSyncStatusLblWithText(std::optional<std::string> text)
{
    if (!text)
        return;
    onMain([text = std::move(*text)](SyncIndicatorView& strip) { strip.m_syncStatusLbl->setText(text); });
}

void SyncIndicatorView::startSyncAnimation()
{
    // Set before the call, since the loop returns at once when the flag is false.
    animated = true;
    animationIndicatorVw();
}

// Each call makes one half turn, and the completion calls it again. The loop ends when a turn
// finishes and finds animated false, so a stop takes effect at the end of the running half turn.
void SyncIndicatorView::animationIndicatorVw()
{
    // One loop at a time: a second request queued while the icon turns
    // keeps the running loop.
    if (!animated || m_turning)
        return;
    // With animations off a half turn would end at once and the loop would
    // spin the main thread.
    if (!UIView::areAnimationsEnabled())
        return;
    m_turning = true;
    // Back to the start angle, since the last turn left the icon at pi and a further turn to pi
    // would have nothing to move.
    m_syncIndicatorIcon->setTransform(CGAffineTransformIdentity);
    std::weak_ptr<UIView> weak = weak_from_this();
    // The animation block holds the icon itself, so it needs no strip to be alive.
    auto icon = m_syncIndicatorIcon;
    UIView::animateWithDuration(
        halfTurnDuration, [icon] { icon->setTransform(CGAffineTransformMakeRotation(std::numbers::pi)); },
        [weak](bool) {
            if (auto strong = weak.lock()) {
                auto& strip = static_cast<SyncIndicatorView&>(*strong);
                // Cleared before the next call, which would otherwise take the finished turn for a
                // running one and end the loop.
                strip.m_turning = false;
                strip.animationIndicatorVw();
            }
        });
}

// Does nothing without a master, or when the right sidebar is not a SyncIndicatorSideMenu or has
// no table; the strip then stays where it is.
void SyncIndicatorView::moveIntoSideMenu()
{
    if (!m_master)
        return;
    auto* menu = dynamic_cast<SyncIndicatorSideMenu*>(m_master->rightSidebarViewController().get());
    auto table = menu ? menu->syncIndicatorTable() : nullptr;
    if (table && superview() != table.get())
        table->addSubview(shared_from_this());
}

// Puts the strip at index 0 of the master's view, behind its other subviews. A master whose view
// is not loaded is left alone.
void SyncIndicatorView::park()
{
    if (!m_master || !m_master->isViewLoaded())
        return;
    auto& view = m_master->view();
    if (superview() != view.get())
        view->insertSubviewAtIndex(shared_from_this(), 0);
}

void SyncIndicatorView::syncWillStart(const NSNotification&)
{
    // Counted here and not in the block below, so that a refresh of an earlier request still
    // waiting on the main queue already sees this one and keeps the icon turning.
    ++m_openRequests;
    onMain([](SyncIndicatorView& strip) {
        strip.moveIntoSideMenu();
        strip.startSyncAnimation();
    });
    // Runs on a background queue so that the account call does not hold up the thread delivering
    // the notification.
    dispatchGlobalAsync(DispatchQueuePriority::Default, [] { syncGoogleCalendar(); });
    updateSyncStatusLblWithText("开始同步");
}

void SyncIndicatorView::syncStartedCallBack(const NSNotification& notification)
{
    if (const auto* texts = textsOf(notification.userInfo.value_or(Value())))
        updateSyncStatusLblWithText(localized(texts->start));
}

void SyncIndicatorView::syncSourceEventCallBack(const NSNotification& notification)
{
    Value info = notification.userInfo.value_or(Value());
    int type = info[kSyncNotificationType].intValue();
    int count = info[kSyncNotificationItemCount].intValue();
    const auto* texts = textsOf(info);
    // Both totals are cleared on each source event, whatever its type, so a total counts only
    // until the next one and never carries over to another source.
    totalClientItem = 0;
    totalServerItem = 0;
    if (type == 36) {
        totalClientItem = count;
        if (count >= 0 && texts)
            updateSyncStatusLblWithText(progress(texts->send, 0, count));
    } else if (type == 37) {
        totalServerItem = count;
        if (count >= 0 && texts)
            updateSyncStatusLblWithText(progress(texts->receive, 0, count));
    }
}

// Types 52 to 54 are measured against the client total and 49 to 51 against the server total;
// others are ignored, as are negative counts and unknown sources. Type 53 with count 3 and a
// client total of 10 shows the sentItem text with " 3/10".
void SyncIndicatorView::syncItemCallBack(const NSNotification& notification)
{
    Value info = notification.userInfo.value_or(Value());
    int type = info[kSyncNotificationType].intValue();
    int count = info[kSyncNotificationItemCount].intValue();
    const auto* texts = textsOf(info);
    if (count < 0 || !texts || type < 49 || type > 54)
        return;
    if (type >= 52) {
        int total = totalClientItem;
        updateSyncStatusLblWithText(total != 0 ? progress(texts->sentItem, count, total) : localized(texts->sentItem));
        return;
    }
    int total = totalServerItem;
    // A total of zero means there is nothing to measure against, so no fraction is shown. The
    // "Daymark" source then gives the bare count, such as "(7)", and the other sources only their
    // text.
    if (total != 0)
        updateSyncStatusLblWithText(progress(texts->receivedItem, count, total));
    else if (std::string_view(texts->source) == "Daymark")
        updateSyncStatusLblWithText(localized(texts->receivedItem) + "(" + std::to_string(count) + ")");
    else
        updateSyncStatusLblWithText(localized(texts->receivedItem));
}

void SyncIndicatorView::syncProcessEnded(const NSNotification& notification)
{
    // A request that never ran synchronised nothing: the icon stops and
    // the strip parks, and no sync time is stored.
    endOneRequest();
    // The count is read inside the block, on the main thread, so a request queued in the meantime
    // keeps the strip in place and the icon turning.
    if (notification.userInfo && (*notification.userInfo)[kSyncNotificationNotRun].boolValue()) {
        onMain([](SyncIndicatorView& strip) {
            if (strip.m_openRequests.load() == 0) {
                strip.stopSyncAnimation();
                strip.park();
            }
        });
        return;
    }
    // Called directly here, so the date and the result text wait until the account call returns.
    syncGoogleCalendar();
    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value(NSDate::date()), "last_sync_date");
    defaults.synchronize();
    // Conflicts are said with the result: the other version of each is a
    // record of its own now, or the server's answer was taken.
    const int conflicts = notification.userInfo ? (*notification.userInfo)[kSyncNotificationConflicts].intValue() : 0;
    // More than 99 are said as "99+", which the strip still holds.
    const std::string count = conflicts > 99 ? "99+" : std::to_string(conflicts);
    // What the store could not take is said, with what to do: the server
    // keeps it for the next sync.
    const int notStored = notification.userInfo ? (*notification.userInfo)[kSyncNotificationNotStored].intValue() : 0;
    // What the device could not read is no more stored: said the same way,
    // with its own reason.
    const int unreadable = notification.userInfo ? (*notification.userInfo)[kSyncNotificationUnreadable].intValue() : 0;
    // An incomplete sync takes precedence over conflicts, whose number appears only in the other
    // branch.
    if (notStored > 0 || unreadable > 0) {
        updateSyncStatusLblWithText("同步未完成");
        std::string message;
        if (notStored > 0)
            message = "服务器上的 " + std::to_string(notStored)
                + " 项没有存入本机（磁盘可能已满，或数据库文件是只读的）。请腾出存储空间后再同步一次。";
        // The line break is added only when the first reason is present: 3 not stored and 2
        // unreadable give two lines, 2 unreadable alone gives one.
        if (unreadable > 0)
            message += std::string(message.empty() ? "" : "\n") + "服务器上的 " + std::to_string(unreadable)
                + " 项本机无法读取，没有存入本机。请更新到最新版本后再同步一次。";
        onMain([message](
                   SyncIndicatorView&) { UIAlertView::initWithTitle("同步未完成", message, nullptr, "确定")->show(); });
    } else {
        updateSyncStatusLblWithText(conflicts > 0 ? "同步完成，" + count + "处冲突" : "同步完成");
    }
    // Handed over, never waited for: a manual sync may hold the main thread
    // until this request has ended.
    onMain([](SyncIndicatorView& strip) { strip.refreshAllUI(); });
    dispatchGlobalAsync(DispatchQueuePriority::Background, [] { PluginAlarmManager::registerAllBirthdayAlarms(); });
}

// Has to run on the main thread, as it reloads views; syncProcessEnded queues it through onMain.
void SyncIndicatorView::refreshAllUI()
{
    if (auto* app = DaymarkAppDelegate::shared())
        app->reloadAllCalendarViews();
    if (m_master && m_master->isViewLoaded())
        m_master->loadPluginsBar(std::nullopt);
    enableGroupPluginIfNeeded();
    // A request queued behind the one that ended keeps the icon turning.
    if (m_openRequests.load() == 0) {
        stopSyncAnimation();
        park();
    }
}

void SyncIndicatorView::endOneRequest()
{
    // An end without its queueing seen (the strip made while a request
    // was queued) leaves the count at zero.
    int open = m_openRequests.load();
    // A failed exchange loads the current count into open, so the loop tries again with the fresh
    // value and stops at zero. Two ends arriving together on a count of 2 thus leave 0, with
    // neither lost.
    while (open > 0 && !m_openRequests.compare_exchange_weak(open, open - 1)) { }
}

// Adds the "group" plugin once there is more than one calendar. With the id already in the list
// nothing is saved or posted, so repeated syncs do not add it twice.
void SyncIndicatorView::enableGroupPluginIfNeeded()
{
    auto* app = DaymarkAppDelegate::shared();
    if (!app || !app->calendarManager() || app->calendarManager()->listAllCalendarIds().size() <= 1)
        return;
    auto& plugins = PluginManager::defaultManager();
    auto ids = plugins.getEnabledPluginIds();
    if (std::find(ids.begin(), ids.end(), kGroupPluginId) != ids.end())
        return;
    ids.push_back(kGroupPluginId);
    plugins.saveEnabledPluginIds(ids);
    // Posted after the save, so that observers reading the enabled ids find the new one.
    NSNotificationCenter::defaultCenter().postNotificationName("reloadRightSidePlugins");
}

// Needs a non-empty "google" entry and a "google_state" of "ok". It uses no strip, which lets the
// background block call it without keeping one alive.
void SyncIndicatorView::syncGoogleCalendar()
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    auto google = defaults.stringForKey("google");
    if (google && !google->empty() && defaults.stringForKey("google_state") == "ok") {
        auto* app = DaymarkAppDelegate::shared();
        std::shared_ptr<AccountManager> accounts = app ? app->accountManager() : nullptr;
        // Without an application delegate or its account manager, a temporary one is made for this
        // call and given the standard user agent.
        if (!accounts) {
            accounts = std::make_shared<AccountManager>();
            accounts->setUserAgent(ServerRequest::standardUserAgent());
        }
        std::string state = accounts->syncGoogleCalendar(
            defaults.stringForKey("userid").value_or(""), defaults.stringForKey("password").value_or(""));
        if (state == "te") {
            // Replacing "ok" makes the check above fail, so later syncs skip the account call
            // until the state is "ok" again.
            defaults.setObject(Value("te"), "google_state");
            NSNotificationCenter::defaultCenter().postNotificationName(
                "refreshAccountManagerView", nullptr, Value(ValueDictionary {}));
        }
    }
    defaults.synchronize();
}

}
