#pragma once

#include "Library/CalendarLib/LightScheduleRecords.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/UnifiedEvent.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"
#include "shell/MonthPickerViewController.h"
#include "views/CalendarMonthViewDelegate.h"
#include "views/CalendarRangeLoader.h"
#include "views/CalendarScreen.h"
#include "views/MasterViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace daymark {

class CalendarMonthView;
class EKEvent;
class HintsView;
class Schedule;
class UIButton;
class UIImageView;
class UILabel;

// The month screen, child 0 of the master screen: a header (previous and
// next month, the month title that opens the month picker, "back to
// today", the menu), the month grid, and under the grid the table of the
// selected day's rows: a header with the add button, the day's schedules
// and device events, today's important and due notes (today only), the
// plug-ins' rows, and the master screen's plug-ins bar while it has
// buttons. Registered as "MonthViewController".
//
// A month is loaded whole: by a full reload (first appearance, the reload
// flag, "refreshMonthView") and by a loader thread after each month change
// of the grid. The loader builds the month's data off the main thread and
// hands the steps to the main thread in order (birthday marks, instance
// marks, device-event marks, the selected day) without waiting for them;
// it never holds a lock while the main thread works, a loader overtaken by
// a newer change hands nothing over, and a month change never waits for
// an older loader.
class MonthViewController : public CalendarHeaderScreen,
                            public CalendarMonthViewDelegate,
                            public MonthPickerHost,
                            public PluginsBarScreen,
                            public HintScreen {
public:
    static constexpr CGFloat headerHeight = CalendarScreenHeader::height;
    static constexpr CGFloat rowHeight = 45;

    MonthViewController();
    ~MonthViewController() override;

    static void registerScreen();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;
    void reloadTheme();

    const std::shared_ptr<CalendarMonthView>& monthVw() const { return m_monthVw; }
    const std::shared_ptr<UITableView>& schedulesTableVw() const { return m_mainTableVw; }
    const std::shared_ptr<UIButton>& monthBtn() const { return m_header.titleBtn; }
    const std::shared_ptr<UIButton>& maskBtn() const { return m_maskBtn; }
    const std::shared_ptr<MonthPickerViewController>& monthPickerVwCtrl() const { return m_monthPickerVwCtrl; }
    NSDate currentSelectDate() const { return m_currentSelectDate; }
    const ScheduleWithOnlyDateList& scheduleMonthCache() const { return m_scheduleMonthCache; }
    const UnifiedEventList& eventMonthCache() const { return m_eventMonthCache; }
    const UnifiedEventList& schedulesAry() const { return m_schedulesAry; }
    std::int32_t tableRowCount() const { return m_tableRowCount; }
    bool isRefreshingData() const { return m_isRefreshingData || m_loader.isLoading(); }

    // Header actions.
    void prev() override;
    void next() override;
    void monthTapped();
    void today() override;
    void more() override;

    // The full reload; from another thread it is handed to the main thread,
    // and while a loader runs it follows that loader.
    void reloadMonthView();
    void enableChangeMonthBtns();
    void reloadTodayBtn(const CFGregorianDate& date);
    void resizeTableViewHeight();
    void refreshSelectedDateSchedule(NSDate day);
    void loadDataForDay(NSDate day);
    void addScheduleAtCurrentSelectedDate() override;
    // The rows' actions, shared with the other calendar screens.
    void tapSchedule(std::uint64_t scheduleId);
    void tapEvent(const std::string& eventIdentifier);
    void importantNoteTapped(std::uint64_t noteId);
    void feed();
    void reloadNotes();
    void refreshMonthViewPlugins();
    void reloadPluginsBar(NSDate date);
    // The month hints, once: when "month_view_show_hint" is not yet set.
    // Offered a second after the screen appears.
    void showHint() override;

    // PluginsBarScreen
    NSDate pluginsBarDay() const override { return m_currentSelectDate; }
    void reloadPluginsBarRow() override;

    // CalendarMonthViewDelegate
    void selectDateChanged(const CFGregorianDate& date) override;
    void beforeMonthChange(CalendarMonthView& view, const CFGregorianDate& willto) override;
    void animationSwitchMonthButtonTitle(int direction, int type) override;
    void monthChanged(const CFGregorianDate& date, CGPoint viewLeftTop, CGFloat height) override;

    // MonthPickerHost
    void switchDate() override;
    void dismissPicker() override;

    // Table
    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    void refreshMonthViewMask4Birthday(const std::vector<int>& days);
    void refreshMonthViewMask(const ScheduleWithOnlyDateList& instances, NSDate first, NSDate end);
    void refreshMonthViewMask4LocalEvents(const UnifiedEventList& events, NSDate first, NSDate end);
    void markDayOf(NSDate start, NSDate first, NSDate end);
    void moveMonth(bool forward);
    void dismissPickerDidStop();
    void applySkin();
    void showMonthTitle(const CFGregorianDate& date);
    std::string headerRowText() const;
    void loadNotes();
    bool todayIsSelected() const;

    std::shared_ptr<CalendarMonthView> m_monthVw;
    std::shared_ptr<UIImageView> m_shadowImgVw;
    ScheduleWithOnlyDateList m_scheduleMonthCache;
    UnifiedEventList m_schedulesAry;
    NSDate m_currentSelectDate;
    std::shared_ptr<UIButton> m_maskBtn;
    std::shared_ptr<MonthPickerViewController> m_monthPickerVwCtrl;
    std::int32_t m_tableRowCount { 0 };
    // The grid's slide runs for a quarter of a second before a loader reads.
    CalendarRangeLoader m_loader { 0.25 };
    // A full reload is running.
    bool m_isRefreshingData { false };
    std::shared_ptr<UIView> m_bodyVw;
    UnifiedEventList m_eventMonthCache;
    bool m_hasLoaded { false };
};

}
