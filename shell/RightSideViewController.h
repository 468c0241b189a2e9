#pragma once

#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIViewController.h"
#include "shell/SyncIndicatorView.h"

#include <memory>
#include <vector>

namespace daymark {

class Plugin;
class UIButton;
class UIImageView;

// Every row of the side menu: a plain cell with a light line at its top
// and a dark one at its bottom.
class RightSideCell : public UITableViewCell {
public:
    using UITableViewCell::UITableViewCell;
    void drawRect(const CGRect& rect) override;
};

// The menu that slides in from the right over the master screen: the
// account header with the manual sync button, the switch between the four
// calendar screens, one row per enabled plug-in and the tools row. While a
// sync request is queued or running the master screen's sync strip lies
// over the header.
class RightSideViewController : public UIViewController,
                                public UITableViewDataSource,
                                public UITableViewDelegate,
                                public UIAlertViewDelegate,
                                public SyncIndicatorSideMenu {
public:
    static constexpr const char* kCellId = "Right Side Cell";
    static constexpr int headerRow = 0;
    static constexpr int switchRow = 1;
    static constexpr int separatorRow = 2;
    static constexpr int firstPluginRow = 3;
    static constexpr int iconTag = 1110;
    static constexpr int titleTag = 1177;
    static constexpr int loginAlertTag = 1112;
    static constexpr int notLoginLabelTag = 1201;
    static constexpr int nameLabelTag = 1202;
    static constexpr int syncBtnTag = 1203;
    static constexpr int switchBtnTagBase = 1300;
    static constexpr double markerDuration = 0.3;

    // Makes the screen known to the registry as "RightSideViewController".
    static void registerScreen();

    RightSideViewController() = default;
    ~RightSideViewController() override;

    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;

    void reloadPluginArr();
    // The switch button of the master screen's shown index.
    int getActualIndexForVwSwitch() const;
    // The master index that switch button `tag` shows, and its label.
    static int masterIndexOfSwitchTag(int tag);
    static const char* labelOfSwitchTag(int tag);

    void syncBtnTapped();
    void switchVBtnTapped(int tag);

    const std::shared_ptr<UITableView>& tableVw() const { return m_tableVw; }
    const std::shared_ptr<UIImageView>& vwIndicator() const { return m_vwIndicator; }
    const std::vector<std::shared_ptr<Plugin>>& pluginArr() const { return m_pluginArr; }
    std::shared_ptr<UIView> syncIndicatorTable() const override { return m_tableVw; }

    // The display name of the signed-in account; none when logged out.
    static std::optional<std::string> accountDisplayName();

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;

private:
    void closeMenu();
    void fillHeader(UIView& content);
    void fillSwitch(UIView& content);
    void fillToolRow(UIView& content, const std::string& icon, const std::string& title, bool tools);
    void pushScreen(std::shared_ptr<UIViewController> screen);
    void openPlugin(const Plugin& plugin);

    std::shared_ptr<UITableView> m_tableVw;
    std::shared_ptr<UIImageView> m_vwIndicator;
    std::vector<std::shared_ptr<Plugin>> m_pluginArr;
    bool m_observing { false };
    // The log-in alert answers this menu, which may go while it is up.
    std::weak_ptr<UIAlertView> m_loginAlert;
};

}
