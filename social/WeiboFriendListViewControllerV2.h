#pragma once

#include "platform/ui/UIAlertView.h"
#include "platform/ui/UISearchDisplayController.h"
#include "shell/UINavViewController.h"
#include "social/WeiboFriend.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace daymark {

class CalendarManagerViewController;
class NSThread;
class UIActivityIndicatorView;
class UIButton;
class UISearchBar;

// The Weibo friends of the user, in sections by the first letter of the
// pinyin of their screen names, with a section index and a search bar; the
// calendar's Weibo members start chosen. A tap toggles a friend; confirm
// hands every newly chosen friend to the calendar screen as a member and
// takes every unchosen member away, then pops. The sections are built on a
// grouping thread and kept in the user defaults ("weibo_friends_dict"), so
// that the next visit shows them at once. Registered as
// "WeiboFriendListViewControllerV2".
class WeiboFriendListViewControllerV2 : public UINavViewController,
                                        public UIAlertViewDelegate,
                                        public UISearchDisplayDelegate {
public:
    static constexpr CGFloat kRowHeight = 50;
    static constexpr CGFloat kSectionHeaderHeight = 20;
    static constexpr std::int32_t kFirstInvitationTag = 1001;
    static constexpr std::int32_t kCancelTag = 1002;
    // The section index shows from this many rows on.
    static constexpr int kIndexMinimumRows = 8;
    static constexpr const char* kCacheKey = "weibo_friends_dict";
    static constexpr const char* kPlaceholderImage = "friend_img_placeholder.png";

    using FriendMap = std::map<std::string, std::shared_ptr<WeiboFriend>>;
    using Sections = std::map<std::string, WeiboFriendList>;

    WeiboFriendListViewControllerV2();
    ~WeiboFriendListViewControllerV2() override;
    static void registerScreen();

    void setFriendArr(WeiboFriendList friends) { m_friends = std::move(friends); }
    const WeiboFriendList& friendArr() const { return m_friends; }
    // The member keys of the calendar's Weibo members.
    template <typename Map> void setWeiboDict(const Map& members)
    {
        m_members.clear();
        for (const auto& [key, member] : members)
            m_members.insert(key);
    }
    // Not retained.
    void setParentController(std::weak_ptr<CalendarManagerViewController> parent) { m_parent = std::move(parent); }

    // Chosen: newly added, or a member not taken away.
    bool isChecked(const WeiboFriend& one) const;
    const FriendMap& weiboAddDict() const { return m_addDict; }
    const FriendMap& weiboRemoveDict() const { return m_removeDict; }
    const std::vector<std::string>& pinyinKeyArray() const { return m_keys; }
    const Sections& friendDetailDictionay() const { return m_sections; }
    const WeiboFriendList& filteredfriendArr() const { return m_filtered; }
    // Whether this screen's own grouping has been installed.
    bool groupingInstalled() const { return m_groupingInstalled; }
    const std::shared_ptr<UIButton>& confirmBtn() const { return m_confirmBtn; }
    const std::shared_ptr<UIButton>& cancelBtn() const { return m_cancelBtn; }
    const std::shared_ptr<UIView>& editingButtonsVw() const { return m_navRightVw; }
    const std::shared_ptr<UISearchBar>& searchBar() const { return m_searchBar; }
    UISearchDisplayController* searchDisplay() const { return m_searchDisplay.get(); }
    const std::shared_ptr<UIActivityIndicatorView>& aiVw() const { return m_aiVw; }
    // Called on the grouping thread after each friend with the number
    // grouped so far; set before the screen is shown.
    void setGroupingStepObserver(std::function<void(std::size_t)> observer) { m_stepObserver = std::move(observer); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void back(UIControl* sender) override;
    void confirmChoice();
    void cancel();
    void filterContentForSearchText(const std::string& text);

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    std::string tableViewTitleForHeaderInSection(UITableView& tableView, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(UITableView& tableView) override;
    int tableViewSectionForSectionIndexTitleAtIndex(UITableView& tableView, const std::string& title, int index) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;
    bool searchDisplayControllerShouldReloadTableForSearchString(
        UISearchDisplayController& controller, const std::string& searchString) override;
    bool searchDisplayControllerShouldReloadTableForSearchScope(UISearchDisplayController& controller, int searchOption) override;

private:
    struct Grouping;

    bool isResults(const UITableView& tableView) const;
    std::shared_ptr<WeiboFriend> friendAt(const UITableView& tableView, const NSIndexPath& indexPath) const;
    int rowCount() const;
    void showCachedGrouping();
    void startGrouping();
    void cancelGrouping();
    void stopGrouping();
    void refreshData(Sections sections);
    void toggle(const WeiboFriend& one);
    void handOver();
    void pop();

    WeiboFriendList m_friends;
    std::set<std::string> m_members;
    FriendMap m_addDict;
    FriendMap m_removeDict;
    Sections m_sections;
    std::vector<std::string> m_keys;
    WeiboFriendList m_filtered;
    std::shared_ptr<Grouping> m_grouping;
    std::shared_ptr<NSThread> m_groupHandlingThread;
    std::function<void(std::size_t)> m_stepObserver;
    bool m_groupingInstalled { false };
    std::weak_ptr<CalendarManagerViewController> m_parent;
    std::shared_ptr<UISearchBar> m_searchBar;
    std::unique_ptr<UISearchDisplayController> m_searchDisplay;
    std::shared_ptr<UIActivityIndicatorView> m_aiVw;
    std::shared_ptr<UIView> m_navRightVw;
    std::shared_ptr<UIButton> m_confirmBtn;
    std::shared_ptr<UIButton> m_cancelBtn;
};

}
