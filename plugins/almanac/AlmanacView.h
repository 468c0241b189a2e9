#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIView.h"
#include "shell/CustomCheckbox.h"

#include <memory>
#include <string>
#include <vector>

namespace daymark {

class CalendarMonthViewDelegate;
class UIButton;
class UILabel;

// The almanac of one day: a date line (Gregorian date, lunar month and day,
// weekday), a stem-branch line (year, month and day), the seven almanac rows
// of the common database and the check box of the show-on-calendar switch.
//
// Hosts make it with `loadFromNib`, set the delegate (or none) and the tag
// `kTag`, may move it, call `customInit` once and add it to their view; to
// show another day they call `setCurrentDate` and then `reload`. A tap on
// the date row asks the delegate for the date picker (type 0, current day).
class AlmanacView : public UIView,
                    public CustomCheckboxDelegate,
                    public UITableViewDataSource,
                    public UITableViewDelegate {
public:
    static constexpr std::int32_t kTag = 1000;
    static constexpr std::int32_t kDateTableTag = 10;
    static constexpr std::int32_t kAlmanacTableTag = 11;
    static constexpr CGRect checkboxFrame { { 82, 374 }, { 36, 36 } };
    static constexpr CGFloat kDateRowHeight = 50;
    // The almanac rows: the text's height (at least this) plus the padding.
    static constexpr CGFloat kMinTextHeight = 22;
    static constexpr CGFloat kRowPadding = 10;
    // The texts sit right of the row titles, this far from the table's edge.
    static constexpr CGFloat kTextInset = 70;

    // The page with its tables and text button laid out; nothing filled yet.
    static std::shared_ptr<AlmanacView> loadFromNib();
    explicit AlmanacView(const CGRect& frame = CGRectMake(0, 0, 320, 416));
    ~AlmanacView() override;

    // Builds the page for today and the switch's check box; ends with reload.
    void customInit();
    // Sets the day to show; reload redraws it.
    void setCurrentDate(NSDate date) { currentDate = date; }
    // Reads the day's almanac and redraws both labels and the seven rows.
    void reload();
    // Whether the box now differs from the switch as customInit found it.
    bool hasChangeConfig() const;
    // The text button beside the box: flips the box, which writes the switch.
    void showBtnTapped();
    void checkboxValueChanged(CustomCheckbox& sender) override;

    // The host; not retained, cleared by the host before it goes.
    CalendarMonthViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(CalendarMonthViewDelegate* delegate) { m_delegate = delegate; }

    // The height of an almanac row for the current texts.
    CGFloat almanacRowHeight(int row);

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    bool _origConf { false };
    std::shared_ptr<UILabel> dateLbl;
    std::shared_ptr<UILabel> lunarLbl;
    std::shared_ptr<UIButton> showBtn;
    std::shared_ptr<CustomCheckbox> checkbox;
    std::shared_ptr<UITableView> dateBtnVw;
    std::shared_ptr<UITableView> almanacVw;
    NSDate currentDate {};
    std::vector<std::string> labelArray;
    std::vector<std::string> almanacNameArray;
    ValueDictionary almanacDict;

private:
    std::string almanacText(int row) const;
    std::shared_ptr<UITableViewCell> dateCell(UITableView& tableView);
    std::shared_ptr<UITableViewCell> almanacCell(UITableView& tableView, int row);

    CalendarMonthViewDelegate* m_delegate { nullptr };
};

}
