/*
 * Offers ways to find friends and carries out the Weibo invitation. A tap on that row checks the
 * network and the stored binding, then opens a dialog with a prepared text. The dialog calls
 * sendBtnWasTapped, which posts from a thread of its own and returns to the main thread for the
 * progress alert and the result. Each alert carries a tag, and the click handler decides from the
 * tag alone whether to open the account screen.
 */
#include "social/FriendFindViewController.h"

#include "accounts/AccountManagerViewController.h"
#include "app/DaymarkAppDelegate.h"
#include "feeds/FeedManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/UISyncAlertView.h"

namespace daymark {

namespace {

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

// A missing key reads as an empty string, so callers need to test only for empty.
std::string storedText(const char* key) { return defaults().stringForKey(key).value_or(""); }

// The app delegate's status is preferred, with 0 meaning no connection. The direct query to the
// web host serves only when there is no app delegate.
bool networkReachable()
{
    if (auto* app = DaymarkAppDelegate::shared())
        return app->getReachabilityStatus() != 0;
    return Reachability::reachabilityWithHostName(ServerHosts::shared().host(ServerHosts::web))
               ->currentReachabilityStatus()
        != NotReachable;
}

}

FriendFindViewController::FriendFindViewController() { setNav_Header_Type(NavHeaderView::Friend); }

FriendFindViewController::~FriendFindViewController()
{
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
    // The dialog is released only while it still points here; if another object has become its
    // delegate, that link is left alone.
    if (m_dialog && m_dialog->btnDelegate() == this)
        m_dialog->setBtnDelegate(nullptr);
    detachNavTable();
}

void FriendFindViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<FriendFindViewController>(); });
}

std::string FriendFindViewController::invitationText(const std::string& userName)
{
    const Value domain = NSBundle::mainBundle().objectForInfoDictionaryKey("WebSiteDomain");
    const std::string* site = domain.text();
    std::string address = site && !site->empty() ? *site : std::string("www.daymark.invalid");
    if (address.find("://") == std::string::npos)
        address = "http://" + address;
    // The address is appended after formatting, so a percent sign in it is not taken for a format
    // code.
    return formatString(kInvitationFormat, userName) + address;
}

void FriendFindViewController::loadView()
{
    auto root = loadRootView();
    // The search bar has no behaviour here; it stays hidden under the list.
    m_searchBar = std::make_shared<UISearchBar>(CGRectMake(0, NavHeaderView::height, 320, 44));
    m_searchBar->setHidden(true);
    root->addSubview(m_searchBar);
    addNavTable(tableFrameFrom(NavHeaderView::height + 10));
    m_frameView = std::make_shared<UIView>(root->bounds());
    // viewDidLoad lays this view over the whole screen, table included. With interaction left on,
    // it would take the taps meant for the rows.
    m_frameView->setUserInteractionEnabled(false);
}

void FriendFindViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(L("Find friends"));
    view()->setBackgroundColor(rgb(237, 237, 237));
    navTableVw()->setBackgroundColor(UIColor::clearColor());
    navTableVw()->setSeparatorColor(rgb(215, 215, 215));
    // Added last so that it lies above the list.
    view()->addSubview(m_frameView);
}

int FriendFindViewController::tableViewNumberOfRowsInSection(UITableView&, int) { return 2; }

CGFloat FriendFindViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kRowHeight; }

std::shared_ptr<UITableViewCell> FriendFindViewController::tableViewCellForRowAtIndexPath(
    UITableView&, const NSIndexPath& indexPath)
{
    // Two rows: each is made anew.
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kCellIdentifier);
    cell->setFrame(CGRectMake(0, 0, 320, kRowHeight));
    cell->setBackgroundColor(UIColor::whiteColor());
    // This one test picks both the icon and the label, so the two cannot disagree; any row other
    // than kContactsRow is drawn as the Weibo row.
    const bool contacts = indexPath.row == kContactsRow;
    auto icon = std::make_shared<UIImageView>(
        UIImage::imageNamed(contacts ? "friend_by_contacts.png" : "friend_invite_weibo.png"));
    icon->setFrame(CGRectMake(0, 0, 53, kRowHeight));
    cell->contentView()->addSubview(icon);
    // The text starts at 63, which is 10 to the right of the 53 wide icon.
    auto text = std::make_shared<UILabel>(CGRectMake(63, 0, 200, kRowHeight));
    text->setBackgroundColor(UIColor::clearColor());
    text->setFont(UIFont::boldSystemFontOfSize(16));
    text->setTextColor(rgb(84, 106, 124));
    text->setText(L(contacts ? "Invite contacts friend" : "Weibo find friend"));
    cell->contentView()->addSubview(text);
    cell->setAccessoryView(std::make_shared<UIImageView>(SkinManager::tableDarkAccessoryImage()));
    return cell;
}

void FriendFindViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row == kWeiboRow)
        inviteWeiboFollowers();
}

// The checks run from the outside in: network, binding, then dialog. Without a network it returns
// with no message; without a binding it explains what is needed and stops before a dialog is made.
void FriendFindViewController::inviteWeiboFollowers()
{
    if (!networkReachable())
        return;
    if (storedText("weibo_id").empty()) {
        // The automatically registered account counts as not signed in.
        const bool loggedOut = storedText("userid").empty() || defaults().boolForKey("account_init");
        // Message and tag are chosen by the same flag and must stay paired. Both tags lead to the
        // account screen once the alert is closed.
        showAlert("提醒", loggedOut ? "您还未登录,请先登录!" : "您还没有绑定微博，请先绑定微博!",
            loggedOut ? kNotLoggedInTag : kNotBoundTag);
        return;
    }
    // A dialog from an earlier tap is detached first, so that its send button can no longer start
    // a post through this screen.
    if (m_dialog && m_dialog->btnDelegate() == this)
        m_dialog->setBtnDelegate(nullptr);
    m_dialog = RetweetViewController::initWithAccountName(
        storedText("weibo_nickname"), invitationText(storedText("username")));
    // The delegate is in place before the dialog shows, so no tap can be missed.
    m_dialog->setBtnDelegate(this);
    m_dialog->show();
}

void FriendFindViewController::showAlert(const std::string& title, const std::string& message, int tag)
{
    // The replaced alert is cut off, which leaves the newest one as the only alert that can reach
    // the click handler.
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
    m_shownAlert = UIAlertView::initWithTitle(title, message, this, "确定");
    // The handler tells alerts apart by this value alone, so it is set before the alert can be
    // tapped.
    m_shownAlert->setTag(tag);
    m_shownAlert->show();
}

void FriendFindViewController::sendBtnWasTapped(const std::string& text)
{
    // Every alert is raised on the main thread; the thread waits for each,
    // so the progress alert is up before the post and is dismissed only
    // after the result.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The screen is locked afresh inside each main-thread block and not for the length of the
    // post, so a slow request does not keep it alive. The text is captured by value because the
    // caller's string may be gone before the thread reads it.
    auto screen = [weak] { return std::static_pointer_cast<FriendFindViewController>(weak.lock()); };
    NSThread::detachNewThread(
        [text, screen] {
            performOnMainThread(
                [screen] {
                    if (auto self = screen()) {
                        self->m_progressAlert = UISyncAlertView::initWithLabel("正在发布到微博");
                        self->m_progressAlert->show();
                    }
                },
                true);
            // The post runs off the main thread, and its number passes unchanged to showResult.
            const int result = FeedManager::shareToWeibo(text, std::nullopt);
            performOnMainThread(
                [screen, result] {
                    if (auto self = screen())
                        self->showResult(result);
                },
                true);
            performOnMainThread(
                [screen] {
                    if (auto self = screen())
                        self->dismissIndicator();
                },
                true);
        },
        "weibo invitation");
}

// Turns the answer of the post into an alert. A 0 raises none, so only the progress alert goes
// away. Answers 1 and 2 get tags that open the account screen on closing; 3 gets kFailedTag, which
// the click handler ignores, as a new binding would not help there.
void FriendFindViewController::showResult(int result)
{
    switch (result) {
    case 0:
        return;
    case 1:
        showAlert("提示", "您还没有绑定微博", kNoWeiboTag);
        return;
    case 2:
        showAlert("提示", "分享到微博没有成功,请尝试重新绑定微博", kTokenErrorTag);
        return;
    case 3:
        showAlert("提示", "分享到微博没有成功,您可能已经分享过该活动!", kFailedTag);
        return;
    default:
        // Not signed in (4) and no usable reply (-1) read as the missing
        // binding, with tags that lead nowhere.
        showAlert("提示", "您还没有绑定微博", result + kOtherAnswerBase);
        return;
    }
}

void FriendFindViewController::dismissIndicator()
{
    // Moving the pointer out empties the member before the alert is dismissed, so a second call
    // finds null and does nothing.
    if (auto alert = std::move(m_progressAlert))
        alert->dismissWithClickedButtonIndex(0, false);
}

// The button index is ignored because showAlert gives each alert a single button.
void FriendFindViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, int)
{
    const int tag = alertView.tag();
    if (tag == kNotLoggedInTag || tag == kNotBoundTag || tag == kNoWeiboTag || tag == kTokenErrorTag)
        openAccountScreen();
}

// Does nothing when the registry returns no screen or this one is not inside a navigation
// controller.
void FriendFindViewController::openAccountScreen()
{
    auto screen = ViewControllerRegistry::shared().controllerWithClassName(AccountManagerViewController::kClassName);
    if (screen && navigationController())
        navigationController()->pushViewController(std::move(screen), true);
}

}
