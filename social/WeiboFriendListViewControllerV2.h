#pragma once

#include "platform/ui/UIAlertView.h"
#include "shell/UINavViewController.h"
#include "social/WeiboFriend.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace daymark {

class CalendarManagerViewController;
class UIButton;

// The Weibo friends of the user with check marks: the calendar's Weibo
// members start checked; confirm hands every newly checked friend to the
// calendar screen as a member and takes every unchecked member away, then
// pops. Registered as "WeiboFriendListViewControllerV2".
class WeiboFriendListViewControllerV2 : public UINavViewController, public UIAlertViewDelegate {
public:
    static constexpr CGFloat kRowHeight = 50;
    static constexpr std::int32_t kFirstInvitationTag = 1001;
    static constexpr std::int32_t kCancelTag = 1002;

    WeiboFriendListViewControllerV2() = default;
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
        m_checked = m_members;
    }
    // Not retained.
    void setParentController(std::weak_ptr<CalendarManagerViewController> parent) { m_parent = std::move(parent); }

    bool isChecked(const WeiboFriend& one) const { return m_checked.count(one.userId) != 0; }
    const std::shared_ptr<UIButton>& confirmBtn() const { return m_confirmBtn; }
    const std::shared_ptr<UIButton>& cancelBtn() const { return m_cancelBtn; }

    void loadView() override;
    void viewDidLoad() override;
    void confirmChoice();
    void cancel();

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;

private:
    void handOver();
    void pop();

    WeiboFriendList m_friends;
    std::set<std::string> m_members;
    std::set<std::string> m_checked;
    std::weak_ptr<CalendarManagerViewController> m_parent;
    std::shared_ptr<UIView> m_navRightVw;
    std::shared_ptr<UIButton> m_confirmBtn;
    std::shared_ptr<UIButton> m_cancelBtn;
};

}
