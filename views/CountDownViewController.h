#pragma once

#include "Library/CalendarLib/LightScheduleRecords.h"
#include "platform/foundation/NSDate.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

#include <memory>
#include <string>
#include <vector>

namespace daymark {

class UIButton;
class UILabel;

// The count-down list: the schedule occurrences from seven days before
// today to fourteen days after it, each with its title and how many days
// from today that occurrence lies. Opened by class name from its plug-in
// entry; it loads once, when its view loads.
class CountDownViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    static constexpr const char* kClassName = "CountDownViewController";
    static constexpr const char* kCellIdentifier = "Week View Cell";
    static constexpr CGFloat kRowHeight = 54;
    static constexpr CGFloat kHeaderHeight = 48;
    static constexpr int kDaysBefore = 7;
    static constexpr int kDaysAfter = 14;

    static void registerScreen();

    // The text for an occurrence k calendar days from today: "Today",
    // "Tomorrow", "Yesterday", "%d Day before", "%d Day after".
    static std::string relativeDayText(int days);

    CountDownViewController() = default;
    ~CountDownViewController() override;

    void loadView() override;
    void viewDidLoad() override;

    void reloadTheme();
    void more();
    // Back to the screen it was pushed over.
    void back();

    const std::shared_ptr<UILabel>& dateLbl() const { return m_dateLbl; }
    const std::shared_ptr<UITableView>& mainTableVw() const { return m_mainTableVw; }
    const std::shared_ptr<UIButton>& todayButton() const { return m_todayButton; }
    const std::shared_ptr<UIButton>& menuBtn() const { return m_menuBtn; }
    const std::shared_ptr<UIButton>& backBtn() const { return m_backBtn; }
    NSDate oldestDate() const { return m_oldestDate; }
    NSDate newestDate() const { return m_newestDate; }
    const ScheduleWithOnlyDateList& schedulesAry() const { return m_schedulesAry; }

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    std::shared_ptr<UIView> m_headerVw;
    std::shared_ptr<UIButton> m_backBtn;
    std::shared_ptr<UILabel> m_dateLbl;
    std::shared_ptr<UITableView> m_mainTableVw;
    std::shared_ptr<UIButton> m_todayButton;
    std::shared_ptr<UIButton> m_menuBtn;
    NSDate m_oldestDate;
    NSDate m_newestDate;
    ScheduleWithOnlyDateList m_schedulesAry;
};

}
