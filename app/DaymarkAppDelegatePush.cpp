/*
 * Turns push payloads and alert button presses into syncs, alerts and screen changes. A payload
 * counts only when it names the signed-in user; its type then picks the sources to sync and,
 * depending on whether the application is in front, an alert or a direct jump to a screen. An
 * alert carries its follow-up as a tag, which the button handler reads later to finish the job.
 * The start time of a type "2" push travels between these steps through the delegate's stored
 * schedule start time, so it has to be set before the day screen is asked for.
 */
#include "app/DaymarkAppDelegate.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/RevealSideViewController.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/framework/PluginManager.h"
#include "social/FriendsManagerPlugin.h"
#include "sync/SyncServiceManager.h"
#include "views/DayViewController.h"
#include "views/MasterViewController.h"

namespace daymark {

namespace {

constexpr const char* kFriendsScreen = "FriendListViewController";
constexpr const char* kCalendarsScreen = "MultiCalViewController";

// A payload field that the server sends as text or as a number.
std::optional<std::string> textOf(const ValueDictionary& payload, const char* key)
{
    auto it = payload.find(key);
    // A nil, a dictionary or another kind of value counts as absent, so callers handle a malformed
    // field just like a missing one.
    if (it == payload.end() || !(it->second.isText() || it->second.isNumber()))
        return std::nullopt;
    return it->second.stringValue();
}

// Both ids are compared as text. A payload without an id, or a device with nobody signed in, is
// refused, so a push meant for an earlier account starts no sync here.
bool isForSignedInUser(const ValueDictionary& payload)
{
    auto userId = textOf(payload, "userId");
    auto signedIn = NSUserDefaults::standardUserDefaults().stringForKey("userid");
    return userId && signedIn && !signedIn->empty() && *userId == *signedIn;
}

// The start time of a type "2" push: milliseconds as text or number. A
// text that is not wholly digits (with an optional sign) is no time.
std::optional<NSDate> extraTime(const ValueDictionary& payload)
{
    auto it = payload.find("extra");
    if (it == payload.end())
        return std::nullopt;
    if (it->second.isNumber())
        return dateFromMilliSecond(it->second.longLongValue());
    const std::string* text = it->second.text();
    if (!text || text->empty())
        return std::nullopt;
    // The index of the first digit: 1 after a minus sign, otherwise 0. For "-5" one digit remains
    // to be checked; for "-" alone the index equals the size and the text is rejected.
    std::size_t digits = (*text)[0] == '-' ? 1 : 0;
    // Eighteen digits always fit a 64-bit integer, whose limit has nineteen, so the conversion
    // below can't throw for range; the digit check keeps it from throwing on other text.
    if (digits == text->size() || text->size() - digits > 18
        || text->find_first_not_of("0123456789", digits) != std::string::npos)
        return std::nullopt;
    return dateFromMilliSecond(std::stoll(*text));
}

}

// Both sources are synced for every type; the type only decides their order. "1" puts
// "calendarDaymark" first, while "2", "11" or "21" put "Daymark" first.
void DaymarkAppDelegate::syncPushedSources(const std::string& type)
{
    std::vector<std::string> sources = type == "1" ? std::vector<std::string> { "calendarDaymark", "Daymark" }
                                                   : std::vector<std::string> { "Daymark", "calendarDaymark" };
    SyncServiceManager::defaultManager().syncSources(sources, false);
}

void DaymarkAppDelegate::didReceiveRemoteNotification(UIApplication& application, const ValueDictionary& userInfo)
{
    if (!isForSignedInUser(userInfo))
        return;
    // A payload without an alert ends here, before its type is looked at, so it doesn't sync
    // either.
    auto aps = userInfo.find("aps");
    if (aps == userInfo.end() || !aps->second.dictionary())
        return;
    const ValueDictionary& platformPart = *aps->second.dictionary();
    auto alert = platformPart.find("alert");
    if (alert == platformPart.end() || alert->second.isNil())
        return;
    // The alert is a dictionary with "body" and "action-loc-key"; a server
    // that sends plain text means that text as the body.
    std::string body;
    std::string actionTitle = "查看";
    if (const ValueDictionary* fields = alert->second.dictionary()) {
        body = textOf(*fields, "body").value_or("");
        actionTitle = textOf(*fields, "action-loc-key").value_or(actionTitle);
    } else {
        body = alert->second.stringValue();
    }
    // Runs before the type is read: a push with a missing or unknown type still closes the menu.
    closeRightSideMenu();
    auto type = textOf(userInfo, "type");
    if (!type)
        return;
    const bool active = application.applicationState() == UIApplicationState::Active;
    const std::string notice = NSLocalizedString("Notice", "");
    // Unlike the types below, this one shows its alert whether or not the application is in front.
    if (*type == "friendNoticate") {
        showPushAlert(notice, body, kFriendNoticeAlertTag, "");
    } else if (*type == "1") {
        syncPushedSources(*type);
        if (active)
            showPushAlert(notice, body, kCalendarsPushAlertTag, actionTitle);
        else
            showCalendarsList();
    } else if (*type == "2") {
        auto start = extraTime(userInfo);
        // Stored before the alert shows, because the alert's button reads it back only when
        // pressed. Without a readable time the earlier value stays, and tag 0 keeps the button
        // handler from jumping to it.
        if (start)
            setScheduleStartTime(*start);
        syncPushedSources(*type);
        // Without a readable time there is no day to jump to: the push
        // only syncs, in front with a plain alert.
        if (active)
            showPushAlert(notice, body, start ? kSchedulePushAlertTag : 0, start ? actionTitle : "");
        else if (start)
            showDayOfScheduleStartTime();
    } else if (*type == "11" || *type == "21") {
        syncPushedSources(*type);
        if (active)
            showPushAlert(notice, body, 0, "");
    } else if (*type == "12" || *type == "22") {
        if (active)
            showPushAlert("通知", body, 0, "");
    }
}

// The launch path needs no "aps" part and shows no alert: it syncs and goes straight to the
// screen. Types that would only show an alert, such as "12", do nothing here.
void DaymarkAppDelegate::didLaunchWithRemoteNotification(const ValueDictionary& payload)
{
    if (!isForSignedInUser(payload))
        return;
    auto type = textOf(payload, "type");
    if (!type)
        return;
    if (*type == "1") {
        syncPushedSources(*type);
        showCalendarsList();
    } else if (*type == "2") {
        auto start = extraTime(payload);
        if (start)
            setScheduleStartTime(*start);
        syncPushedSources(*type);
        if (start)
            showDayOfScheduleStartTime();
    } else if (*type == "11" || *type == "21") {
        syncPushedSources(*type);
    }
}

void DaymarkAppDelegate::showPushAlert(
    const std::string& title, const std::string& body, int tag, const std::string& secondButton)
{
    std::vector<std::string> others;
    // The close button has index 0 and this one index 1, which the button handler relies on. An
    // empty title leaves the close button alone.
    if (!secondButton.empty())
        others.push_back(secondButton);
    auto alert = UIAlertView::initWithTitle(title, body, this, NSLocalizedString("Close", ""), others);
    alert->setTag(tag);
    alert->show();
}

void DaymarkAppDelegate::alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex)
{
    switch (alertView.tag()) {
    case kShareLinkAlertTag:
        // The pending schedule belongs to the alert currently held, so a press on an alert that a
        // newer link has replaced must neither confirm nor discard it.
        if (buttonIndex == 1 && m_shareLinkAlert.get() == &alertView)
            confirmShareLink();
        else if (m_shareLinkAlert.get() == &alertView) {
            m_shareLinkAlert.reset();
            m_pendingShareSchedule.reset();
            m_pendingReplacedId = 0;
        }
        break;
    case kSyncLinkAlertTag:
        if (m_syncLinkAlert.get() == &alertView) {
            // Released on either button: while this alert is held, openSyncLink ignores further
            // links.
            m_syncLinkAlert.reset();
            if (buttonIndex == 1)
                SyncServiceManager::defaultManager().syncAll();
        }
        break;
    case kFriendNoticeAlertTag:
        // This alert has only its close button, so closing it is what leads to the friends screen,
        // provided the reachability status isn't 0.
        if (buttonIndex == 0 && getReachabilityStatus() != 0)
            showFriendViewController();
        break;
    case kCalendarsPushAlertTag:
        // The user may have opened the calendars list while the alert was up; then the side menu
        // is left alone too.
        if (buttonIndex == 1 && !topScreenIs(kCalendarsScreen)) {
            closeRightSideMenu();
            showCalendarsList();
        }
        break;
    case kSchedulePushAlertTag:
        if (buttonIndex == 1) {
            closeRightSideMenu();
            showDayOfScheduleStartTime();
        }
        break;
    default:
        break;
    }
}

void DaymarkAppDelegate::showFriendViewController()
{
    if (!PluginManager::defaultManager().enablePlugin(FriendsManagerPlugin::pluginId()))
        return;
    // Checked before the screen is created, so a repeated notice doesn't stack a second friends
    // list.
    if (topScreenIs(kFriendsScreen) || !m_navigationController)
        return;
    auto screen = ViewControllerRegistry::shared().controllerWithClassName(kFriendsScreen);
    if (!screen)
        return;
    closeRightSideMenu();
    m_navigationController->pushViewController(std::move(screen), true);
}

void DaymarkAppDelegate::closeRightSideMenu()
{
    if (m_revealSideViewController && m_revealSideViewController->sideDirectionOpened() == RevealSide::Right)
        m_revealSideViewController->popViewControllerAnimated(true);
}

// False when there is no navigation controller or no top screen, so callers that go on to push
// must check the controller themselves.
bool DaymarkAppDelegate::topScreenIs(const std::string& className) const
{
    auto top = m_navigationController ? m_navigationController->topViewController() : nullptr;
    return top && top->registeredClassName() == className;
}

// The calendars list comes by name from the screen registry; without it
// registered nothing is pushed.
void DaymarkAppDelegate::showCalendarsList()
{
    if (!m_navigationController || topScreenIs(kCalendarsScreen))
        return;
    if (auto screen = ViewControllerRegistry::shared().controllerWithClassName(kCalendarsScreen))
        m_navigationController->pushViewController(std::move(screen), false);
}

// Uses the last stored start time and does nothing without one. The order matters: return to the
// master screen, select the day tab, then refresh it with the date.
void DaymarkAppDelegate::showDayOfScheduleStartTime()
{
    auto start = scheduleStartTime();
    if (!start || !m_navigationController || !m_masterVCtrl)
        return;
    // Screens pushed above the master would otherwise cover the day view.
    if (m_navigationController->topViewController().get() != m_masterVCtrl)
        m_navigationController->popToRootViewControllerAnimated(true);
    m_masterVCtrl->setSelectedIndex(MasterViewController::dayIndex);
    const auto& screens = m_masterVCtrl->viewControllers();
    if (screens.size() > MasterViewController::dayIndex) {
        // The cast yields null if another kind of screen sits at that index; the tab is then
        // selected but no date is passed on.
        if (auto* day = dynamic_cast<DayViewController*>(screens[MasterViewController::dayIndex].get()))
            day->refreshView(Value(*start));
    }
}

}
