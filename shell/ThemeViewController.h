#pragma once

#include "shell/UINavViewController.h"

namespace daymark {

// The skin chooser: the three skins with icon and name, a check mark on the
// current one. Picking another makes it current, stores "skin_index" at
// once and raises the six theme reload flags through which the long-lived
// screens re-apply their skin when they next appear.
class ThemeViewController : public UINavViewController {
public:
    static constexpr const char* kCellIdentifier = "Theme View Cell";
    static constexpr std::int32_t kCheckmarkTag = 1001;
    static constexpr CGFloat kRowHeight = 60;

    ThemeViewController() = default;
    ~ThemeViewController() override;

    void loadView() override;
    void viewDidLoad() override;

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
};

}
