#pragma once

#include "Library/CalendarLib/Calendar.h"
#include "platform/foundation/HttpConnection.h"
#include "platform/ui/UIAlertView.h"
#include "shell/CustomSwitch.h"
#include "shell/UINavViewController.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class LocalCalendarData;
class UISyncAlertView;
class Value;

// The calendars list: the user's own calendars, each with a display switch,
// and a row that creates a new one; below them the device calendars' master
// switch and, while it is on, the device calendars grouped by kind, each
// with its visibility switch. Tapping one of the user's calendars fetches
// its sharing information from the web server and opens the calendar
// manager on it. Registered as "MultiCalViewController".
//
// The switches keep their tags (999 the master, the row for an own
// calendar, 100 + row for a device calendar), but each one finds what it
// stands for through a map kept beside the cells: a tag cannot tell row
// 105 of one section from row 5 of the other.
//
// A reply is matched to the calendar that was tapped, not to its row, so a
// reload of the list while the request runs cannot open another calendar.
class MultiCalViewController : public UINavViewController,
                               public CustomSwitchDelegate,
                               public UIAlertViewDelegate,
                               public NSURLConnectionDelegate {
public:
    static constexpr const char* kClassName = "MultiCalViewController";
    static constexpr const char* kCellIdentifier = "Multi Cal View Cell";
    static constexpr const char* kRefreshNotification = "refreshMultiCalView";
    static constexpr CGFloat kRowHeight = 50;
    static constexpr CGFloat kGroupRowHeight = 30;
    static constexpr CGFloat kHeaderHeight = 40;
    // Under the local calendars while none is listed: which device
    // calendars are listed at all.
    static constexpr CGFloat kEmptyLocalFooterHeight = 66;
    static constexpr const char* kEmptyLocalHint
        = "Only CalDAV, Exchange, subscription and birthday calendars are listed";
    static constexpr CGFloat kGoogleShift = 20;
    static constexpr std::int32_t kMasterSwitchTag = 999;
    static constexpr std::int32_t kLoginAlertTag = 1016;
    // The line under a device calendar whose file did not read whole.
    static constexpr std::int32_t kDamageNoteTag = 912;
    enum Section { kOwnSection = 0, kDeviceSection = 1 };
    // The kind of the request in flight.
    enum Action : std::int32_t { kNoAction = 0, kCalendarInfo = 1 };

    MultiCalViewController() = default;
    ~MultiCalViewController() override;

    static void registerScreen();

    // ---- State ----
    // The store's calendars that are not marked deleted, in row order.
    CalendarList calendars;
    // The device manager's group headers and calendars as the view loaded.
    std::vector<std::shared_ptr<LocalCalendarData>> localCalendars;
    bool isLocalCalendarEnabled { false };
    // The row tapped last; the reply goes by the calendar itself.
    std::int32_t rowToHandle { -1 };
    std::int32_t action { kNoAction };

    const std::shared_ptr<UISyncAlertView>& progressAlert() const { return m_progressAlert; }
    const std::shared_ptr<UIAlertView>& shownAlert() const { return m_shownAlert; }
    // The calendar whose information is being fetched.
    const std::shared_ptr<Calendar>& calendarToHandle() const { return m_calendarToHandle; }

    // ---- The screen ----
    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void refreshMultiCalView();

    // ---- Checks and messages ----
    // A real, signed-in account: "userid" holds something and "account_init"
    // is off; else the log-in question.
    bool checkLogin();
    bool checkNetworkConnection();
    // "Warning" with the message and "Confirm".
    void showWarning(const std::string& message);
    // "Warning" with the message, "Confirm" (0) and "Cancel" (1).
    void showWarning(const std::string& message, std::int32_t tag, UIAlertViewDelegate* delegate);

    // ---- Table ----
    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForFooterInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UIView> tableViewViewForFooterInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    // ---- Delegates ----
    void switchValueChanged(CustomSwitch& sender) override;
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;
    void connection(NSURLConnection& connection, const NSHTTPURLResponse& response) override;
    void connection(NSURLConnection& connection, const Bytes& data) override;
    void connectionDidFinishLoading(NSURLConnection& connection) override;
    void connection(NSURLConnection& connection, const NSError& error) override;

private:
    // What one switch stands for.
    struct SwitchTarget {
        std::weak_ptr<CustomSwitch> control;
        std::shared_ptr<Calendar> calendar;
        std::shared_ptr<LocalCalendarData> device;
    };

    void loadCalendars();
    void reloadTable();
    void markViewsForReload();
    void openCalendar(std::size_t row);
    void calendarInfoReplied(const Value& reply);
    void showProgress();
    void dismissProgress();
    void cancelRequest();

    void clearCell(UITableViewCell& cell);
    std::shared_ptr<CustomSwitch> addSwitch(UITableViewCell& cell, std::int32_t tag, bool on, SwitchTarget target);
    void fillOwnCalendarCell(UITableViewCell& cell, const std::shared_ptr<Calendar>& calendar, int row);
    void fillNewCalendarCell(UITableViewCell& cell);
    void fillMasterCell(UITableViewCell& cell);
    void fillDeviceCell(UITableViewCell& cell, const std::shared_ptr<LocalCalendarData>& data, int row);

    std::map<const CustomSwitch*, SwitchTarget> m_switchTargets;
    std::shared_ptr<Calendar> m_calendarToHandle;
    std::shared_ptr<NSURLConnection> m_connection;
    Bytes m_receivedData;
    std::shared_ptr<UISyncAlertView> m_progressAlert;
    std::shared_ptr<UIAlertView> m_shownAlert;
    bool m_observing { false };
};

}
