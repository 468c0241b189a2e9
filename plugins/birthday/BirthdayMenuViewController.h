#pragma once

#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

#include <memory>
#include <string>

namespace daymark {

class UIImageView;

// What a birthday list screen gives its menu.
class BirthdayMenuViewControllerDelegate {
public:
    virtual ~BirthdayMenuViewControllerDelegate() = default;
    virtual int numberOfMenuItems() = 0;
    virtual std::string menuTitleForRow(int row) = 0;
    virtual void didSelectMenuAtRow(int row) = 0;
};

// The birthday lists' menu, shown in a popover: one 35-point row per entry
// over "birthday_menu_bg.png", which stretches below its top cap to
// n × 35 + 49 points. The first row stands out in the birthday teal.
class BirthdayMenuViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    static constexpr CGFloat kWidth = 140;
    static constexpr CGFloat kRowHeight = 35;
    static constexpr CGFloat kExtraHeight = 49;
    static constexpr int kBackgroundTopCap = 10;

    static CGFloat heightForRows(int rows) { return rows * kRowHeight + kExtraHeight; }

    // Not owned; set before the view loads.
    BirthdayMenuViewControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(BirthdayMenuViewControllerDelegate* delegate) { m_delegate = delegate; }

    void loadView() override;
    void viewDidLoad() override;

    // The size the popover gives the menu, known once the view has loaded.
    CGSize contentSizeForViewInPopover() const { return m_contentSize; }
    const std::shared_ptr<UITableView>& tableVw() const { return m_tableVw; }
    const std::shared_ptr<UIImageView>& imgView() const { return m_imgView; }

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    int rowCount() const { return m_delegate ? m_delegate->numberOfMenuItems() : 0; }

    BirthdayMenuViewControllerDelegate* m_delegate { nullptr };
    std::shared_ptr<UITableView> m_tableVw;
    std::shared_ptr<UIImageView> m_imgView;
    CGSize m_contentSize { kWidth, kExtraHeight };
};

}
