#pragma once

#include "platform/ui/UIAlertView.h"
#include "platform/ui/UISearchDisplayController.h"
#include "shell/UINavViewController.h"
#include "social/Friend.h"
#include "views/ScheduleEditorScreen.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class UIActivityIndicatorView;
class UIButton;
class UISearchBar;

// The friends of the signed-in account, in sections by the first letter of
// the pinyin of their names, with a side index from eight friends on, a
// live search over names and pinyin, and a button to the find-friends
// screen. A friend opens that friend's calendar. The list is loaded on a
// thread when the screen loads, and again on the next appearance after
// `setBReloadData(true)`. Registered as "FriendListViewController".
class FriendListViewController : public UINavViewController, public UISearchDisplayDelegate, public LoginAlertScreen {
public:
    static constexpr const char* kClassName = "FriendListViewController";
    static constexpr CGFloat kRowHeight = 50;
    static constexpr CGFloat kSectionHeaderHeight = 22;
    static constexpr int kIndexFromFriends = 8;
    static constexpr CGRect kSearchBarFrame { { 0, 48 }, { 320, 44 } };

    FriendListViewController();
    ~FriendListViewController() override;
    static void registerScreen();

    bool bReloadData() const { return m_bReloadData; }
    void setBReloadData(bool reload) { m_bReloadData = reload; }

    const std::vector<std::shared_ptr<Friend>>& friendArr() const { return m_friendArr; }
    const std::vector<std::string>& pinyinKeyArray() const { return m_pinyinKeyArray; }
    const std::vector<std::shared_ptr<Friend>>& filteredfriendArr() const { return m_filteredfriendArr; }
    const std::shared_ptr<UIButton>& findFriendBtn() const { return m_findFriendBtn; }
    const std::shared_ptr<UISearchBar>& searchBar() const { return m_searchBar; }
    UISearchDisplayController* searchDisplay() const { return m_searchDisplay.get(); }
    // How many loads have been handed over.
    int loadsDone() const { return m_loadsDone; }

    std::shared_ptr<UIAlertView> showLoginAlertView(UIAlertViewDelegate* delegate, int viewTag) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void findFriendsBtnTapped();
    void filterContentForSearchText(const std::string& searchText);
    // The friend of a row of either table, or nullptr.
    std::shared_ptr<Friend> friendAt(UITableView& tableView, const NSIndexPath& indexPath) const;

    bool searchDisplayControllerShouldReloadTableForSearchString(
        UISearchDisplayController& controller, const std::string& searchString) override;
    bool searchDisplayControllerShouldReloadTableForSearchScope(
        UISearchDisplayController& controller, int searchOption) override;

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    std::string tableViewTitleForHeaderInSection(UITableView& tableView, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(UITableView& tableView) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    struct Loaded {
        std::vector<std::shared_ptr<Friend>> friends;
        std::map<std::string, std::vector<std::shared_ptr<Friend>>> sections;
        std::vector<std::string> keys;
    };
    static Loaded loadFriends();
    void startLoading();
    void getFriendListThreadDone(Loaded loaded);
    bool isResults(const UITableView& tableView) const { return &tableView != navTableVw().get(); }

    std::vector<std::shared_ptr<Friend>> m_friendArr;
    std::map<std::string, std::vector<std::shared_ptr<Friend>>> m_friendDetailDictionay;
    std::vector<std::string> m_pinyinKeyArray;
    std::vector<std::shared_ptr<Friend>> m_filteredfriendArr;
    std::shared_ptr<UIButton> m_findFriendBtn;
    std::shared_ptr<UIActivityIndicatorView> m_aiVw;
    std::shared_ptr<UISearchBar> m_searchBar;
    std::unique_ptr<UISearchDisplayController> m_searchDisplay;
    std::shared_ptr<UIView> m_frameView;
    bool m_bReloadData { false };
    int m_loadsDone { 0 };
};

}
