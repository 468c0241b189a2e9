#pragma once

#include "Library/CalendarLib/LightScheduleRecords.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/UnifiedEvent.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"
#include "shell/TimePickerView.h"
#include "views/CalendarRangeLoader.h"
#include "views/CalendarScreen.h"
#include "views/CalendarWeekView.h"
#include "views/MasterViewController.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class UIButton;
class UILabel;

// The week screen, child 3 of the master screen: the calendar screens'
// header (arrows, the week title that opens the date picker, "back to
// today", the menu), a line about the selected day with the add button,
// the week strip, and the table of the selected day: its schedules and
// device events, today's notes (today only), the plug-ins' rows and the
// master screen's plug-ins bar. Registered as "WeekViewController".
//
// A week is loaded whole by a full reload on the main thread and by the
// calendar screens' range loader after each week change; a full reload
// asked for while a loader runs follows it, and one asked for on another
// thread is handed to the main thread.
class WeekViewController : public CalendarHeaderScreen,
                           public CalendarWeekDelegate,
                           public TimePickerHost,
                           public PluginsBarScreen {
public:
    static constexpr CGFloat infoHeight = 40;
    static constexpr CGFloat rowHeight = 45;

    WeekViewController();
    ~WeekViewController() override;

    static void registerScreen();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;

    const std::shared_ptr<UIButton>& dateBtn() const { return m_header.titleBtn; }
    const std::shared_ptr<UIView>& dateBtnContainerVw() const { return m_header.titleContainerVw; }
    const std::shared_ptr<UIButton>& addBtn() const { return m_addBtn; }
    const std::shared_ptr<CalendarWeekView>& weekVw() const { return m_weekVw; }
    const std::shared_ptr<UILabel>& infoLbl() const { return m_infoLbl; }
    const std::shared_ptr<UIView>& headerLineVw() const { return m_headerLineVw; }
    const ScheduleWithOnlyDateList& scheduleWeekCache() const { return m_scheduleWeekCache; }
    const UnifiedEventList& eventWeekCache() const { return m_eventWeekCache; }
    const UnifiedEventList& schedulesAry() const { return m_schedulesAry; }
    std::int32_t tableRowCount() const { return m_tableRowCount; }
    // A full reload or a loader is running.
    bool isRefreshingData() const { return m_isRefreshingData || m_loader.isLoading(); }
    // Full reloads done (for the screen's watchers).
    std::uint64_t fullReloads() const { return m_fullReloads; }

    // Loading.
    void reloadWeekView();
    void refreshSelectedDateSchedule(NSDate day);
    void loadDataForDay(NSDate day);
    void enablePrevNextBtns();
    // Marks by calendar days from the strip's first day.
    void refreshWeekViewMask4Birthday(const std::vector<int>& days);
    // Marks the strip's columns of the days given (offsets from its start).
    void refreshWeekViewMask(const std::vector<int>& days);
    void refreshWeekViewMask4LocalEvents(const std::vector<int>& days);

    // Header.
    // "%d年第%d周" of the week that begins on `first`, by "first_weekday".
    static std::string calcWeekNum(NSDate first);
    void reloadInfoLblAndFeedBtn();
    void reloadTodayBtn(NSDate day);
    void prev() override;
    void next() override;
    void date();
    void confirmDatePicker(TimePickerView& picker) override;
    void today() override;
    void more() override;
    void reloadTheme();

    // The day table's actions.
    void reloadNotes();
    void refreshWeekViewPlugins();
    void reloadPluginsBar(NSDate date);
    void add();
    void feed();
    void tapSchedule(std::uint64_t scheduleId) { m_rows.tapSchedule(scheduleId); }
    void tapEvent(const std::string& eventIdentifier) { m_rows.tapEvent(eventIdentifier); }
    void importantNoteTapped(std::uint64_t noteId) { m_rows.tapNote(noteId); }

    // CalendarWeekDelegate
    void selectDateChanged(NSDate date) override;
    void beforeWeekChange(CalendarWeekView& view, NSDate willto) override;
    void animationSwitchDateButtonTitle(int direction) override;
    void weekChanged() override;
    void addScheduleAtCurrentSelectedDate() override { add(); }

    // PluginsBarScreen
    NSDate pluginsBarDay() const override;
    void reloadPluginsBarRow() override;

    // Table
    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    CalendarRangeLoader::Range weekRange() const;
    // Marks these columns and shows the marks.
    void markDays(const std::vector<int>& days);
    bool todayIsSelected() const;
    bool showsPluginsBar() const;

    std::shared_ptr<UIButton> m_addBtn;
    std::shared_ptr<CalendarWeekView> m_weekVw;
    std::shared_ptr<UILabel> m_infoLbl;
    std::shared_ptr<UIView> m_headerLineVw;
    ScheduleWithOnlyDateList m_scheduleWeekCache;
    UnifiedEventList m_eventWeekCache;
    UnifiedEventList m_schedulesAry;
    std::int32_t m_tableRowCount { 0 };
    CalendarRangeLoader m_loader;
    bool m_isRefreshingData { false };
    // The reload that a stale instance asked for is on its way: the load it
    // runs asks for no other, so that a store that keeps the instance
    // cannot make the screen reload without end.
    bool m_staleReloadQueued { false };
    bool m_reloadingForStale { false };
    std::uint64_t m_fullReloads { 0 };
};

}
