#pragma once

#include "plugins/framework/CustomTabbar.h"
#include "plugins/framework/ToolInfoView.h"
#include "shell/UINavViewController.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace daymark {

class HighlightBaseView;
class Plugin;
class UIButton;
class UIImageView;

// The tools manager: two tabs list the enabled plug-ins (tab 0, in their
// order, which the user may change) and the registry's other plug-ins
// (tab 1, by id); the user enables, disables, reorders and opens them and
// reads their descriptions in a pop-up. Each change is stored as it is
// made, the enabled list "settings" first, and the rest of the
// application told; leaving the screen stores nothing more. "settings" is
// never listed.
class ToolsMgrViewController : public UINavViewController, public CustomTabbarDelegate, public ToolInfoViewDelegate {
public:
    static constexpr std::int32_t iconTag = 1110;
    static constexpr std::int32_t nameTag = 1177;
    static constexpr std::int32_t enableBtnTag = 11818;
    static constexpr std::int32_t allEnabledNoticeTag = 48111;
    static constexpr CGRect tableFrame { { 0, 96 }, { 320, 364 } };
    static constexpr CGRect editBtnFrame { { 275, 5 }, { 40, 40 } };
    static constexpr CGRect tabbarFrame { { 73.5, 60 }, { 173, 35 } };
    static constexpr CGRect infoViewFrame { { 6.5, 92 }, { 307, 275 } };
    static constexpr CGFloat rowHeight = 50;
    static constexpr double fadeDuration = 0.3;
    static constexpr CGFloat editingTabbarAlpha = 0.6;

    // Makes the screen known by its class name "ToolsMgrViewController".
    static void registerScreen();

    ToolsMgrViewController() = default;
    ~ToolsMgrViewController() override;

    void loadView() override;
    void viewDidLoad() override;

    void loadPlugins();
    void reloadTabTitles();
    void edit();
    void back(UIControl* sender) override;
    void enableBtnTapped(UIControl& sender);
    void enablePluginAtIndexPath(const NSIndexPath& indexPath) override;
    void disablePluginAtIndexPath(const NSIndexPath& indexPath) override;
    void openPluginAtIndexPath(const NSIndexPath& indexPath) override;
    void selectedTabHasChanged(CustomTabbar& tabbar) override;
    void reloadEnabledAllPluginsVw();
    void keepRowsInView();
    void reloadTableViewCellBackground();

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    bool tableViewCanEditRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    bool tableViewCanMoveRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewCommitEditingStyleForRowAtIndexPath(
        UITableView& tableView, UITableViewCellEditingStyle editingStyle, const NSIndexPath& indexPath) override;
    void tableViewMoveRowAtIndexPathToIndexPath(
        UITableView& tableView, const NSIndexPath& sourceIndexPath, const NSIndexPath& destinationIndexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    bool edited() const { return m_edited; }
    const std::shared_ptr<UIButton>& editBtn() const { return m_editBtn; }
    const std::shared_ptr<CustomTabbar>& customTabbar() const { return m_customTabbar; }
    const std::vector<std::shared_ptr<Plugin>>& enabledPlgs() const { return m_enabledPlgs; }
    const std::vector<std::shared_ptr<Plugin>>& disabledPlgs() const { return m_disabledPlgs; }
    // The pop-up while it shows.
    std::shared_ptr<ToolInfoView> infoView() const { return m_infoView.lock(); }

private:
    int selectedTab() const;
    // The list of the selected tab.
    std::vector<std::shared_ptr<Plugin>>& shownPlgs();
    void showInfoView(const NSIndexPath& indexPath);
    // Stores the enabled list as the screen shows it and tells the rest of
    // the application.
    void storeEnabledPlugins();

    bool m_edited { false };
    std::shared_ptr<UIButton> m_editBtn;
    std::shared_ptr<CustomTabbar> m_customTabbar;
    std::vector<std::shared_ptr<Plugin>> m_enabledPlgs;
    std::vector<std::shared_ptr<Plugin>> m_disabledPlgs;
    std::weak_ptr<ToolInfoView> m_infoView;
};

}
