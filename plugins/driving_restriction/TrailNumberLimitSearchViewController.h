#pragma once

#include "platform/foundation/NSDate.h"
#include "shell/MonthPickerViewController.h"
#include "shell/UINavViewController.h"

#include <memory>
#include <optional>
#include <string>

namespace daymark {

class UIAlertView;
class UIButton;
class UILabel;

// Which two tail digits are restricted on a day the user picks, by the
// stored rules. It opens on today; days before today and after the end of
// the last stored rule are refused with an alert while the date sheet
// stays. A day that no stored rule covers is said to be unknown, never
// free; with no rule stored at all there is no last end to refuse a later
// day by, so every day from today on is answered so, and the note says
// that no rule is there.
class TrailNumberLimitSearchViewController : public UINavViewController, public MonthPickerHost {
public:
    static constexpr const char* kCellIdentifier = "search auto restricted cell";
    static constexpr std::int32_t kPickerViewTag = 103;
    static constexpr CGFloat kScreenHeight = 460;
    static constexpr CGRect kCoverFrame { { 0, 48 }, { 320, 412 } };
    static constexpr CGRect kValueLabelFrame { { 100, 13 }, { 160, 26 } };
    static constexpr const char* kNoRestriction = "不限行";
    static constexpr const char* kRulesUnknown = "限行规则未知";

    TrailNumberLimitSearchViewController() = default;
    ~TrailNumberLimitSearchViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const override;

    // Shows the date and its restricted digits.
    void loadInformationOfDate(NSDate date);
    void showDatePicker();
    // The sheet's confirm and the cover: the picked date, when in range.
    void switchDate() override;
    // Slides the sheet out; it goes when the slide ends.
    void dismissPicker() override;
    // Closes a shown sheet first, then leaves.
    void back(UIControl* sender) override;

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForFooterInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UIView> tableViewViewForFooterInSection(UITableView& tableView, int section) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    // The note under the rows, three lines.
    static std::string noteText();

    const std::shared_ptr<UILabel>& dateLabel() const { return m_dateLabel; }
    const std::shared_ptr<UILabel>& limitNumberLabel() const { return m_limitNumberLabel; }
    const std::shared_ptr<UIButton>& coverButton() const { return m_coverButton; }
    const std::shared_ptr<MonthPickerViewController>& monthPickerVwCtrl() const { return m_monthPickerVwCtrl; }
    const std::shared_ptr<UITableView>& aTabelView() const { return navTableVw(); }
    const std::optional<NSDate>& shownDate() const { return m_shownDate; }

private:
    void showAlert(const std::string& message);

    std::shared_ptr<UILabel> m_dateLabel;
    std::shared_ptr<UILabel> m_limitNumberLabel;
    std::shared_ptr<UIButton> m_coverButton;
    std::shared_ptr<MonthPickerViewController> m_monthPickerVwCtrl;
    std::shared_ptr<UIAlertView> m_shownAlert;
    std::optional<NSDate> m_shownDate;
};

}
