#include "app/DaymarkAppDelegate.h"

#include "Library/CalendarLib/AllDayTimes.h"
#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleSave.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "shell/NSStringBase64.h"
#include "sync/BridgeManager.h"
#include "sync/SyncServiceManager.h"

#include <span>
#include <utility>

namespace daymark {

namespace {

constexpr const char* kShareLinkPrefix = "daymark://insert2iphone";
constexpr const char* kSyncLinkPrefix = "daymark://sync";
// A shared schedule the store did not take.
constexpr const char* kShareNotStored
    = "日历数据库无法写入（磁盘可能已满，或数据库文件是只读的），这个日程没有保存。请腾出存储空间后重新打开链接。";

// The text after the first `marker`, or none without it.
std::optional<std::string> textAfter(const std::string& url, std::string_view marker)
{
    auto at = url.find(marker);
    if (at == std::string::npos)
        return std::nullopt;
    return url.substr(at + marker.size());
}

// The schedule a link carries: the Base64 of one schedule message between
// the first "s=" and the first "&g=" after it. None when a marker is
// missing, the text is no Base64 (a percent-escaped link is not) or the
// bytes are no schedule message with a uuid to match it by.
std::shared_ptr<Schedule> scheduleOfLink(const std::string& url)
{
    auto start = url.find("s=");
    if (start == std::string::npos)
        return nullptr;
    start += 2;
    auto end = url.find("&g=", start);
    if (end == std::string::npos)
        return nullptr;
    auto bytes = decodeBase64WithString(std::string_view(url).substr(start, end - start));
    if (!bytes || bytes->empty())
        return nullptr;
    auto message = ProtoSchedule::parseFromData(std::span<const std::uint8_t>(bytes->data(), bytes->size()));
    if (!message)
        return nullptr;
    auto schedule = BridgeManager::defaultManager().ProtoScheduleToSchedule(message.value());
    if (!schedule || schedule->uuid.value_or("").empty() || !schedule->startTime)
        return nullptr;
    return schedule;
}

// The confirmation's message: the schedule's title, then its start (an
// all-day schedule's date, the same wherever the link is opened), then the
// address it carries if any: the editor opens that address (详细信息), so
// the user sees it before it is stored.
std::string shareLinkMessage(const Schedule& schedule)
{
    std::string start = schedule.isAllDayEvent()
        ? fullStyleDate(allDayTimeInDeviceZone(*schedule.startTime, schedule.timezone)) + " 全天"
                                                 : fullStyleDateTime(*schedule.startTime);
    const std::string address = schedule.url.value_or("");
    return schedule.title.value_or("") + "\n" + start + (address.empty() ? "" : "\n网址：" + address);
}

// The confirmation of a link whose uuid is stored already: it says which
// schedule of the user's the link would overwrite.
std::string replaceLinkMessage(const Schedule& stored, const Schedule& incoming)
{
    const std::string title = stored.title.value_or("");
    return "将替换你已有的日程“" + (title.empty() ? std::string("无标题") : title) + "”，替换为：\n"
        + shareLinkMessage(incoming);
}

}

bool DaymarkAppDelegate::handleOpenURL(UIApplication&, const std::string& url)
{
    if (url.empty())
        return false;
    if (!hasPrefix(url, "daymark:"))
        return WXApi::handleOpenURL(url, this);
    if (hasPrefix(url, kShareLinkPrefix))
        return openShareLink(url);
    if (hasPrefix(url, kSyncLinkPrefix)) {
        openSyncLink(url);
        return true;
    }
    return openBindingReturn(url);
}

void DaymarkAppDelegate::onReq(const GetMessageFromWXReq&) { setWaitWXSendRsp(true); }

// The link is read before anything shows, and nothing is stored before the
// user said yes: a link from anywhere must not write into the calendar
// unseen.
bool DaymarkAppDelegate::openShareLink(const std::string& url)
{
    if (!NSUserDefaults::standardUserDefaults().stringForKey("userid"))
        return false;
    auto schedule = scheduleOfLink(url);
    if (!schedule) {
        UIAlertView::initWithTitle("提示", "无法读取这个日程链接，日程没有添加。", nullptr, "确定")->show();
        return false;
    }
    if (m_shareLinkAlert) {
        m_shareLinkAlert->setDelegate(nullptr);
        m_shareLinkAlert->dismissWithClickedButtonIndex(0, false);
    }
    m_pendingShareSchedule = schedule;
    // The same uuid stored already: the link would change that schedule
    // (and the next sync upload the change), so the prompt names it.
    auto stored = m_calendarManager->findScheduleByUUID(schedule->uuid.value_or(""));
    m_pendingReplacedId = stored ? stored->ID : 0;
    m_shareLinkAlert = stored
        ? UIAlertView::initWithTitle(kReplaceLinkTitle, replaceLinkMessage(*stored, *schedule), this, "取消", { "替换" })
        : UIAlertView::initWithTitle("添加日程", shareLinkMessage(*schedule), this, "取消", { "确定" });
    m_shareLinkAlert->setTag(kShareLinkAlertTag);
    m_shareLinkAlert->show();
    return true;
}

void DaymarkAppDelegate::confirmShareLink()
{
    auto schedule = std::move(m_pendingShareSchedule);
    m_pendingShareSchedule.reset();
    m_shareLinkAlert.reset();
    const std::uint64_t replacing = std::exchange(m_pendingReplacedId, 0);
    if (!schedule)
        return;
    schedule->ownerId = static_cast<std::uint64_t>(
        NSUserDefaults::standardUserDefaults().objectForKey("userid").longLongValue());
    if (auto primary = m_calendarManager->findPrimaryCalendar()) {
        schedule->calendarId = primary->ID;
        schedule->calendarUuid = primary->uuid;
    }
    showProgressView("正在插入日程");
    // Half a second on the clock lets the progress alert show before the
    // store is busy; the thread is the platform's tracked kind.
    std::weak_ptr<DaymarkAppDelegate> weak = weak_from_this();
    performAfterDelay(this, [weak, schedule, replacing] {
        auto self = weak.lock();
        if (!self)
            return;
        NSThread::detachNewThread(
            [self, schedule, replacing] { self->insertShareSchedule(schedule, replacing); }, "insert share schedule");
    }, 0.5);
}

bool DaymarkAppDelegate::insertShareSchedule(std::shared_ptr<Schedule> schedule, std::uint64_t replacing)
{
    CalendarManager& store = *m_calendarManager;
    auto existing = store.findScheduleByUUID(schedule->uuid.value_or(""));
    // The user agreed to what the prompt said: to add, or to replace that
    // one schedule. A sync in between that changed which is the case
    // changes nothing; the link can be opened again.
    if ((existing ? existing->ID : 0) != replacing) {
        dismissProgressView();
        performOnMainThread([] {
            UIAlertView::initWithTitle("提示", "这个日程刚刚有了变化，没有保存。请重新打开链接。", nullptr, "确定")->show();
        }, false);
        return true;
    }
    if (existing) {
        // A replacement stays where the user keeps the schedule: only a new
        // one goes into the primary calendar.
        schedule->calendarId = existing->calendarId;
        schedule->calendarUuid = existing->calendarUuid;
        // A change made here: the server hears of it on the next sync,
        // as a new row still when it never got there.
        schedule->syncState = existing->syncState == "N" ? "N" : "U";
    } else {
        // New here: it goes to the server with the next sync.
        schedule->syncState = "N";
    }
    // The schedule, its alarms, exceptions and shares and its instances
    // go in as one commit: a quit or a full disk leaves all of it or none.
    const bool stored = storeIncomingSchedule(store, *schedule, existing ? existing->ID : 0);
    dismissProgressView();
    if (!stored) {
        // The user agreed to keep it: that it was not kept is said, and
        // how to get it kept.
        performOnMainThread([] {
            UIAlertView::initWithTitle("日程没有保存", kShareNotStored, nullptr, "确定")->show();
        }, false);
        return true;
    }
    std::weak_ptr<DaymarkAppDelegate> weak = weak_from_this();
    performOnMainThread([weak, replaced = existing != nullptr] {
        auto self = weak.lock();
        if (!self)
            return;
        UIAlertView::initWithTitle("提示", replaced ? "成功替换日程" : "成功添加日程", nullptr, "确定")->show();
        self->reloadAllCalendarViews();
    }, false);
    return true;
}

// The user name is no secret: a link asks before a sync starts.
void DaymarkAppDelegate::openSyncLink(const std::string& url)
{
    auto name = textAfter(url, "u=");
    auto signedIn = NSUserDefaults::standardUserDefaults().stringForKey("username");
    if (!name || !signedIn || signedIn->empty() || *name != *signedIn || m_syncLinkAlert)
        return;
    m_syncLinkAlert = UIAlertView::initWithTitle(
        "同步", "现在同步日历、日程、记事和生日吗？", this, "取消", { "同步" });
    m_syncLinkAlert->setTag(kSyncLinkAlertTag);
    m_syncLinkAlert->show();
}

// Only the binding page's own return is taken: any other page could
// otherwise bind an account of its choosing.
bool DaymarkAppDelegate::openBindingReturn(const std::string& url)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    auto account = textAfter(url, "gmail=");
    if (!account || !defaults.boolForKey("isBingGoogleAccount"))
        return false;
    defaults.setObject(Value(*account), "google");
    defaults.setObject(Value("ok"), "google_state");
    defaults.synchronize();
    SyncServiceManager::defaultManager().resetLocalSyncSourceConfig();
    NSNotificationCenter::defaultCenter().postNotificationName("refreshAccountManagerView");
    defaults.setObject(Value(false), "isBingGoogleAccount");
    defaults.synchronize();
    return true;
}

}
