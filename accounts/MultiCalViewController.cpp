/*
 * Builds a two-section table from the event store's calendars and the device calendar list, and
 * turns switch flips and row taps into stored settings, notifications or a web request. Cell
 * filling records in m_switchTargets what each switch controls, and switchValueChanged reads that
 * map back. A tap passes the login and network checks, then openCalendar starts a request whose
 * pieces gather in m_receivedData until calendarInfoReplied compares them with the local calendar
 * and pushes the editor. The calendars list must be loaded before the table reloads, because row
 * counts and cells read it directly.
 */
#include "accounts/MultiCalViewController.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "accounts/CalendarManagerViewController.h"
#include "accounts/LocalCalendarManager.h"
#include "accounts/RemoteCalendarManager.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/EventKit.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/CalendarIcon.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/TableCells.h"
#include "shell/UIColorCategory.h"
#include "shell/UISyncAlertView.h"

#include <optional>

namespace daymark {

namespace {

// The same key as the device manager's master switch. This screen reads it directly on load and
// writes it only when there is no manager to do so.
constexpr const char* kMultiCalLocalKey = "local_calendar";
constexpr const char* kAccountScreen = "AccountManagerViewController";
// Both icons are centred in a 50-point row: the marker spans 20 to 30 and the Google icon 16 to
// 34.
constexpr CGRect kMarkerFrame { { 10, 20 }, { 10, 10 } };
constexpr CGRect kGoogleFrame { { 25, 16 }, { 18, 18 } };
constexpr CGPoint kSwitchOrigin { 206, 12 };

// Null when there is no app delegate, so callers check the result before using it.
std::shared_ptr<CalendarManager> store()
{
    auto* app = DaymarkAppDelegate::shared();
    return app ? app->calendarManager() : nullptr;
}

// Gives nullopt both for a body that does not parse and for JSON whose top level is not a
// dictionary, so the caller can look up keys without a further type check.
std::optional<Value> jsonObjectOf(const Bytes& body)
{
    auto json = Value::fromJson(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!json || !json->isDictionary())
        return std::nullopt;
    return json;
}

// The server writes the colour as "#" and six hex digits; the manager
// keeps the digits alone. A colour without the mark loses nothing.
std::string colorDigits(const std::string& color)
{
    // "#3366CC" becomes "3366CC"; an empty string stays empty.
    return color.starts_with('#') ? color.substr(1) : color;
}

}

// Withdraws this screen from whatever may still hold a plain pointer to it: the running request,
// the notification centre, the shown alert, the switches and the table. A callback arriving after
// destruction would otherwise reach a dead object.
MultiCalViewController::~MultiCalViewController()
{
    cancelRequest();
    // Still set when the screen is destroyed without viewDidUnload having run.
    if (m_observing)
        NSNotificationCenter::defaultCenter().removeObserver(this, kRefreshNotification);
    // The one-button warning has no delegate, so the alert is detached only if it really points
    // here.
    if (m_shownAlert && m_shownAlert->delegate() == this)
        m_shownAlert->setDelegate(nullptr);
    // The map holds switches weakly; one whose cell has already gone fails to lock and is skipped.
    for (auto& [control, target] : m_switchTargets) {
        if (auto live = target.control.lock())
            live->setDelegate(nullptr);
    }
    detachNavTable();
}

void MultiCalViewController::registerScreen()
{
    // Lets other code open the screen by its class name, as this file does for the account screen;
    // the factory makes a new instance on each call.
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<MultiCalViewController>(); });
}

// ---- The screen ----

void MultiCalViewController::loadView()
{
    loadRootView();
    addNavTable(tableFrameFrom(NavHeaderView::height));
}

void MultiCalViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(L("Multiple calendars manager"));
    loadCalendars();
    // Decides whether the device section shows its calendars or just the master row, so it has to
    // be known before the table asks for row counts.
    isLocalCalendarEnabled = NSUserDefaults::standardUserDefaults().boolForKey(kMultiCalLocalKey);
    auto* app = DaymarkAppDelegate::shared();
    // A copy of a list the manager builds once, which is why refreshMultiCalView reads only the
    // user's own calendars again.
    if (app && app->localCalendarManager())
        localCalendars = app->localCalendarManager()->calendars();
    // The view can be unloaded and loaded again; the flag keeps a second load from registering a
    // second observer.
    if (!m_observing) {
        NSNotificationCenter::defaultCenter().addObserver(
            this, kRefreshNotification, [this](const NSNotification&) { refreshMultiCalView(); });
        m_observing = true;
    }
}

void MultiCalViewController::viewDidUnload()
{
    if (m_observing)
        NSNotificationCenter::defaultCenter().removeObserver(this, kRefreshNotification);
    // Cleared so that the next viewDidLoad registers the observer again.
    m_observing = false;
    UINavViewController::viewDidUnload();
}

void MultiCalViewController::viewWillAppear(bool animated)
{
    UINavViewController::viewWillAppear(animated);
    auto* app = DaymarkAppDelegate::shared();
    // Another screen's request to reload is consumed here: the flag is lowered after the refresh,
    // so later appearances do not reload without a new request.
    if (app && app->shouldReloadMultiCalView()) {
        refreshMultiCalView();
        app->setShouldReloadMultiCalView(false);
    }
}

void MultiCalViewController::refreshMultiCalView()
{
    // The list comes first, since the reload takes its row count and cell contents from it.
    loadCalendars();
    reloadTable();
}

void MultiCalViewController::loadCalendars()
{
    auto calendarStore = store();
    // Without a store the list is empty and the section shows just the row for a new calendar.
    calendars = calendarStore ? calendarStore->listAllCalendars() : CalendarList {};
}

void MultiCalViewController::reloadTable()
{
    // A refresh can come while there is no table; then only the list is updated.
    if (navTableVw())
        navTableVw()->reloadData();
}

// ---- Checks and messages ----

bool MultiCalViewController::checkLogin()
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    // A missing "userid" counts as an empty one. Both conditions must hold: an id with
    // "account_init" still on leads to the log-in question as well.
    if (!defaults.stringForKey("userid").value_or("").empty() && !defaults.boolForKey("account_init"))
        return true;
    showWarning("Please login to handle the calendars", kLoginAlertTag, this);
    return false;
}

bool MultiCalViewController::checkNetworkConnection()
{
    auto* app = DaymarkAppDelegate::shared();
    // Status 0 is taken as no connection, and a missing app delegate is treated the same way.
    if (app && app->getReachabilityStatus() != 0)
        return true;
    showWarning("Calendar manager need network connection to function");
    return false;
}

void MultiCalViewController::showWarning(const std::string& message)
{
    // The earlier alert may still be on screen; detaching it keeps a late button press there from
    // being handled after a newer message has replaced it.
    if (m_shownAlert && m_shownAlert->delegate() == this)
        m_shownAlert->setDelegate(nullptr);
    // No delegate is given, so pressing the button has no effect on this screen.
    m_shownAlert = UIAlertView::initWithTitle(L("Warning"), L(message), nullptr, L("Confirm"));
    m_shownAlert->show();
}

void MultiCalViewController::showWarning(const std::string& message, std::int32_t tag, UIAlertViewDelegate* delegate)
{
    if (m_shownAlert && m_shownAlert->delegate() == this)
        m_shownAlert->setDelegate(nullptr);
    // "Confirm" comes first and gets index 0, "Cancel" gets 1; alertViewClickedButtonAtIndex
    // depends on this order.
    m_shownAlert = UIAlertView::initWithTitle(L("Warning"), L(message), delegate, L("Confirm"), { L("Cancel") });
    // The tag tells the click handler which question was answered, so it is set before the alert
    // is shown.
    m_shownAlert->setTag(tag);
    m_shownAlert->show();
}

void MultiCalViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex)
{
    // Only "Confirm" on the log-in question goes on to the account screen; "Cancel" leaves the
    // list as it is.
    if (alertView.tag() != kLoginAlertTag || buttonIndex != 0)
        return;
    auto* app = DaymarkAppDelegate::shared();
    auto screen = ViewControllerRegistry::shared().controllerWithClassName(kAccountScreen);
    if (app && app->navigationController() && screen)
        app->navigationController()->pushViewController(std::move(screen), false);
}

// ---- Table ----

int MultiCalViewController::numberOfSectionsInTableView(UITableView&)
{
    return 2;
}

int MultiCalViewController::tableViewNumberOfRowsInSection(UITableView&, int section)
{
    // One more than the calendars for the "New calendar" row: with 3 calendars, rows 0 to 2 are
    // calendars and row 3 creates one.
    if (section == kOwnSection)
        return static_cast<int>(calendars.size()) + 1;
    // The master switch row stays even when the switch is off, or it could not be turned on again.
    // With 6 list entries the section has 7 rows when on and 1 when off.
    if (section == kDeviceSection)
        return 1 + (isLocalCalendarEnabled ? static_cast<int>(localCalendars.size()) : 0);
    return 0;
}

CGFloat MultiCalViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath)
{
    if (indexPath.section == kDeviceSection && indexPath.row >= 1) {
        // Row 0 is the master switch, so row n shows list entry n - 1;
        // tableViewCellForRowAtIndexPath uses the same offset, and the two must agree or a
        // calendar would get a header's height.
        const auto index = static_cast<std::size_t>(indexPath.row - 1);
        if (index < localCalendars.size() && localCalendars[index]->type == LocalCalendarData::kTypeHeader)
            return kGroupRowHeight;
    }
    return kRowHeight;
}

CGFloat MultiCalViewController::tableViewHeightForHeaderInSection(UITableView&, int)
{
    return kHeaderHeight;
}

std::shared_ptr<UIView> MultiCalViewController::tableViewViewForHeaderInSection(UITableView&, int section)
{
    auto header = std::make_shared<UIView>(CGRectMake(0, 0, 320, kHeaderHeight));
    // The header stays pinned over the rows that scroll under it.
    header->setBackgroundColor(SkinManager::contentViewBgColor());
    auto title = std::make_shared<UILabel>(CGRectMake(10, 0, 300, kHeaderHeight));
    title->setBackgroundColor(UIColor::clearColor());
    title->setFont(UIFont::boldSystemFontOfSize(18));
    title->setTextColor(SkinManager::mainTextColor());
    title->setText(L(section == kOwnSection ? "Daymark calendars" : "Local calendars"));
    header->addSubview(title);
    return header;
}

CGFloat MultiCalViewController::tableViewHeightForFooterInSection(UITableView&, int section)
{
    // Depends on the list alone, not on the master switch, so the hint also shows while local
    // calendars are off.
    return section == kDeviceSection && localCalendars.empty() ? kEmptyLocalFooterHeight : 0;
}

std::shared_ptr<UIView> MultiCalViewController::tableViewViewForFooterInSection(UITableView&, int section)
{
    // The same condition as the footer's height; changing one without the other would leave an
    // empty gap or a footer of no height.
    if (section != kDeviceSection || !localCalendars.empty())
        return nullptr;
    // A plain .ics file of the device is offered by the import, never
    // listed here: the empty section says so rather than look broken.
    auto footer = std::make_shared<UIView>(CGRectMake(0, 0, 320, kEmptyLocalFooterHeight));
    footer->setBackgroundColor(UIColor::clearColor());
    auto hint = std::make_shared<UILabel>(CGRectMake(10, 4, 300, kEmptyLocalFooterHeight - 8));
    // Leaves 4 points above and below: 66 - 8 gives a label 58 high.
    hint->setBackgroundColor(UIColor::clearColor());
    hint->setFont(UIFont::systemFontOfSize(13));
    hint->setTextColor(SkinManager::mainTextColor());
    // Zero means no line limit, so a longer translation can wrap within the label.
    hint->setNumberOfLines(0);
    hint->setLineBreakMode(UILineBreakMode::WordWrap);
    hint->setText(L(kEmptyLocalHint));
    footer->addSubview(hint);
    return footer;
}

std::shared_ptr<UITableViewCell> MultiCalViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    // All rows share one reuse identifier, so a recycled cell may still carry the labels and
    // switch of a quite different row; it is emptied before being filled.
    auto cell = createTableViewCell(tableView, kCellIdentifier);
    clearCell(*cell);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    // Striped by table row as a default; fillDeviceCell replaces it with a group colour or a
    // stripe counted within the group.
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(indexPath.row));
    const auto row = static_cast<std::size_t>(indexPath.row);
    if (indexPath.section == kOwnSection) {
        if (row < calendars.size())
            fillOwnCalendarCell(*cell, calendars[row], indexPath.row);
        else
            fillNewCalendarCell(*cell);
    } else if (indexPath.section == kDeviceSection) {
        if (row == 0)
            fillMasterCell(*cell);
        else if (row - 1 < localCalendars.size())
            fillDeviceCell(*cell, localCalendars[row - 1], indexPath.row);
    }
    return cell;
}

void MultiCalViewController::clearCell(UITableViewCell& cell)
{
    // Walks a copy of the list, because removeFromSuperview changes the original during the loop.
    for (const auto& sub : std::vector<std::shared_ptr<UIView>>(cell.contentView()->subviews())) {
        if (auto control = std::dynamic_pointer_cast<CustomSwitch>(sub)) {
            // The delegate is cleared along with the map entry, so a switch that something else
            // keeps alive cannot report to this screen for a row it no longer belongs to.
            control->setDelegate(nullptr);
            m_switchTargets.erase(control.get());
        }
        sub->removeFromSuperview();
    }
    cell.setAccessoryView(nullptr);
}

// Places a switch in the cell and records what it stands for. The caller fills in the calendar or
// the device entry and leaves the control empty; it is set here.
std::shared_ptr<CustomSwitch> MultiCalViewController::addSwitch(
    UITableViewCell& cell, std::int32_t tag, bool on, SwitchTarget target)
{
    auto control = std::make_shared<CustomSwitch>(CGRect { kSwitchOrigin, CustomSwitch::size });
    control->setOn(on);
    control->setTag(tag);
    control->setDelegate(this);
    // Held weakly, so the map does not keep a switch alive after its cell has let go of it.
    target.control = control;
    // A new switch may sit where a dropped one was; its entry goes.
    m_switchTargets[control.get()] = std::move(target);
    cell.contentView()->addSubview(control);
    return control;
}

void MultiCalViewController::fillOwnCalendarCell(
    UITableViewCell& cell, const std::shared_ptr<Calendar>& calendar, int row)
{
    auto& content = *cell.contentView();
    auto marker = std::make_shared<CalendarIcon>(kMarkerFrame);
    marker->setCalendarColor(colorWithHexString(calendar->color.value_or("")));
    content.addSubview(marker);
    // The title moves right to make room for the Google icon and narrows by the same amount: x 30
    // and width 170, or x 50 and width 150. Either way it ends at 200, short of the switch at 206.
    CGFloat shift = 0;
    if (calendar->dataDomain.value_or("") == "google") {
        auto google = std::make_shared<UIImageView>(kGoogleFrame);
        google->setImage(UIImage::imageNamed("google_calendar_icon.png"));
        content.addSubview(google);
        shift = kGoogleShift;
    }
    auto title = skinRowLabel(CGRectMake(30 + shift, 10, 170 - shift, 30), calendar->title.value_or(""));
    title->setAdjustsFontSizeToFitWidth(true);
    content.addSubview(title);
    // Only the calendar is set in the target, which sends a flip to the own-calendar branch of
    // switchValueChanged.
    addSwitch(cell, row, calendar->display, { {}, calendar, nullptr });
}

void MultiCalViewController::fillNewCalendarCell(UITableViewCell& cell)
{
    auto icon = std::make_shared<UIImageView>(UIImage::imageNamed("new_calendar_icon.png"));
    icon->setFrame(CGRectMake(10, 10, 30, 30));
    cell.contentView()->addSubview(icon);
    cell.contentView()->addSubview(skinRowLabel(CGRectMake(50, 10, 250, 30), L("New calendar")));
}

void MultiCalViewController::fillMasterCell(UITableViewCell& cell)
{
    cell.contentView()->addSubview(skinRowLabel(CGRectMake(10, 10, 190, 30), L("Open local calendars")));
    // The empty target is what marks the master switch: switchValueChanged takes an entry with
    // neither calendar nor device to mean it.
    addSwitch(cell, kMasterSwitchTag, isLocalCalendarEnabled, {});
}

void MultiCalViewController::fillDeviceCell(
    UITableViewCell& cell, const std::shared_ptr<LocalCalendarData>& data, int row)
{
    auto& content = *cell.contentView();
    // A group header gets a title across the row and no switch, and returns before the calendar
    // part.
    if (data->type == LocalCalendarData::kTypeHeader) {
        const auto ground = SkinManager::calendarTypeCellBgColor();
        cell.setBackgroundColor(ground);
        // White's grey-blue group row is darker than the other rows: the
        // text colour deepens as far as it needs to read on it.
        auto title = skinRowLabel(CGRectMake(10, 0, 300, kGroupRowHeight), data->title);
        title->setTextColor(readableTextColor(title->textColor(), *ground));
        content.addSubview(title);
        return;
    }
    // Uses the position within the group rather than the table row, so headers in between do not
    // disturb the striping.
    const auto ground = SkinManager::tableViewCellBgColor(data->index);
    cell.setBackgroundColor(ground);
    if (!data->iOSCalendar)
        return;
    const EKCalendar& device = *data->iOSCalendar;
    auto marker = std::make_shared<CalendarIcon>(kMarkerFrame);
    marker->setCalendarColor(
        UIColor::colorWithRed(device.color.red, device.color.green, device.color.blue, device.color.alpha));
    content.addSubview(marker);
    // A calendar whose file did not read whole says so under its title.
    const std::string damage = LocalCalendarManager::damageText(device);
    // With a damage note the title moves up and spans 3 to 29, and the note takes 28 to 48 of the
    // 50-point row; otherwise the title sits centred from 10 to 40.
    auto title = skinRowLabel(damage.empty() ? CGRectMake(30, 10, 170, 30) : CGRectMake(30, 3, 170, 26), device.title);
    title->setAdjustsFontSizeToFitWidth(true);
    content.addSubview(title);
    if (!damage.empty()) {
        auto note = std::make_shared<UILabel>(CGRectMake(30, 28, 172, 20));
        note->setBackgroundColor(UIColor::clearColor());
        note->setFont(UIFont::systemFontOfSize(11));
        note->setTextColor(readableTextColor(SkinManager::helperTextColor(), *rowGroundColor(data->index)));
        note->setText(damage);
        note->setAdjustsFontSizeToFitWidth(true);
        note->setTag(kDamageNoteTag);
        // Runs once both labels have their text, font and frame, because it may move the title up
        // and give the note a smaller font.
        LocalCalendarManager::fitDamageNote(*title, *note, device);
        content.addSubview(note);
    }
    // Read from the defaults each time the cell is filled, so a row scrolled away and back shows
    // the stored choice, not the one from when the screen loaded.
    const bool visible = NSUserDefaults::standardUserDefaults().boolForKey(LocalCalendarManager::visibilityKey(device));
    // The list entry goes along as the target; the tag counts the master row too, so the first
    // entry, in row 1, gets 101.
    addSwitch(cell, 100 + row, visible, { {}, nullptr, data });
}

// ---- Switches ----

void MultiCalViewController::switchValueChanged(CustomSwitch& sender)
{
    const bool on = sender.isOn();
    auto* app = DaymarkAppDelegate::shared();
    // The switch's address is the key, as tags can coincide between sections. A switch without an
    // entry is ignored, and no view is marked for reload.
    auto found = m_switchTargets.find(&sender);
    if (found == m_switchTargets.end())
        return;
    // Copied rather than referenced: reloading the table can run clearCell, which erases map
    // entries.
    const SwitchTarget target = found->second;
    if (target.device) {
        if (app && app->localCalendarManager())
            app->localCalendarManager()->updateVisibility(on, target.device->iOSCalendar);
    } else if (target.calendar) {
        // The object in the list is changed as well as the store, so the row shows the new state
        // when its cell is filled again without reading the list anew.
        target.calendar->setDisplay(on);
        if (auto calendarStore = store())
            calendarStore->updateCalendarDisplay(*target.calendar);
    } else {
        // The manager keeps its own copy of the master switch and so is told when it exists;
        // otherwise the setting is written directly, where the next viewDidLoad finds it.
        if (app && app->localCalendarManager())
            app->localCalendarManager()->updateVisibilityOfLocalCalendars(on);
        else
            NSUserDefaults::standardUserDefaults().setBool(on, kMultiCalLocalKey);
        // Set before the reload, since the number of device rows follows from it.
        isLocalCalendarEnabled = on;
        reloadTable();
    }
    markViewsForReload();
}

void MultiCalViewController::markViewsForReload()
{
    // The list, month and week views are marked by flags on the app delegate, while the day view
    // is told at once by a notification.
    if (auto* app = DaymarkAppDelegate::shared()) {
        app->setShouldReloadListView(true);
        app->setShouldReloadMonthView(true);
        app->setShouldReloadWeekView(true);
    }
    NSNotificationCenter::defaultCenter().postNotificationName("refreshDayView");
}

// ---- Taps ----

void MultiCalViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    // Done before the checks, so the highlight also clears on device rows, where a tap does
    // nothing more.
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section != kOwnSection || indexPath.row < 0)
        return;
    // Creating a calendar needs both checks too. The login is tested first and the second test is
    // skipped if it fails, so one tap raises at most one warning.
    if (!checkLogin() || !checkNetworkConnection())
        return;
    const auto row = static_cast<std::size_t>(indexPath.row);
    // The row just past the last calendar creates a new one; it needs no request, so the editor
    // opens at once.
    if (row >= calendars.size()) {
        auto manager = std::make_shared<CalendarManagerViewController>();
        manager->isNew = true;
        if (navigationController())
            navigationController()->pushViewController(std::move(manager), true);
        return;
    }
    openCalendar(row);
}

// The caller has checked that the row lies within the list. Google and Exchange calendars stop at
// a warning before any request is made.
void MultiCalViewController::openCalendar(std::size_t row)
{
    rowToHandle = static_cast<std::int32_t>(row);
    action = kCalendarInfo;
    const auto& calendar = calendars[row];
    const std::string domain = calendar->dataDomain.value_or("");
    if (domain == "google") {
        showWarning("Google calendar can't edit");
        return;
    }
    if (domain == "exchange") {
        showWarning("Outlook calendar can't edit");
        return;
    }
    // An earlier request is stopped before the buffer and the tapped calendar are replaced, so its
    // reply is not taken for the new one.
    cancelRequest();
    m_calendarToHandle = calendar;
    m_receivedData.clear();
    showProgress();
    // Kept so that another tap or the destructor can cancel the request.
    m_connection = RemoteCalendarManager::getCalendar(calendar->uuid.value_or(""), this);
}

void MultiCalViewController::showProgress()
{
    // Takes down an indicator left from before; overwriting the pointer alone would lose the means
    // to dismiss it.
    dismissProgress();
    m_progressAlert = UISyncAlertView::initWithLabel(L("Loading"));
    m_progressAlert->show();
}

void MultiCalViewController::dismissProgress()
{
    // Moving the pointer out empties the member before the alert is dismissed, so a repeated call
    // finds nothing to do.
    if (auto alert = std::move(m_progressAlert))
        alert->dismissWithClickedButtonIndex(0, false);
}

void MultiCalViewController::cancelRequest()
{
    if (auto connection = std::move(m_connection))
        connection->cancel();
}

// ---- The reply ----

void MultiCalViewController::connection(NSURLConnection&, const NSHTTPURLResponse&)
{
    // One load can deliver more than one response, as after a redirect; the body starts afresh
    // with each.
    m_receivedData.clear();
}

void MultiCalViewController::connection(NSURLConnection&, const Bytes& data)
{
    // The body may arrive in several pieces, so it is parsed only once loading has finished.
    m_receivedData.insert(m_receivedData.end(), data.begin(), data.end());
}

void MultiCalViewController::connectionDidFinishLoading(NSURLConnection&)
{
    // Released first, so a later cancelRequest does not act on a connection that has already
    // finished.
    m_connection = nullptr;
    dismissProgress();
    std::optional<Value> reply = jsonObjectOf(m_receivedData);
    m_receivedData.clear();
    if (action != kCalendarInfo)
        return;
    action = kNoAction;
    // The missing reply is tested first, which keeps the key lookup from touching an empty
    // optional. A "state" other than "ok" gets the same warning as an unreadable body.
    if (!reply || (*reply)["state"].stringValue() != "ok") {
        m_calendarToHandle = nullptr;
        showWarning("Retrieve calendar info failed");
        return;
    }
    calendarInfoReplied(*reply);
}

void MultiCalViewController::connection(NSURLConnection&, const NSError&)
{
    m_connection = nullptr;
    // Whatever part of the body had arrived is dropped; a partial reply is not parsed.
    m_receivedData.clear();
    dismissProgress();
    if (action != kCalendarInfo)
        return;
    action = kNoAction;
    m_calendarToHandle = nullptr;
    showWarning("Retrieve calendar info failed");
}

void MultiCalViewController::calendarInfoReplied(const Value& reply)
{
    // Moved out so that the pending calendar is cleared on every path below, including the early
    // returns.
    auto tapped = std::move(m_calendarToHandle);
    if (!tapped)
        return;
    // The list may have been read again while the request ran: the tapped
    // calendar is looked up by its row id; one that has gone opens nothing.
    std::shared_ptr<Calendar> local;
    for (const auto& calendar : calendars) {
        if (calendar->ID == tapped->ID) {
            local = calendar;
            break;
        }
    }
    if (!local)
        return;
    const std::int32_t accessType = reply["accessType"].intValue();
    const bool isPrimary = reply["isPrimary"].boolValue();
    // The server and the local copy must agree on both values before the editor opens. If the
    // server says access type 2 and the local row has 1, the user is asked to sync and nothing
    // opens.
    if (accessType != local->accessType || isPrimary != local->isPrimary()) {
        showWarning("The data are inconsistent, please sync data firstly");
        return;
    }
    auto manager = std::make_shared<CalendarManagerViewController>();
    manager->isNew = false;
    // Two ids travel together: this one is the server's, while calendarLocalID is the row id in
    // the local store. The name and colour also come from the reply, the UUID from the local
    // calendar.
    manager->calendarId = reply["calendarId"].intValue();
    manager->calendarName = reply["calendarName"].stringValue();
    manager->calendarColor = colorDigits(reply["calendarColor"].stringValue());
    manager->accessType = accessType;
    manager->isPrimary = isPrimary;
    manager->calendarUUID = local->uuid.value_or("");
    manager->calendarLocalID = local->ID;
    // Without a "users" array the editor opens with no users added, and entries that are not
    // dictionaries are skipped.
    if (const ValueArray* users = reply["users"].array()) {
        for (const auto& user : *users) {
            if (const ValueDictionary* fields = user.dictionary())
                manager->addExistUser(*fields);
        }
    }
    if (navigationController())
        navigationController()->pushViewController(std::move(manager), true);
}

}
