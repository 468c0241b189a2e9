#pragma once

#include "editor/EditorSubScreens.h"
#include "shell/UINavViewController.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class Calendar;
class UIButton;

// Chooses the calendar of the schedule being edited among the writable
// ones; a tap on another row writes it into the editor at index 0 of the
// navigation stack at once and pops. Registered as
// "CalendarSelectViewController".
class CalendarSelectViewController : public UINavViewController, public CalendarSelectScreen {
public:
    static constexpr CGFloat kRowHeight = 50;
    static constexpr CGFloat kGoogleShift = 20;

    ~CalendarSelectViewController() override;
    static void registerScreen();

    // Ids stay 64-bit all the way.
    void setSelectedCalId(std::int64_t calendarId) override { m_selectedCalId = calendarId; }
    std::int64_t selectedCalId() const { return m_selectedCalId; }
    const std::vector<std::shared_ptr<Calendar>>& calendars() const { return m_calendars; }

    void loadView() override;
    void viewDidLoad() override;
    void confirm();

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    std::vector<std::shared_ptr<Calendar>> m_calendars;
    std::int64_t m_selectedCalId { 0 };
};

// Ticks any of the seven alarm offsets of a repeating schedule; confirm
// writes the flags into the repeat editor at index 1 of the navigation
// stack, cancel hands nothing back. Registered as
// "AlarmSelectViewController".
class AlarmSelectViewController : public UINavViewController {
public:
    static constexpr CGFloat kRowHeight = 50;

    AlarmSelectViewController();
    ~AlarmSelectViewController() override;
    static void registerScreen();

    bool getAlarmIdx(int index) const { return m_alarmIdxs.at(static_cast<std::size_t>(index)) != 0; }
    void setAlarmIdx(bool on, int index) { m_alarmIdxs.at(static_cast<std::size_t>(index)) = on ? 1 : 0; }
    const std::vector<std::string>& alarmStrArr() const { return m_alarmStrArr; }
    const std::shared_ptr<UIButton>& confirmBtn() const { return m_confirmBtn; }
    const std::shared_ptr<UIButton>& cancelBtn() const { return m_cancelBtn; }

    void loadView() override;
    void viewDidLoad() override;
    void confirmAlarms();
    void cancel();

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    std::vector<std::string> m_alarmStrArr;
    std::array<std::uint8_t, 7> m_alarmIdxs {};
    std::shared_ptr<UIView> m_navRightVw;
    std::shared_ptr<UIButton> m_confirmBtn;
    std::shared_ptr<UIButton> m_cancelBtn;
};

}
