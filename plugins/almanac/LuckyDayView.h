#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIView.h"

#include <memory>
#include <string>

namespace daymark {

class CalendarMonthViewDelegate;
class UIAlertView;
class UILabel;

// The lucky-day search: the range, the activity and whether it is sought
// among the suitable (宜, "y") or the avoided (忌, "j") activities, a count
// line and the matching days. The host presents the date and activity
// pickers the condition rows ask for and runs `doQuery` when it applies
// their results; the list changes only through `doQuery`.
class LuckyDayView : public UIView, public UITableViewDataSource, public UITableViewDelegate {
public:
    static constexpr std::int32_t kConditionTableTag = 10;
    static constexpr CGFloat kRowHeight = 50;

    // The view with its two tables and the count line laid out.
    static std::shared_ptr<LuckyDayView> loadFromNib();
    explicit LuckyDayView(const CGRect& frame = CGRectMake(0, 0, 320, 416));
    ~LuckyDayView() override;

    // Today to today, "嫁娶" among the suitable activities, an empty list and
    // a blank count line; no search yet.
    void customInit();
    // Searches the almanac, then redraws the count line and the list.
    void doQuery();

    NSDate startDate() const { return m_startDate; }
    void setStartDate(NSDate date) { m_startDate = date; }
    NSDate endDate() const { return m_endDate; }
    void setEndDate(NSDate date) { m_endDate = date; }
    const std::string& conditionStr() const { return m_conditionStr; }
    void setConditionStr(std::string condition) { m_conditionStr = std::move(condition); }
    const std::string& typeStr() const { return m_typeStr; }
    void setTypeStr(std::string type) { m_typeStr = std::move(type); }
    const ValueArray& resultArr() const { return m_resultArr; }

    // The host; not retained, cleared by the host before it goes.
    CalendarMonthViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(CalendarMonthViewDelegate* delegate) { m_delegate = delegate; }

    const std::shared_ptr<UITableView>& dateBtnsVw() const { return m_dateBtnsVw; }
    const std::shared_ptr<UITableView>& resultVw() const { return m_resultVw; }
    const std::shared_ptr<UILabel>& resultLbl() const { return m_resultLbl; }
    // The alert of the last tapped result row, while there is one.
    const std::shared_ptr<UIAlertView>& detailAlert() const { return m_detailAlert; }

    // "yyyy-MM-dd", the lunar month and day, the weekday.
    static std::string dayLine(NSDate date);
    // How far a day lies from today in calendar days: "Today", "Tomorrow",
    // "%d Day after", "Yesterday", "%d Day before", localised.
    static std::string distanceText(NSDate day, NSDate today);

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    std::shared_ptr<UITableViewCell> styledCell(UITableView& tableView, int row);
    void conditionTapped(int row);
    void showDetail(const Value& day);

    std::shared_ptr<UITableView> m_dateBtnsVw;
    std::shared_ptr<UITableView> m_resultVw;
    std::shared_ptr<UILabel> m_resultLbl;
    NSDate m_startDate {};
    NSDate m_endDate {};
    std::string m_conditionStr;
    std::string m_typeStr;
    ValueArray m_resultArr;
    std::shared_ptr<UIAlertView> m_detailAlert;
    CalendarMonthViewDelegate* m_delegate { nullptr };
};

}
