#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/ui/UIAlertView.h"
#include "shell/TimePickerView.h"
#include "shell/UINavViewController.h"

#include <memory>
#include <vector>

namespace daymark {

class EKCalendar;
class EKEvent;
class EKEventStore;
class UIButton;
class UISyncAlertView;

// Imports the events of chosen device calendars in a date range as
// schedules. The range starts at today 00:00 ± 180 days; every calendar of
// the screen's own event store (of every type) starts chosen, one flag per
// calendar so that any number of them can be chosen. "Import" reads the
// events on the main thread behind the progress alert and converts them on
// a detached thread, which hands the result alert and the views' refreshes
// back to the main thread. Registered as "ImportEKEventViewController".
class ImportEKEventViewController : public UINavViewController, public TimePickerHost {
public:
    static constexpr CGFloat kRowHeight = 50;
    static constexpr CGFloat kHeaderHeight = 25;
    // The row that stands for the calendars when the device has none.
    static constexpr CGFloat kNoCalendarsRowHeight = 110;
    static constexpr double kHalfRange = 15552000; // 180 days
    // The check mark of a chosen calendar's row.
    static constexpr std::int32_t kCheckMarkTag = 911;
    // The line under a calendar whose file did not read whole.
    static constexpr std::int32_t kDamageNoteTag = 912;
    enum Section { kRangeSection = 0, kCalendarSection = 1, kImportSection = 2 };

    ImportEKEventViewController() = default;
    ~ImportEKEventViewController() override;

    static void registerScreen();

    NSDate startDate() const { return m_startDate; }
    NSDate endDate() const { return m_endDate; }
    const std::shared_ptr<EKEventStore>& eventStore() const { return m_eventStore; }
    // The store's calendars as the view loaded them, in the store's order.
    const std::vector<std::shared_ptr<EKCalendar>>& calendars() const { return m_calendars; }
    bool isCalendarChosen(std::size_t index) const { return index < m_chosen.size() && m_chosen[index]; }
    const std::shared_ptr<TimePickerView>& timePickerVw() const { return m_timePickerVw; }
    const std::shared_ptr<UISyncAlertView>& progressView() const { return m_progressView; }
    const std::shared_ptr<UIAlertView>& shownAlert() const { return m_shownAlert; }
    // What the screen says when the device has no calendars: that there
    // are none, and the folder of .ics files they come from.
    static std::string noCalendarsText();
    // The Pink skin's button; nullptr in the other skins.
    const std::shared_ptr<UIButton>& importBtn() const { return m_importBtn; }

    void loadView() override;
    void viewDidLoad() override;

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    void confirmDatePicker(TimePickerView& picker) override;
    void hidePicker();
    void import();
    void showProgressView();
    void dismissProgressView();
    void dismissProgressViewInMainThread();
    // `leftOut`: events of the range that the read could not hold (its
    // limit of occurrences reached), said in the result.
    void importThread(const std::vector<std::shared_ptr<EKEvent>>& events, std::size_t leftOut = 0);

private:
    void openDatePicker(std::int32_t row);
    void toggleCalendar(std::size_t index);
    std::string rangeText(NSDate date) const;
    void showAlert(const std::string& title, const std::string& message);

    NSDate m_startDate;
    NSDate m_endDate;
    std::shared_ptr<EKEventStore> m_eventStore;
    std::vector<std::shared_ptr<EKCalendar>> m_calendars;
    std::vector<bool> m_chosen;
    // Events of the chosen calendars that their files' damage cost.
    std::size_t m_unreadInFiles { 0 };
    // Titles of the chosen calendars whose files the reader could not read
    // at all (ended at its deadline, or failed): none of their events came.
    std::vector<std::string> m_calendarsNotRead;
    // Events of the range whose repeats ran past the steps a walk may take.
    std::size_t m_cutShort { 0 };
    std::shared_ptr<TimePickerView> m_timePickerVw;
    std::shared_ptr<UISyncAlertView> m_progressView;
    std::shared_ptr<UIAlertView> m_shownAlert;
    std::shared_ptr<UIButton> m_importBtn;
};

}
