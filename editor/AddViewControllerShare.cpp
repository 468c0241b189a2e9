// The editor's share step: recipients, their share rows, the share
// request, the SMS to phone recipients and the WeChat text.

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleCacheManager.h"
#include "Library/CalendarLib/ScheduleChildRecords.h"
#include "app/DaymarkAppDelegate.h"
#include "editor/AddViewController.h"
#include "editor/ScheduleEncoder.h"
#include "platform/foundation/CFGregorianDate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"
#include "shell/LoadFailureLabel.h"
#include "shell/TextViewWithPlaceholder.h"
#include "shell/UISyncAlertView.h"
#include "social/BasicAuthUtil.h"
#include "social/ContactsPickerViewController.h"
#include "social/FriendsManager.h"
#include "social/SNSShareManager.h"
#include "social/ShareToOthersViewController.h"
#include "sync/BridgeManager.h"

namespace daymark {

namespace {

std::shared_ptr<ScheduleShare> shareRow(std::uint64_t scheduleId, std::string fullname, std::string mobile, const char* state)
{
    auto row = std::make_shared<ScheduleShare>();
    row->scheduleId = scheduleId;
    row->contactId = 0;
    row->fullname = std::move(fullname);
    row->mobile = std::move(mobile);
    row->syncState = "N";
    row->sendState = state;
    return row;
}

// What the share reply says: a link, refused credentials, or nothing usable.
struct ShareReply {
    enum Kind { kEmpty, kLink, kWrongPassword, kUnknown } kind { kEmpty };
    std::string link;
};

ShareReply readShareReply(const Bytes& body)
{
    if (body.empty())
        return {};
    auto json = Value::fromJson(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (json && json->isText() && !json->text()->empty())
        return { ShareReply::kLink, *json->text() };
    if (json && json->isDictionary() && (*json)["state"].stringValue() == "wrongpass")
        return { ShareReply::kWrongPassword, "" };
    return { ShareReply::kUnknown, "" };
}

}

// ---- Recipients ------------------------------------------------------------------

void AddViewController::newshare()
{
    if (m_mainTextVw->isFirstResponder())
        m_shouldShowKeyboard = true;
    auto screen = ViewControllerRegistry::shared().controllerWithClassName("ShareToOthersViewController");
    auto* picker = dynamic_cast<ShareToOthersViewController*>(screen.get());
    if (!picker)
        return;
    picker->setParams(true, this);
    pushScreen(screen);
}

void AddViewController::share()
{
    if (m_mainTextVw->isFirstResponder())
        m_shouldShowKeyboard = true;
    if (!canSendSms()) {
        m_cantShareAlert = UIAlertView::initWithTitle(NSLocalizedString("Warning", ""),
            NSLocalizedString("Sorry, device cant support message, cant share.", ""), nullptr,
            NSLocalizedString("Confirm", ""));
        m_cantShareAlert->show();
        return;
    }
    if (!m_contactsAdapter)
        m_contactsAdapter = std::make_unique<ContactsPickerShareAdapter>(*this);
    pushScreen(ContactsPickerViewController::initWithOutputDelegate(
        m_contactsAdapter.get(), ContactsPickerViewController::kScheduleEntrance));
}

std::vector<std::shared_ptr<Friend>> AddViewController::getShareFriends() const
{
    std::vector<std::shared_ptr<Friend>> friends;
    for (const auto& item : m_scheduleShareArray) {
        if (item && item->objectType == ShareToObject::kFriend && item->friendObject())
            friends.push_back(item->friendObject());
    }
    return friends;
}

ShareToObjectList AddViewController::getShareContacts() const
{
    ShareToObjectList contacts;
    for (const auto& item : m_scheduleShareArray) {
        if (item && (item->objectType == ShareToObject::kContact || item->objectType == ShareToObject::kTypedNumber))
            contacts.push_back(item);
    }
    return contacts;
}

bool AddViewController::canSendSms() { return MFMessageComposeViewController::canSendText(); }

// ---- The share step ------------------------------------------------------------------

void AddViewController::saveAndShare(const SavedShare& saved)
{
    auto* app = DaymarkAppDelegate::shared();
    if (!app || !app->calendarManager()) {
        performOnMainThread([this] { back(); }, true);
        return;
    }
    // The friends' rows take the place of every share row the schedule had,
    // in one commit: a store that refuses them leaves the rows as they were,
    // and the user is told rather than left to think the share is kept.
    bool stored = true;
    if (!saved.friends.empty()) {
        stored = newShareFriends(saved);
    } else {
        std::lock_guard lock(m_scheduleShareUpdateLock);
        stored = app->calendarManager()->storeScheduleShares(saved.schedule->ID, {}, true);
    }
    if (!stored) {
        performOnMainThread([this] { shareFailed(L("Save failed, the store could not be written")); }, true);
        return;
    }
    if (!saved.contacts.empty() && canSendSms()) {
        performOnMainThread([this] {
            auto alert = UIAlertView::initWithTitle(
                L("Warning"), L("Want to share schedule to contacts via SMS?"), this, L("Cancel"), { L("Confirm") });
            alert->setTag(kShareQuestionTag);
            showAlert(alert);
        }, true);
        return;
    }
    const bool withFriends = !saved.friends.empty();
    performOnMainThread([this, withFriends] {
        if (withFriends)
            didShareTo();
        else
            back();
    }, true);
}

bool AddViewController::newShareFriends(const SavedShare& saved)
{
    // The upload may wait out its whole time-out: it stays on this thread
    // so that the window keeps answering. Its answer is not looked at.
    FriendsManager().uploadShareFriendSchedule(*saved.schedule, saved.friends);
    bool stored = false;
    performOnMainThread([this, &saved, &stored] { stored = saveFriendToDataBase(saved.schedule->ID, saved.friends); }, true);
    return stored;
}

bool AddViewController::saveFriendToDataBase(std::uint64_t scheduleId, const std::vector<std::shared_ptr<Friend>>& friends)
{
    auto* app = DaymarkAppDelegate::shared();
    ScheduleShareList rows;
    // The whole 64-bit id: cut to 32 bits, an id past 2^31 would come back
    // as another friend's.
    for (const auto& person : friends)
        rows.push_back(shareRow(scheduleId, person->showName, std::to_string(person->followingId), "B"));
    bool stored = false;
    {
        std::lock_guard lock(m_scheduleShareUpdateLock);
        stored = app->calendarManager()->storeScheduleShares(scheduleId, rows, true);
    }
    ScheduleCacheManager::getDefaultCache().cacheSchedule(m_schedule);
    return stored;
}

bool AddViewController::saveToDataBase()
{
    auto* app = DaymarkAppDelegate::shared();
    ScheduleShareList rows;
    for (const auto& item : m_savedContacts) {
        if (auto contact = item->contactObject(); contact && item->objectType == ShareToObject::kContact)
            rows.push_back(shareRow(m_schedule->ID, contact->fullname, contact->phoneNumber, "F"));
        else
            rows.push_back(shareRow(m_schedule->ID, item->showTitle, item->showTitle, "F"));
    }
    bool stored = false;
    {
        std::lock_guard lock(m_scheduleShareUpdateLock);
        stored = app->calendarManager()->storeScheduleShares(m_schedule->ID, rows, false);
    }
    ScheduleCacheManager::getDefaultCache().cacheSchedule(m_schedule);
    return stored;
}

void AddViewController::didShareTo()
{
    auto* app = DaymarkAppDelegate::shared();
    if (!app || !app->calendarManager())
        return;
    std::optional<Bytes> body;
    if (auto full = app->calendarManager()->findFullSchedule(m_schedule->ID)) {
        auto message = BridgeManager::defaultManager().ScheduleToProtoSchedule(*full);
        if (message)
            body = message->data();
    }
    auto& defaults = NSUserDefaults::standardUserDefaults();
    const Value userId = defaults.objectForKey("userid");
    // Without an account the server takes no share: the user, who has just
    // said yes to texting, is told so rather than left to think it went.
    // The schedule is saved and its phone rows stay unsent.
    if (userId.isNil() || userId.stringValue().empty()) {
        shareFailed(L("Sharing schedules needs login"));
        return;
    }
    // With no message to send (the schedule is gone), nothing is left to share.
    if (!body) {
        back();
        return;
    }
    if (app->getReachabilityStatus() == NotReachable) {
        shareFailed(L("No available network connection"));
        return;
    }
    if (m_progressAlert)
        m_progressAlert->dismissWithClickedButtonIndex(0, false);
    m_progressAlert = UISyncAlertView::initWithLabel(L("Getting data..."));
    m_progressAlert->show();

    ServerRequest request(ServerHosts::shared().url(ServerHosts::api, kShareSchedulePath), "POST");
    request.setUserAgent(app->getUserAgent());
    request.setAuthorization(BasicAuthUtil::encodeAuth(
        static_cast<std::uint64_t>(userId.longLongValue()), defaults.objectForKey("password").stringValue()));
    // The bare message: no length prefix and no content type.
    request.setBody(std::move(*body));
    m_requestType = 1;
    m_responseData.clear();
    if (m_connection)
        m_connection->cancel();
    m_connection = NSURLConnection::initWithRequest(request.urlRequest(), this);
}

void AddViewController::shareRequestEnded()
{
    m_requestType = 0;
    if (m_progressAlert) {
        m_progressAlert->dismissWithClickedButtonIndex(0, false);
        m_progressAlert = nullptr;
    }
}

void AddViewController::shareFailed(const std::string& message)
{
    // Nothing was shared: the editor stays open and says so, rather than
    // close as if the schedule had gone out. It is saved, its phone rows
    // stay unsent, and the back button leaves. The share step no longer
    // owns the editor: the schedule may be deleted again.
    showAlert(UIAlertView::initWithTitle(L("Warning"), message, nullptr, L("Confirm")));
    m_backBtn->setEnabled(true);
    m_delBtn->setHidden(false);
}

void AddViewController::didFinishShareRequest()
{
    shareRequestEnded();
    const ShareReply reply = readShareReply(m_responseData);
    switch (reply.kind) {
    case ShareReply::kEmpty:
        back();
        return;
    case ShareReply::kWrongPassword:
    case ShareReply::kUnknown: {
        // Anything but a link is no link: a server's error object would
        // otherwise reach the contacts as the link of their SMS.
        auto alert = UIAlertView::initWithTitle(L("Warning"),
            reply.kind == ShareReply::kWrongPassword ? L("Wrong user name or password!") : L("Unknown error"), this,
            L("Confirm"));
        alert->setTag(kShareReplyTag);
        showAlert(alert);
        return;
    }
    case ShareReply::kLink:
        break;
    }
    if (canSendSms() && !m_savedContacts.empty())
        SendSMS(reply.link);
    else
        back();
}

// ---- SMS -----------------------------------------------------------------------------

std::string AddViewController::getShareSmsText(const std::string& link) const
{
    const Schedule& schedule = *m_schedule;
    const std::string calendarType = schedule.calendarType.value_or("S");
    const NSDate start = schedule.startTime.value_or(m_sTime);
    // The date is the editor's (an all-day schedule's date here, whatever
    // zone its stored start is a wall time of), in both calendars.
    const GregorianDay day = localDayOf(m_sTime);
    std::string text;
    if (calendarType == "S" || calendarType.empty()) {
        text += formatString("%04ld%@%02d%@%02d", static_cast<long>(day.year), L("Year"), day.month, L("Month"), day.day);
    } else if (calendarType == "L") {
        if (auto lunar = LunarCalendar::lunarDateOfDay(day)) {
            text += formatString("%@%d%@%@%@%@", L("Lunar"), lunar->year, L("Year"), lunar->getLunarMonthDisplay(),
                L("Month"), lunar->getLunarDayDisplay());
        }
    }
    if (schedule.isAllDayEvent()) {
        text += formatString(" %@\n", L("All day"));
    } else {
        CFGregorianDate time = getGregorianDate(start);
        text += formatString(" %02d:%02d\n", time.hour, time.minute);
    }
    text += formatString("%@\n%@: \n", schedule.title.value_or(""), L("Tap to save schedule"));
    text += formatString("%@?%@", link, ScheduleEncoder::defaultEncoder().encode(schedule));
    return text;
}

void AddViewController::SendSMS(const std::string& link)
{
    std::vector<std::string> recipients;
    for (const auto& item : m_savedContacts) {
        if (auto contact = item->contactObject(); contact && item->objectType == ShareToObject::kContact)
            recipients.push_back(contact->phoneNumber);
        else
            recipients.push_back(item->showTitle);
    }
    m_smsComposer = std::make_shared<MFMessageComposeViewController>();
    m_smsComposer->setMessageComposeDelegate(this);
    m_smsComposer->navigationBar().setTintColor(UIColor::blackColor());
    m_smsComposer->setBody(getShareSmsText(link));
    m_smsComposer->setRecipients(recipients);
    presentModalViewController(m_smsComposer, true);
}

void AddViewController::messageComposeViewControllerDidFinishWithResult(
    MFMessageComposeViewController& controller, MessageComposeResult result)
{
    auto* app = DaymarkAppDelegate::shared();
    bool marked = true;
    if (result == MessageComposeResultSent && app && app->calendarManager()) {
        std::lock_guard lock(m_scheduleShareUpdateLock);
        marked = app->calendarManager()->markTextedSharesSent(m_schedule->ID);
    }
    controller.setMessageComposeDelegate(nullptr);
    controller.dismissModalViewControllerAnimated(false);
    m_smsComposer = nullptr;
    m_voiceRecognizeControl->showTrigger(false);
    m_backBtn->setEnabled(true);
    // The text went out but the store kept its recipients as unsent: the
    // editor stays open and says so rather than close as if all were kept.
    if (!marked) {
        shareFailed(L("Save failed, the store could not be written"));
        return;
    }
    back();
}

// ---- WeChat -------------------------------------------------------------------------

std::string AddViewController::getShareScheduleMessage() const
{
    std::string text = fullStyleDateChinese(m_sTime);
    if (!m_schedule->isAllDayEvent()) {
        CFGregorianDate time = getGregorianDate(m_sTime);
        text += formatString(" %02d:%02d", time.hour, time.minute);
    }
    text += m_mainTextVw->text();
    if (!m_schedule->location.value_or("").empty())
        text += getLocationStr();
    if (!m_scheduleShareArray.empty())
        text += getContactsStr();
    return text;
}

void AddViewController::snsShare()
{
    if (m_snsSheet)
        m_snsSheet->setDelegate(nullptr);
    m_snsSheet = UIActionSheet::initWithTitle("分享", this, "取消", "", { "微信", "最近联系人" });
    m_snsSheet->setTag(kSnsShareSheetTag);
    m_snsSheet->showInView(*view());
}

}
