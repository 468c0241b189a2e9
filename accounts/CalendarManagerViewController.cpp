/*
 * Runs the screen on which one calendar is created, edited, shared, deleted or revoked. Edits
 * gather in the calendar fields and the member maps; the confirm button turns them into a request
 * through RemoteCalendarManager, while deleting and revoking start from an alert. The requests
 * share m_connection, m_responseData and action, and the reply handlers switch on action, so it
 * has to match the request in flight. The local store, the reload flags and the schedule cache are
 * touched only after a reply whose state is "ok". Editing mode has no flag of its own: it is the
 * visibility of the cancel and confirm buttons in the header.
 */
#include "accounts/CalendarManagerViewController.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/ScheduleCacheManager.h"
#include "accounts/ColorPaletteViewController.h"
#include "accounts/RemoteCalendarManager.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/CustomSegmentV2.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/TableCells.h"
#include "shell/UISyncAlertView.h"

#include <optional>

namespace daymark {

namespace {

constexpr CGRect kLeftButtonFrame { { 4, 2 }, { 44, 44 } };
// Mirrors the left button on a header 320 points wide: 272 + 44 = 316, which leaves the same 4
// points at the right edge that the left button has at its own.
constexpr CGRect kRightButtonFrame { { 272, 2 }, { 44, 44 } };
constexpr CGRect kTitleFrame { { 10, 10 }, { 85, 30 } };
constexpr CGRect kValueFrame { { 100, 10 }, { 200, 30 } };
// The field draws its text from the top: placed lower, it lines up with
// the row's title.
constexpr CGRect kFieldFrame { { 100, 15 }, { 200, 22 } };
// Shares its vertical centre with the row title: 12.5 + 25 / 2 = 25, and the title gives 10 + 30 /
// 2 = 25. Changing one height means moving its origin as well.
constexpr CGRect kSwatchFrame { { 100, 12.5 }, { 25, 25 } };
constexpr CGPoint kAccessOrigin { 150, 12 };

std::string labelText(std::string_view key) { return formatString("%@：", L(key)); }

// Keeps a field that is nil in the reply apart from one that holds an empty string: the first
// becomes nullopt, the second an empty value.
std::optional<std::string> textOf(const Value& value)
{
    if (value.isNil())
        return std::nullopt;
    return value.stringValue();
}

// Server dates come as milliseconds. A nil value has to be caught before the conversion, or a
// missing date could not be told from a real one.
std::optional<NSDate> dateOf(const Value& value)
{
    if (value.isNil())
        return std::nullopt;
    return dateFromMilliSecond(value.longLongValue());
}

// Accepts only a JSON dictionary, since the reply handlers look fields up by key straight away. A
// body that does not parse and one that holds, say, a list both end as nullopt, which the callers
// treat as a failed request.
std::optional<Value> jsonOf(const Bytes& body)
{
    auto json = Value::fromJson(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!json || !json->isDictionary())
        return std::nullopt;
    return json;
}

std::shared_ptr<UIButton> headerButton(const CGRect& frame, std::shared_ptr<UIImage> image,
    std::shared_ptr<UIImage> highlighted, std::weak_ptr<UIViewController> screen,
    void (CalendarManagerViewController::*action)())
{
    auto button = std::make_shared<UIButton>(frame);
    button->setImage(std::move(image), UIControlStateNormal);
    button->setImage(std::move(highlighted), UIControlStateHighlighted);
    // The screen owns the button through its members and header, so a strong pointer in this
    // closure would form a cycle and keep the screen alive. The weak pointer is locked on each tap
    // instead, which also holds the screen for the length of the action; if it is already gone,
    // the tap does nothing.
    button->addTarget(button.get(), [screen, action](UIControl&) {
        if (auto self = std::dynamic_pointer_cast<CalendarManagerViewController>(screen.lock()))
            ((*self).*action)();
    }, UIControlEventTouchUpInside);
    return button;
}

// Cells are fetched by identifier and may have been filled before, so a row builder empties the
// cell first. The accessory view is not part of the content and is reset separately, otherwise the
// arrow from an editable color row could linger on a read-only one.
void clearContent(UITableViewCell& cell)
{
    clearCellContent(cell);
    cell.setAccessoryView(nullptr);
}

std::shared_ptr<CalendarManager> store()
{
    auto* app = DaymarkAppDelegate::shared();
    return app ? app->calendarManager() : nullptr;
}

}

CalendarManagerViewController::CalendarManagerViewController()
{
    // The keys are the access levels as text. Level 3, management, is the one delCalendar() checks
    // for before it offers to delete the calendar.
    accessOptions = { { "1", L("Read Only") }, { "2", L("Read Write") }, { "3", L("Management") } };
}

// Cuts the links by which other objects could still call this screen: the running request, alerts,
// the menu, the binding page, the message composer and the name field. A new member that takes
// this screen as its delegate needs the same treatment here.
CalendarManagerViewController::~CalendarManagerViewController()
{
    if (m_connection)
        m_connection->cancel();
    // An alert can have been shown with another delegate or none, so the link is cleared only when
    // it points to this screen.
    if (m_shownAlert && m_shownAlert->delegate() == this)
        m_shownAlert->setDelegate(nullptr);
    if (m_sourceMenu)
        m_sourceMenu->setDelegate(nullptr);
    if (auto page = m_bindingPage.lock(); page && page->webVwDelegate() == this)
        page->setWebVwDelegate(nullptr);
    if (m_smsComposer)
        m_smsComposer->setMessageComposeDelegate(nullptr);
    if (m_nameTxt)
        m_nameTxt->setDelegate(nullptr);
    detachNavTable();
}

// ---- The screen ----

void CalendarManagerViewController::loadView()
{
    loadRootView();
    addNavTable(tableFrameFrom(NavHeaderView::height));
}

void CalendarManagerViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(isNew ? L("New calendar") : L("Manager calendar"));
    // Without a header, none of the buttons below exist. The editing mode methods therefore test
    // m_editingButtonsVw before they touch m_delBtn, which is created just before it.
    auto header = headerVw();
    if (!header)
        return;
    std::weak_ptr<UIViewController> self = weak_from_this();
    m_delBtn = headerButton(kRightButtonFrame, SkinManager::navDeleteImage(), SkinManager::navDeleteHighlightImage(),
        self, &CalendarManagerViewController::delCalendar);
    // Starts hidden and is revealed in viewWillAppear(), where isNew and isPrimary decide whether
    // the calendar may be removed.
    m_delBtn->setHidden(true);
    header->addSubview(m_delBtn);

    m_editingButtonsVw = std::make_shared<UIView>(CGRectMake(0, 0, 320, NavHeaderView::height));
    m_editingButtonsVw->setBackgroundColor(UIColor::clearColor());
    m_editingButtonsVw->setHidden(true);
    m_cancelBtn = headerButton(kLeftButtonFrame, SkinManager::navCancelBtnImage(),
        SkinManager::navCancelBtnHighlightImage(), self, &CalendarManagerViewController::cancel);
    m_editingButtonsVw->addSubview(m_cancelBtn);
    m_confirmBtn = headerButton(kRightButtonFrame, SkinManager::navConfirmBtnImage(),
        SkinManager::navConfirmBtnHighlightImage(), self, &CalendarManagerViewController::save);
    m_editingButtonsVw->addSubview(m_confirmBtn);
    header->addSubview(m_editingButtonsVw);
}

void CalendarManagerViewController::viewWillAppear(bool animated)
{
    UINavViewController::viewWillAppear(animated);
    // The row lookup is emptied before the reload so that keys from the previous layout do not
    // outlive it; deleting a member follows the same order. The reload also shows a color that
    // changed while another screen was on top.
    keyRowDict.clear();
    if (navTableVw())
        navTableVw()->reloadData();
    // Removal is offered only for an existing calendar that is not the primary one. It is also
    // held back while editing, because the confirm button occupies the same frame as the delete
    // button.
    if (!isNew && !isPrimary && m_editingButtonsVw && m_editingButtonsVw->isHidden())
        m_delBtn->setHidden(false);
}

bool CalendarManagerViewController::isEditingMode() const { return m_editingButtonsVw && !m_editingButtonsVw->isHidden(); }

void CalendarManagerViewController::startEditingMode()
{
    if (!m_editingButtonsVw)
        return;
    m_editingButtonsVw->setHidden(false);
    if (auto header = headerVw())
        header->backBtn()->setHidden(true);
    m_delBtn->setHidden(true);
}

void CalendarManagerViewController::endEditingMode()
{
    if (!m_editingButtonsVw)
        return;
    // Brings back the back button but not the delete button, which waits for the next
    // viewWillAppear() and its checks.
    m_editingButtonsVw->setHidden(true);
    if (auto header = headerVw())
        header->backBtn()->setHidden(false);
}

void CalendarManagerViewController::takeNameFromField()
{
    // Typed text stays in the field until this copies it, so it has to run before calendarName is
    // tested or sent. The field is created only once an editable name row has been drawn; until
    // then calendarName keeps its value.
    if (m_nameTxt)
        calendarName = m_nameTxt->text();
}

void CalendarManagerViewController::hideKeyboard()
{
    if (m_nameTxt)
        m_nameTxt->resignFirstResponder();
}

void CalendarManagerViewController::pop()
{
    hideKeyboard();
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

void CalendarManagerViewController::back(UIControl*) { pop(); }

// Reads six hex digits without a leading "#". For "FF8000" the pairs at 0, 2 and 4 give 255, 128
// and 0, so red is 1.0, green about 0.5 and blue 0. A pair that is missing or malformed counts as
// 0 instead of failing the whole color.
std::shared_ptr<UIColor> CalendarManagerViewController::newColor(const std::string& hex)
{
    auto pair = [&](std::size_t at) {
        if (hex.size() < at + 2)
            return 0.0;
        try {
            std::size_t used = 0;
            int value = std::stoi(hex.substr(at, 2), &used, 16);
            // std::stoi stops quietly at the first bad character and accepts a sign. Checking used
            // rejects "1G", where only one character is read, and checking the range rejects "-1".
            return used == 2 && value >= 0 ? value / 255.0 : 0.0;
        } catch (const std::exception&) {
            return 0.0;
        }
    };
    return UIColor::colorWithRed(pair(0), pair(2), pair(4), 1);
}

// ---- Messages ----

void CalendarManagerViewController::showWarning(const std::string& message)
{
    // The alert being replaced may still be on the screen. Once m_shownAlert refers to the new
    // one, the destructor can no longer reach the old one, so its link to this screen is cut now.
    if (m_shownAlert && m_shownAlert->delegate() == this)
        m_shownAlert->setDelegate(nullptr);
    m_shownAlert = UIAlertView::initWithTitle(L("Warning"), L(message), nullptr, L("Confirm"));
    m_shownAlert->show();
}

void CalendarManagerViewController::showWarning(
    const std::string& message, std::int32_t tag, UIAlertViewDelegate* delegate)
{
    if (m_shownAlert && m_shownAlert->delegate() == this)
        m_shownAlert->setDelegate(nullptr);
    // Confirm comes first and Cancel second, so index 0 means yes in
    // alertViewClickedButtonAtIndex() for alerts built here. The alert in delCalendar() has
    // another order.
    m_shownAlert = UIAlertView::initWithTitle(L("Warning"), L(message), delegate, L("Confirm"), { L("Cancel") });
    m_shownAlert->setTag(tag);
    m_shownAlert->show();
}

void CalendarManagerViewController::showProgress(const std::string& message)
{
    m_progressAlert = UISyncAlertView::initWithLabel(L(message));
    m_progressAlert->show();
}

void CalendarManagerViewController::dismissProgress()
{
    // Moving the pointer out empties the member before the alert is dismissed, so calling this
    // with no progress alert showing, or twice in a row, has no effect.
    if (auto alert = std::move(m_progressAlert))
        alert->dismiss();
}

void CalendarManagerViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex)
{
    // The tag given when the alert was shown tells which question is being answered. What an index
    // means differs by tag, so the titles and these cases must change together.
    switch (alertView.tag()) {
    case kCancelEditTag:
        if (buttonIndex == 0)
            pop();
        break;
    case kRevokeTag:
        if (buttonIndex == 0)
            startRemoval(kRevoke);
        break;
    // Cancel is at index 0 in this alert, so it falls through both tests and nothing is removed.
    case kDeleteOrRevokeTag:
        if (buttonIndex == 1)
            startRemoval(kDelete);
        else if (buttonIndex == 2)
            startRemoval(kRevoke);
        break;
    case kDeleteMemberTag:
        // Confirming stages the removal and enters editing mode, so that the user can still save
        // or cancel it; save() is what sends userRemoveDict. Declining only deselects the row's
        // delete button, which is held weakly because its cell may be gone by then.
        if (buttonIndex == 0) {
            removeUser(userkeyToDelete);
            keyRowDict.clear();
            navTableVw()->reloadData();
            startEditingMode();
        } else if (auto button = m_deleteBtn.lock()) {
            button->setSelected(false);
        }
        m_deleteBtn.reset();
        break;
    // Declining to send the messages leaves the screen, as the calendar has already been dealt
    // with at this point.
    case kSmsNoticeTag:
        if (buttonIndex == 0)
            sendSMS();
        else
            pop();
        break;
    case kBindWeiboTag:
        if (buttonIndex == 0)
            bindingWeiboAccount();
        break;
    default:
        break;
    }
}

// ---- Members ----

std::size_t CalendarManagerViewController::memberCount() const
{
    // The four maps together make up the member rows. tableViewNumberOfRowsInSection() relies on
    // this sum, so a change to the maps has to be followed by a table reload.
    return daymarkDict.size() + emailDict.size() + weiboDict.size() + contactDict.size();
}

bool CalendarManagerViewController::hasMemberChanges() const
{
    return !userAddDict.empty() || !userModifyDict.empty() || !userRemoveDict.empty();
}

std::string CalendarManagerViewController::membersJson(const MemberMap& members, bool withoutNameAndAccess)
{
    ValueArray list;
    for (const auto& [key, member] : members) {
        if (!member)
            continue;
        // The two keys are erased from the member objects the map points to, not from a copy, so
        // they are gone for later readers too. The flag is set only for removed members, in
        // save().
        if (withoutNameAndAccess) {
            member->erase("accountName");
            member->erase("accessType");
        }
        list.emplace_back(*member);
    }
    return Value(std::move(list)).toJson();
}

void CalendarManagerViewController::showSourceMenu()
{
    if (m_sourceMenu)
        m_sourceMenu->setDelegate(nullptr);
    m_sourceMenu = UIActionSheet::initWithTitle("", this, L("Cancel"), "",
        { L("Daymark User"), L("Sina Weibo"), L("Email invitation"), L("Contacts") });
    m_sourceMenu->setTag(kSourceMenuTag);
    m_sourceMenu->showInView(*view());
}

// ---- Header actions ----

void CalendarManagerViewController::save()
{
    // The name must be taken from the field before the check below, or the check would judge the
    // text from before the last edit.
    takeNameFromField();
    if (calendarName.empty()) {
        showWarning("Please type calendar name");
        return;
    }
    hideKeyboard();
    // Replies are told apart by action alone and collected in one buffer, so an earlier request is
    // stopped before a new one takes over both.
    if (m_connection)
        m_connection->cancel();
    if (isNew) {
        // A new calendar has only additions to report. An existing one sends three separate lists:
        // changed access, added members and removed members.
        addShare = membersJson(userAddDict);
        action = kCreate;
        m_connection = RemoteCalendarManager::createCalendar(calendarName, calendarColor, addShare, this);
    } else {
        updatePower = membersJson(userModifyDict);
        addShare = membersJson(userAddDict);
        deleShare = membersJson(userRemoveDict, true);
        action = kSave;
        m_connection = RemoteCalendarManager::updateCalendar(
            calendarId, calendarName, calendarColor, updatePower, addShare, deleShare, this);
    }
    showProgress("Saving");
}

void CalendarManagerViewController::cancel()
{
    takeNameFromField();
    // Leaves without asking only if the name is empty and there are no member changes on a new
    // calendar to lose. A new calendar with an empty name and one invited member still asks, as
    // does any calendar with a name; an existing one with an emptied name does not.
    if (calendarName.empty() && (!isNew || !hasMemberChanges())) {
        pop();
        return;
    }
    showWarning("Confirm to cancel edit calendar?", kCancelEditTag, this);
}

void CalendarManagerViewController::delCalendar()
{
    // Only access level 3 gets the choice between deleting and revoking. Every other level can
    // merely revoke, through the plain two-button alert.
    if (accessType != 3) {
        showWarning("Confrim to revoke?", kRevokeTag, this);
        return;
    }
    if (m_shownAlert && m_shownAlert->delegate() == this)
        m_shownAlert->setDelegate(nullptr);
    m_shownAlert = UIAlertView::initWithTitle(L("Warning"), L("Confrim to delete or revoke the calendar?"), this,
        L("Cancel"), { L("Delete calendar"), L("Revoke calendar") });
    m_shownAlert->setTag(kDeleteOrRevokeTag);
    m_shownAlert->show();
}

void CalendarManagerViewController::startRemoval(Action which)
{
    if (m_connection)
        m_connection->cancel();
    // Set before the request is created, since the reply, whether success or failure, is
    // interpreted by this value.
    action = which;
    if (which == kDelete) {
        m_connection = RemoteCalendarManager::removeCalendar(calendarId, this);
        showProgress("Deleting");
    } else {
        m_connection = RemoteCalendarManager::revokeCalendar(calendarId, this);
        showProgress("Revkoing");
    }
}

// ---- Replies ----

void CalendarManagerViewController::connection(NSURLConnection&, const NSHTTPURLResponse&) { m_responseData.clear(); }

void CalendarManagerViewController::connection(NSURLConnection&, const Bytes& data)
{
    // The body can arrive in several pieces, so each is appended, and parsing waits for
    // connectionDidFinishLoading(). The buffer is emptied when a response begins.
    m_responseData.insert(m_responseData.end(), data.begin(), data.end());
}

void CalendarManagerViewController::connectionDidFinishLoading(NSURLConnection&)
{
    // Leaving the screen may drop the navigation's hold on it.
    auto keep = shared_from_this();
    // Released before the reply is handled, so that a request started by one of the handlers would
    // not be dropped afterwards. The buffer is emptied ahead of the handlers for the same reason.
    m_connection = nullptr;
    dismissProgress();
    std::optional<Value> reply = jsonOf(m_responseData);
    m_responseData.clear();
    switch (action) {
    case kCreate:
    case kSave:
        // Bad JSON, a missing state and a refusal all count as failure. The early return skips
        // endEditingMode(), so the edits stay in place and can be sent again.
        if (!reply || (*reply)["state"].stringValue() != "ok") {
            showWarning("Save failed, please check your input and try again");
            return;
        }
        if (action == kCreate)
            createReplied(*reply);
        else
            saveReplied(*reply);
        break;
    case kDelete:
    case kRevoke:
        if (!reply || (*reply)["state"].stringValue() != "ok") {
            showWarning(action == kDelete ? "Delete failed" : "Rovoke failed");
            return;
        }
        removeReplied(*reply);
        break;
    // The reply is passed on even when it could not be read, without the check on state used
    // above; a network failure reaches the same handler as nullopt.
    case kWeiboFriends:
        weiboFriendsReplied(reply);
        break;
    default:
        break;
    }
}

void CalendarManagerViewController::connection(NSURLConnection&, const NSError&)
{
    // Keeps the screen alive until the failure has been handled, as in
    // connectionDidFinishLoading(). A partly received body is thrown away along with the
    // connection.
    auto keep = shared_from_this();
    m_connection = nullptr;
    m_responseData.clear();
    dismissProgress();
    switch (action) {
    case kCreate:
    case kSave:
        showWarning("Save failed, please check your input and try again");
        break;
    case kDelete:
        showWarning("Delete failed");
        break;
    case kRevoke:
        showWarning("Rovoke failed");
        break;
    case kWeiboFriends:
        weiboFriendsReplied(std::nullopt);
        break;
    default:
        break;
    }
}

void CalendarManagerViewController::createReplied(const Value& reply)
{
    Calendar calendar;
    calendar.title = textOf(reply["title"]);
    // The owner is not read from the reply: the signed-in user's id from the defaults is used.
    calendar.ownerId = static_cast<std::uint64_t>(
        NSUserDefaults::standardUserDefaults().objectForKey("userid").longLongValue());
    calendar.created = dateOf(reply["created"]);
    calendar.modified = dateOf(reply["modified"]);
    calendar.location = textOf(reply["location"]);
    calendar.description = textOf(reply["description"]);
    calendar.timezone = textOf(reply["timezone"]);
    calendar.setPrimary(false);
    calendar.setPublic(reply["isPublic"].boolValue());
    calendar.setPubStatusOnly(reply["isPubStatusOnly"].boolValue());
    calendar.setSearchable(reply["isSearchable"].boolValue());
    calendar.dataDomain = textOf(reply["dataDomain"]);
    calendar.calendarType = reply["calendarType"].intValue();
    calendar.uuid = textOf(reply["uuid"]);
    calendar.accessType = reply["accessType"].intValue();
    calendar.color = textOf(reply["color"]);
    calendar.setDisplay(true);
    if (auto calendars = store())
        calendars->syncCalendar(calendar);

    // calendar.ID is not filled from the reply, so it is read only after syncCalendar() has had
    // the object. removeReplied() later uses this local id, while saveReplied() finds the calendar
    // by its UUID.
    calendarUUID = calendar.uuid.value_or("");
    calendarLocalID = calendar.ID;
    accessType = calendar.accessType;
    isPrimary = calendar.isPrimary();
    if (auto* app = DaymarkAppDelegate::shared())
        app->setShouldReloadMultiCalView(true);
    endEditingMode();
    // From here the screen edits an existing calendar: with isNew false and the server's id
    // stored, the next save() calls updateCalendar() instead of creating a second calendar.
    isNew = false;
    calendarId = reply["calendarId"].intValue();
    calendarShareUrl = reply["shareUrl"].stringValue();
    sendNotifySMS();
}

void CalendarManagerViewController::saveReplied(const Value& reply)
{
    bool colorChanged = false;
    auto calendars = store();
    if (auto calendar = calendars ? calendars->findCalendarByUUID(calendarUUID) : nullptr) {
        calendar->title = calendarName;
        // The store keeps colors with a leading "#", this screen without. "FF8000" therefore has
        // to become "#FF8000" before the comparison, or every save would look like a color change.
        const std::string color = "#" + calendarColor;
        if (calendar->color != color) {
            calendar->color = color;
            colorChanged = true;
        }
        calendars->updateCalendar(*calendar);
    }
    auto* app = DaymarkAppDelegate::shared();
    if (app)
        app->setShouldReloadMultiCalView(true);
    endEditingMode();
    calendarShareUrl = reply["shareUrl"].stringValue();
    sendNotifySMS();
    // A new color affects the schedules already drawn, so more than the calendar list must
    // refresh. The cache is cleared and the flags are set before the notification, because
    // observers run during the post and should find both up to date.
    if (colorChanged) {
        ScheduleCacheManager::getDefaultCache().clearCache();
        if (app) {
            app->setShouldReloadListView(true);
            app->setShouldReloadMonthView(true);
            app->setShouldReloadWeekView(true);
        }
        NSNotificationCenter::defaultCenter().postNotificationName("refreshDayView");
    }
}

void CalendarManagerViewController::removeReplied(const Value&)
{
    auto calendars = store();
    if (calendars) {
        // The schedules are removed on their own thread. The closure copies the store pointer and
        // the id and does not capture the screen, which is popped below and may be destroyed
        // before the thread ends.
        NSThread::detachNewThread(
            [calendars, id = calendarLocalID] { removeSchedules(calendars, id); }, "RemoveCalendarSchedules");
        calendars->deleteCalendar(calendarLocalID);
    }
    if (auto* app = DaymarkAppDelegate::shared())
        app->setShouldReloadMultiCalView(true);
    pop();
}

void CalendarManagerViewController::removeSchedules(
    const std::shared_ptr<CalendarManager>& calendars, std::uint64_t calendarLocalID)
{
    // The alarms are cancelled through the ids of the stored schedules, so this loop has to come
    // before the schedules are deleted; afterwards there would be no ids left to look up.
    for (std::uint64_t scheduleId : calendars->getScheduleIDsOfCalendar(calendarLocalID))
        AlarmManager::getDefaultManager().cancelLocalNotificationsOfSchedule(scheduleId);
    calendars->deleteScheduleOfCalendar(calendarLocalID);
}

// ---- Table ----

int CalendarManagerViewController::numberOfSectionsInTableView(UITableView&) { return 2; }

int CalendarManagerViewController::tableViewNumberOfRowsInSection(UITableView&, int section)
{
    // The first section holds the name and color rows. The second starts with the invite row or
    // the user's own row, followed by one row per member: three members give four rows, and member
    // rows start at 1.
    return section == 0 ? 2 : 1 + static_cast<int>(memberCount());
}

CGFloat CalendarManagerViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

CGFloat CalendarManagerViewController::tableViewHeightForHeaderInSection(UITableView&, int section)
{
    return section == 1 ? kShareHeaderHeight : 0;
}

std::shared_ptr<UIView> CalendarManagerViewController::tableViewViewForHeaderInSection(UITableView&, int section)
{
    if (section != 1)
        return nullptr;
    auto header = std::make_shared<UIView>(CGRectMake(0, 0, 320, kShareHeaderHeight));
    header->setBackgroundColor(UIColor::clearColor());
    auto label = skinRowLabel(CGRectMake(10, 5, 300, 20), L("Share to:"));
    label->setFont(UIFont::boldSystemFontOfSize(14));
    header->addSubview(label);
    return header;
}

std::shared_ptr<UITableViewCell> CalendarManagerViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    if (indexPath.section == 0)
        return indexPath.row == 0 ? nameCell(tableView) : colorCell(tableView);
    if (indexPath.row == 0)
        return ownCell(tableView, isEditable());
    return memberCell(tableView, indexPath.row);
}

std::shared_ptr<UITableViewCell> CalendarManagerViewController::nameCell(UITableView& tableView)
{
    auto cell = createTableViewCell(tableView, "Calendar Name Cell");
    clearContent(*cell);
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(0));
    cell->contentView()->addSubview(skinRowLabel(kTitleFrame, labelText("Name")));
    if (isEditable()) {
        // One field is kept across reloads, and its text is set only on creation, so reloading the
        // table does not wipe out what the user is typing. The text color is applied on each pass
        // to follow the current skin.
        if (!m_nameTxt) {
            m_nameTxt = std::make_shared<UITextField>(kFieldFrame);
            m_nameTxt->setTag(kNameFieldTag);
            m_nameTxt->setPlaceholder(L("Input here"));
            m_nameTxt->returnKeyType = UIReturnKeyType::Done;
            m_nameTxt->setFont(UIFont::systemFontOfSize(16));
            m_nameTxt->setDelegate(this);
            m_nameTxt->setText(calendarName);
        }
        m_nameTxt->setTextColor(SkinManager::mainTextColor());
        cell->contentView()->addSubview(m_nameTxt);
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    } else {
        cell->contentView()->addSubview(skinRowLabel(kValueFrame, calendarName));
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    }
    return cell;
}

std::shared_ptr<UITableViewCell> CalendarManagerViewController::colorCell(UITableView& tableView)
{
    auto cell = createTableViewCell(tableView, "Calendar Color Cell");
    clearContent(*cell);
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(1));
    cell->contentView()->addSubview(skinRowLabel(kTitleFrame, labelText("Color")));
    // Drawing the row also settles the value: a calendar without a color takes the default, and
    // save() then sends it even if the palette was never opened.
    if (calendarColor.empty())
        calendarColor = kDefaultColor;
    auto swatch = std::make_shared<UIView>(kSwatchFrame);
    swatch->setBackgroundColor(newColor(calendarColor));
    cell->contentView()->addSubview(swatch);
    if (isEditable()) {
        cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
        cell->setAccessoryView(std::make_shared<UIImageView>(SkinManager::tableDarkAccessoryImage()));
    } else {
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    }
    return cell;
}

std::shared_ptr<UITableViewCell> CalendarManagerViewController::ownCell(UITableView& tableView, bool editable)
{
    auto cell = createTableViewCell(tableView, "Calendar Own Cell");
    clearContent(*cell);
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(0));
    // With editing rights the first row of the section invites members; without them it shows the
    // user's own name and access level in a disabled control.
    if (editable) {
        auto icon = std::make_shared<UIImageView>(UIImage::imageNamed("new_calendar_icon.png"));
        icon->setFrame(CGRectMake(10, 10, 30, 30));
        cell->contentView()->addSubview(icon);
        cell->contentView()->addSubview(skinRowLabel(CGRectMake(50, 10, 200, 30), L("Invite")));
        cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
        return cell;
    }
    auto icon = std::make_shared<UIImageView>(SkinManager::viewCalendarIconImg());
    icon->setFrame(CGRectMake(10, 15, 20, 20));
    cell->contentView()->addSubview(icon);
    cell->contentView()->addSubview(skinRowLabel(CGRectMake(40, 10, 105, 30),
        NSUserDefaults::standardUserDefaults().objectForKey("username").stringValue()));
    auto access = std::make_shared<CustomSegmentV2>(
        kAccessOrigin, std::vector<std::string> { accessOptions["1"], accessOptions["2"], accessOptions["3"] });
    access->setSelectedIdx(accessType);
    access->setEnabled(false);
    cell->contentView()->addSubview(access);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    return cell;
}

void CalendarManagerViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    // Member rows do not react to selection here, and a read-only calendar ignores taps on all
    // rows. Both are deselected without animation and never enter editing mode.
    const bool memberRow = indexPath.section == 1 && indexPath.row >= 1;
    if (memberRow || !isEditable()) {
        tableView.deselectRowAtIndexPath(indexPath, false);
        return;
    }
    // The typed name is stored before the palette or the menu covers the screen. Tapping the name
    // row goes no further than this and switching to editing mode.
    takeNameFromField();
    startEditingMode();
    if (indexPath.section == 0 && indexPath.row == 1) {
        hideKeyboard();
        auto palette = std::make_shared<ColorPaletteViewController>();
        palette->setParentController(std::static_pointer_cast<CalendarManagerViewController>(shared_from_this()));
        if (auto* navigation = navigationController())
            navigation->pushViewController(palette, true);
    } else if (indexPath.section == 1 && indexPath.row == 0) {
        hideKeyboard();
        showSourceMenu();
    }
    tableView.deselectRowAtIndexPath(indexPath, true);
}

// ---- Name field ----

void CalendarManagerViewController::textFieldDidBeginEditing(UITextField&) { startEditingMode(); }

bool CalendarManagerViewController::textFieldShouldReturn(UITextField& textField)
{
    // Giving up focus closes the keyboard but saves nothing; the text remains in the field until
    // takeNameFromField() reads it.
    textField.resignFirstResponder();
    return true;
}

}
