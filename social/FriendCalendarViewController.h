#pragma once

#include "platform/foundation/CFGregorianDate.h"
#include "platform/foundation/Locks.h"
#include "platform/ui/UIAlertView.h"
#include "shell/MonthPickerViewController.h"
#include "shell/UINavViewController.h"
#include "social/FriendAddViewDelegate.h"
#include "social/FriendDetailViewController.h"
#include "social/FriendMonthCalendar.h"
#include "social/FriendsManager.h"
#include "views/CalendarMonthViewDelegate.h"

#include <atomic>
#include <memory>
#include <optional>

namespace daymark {

class UIActivityIndicatorView;
class UIButton;
class UIImageView;

// One friend's calendar: a header button with the friend's photo and name,
// the friend's month grid with a dot on every day that has schedules, the
// month title (a month picker), previous, next and back-to-today buttons,
// an add button under the grid and the schedules of the selected day.
//
// The screen downloads the friend's whole calendar once, on a loading
// thread of its own under its load lock; months are expanded from that
// download. Schedules written through the friend schedule editor go to the
// friend's calendar on the server and, when the editor's own-calendar box
// is ticked, into the user's primary calendar as well.
class FriendCalendarViewController : public UINavViewController,
                                     public CalendarMonthViewDelegate,
                                     public FriendAddViewDelegate,
                                     public MonthPickerHost,
                                     public FriendDetailParentDelegate {
public:
    static constexpr const char* kClassName = "FriendCalendarViewController";
    static constexpr CGFloat kHeadHeight = 36;
    static constexpr CGFloat kRowHeight = 34;
    static constexpr CGFloat kAddButtonHeight = 34;

    FriendCalendarViewController();
    ~FriendCalendarViewController() override;
    static void registerScreen();

    void setCurFrd(std::shared_ptr<Friend> person) { m_curFrd = std::move(person); }
    const std::shared_ptr<Friend>& curFrd() const override { return m_curFrd; }
    const std::shared_ptr<FriendsManager>& friendsManger() const override { return m_friendsManger; }
    const std::shared_ptr<UIAlertView>& shownAlert() const { return m_shownAlert; }

    const std::shared_ptr<FriendMonthCalendar>& monthVw() const { return m_monthVw; }
    const std::shared_ptr<UIButton>& frdHeadBtn() const { return m_frdHeadBtn; }
    const std::shared_ptr<UIButton>& prevBtn() const { return m_prevBtn; }
    const std::shared_ptr<UIButton>& nextBtn() const { return m_nextBtn; }
    const std::shared_ptr<UIButton>& todayBtn() const { return m_todayBtn; }
    const std::shared_ptr<UIButton>& monthBtn() const { return m_monthBtn; }
    const std::shared_ptr<UIButton>& addToBtn() const { return m_addToBtn; }
    const std::shared_ptr<UITableView>& schedulesTableVw() const { return m_schedulesTableVw; }
    const std::shared_ptr<UIView>& gridBodyVw() const { return m_gridBodyVw; }
    const std::shared_ptr<FriendSchedule>& curMonthSchedules() const { return m_curMonthSchedules; }
    const ScheduleList& curSelectDateSchedules() const { return m_curSelectDateSchedules; }
    const std::shared_ptr<Schedule>& curSelSchedule() const { return m_curSelSchedule; }
    const std::shared_ptr<MonthPickerViewController>& monthPicker() const { return m_monthPickerVwCtrl; }
    // The month title as shown.
    std::string monthTitle() const;

    void loadView() override;
    void viewDidLoad() override;

    // Controls.
    void prev();
    void next();
    void today();
    void monthTapped();
    void showDetailViewController();
    void tapSchedule(int index);
    void addScheduleAtCurrentSelectedDate() override;

    // The grid.
    void selectDateChanged(const CFGregorianDate& date) override;
    void beforeMonthChange(CalendarMonthView& view, const CFGregorianDate& willto) override;
    void monthChanged(const CFGregorianDate& date, CGPoint viewLeftTop, CGFloat height) override;

    // The editor.
    void addScheduleOk(std::shared_ptr<Schedule> schedule, bool flag) override;
    void editScheduleOK(std::shared_ptr<Schedule> schedule, bool flag) override;
    void deleteScheduleOK(std::shared_ptr<Schedule> schedule, bool flag) override;

    // The month picker.
    void switchDate() override;
    void dismissPicker() override;

    void reloadMonthView();
    void refreshMonthView();
    void resizeTableViewHeight();

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    struct LoadState;

    void loadFrdInfo();
    void setMonthTitle(int year, int month);
    void resetTodayBtn(const CFGregorianDate& date);
    void LoadSchedules(const CFGregorianDate& month);
    void installLoadedMonth(std::shared_ptr<FriendSchedule> expanded, const CFGregorianDate& expandedMonth);
    void markDaysOf(const FriendSchedule& record);
    void setMonthButtonsEnabled(bool enabled);
    void openEditor(std::shared_ptr<Schedule> schedule, std::optional<NSDate> start);
    // After an upload whose reply named no schedule id: the schedule has no
    // id to be found by, so the friend's calendar is downloaded again.
    void downloadAgain();
    // Sends the schedule to the friend's calendar on the server and shows it
    // in the month, in place of the one of its server id when replacing.
    void uploadAndShow(const std::shared_ptr<Schedule>& schedule, bool replacing);
    // Stores the copy in the user's own calendar; a copy the store refuses
    // is said in an alert, as the editor says its own failed save.
    bool copyToSelfCalendar(Schedule& schedule, bool refresh);

    std::shared_ptr<Friend> m_curFrd;
    std::shared_ptr<FriendsManager> m_friendsManger;
    std::shared_ptr<UIAlertView> m_shownAlert;
    std::shared_ptr<LoadState> m_load;
    CFGregorianDate m_curMonth {};
    std::shared_ptr<FriendSchedule> m_curMonthSchedules;
    NSDate m_curSelectDate;
    ScheduleList m_curSelectDateSchedules;
    std::shared_ptr<Schedule> m_curSelSchedule;
    std::shared_ptr<Schedule> m_curEditSchedule;

    std::shared_ptr<UIButton> m_frdHeadBtn;
    std::shared_ptr<UIImageView> m_frdHeadShadow;
    std::shared_ptr<UIView> m_calendarHeadView;
    std::shared_ptr<UIButton> m_prevBtn;
    std::shared_ptr<UIButton> m_nextBtn;
    std::shared_ptr<UIButton> m_todayBtn;
    std::shared_ptr<UIButton> m_monthBtn;
    std::shared_ptr<UIView> m_gridBodyVw;
    std::shared_ptr<FriendMonthCalendar> m_monthVw;
    std::shared_ptr<UIButton> m_addToBtn;
    std::shared_ptr<UITableView> m_schedulesTableVw;
    std::shared_ptr<UIActivityIndicatorView> m_aiVw;
    std::shared_ptr<MonthPickerViewController> m_monthPickerVwCtrl;
    std::shared_ptr<UIButton> m_maskBtn;
};

}
