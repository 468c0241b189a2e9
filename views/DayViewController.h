#pragma once

#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/UnifiedEvent.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"
#include "shell/TimePickerView.h"
#include "views/CalendarScreen.h"

#include <cstdint>
#include <memory>
#include <string>

namespace daymark {

class UIButton;
class UIImageView;
class UILabel;
class UITableViewCell;

// The day screen, child 2 of the master screen: the month screen's header
// (arrows, the date title that opens the time picker, "back to today", the
// menu), a line of lunar date, relative day, solar term and festivals with
// the add button, the day's holiday or workday flag, and the table of the
// day in five sections: all-day items (with the calendar views' notes on
// today), morning, afternoon, evening, and the day's plug-in rows ending in
// the master screen's plug-ins bar. Registered as "DayViewController".
//
// The day loads synchronously on the main thread. Days are local calendar
// days: a day across a daylight-saving change has 23 or 25 hours, and the
// sections' bounds are its wall-clock noon, 18:00 and next midnight.
class DayViewController : public CalendarHeaderScreen, public TimePickerHost {
public:
    static constexpr CGFloat infoHeight = 40;
    static constexpr CGFloat rowHeight = 44;
    enum Section : int { kAllDaySection, kMorningSection, kAfternoonSection, kEveningSection, kPluginsSection, kSectionCount };
    // Where the empty morning, afternoon and evening rows start a schedule.
    static constexpr std::int32_t kMorningStart = 9 * 3600;
    static constexpr std::int32_t kAfternoonStart = 14 * 3600;
    static constexpr std::int32_t kEveningStart = 19 * 3600;

    DayViewController();
    ~DayViewController() override;

    static void registerScreen();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;

    const std::shared_ptr<UIButton>& dateBtn() const { return m_header.titleBtn; }
    const std::shared_ptr<UIButton>& addBtn() const { return m_addBtn; }
    const std::shared_ptr<UIView>& mainVw() const { return m_mainVw; }
    const std::shared_ptr<UIView>& headerLineVw() const { return m_headerLineVw; }
    const std::shared_ptr<UIImageView>& holidayFlagVw() const { return m_holidayFlagVw; }
    const std::shared_ptr<UILabel>& infoLbl() const { return m_infoLbl; }
    const std::shared_ptr<UIButton>& addScheduleBtn() const { return m_addScheduleBtn; }
    NSDate currentDate() const { return m_currentDate; }
    const UnifiedEventList& allDaySchedules() const { return m_allDaySchedules; }
    const UnifiedEventList& morningSchedules() const { return m_morningSchedules; }
    const UnifiedEventList& afternoonSchedules() const { return m_afternoonSchedules; }
    const UnifiedEventList& eveningSchedules() const { return m_eveningSchedules; }
    std::int32_t notesCount() const { return m_notesCount; }

    // Loading.
    void reloadDayView();
    void reloadNotes();
    void refreshDayViewPlugins();
    void loadPluginsBar();
    void reloadPluginsBar(NSDate date);

    // Header and navigation.
    void prev() override;
    void next() override;
    void today() override;
    void date();
    void confirmDatePicker(TimePickerView& picker) override;
    // Shows the day of `value` when it is a date; anything else changes nothing.
    void refreshView(const Value& value);
    void reloadTodayBtn();
    void loadHolidayFlagVw();
    void reloadTheme();
    void more() override;

    // Adding and the day's feeds.
    void add();
    // A new schedule on the shown day at `seconds` after its midnight, by
    // the wall clock.
    void showAddView(std::int32_t seconds, bool allDay);
    void feed();

    // Table
    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    // The day's schedules and device events into the four section lists.
    void loadItems();
    std::string infoText() const;
    // Sets the shown day and brings the screen to it.
    void showDay(NSDate day);
    bool showsToday() const;
    const UnifiedEventList* itemsOfSection(int section) const;
    void addEvent(const UnifiedEvent& event, UIView& content);
    void addSectionHead(int section, UIView& content);

    std::shared_ptr<UIButton> m_addBtn;
    std::shared_ptr<UIView> m_mainVw;
    std::shared_ptr<UIView> m_headerLineVw;
    std::shared_ptr<UIImageView> m_holidayFlagVw;
    std::shared_ptr<UILabel> m_infoLbl;
    std::shared_ptr<UIButton> m_addScheduleBtn;
    NSDate m_currentDate;
    UnifiedEventList m_allDaySchedules;
    UnifiedEventList m_morningSchedules;
    UnifiedEventList m_afternoonSchedules;
    UnifiedEventList m_eveningSchedules;
    std::int32_t m_notesCount { 0 };
};

}
