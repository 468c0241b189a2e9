#include "social/WeiboFriendListViewControllerV2.h"

#include "accounts/CalendarManagerViewController.h"
#include "editor/SubScreenSupport.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"

namespace daymark {

namespace {

std::string L(std::string_view key) { return NSLocalizedString(key, ""); }

}

WeiboFriendListViewControllerV2::~WeiboFriendListViewControllerV2()
{
    if (auto parent = m_parent.lock(); parent && parent->shownAlert() && parent->shownAlert()->delegate() == this)
        parent->shownAlert()->setDelegate(nullptr);
    if (navTableVw()) {
        navTableVw()->setDataSource(nullptr);
        navTableVw()->setDelegate(nullptr);
    }
}

void WeiboFriendListViewControllerV2::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "WeiboFriendListViewControllerV2", [] { return std::make_shared<WeiboFriendListViewControllerV2>(); });
}

void WeiboFriendListViewControllerV2::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 460));
    setView(root);
    auto table = std::make_shared<UITableView>(
        CGRectMake(0, NavHeaderView::height, 320, 460 - NavHeaderView::height));
    table->setDataSource(this);
    table->setDelegate(this);
    root->addSubview(table);
    setNavTableVw(table);
}

void WeiboFriendListViewControllerV2::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(L("Weibo find friend"));
    if (auto header = headerVw())
        header->backBtn()->setHidden(true);
    auto buttons = installConfirmCancelButtons(*this,
        [](UIViewController& self) { static_cast<WeiboFriendListViewControllerV2&>(self).confirmChoice(); },
        [](UIViewController& self) { static_cast<WeiboFriendListViewControllerV2&>(self).cancel(); });
    m_navRightVw = buttons.navRightVw;
    m_confirmBtn = buttons.confirmBtn;
    m_cancelBtn = buttons.cancelBtn;
}

void WeiboFriendListViewControllerV2::confirmChoice()
{
    auto parent = m_parent.lock();
    // Inviting by Weibo posts a reminder on the user's account: the first
    // time for this calendar the user says yes to it.
    if (parent && m_members.empty() && !m_checked.empty()) {
        parent->showWarning("Using weibo to invite friends will issue reminder weibo. Continue?", kFirstInvitationTag, this);
        return;
    }
    handOver();
}

void WeiboFriendListViewControllerV2::handOver()
{
    if (auto parent = m_parent.lock()) {
        for (const auto& one : m_friends) {
            const bool checked = isChecked(*one);
            const bool member = m_members.count(one->userId) != 0;
            if (checked && !member)
                parent->addUser(one->screenName, 2, one->accountId, "-200");
            else if (!checked && member)
                parent->removeUser(one->userId);
        }
    }
    pop();
}

void WeiboFriendListViewControllerV2::cancel()
{
    if (auto parent = m_parent.lock()) {
        parent->showWarning("Confirm to cancel the invitation?", kCancelTag, this);
        return;
    }
    pop();
}

void WeiboFriendListViewControllerV2::pop()
{
    auto keep = shared_from_this();
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

void WeiboFriendListViewControllerV2::alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex)
{
    if (buttonIndex != 0)
        return;
    if (alertView.tag() == kFirstInvitationTag)
        handOver();
    else if (alertView.tag() == kCancelTag)
        pop();
}

int WeiboFriendListViewControllerV2::tableViewNumberOfRowsInSection(UITableView&, int)
{
    return static_cast<int>(m_friends.size());
}

CGFloat WeiboFriendListViewControllerV2::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

std::shared_ptr<UITableViewCell> WeiboFriendListViewControllerV2::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = createTableViewCell(tableView, "Weibo Friend Cell");
    for (const auto& sub : std::vector<std::shared_ptr<UIView>>(cell->contentView()->subviews()))
        sub->removeFromSuperview();
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(indexPath.row));
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= m_friends.size())
        return cell;
    const WeiboFriend& one = *m_friends[static_cast<std::size_t>(indexPath.row)];
    cell->contentView()->addSubview(
        createDefaultLabel(CGRectMake(15, 7, 240, 36), 16, SkinManager::mainTextColor(), one.screenName));
    cell->setAccessoryType(isChecked(one) ? UITableViewCellAccessoryType::Checkmark : UITableViewCellAccessoryType::None);
    return cell;
}

void WeiboFriendListViewControllerV2::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= m_friends.size())
        return;
    const std::string& key = m_friends[static_cast<std::size_t>(indexPath.row)]->userId;
    if (!m_checked.erase(key))
        m_checked.insert(key);
    if (auto cell = tableView.cellForRowAtIndexPath(indexPath))
        cell->setAccessoryType(m_checked.count(key) ? UITableViewCellAccessoryType::Checkmark
                                                     : UITableViewCellAccessoryType::None);
}

}
