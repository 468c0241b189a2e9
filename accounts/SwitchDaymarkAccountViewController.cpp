/*
 * Shows a login form as a grouped table and moves the device to the account entered there. Typed
 * credentials and those handed back by the Weibo page meet in changeAccountName, which claims the
 * screen through beginLogin, runs the blocking request off the main thread and brings the result
 * back to loginReplied. On success an alert is shown, and confirming it starts the full sync and
 * leaves the screen. m_busy spans the time from beginLogin to loginReplied and keeps a second
 * login from starting. The Weibo route passes its credentials through the two text fields and
 * m_loginWithWeibo, which are picked up the next time the screen appears.
 */
#include "accounts/SwitchDaymarkAccountViewController.h"

#include "Library/CalendarLib/ScheduleCacheManager.h"
#include "accounts/AccountManager.h"
#include "accounts/AnonymousAccount.h"
#include "app/DaymarkAppDelegate.h"
#include "app/RemoteNotificationManager.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/kits/LocalNotifications.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NSStringBase64.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/TableCells.h"
#include "shell/UISyncAlertView.h"
#include "sync/SyncServiceManager.h"

namespace daymark {

namespace {

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

// A missing app delegate counts as offline, the same as a status of 0.
bool reachable()
{
    auto* app = DaymarkAppDelegate::shared();
    return app && app->getReachabilityStatus() != 0;
}

// Runs the block on the main thread and waits for it.
template<class Block>
auto onMain(Block block)
{
    if (isMainThread())
        return block();
    // The result needs a default value to start from, and the block then assigns it. Capturing by
    // reference is sound because this frame waits until the block has run.
    decltype(block()) out {};
    performOnMainThread([&] { out = block(); }, true);
    return out;
}

// The skin for which fillButtonCell places a real button in the cell instead of using the row
// itself.
constexpr int kPinkSkin = 2;

}

// The factory makes the controller with make_shared, which the calls to shared_from_this in this
// class depend on.
void SwitchDaymarkAccountViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<SwitchDaymarkAccountViewController>(); });
}

// The Weibo page and the alert were given this screen as their delegate and can outlive it, so
// both must let go of it here. Comparing with this first leaves a delegate that somebody else has
// set since untouched.
SwitchDaymarkAccountViewController::~SwitchDaymarkAccountViewController()
{
    if (auto page = m_weiboPage.lock(); page && page->webVwDelegate() == this)
        page->setWebVwDelegate(nullptr);
    if (m_shownAlert && m_shownAlert->delegate() == this)
        m_shownAlert->setDelegate(nullptr);
    detachNavTable();
}

void SwitchDaymarkAccountViewController::loadView()
{
    loadRootView();
    addNavTable(tableFrameFrom(58), UITableViewStyle::Grouped);
}

void SwitchDaymarkAccountViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    // Also the title of the login row and a part of the progress and success messages.
    m_titleStr = L("Login");
    setHeadViewTitle(m_titleStr);
    // The fields belong to the controller and not to the cells, so typed text does not depend on
    // which cell currently shows them.
    m_accountTextField = std::make_shared<UITextField>(kFieldFrame);
    m_accountTextField->autocapitalizationType = UITextAutocapitalizationType::None;
    m_accountTextField->autocorrectionType = UITextAutocorrectionType::No;
    m_passwordTextField = std::make_shared<UITextField>(kFieldFrame);
    m_passwordTextField->secureTextEntry = true;
    m_loginWithWeibo = false;
}

void SwitchDaymarkAccountViewController::viewDidAppear(bool animated)
{
    UINavViewController::viewDidAppear(animated);
    // The thread holds a strong reference, so the screen cannot be destroyed while the login check
    // or the request it starts is still running.
    auto self = std::static_pointer_cast<SwitchDaymarkAccountViewController>(shared_from_this());
    NSThread::detachNewThread([self] { self->mayAutoLogin(); }, "MayAutoLogin");
}

// Does nothing until shouldStartLoadRequest has accepted a Weibo reply and set the flag. Since
// this is already a worker thread, changeAccountName runs the request right here and does not
// start another thread.
void SwitchDaymarkAccountViewController::mayAutoLogin()
{
    if (m_loginWithWeibo)
        changeAccountWithMD5Password(false);
}

// ---- Table ----

int SwitchDaymarkAccountViewController::numberOfSectionsInTableView(UITableView&) { return 3; }

// Section 0 holds the account and password rows, section 1 the login row and section 2 the Weibo
// row, four rows in all.
int SwitchDaymarkAccountViewController::tableViewNumberOfRowsInSection(UITableView&, int section)
{
    return section == 0 ? 2 : 1;
}

CGFloat SwitchDaymarkAccountViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

std::shared_ptr<UITableViewCell> SwitchDaymarkAccountViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = dequeueBareCell(tableView, kCellIdentifier);
    auto& label = *cell->textLabel();
    label.setBackgroundColor(UIColor::clearColor());
    label.setFont(UIFont::boldSystemFontOfSize(18));
    if (indexPath.section == 0) {
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
        cell->setBackgroundColor(SkinManager::tableViewCellBgColor(indexPath.row));
        label.setTextAlignment(UITextAlignment::Left);
        label.setTextColor(SkinManager::scheduleTextColor());
        label.setText(L(indexPath.row == 0 ? "Account:" : "Password:"));
        cell->contentView()->addSubview(indexPath.row == 0 ? m_accountTextField : m_passwordTextField);
        return cell;
    }
    if (indexPath.section == 1)
        fillButtonCell(*cell, m_titleStr, &SwitchDaymarkAccountViewController::switchAccountBtnTapped);
    else
        fillButtonCell(*cell, L("Use sina weibo account loggin"), &SwitchDaymarkAccountViewController::loginWithWeiboBtnTapped);
    return cell;
}

// Gives a row its button look and its way to react. With the pink skin the label is emptied and a
// button carrying the title calls the action directly; with other skins the row stays selectable
// and the tap arrives through tableViewDidSelectRowAtIndexPath. A new button row therefore needs
// its action in both places.
void SwitchDaymarkAccountViewController::fillButtonCell(
    UITableViewCell& cell, const std::string& title, void (SwitchDaymarkAccountViewController::*action)(UIControl*))
{
    auto& label = *cell.textLabel();
    label.setTextAlignment(UITextAlignment::Center);
    label.setTextColor(SkinManager::mainTextColor());
    if (SkinManager::skinIndex() == kPinkSkin) {
        label.setText("");
        auto button = addSkinCellButton(cell, kButtonFrame, title, nullptr);
        button->addTarget(this, [this, action](UIControl& sender) { (this->*action)(&sender); }, UIControlEventTouchUpInside);
        return;
    }
    cell.setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    cell.setBackgroundColor(SkinManager::listViewCellBgColor());
    label.setText(title);
}

void SwitchDaymarkAccountViewController::tableViewDidSelectRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    // The actions lead to a network check of their own as well, because the pink skin's buttons
    // call them without passing through here.
    if (!reachable())
        return warn("No available network connection");
    if (indexPath.section == 1)
        switchAccountBtnTapped(nullptr);
    else if (indexPath.section == 2)
        loginWithWeiboBtnTapped(nullptr);
}

// ---- Log-in ----

void SwitchDaymarkAccountViewController::endEditing()
{
    m_accountTextField->resignFirstResponder();
    m_passwordTextField->resignFirstResponder();
}

void SwitchDaymarkAccountViewController::switchAccountBtnTapped(UIControl*)
{
    if (m_busy)
        return;
    endEditing();
    const std::string name = m_accountTextField->text();
    const std::string password = m_passwordTextField->text();
    // Counts UTF-16 units: "abc" is refused and "abcd" passes, and a character outside the basic
    // plane counts as two.
    if (utf16Length(name) <= 3)
        return warn("Account can not less than 4 characters");
    if (password.empty())
        return warn("Please type username and password");
    // A missing "username" reads as empty, which cannot equal a name that has passed the length
    // check.
    if (name == defaults().stringForKey("username").value_or(""))
        return warn("Please type a different account");
    // changeAccountName expects the digest, so the typed password is hashed here.
    changeAccountName(name, md5Hex(password), false);
}

// For credentials whose password field already holds the digest, as the Weibo reply leaves it;
// hashing it again would give a wrong password.
void SwitchDaymarkAccountViewController::changeAccountWithMD5Password(bool isCleanData)
{
    // Both fields are read in one block on the main thread, so name and digest belong together and
    // no worker touches the controls.
    const auto [name, digest] = onMain([this] {
        return std::pair<std::string, std::string>(m_accountTextField->text(), m_passwordTextField->text());
    });
    changeAccountName(name, digest, isCleanData);
}

// Tests and sets m_busy within one main-thread call, so two logins started at nearly the same time
// cannot both get through. A login already under way is refused silently, a missing network with a
// warning. Each true result must be followed by loginReplied, which alone clears the flag and the
// panel.
bool SwitchDaymarkAccountViewController::beginLogin()
{
    if (m_busy)
        return false;
    if (!reachable()) {
        warn("No available network connection");
        return false;
    }
    auto header = headerVw();
    // The panel repeats the header's title, so "Login" becomes "Login..."; m_titleStr stands in
    // when the header has no label.
    const std::string title = header && header->titleLbl() ? header->titleLbl()->text() : m_titleStr;
    m_busy = true;
    m_progress = UISyncAlertView::initWithLabel(formatString("%@...", title));
    m_progress->show();
    ScheduleCacheManager::getDefaultCache().clearCache();
    return true;
}

void SwitchDaymarkAccountViewController::changeAccountName(
    const std::string& name, const std::string& password, bool isCleanData)
{
    if (!onMain([this] { return beginLogin(); }))
        return;
    auto* app = DaymarkAppDelegate::shared();
    auto manager = app ? app->accountManager() : nullptr;
    auto self = std::static_pointer_cast<SwitchDaymarkAccountViewController>(shared_from_this());
    // Without an account manager the request still yields a result, so loginReplied runs and the
    // waiting panel does not stay up. The captured self keeps the screen alive until then.
    auto request = [self, manager, name, password, isCleanData] {
        const std::string result
            = manager ? manager->changeAccount(name, password, isCleanData) : AccountManager::kUnknownError;
        dispatchMainAsync([self, result, isCleanData] { self->loginReplied(result, isCleanData); });
    };
    if (isMainThread())
        NSThread::detachNewThread(request, "ChangeAccount");
    else
        request();
}

void SwitchDaymarkAccountViewController::loginReplied(const std::string& result, bool isCleanData)
{
    // Cleared before the result is looked at, so that after a failure the user can try again. The
    // failure branches return before the fields are emptied, which leaves the entry there to be
    // corrected.
    m_busy = false;
    // Moving the pointer out leaves m_progress empty while the local keeps the panel alive through
    // its dismissal.
    if (auto progress = std::move(m_progress))
        progress->dismissWithClickedButtonIndex(0, false);
    if (result == "wrongpass")
        return warn("Wrong user name or password!");
    if (result == "nouser")
        return warn("Account not exist");
    if (result != "ok")
        return warn(AccountManager::failureMessageKey(result));

    // Recorded only after the server has accepted the account, so a refused Weibo login leaves no
    // mark in the defaults.
    if (m_loginWithWeibo) {
        defaults().setBool(true, "account_login_with_weibo");
        defaults().synchronize();
    }
    m_accountTextField->setText("");
    m_passwordTextField->setText("");
    if (auto* app = DaymarkAppDelegate::shared())
        app->setShouldReloadMultiCalView(true);
    if (isCleanData)
        LocalNotificationCenter::shared().cancelAllLocalNotifications();
    // Registers the device's push token again now that the account has changed, on a thread of its
    // own so the success alert does not wait for it. Without a stored token there is nothing to
    // register.
    if (auto token = defaults().stringForKey("device_token"); token && !token->empty()) {
        NSThread::detachNewThread(
            [token = *token] { RemoteNotificationManager::defaultManager().registerUserToServerWithToken(token); },
            "push token registration");
    }
    if (m_shownAlert && m_shownAlert->delegate() == this)
        m_shownAlert->setDelegate(nullptr);
    m_shownAlert = UIAlertView::initWithTitle(L("Warning"), formatString("成功%@", m_titleStr), this, L("Confirm"));
    m_shownAlert->setTag(kSuccessAlertTag);
    m_shownAlert->show();
}

void SwitchDaymarkAccountViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, int)
{
    if (alertView.tag() != kSuccessAlertTag)
        return;
    // Lets go of the alert at once, so it cannot report to this screen a second time.
    alertView.setDelegate(nullptr);
    // Going back can drop the last other reference to this screen; this one keeps it alive until
    // the method returns.
    auto keep = shared_from_this();
    auto& sync = SyncServiceManager::defaultManager();
    // Cancelling must come first: after syncAll it would also remove the sync just requested.
    sync.cancelAllTask();
    sync.syncAll();
    back(nullptr);
}

// ---- Weibo ----

void SwitchDaymarkAccountViewController::loginWithWeiboBtnTapped(UIControl*)
{
    if (m_busy)
        return;
    if (!reachable())
        return warn("No available network connection");
    // The callback holds the screen only weakly; if the screen is gone when the reply comes, the
    // reply is dropped.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    withAnonymousAccount(shared_from_this(), formatString("%@...", m_titleStr), [weak](const std::string& result) {
        auto self = std::static_pointer_cast<SwitchDaymarkAccountViewController>(weak.lock());
        if (!self)
            return;
        if (result != "ok")
            return self->warn(AccountManager::failureMessageKey(result));
        self->openWeiboPage();
    });
}

void SwitchDaymarkAccountViewController::openWeiboPage()
{
    const auto url = SimpleWebViewController::signedInPageUrl(kWeiboLoginPage);
    if (!url)
        return warn("Unknown error");
    auto page = std::dynamic_pointer_cast<SimpleWebViewController>(
        ViewControllerRegistry::shared().controllerWithClassName("SimpleWebViewController"));
    // Null when the registry has no such screen or returns one of another type; nothing is opened
    // then.
    if (!page)
        return;
    page->setTitleStr(L("Use sina weibo account loggin"));
    page->setUrlStr(*url);
    // Title, address and delegate are set before the push, so the page is never on the navigation
    // stack without them.
    page->setWebVwDelegate(this);
    // A weak reference, needed only so that the destructor can reach a page that still exists.
    m_weiboPage = page;
    if (auto* navigation = navigationController())
        navigation->pushViewController(page, true);
}

// Watches each load of the Weibo page for the address that reports success. Returning true lets
// the page load as usual; false stops it, once the credentials have been taken from the address.
bool SwitchDaymarkAccountViewController::shouldStartLoadRequest(const NSURLRequest& request)
{
    if (!request.URL())
        return true;
    const std::string& url = request.URL()->absoluteString();
    // The same base as the log-in page's own address.
    const std::string prefix = ServerHosts::shared().baseURL(ServerHosts::web) + kWeiboSuccessPrefix;
    // An address that ends right after the prefix carries no data and loads normally.
    if (!url.starts_with(prefix) || url.size() <= prefix.size())
        return true;
    const auto decoded = decodeBase64WithString(std::string_view(url).substr(prefix.size()), NSStringEncoding::UTF8);
    if (!decoded)
        return true;
    // Exactly one colon is accepted: "user:abc" gives the account "user" and the digest "abc",
    // while "a:b:c" or a text without a colon lets the page load.
    const auto colon = decoded->find(':');
    if (colon == std::string::npos || decoded->find(':', colon + 1) != std::string::npos)
        return true;
    m_accountTextField->setText(decoded->substr(0, colon));
    m_passwordTextField->setText(decoded->substr(colon + 1));
    // Set last, after both fields are filled, because mayAutoLogin reads it on another thread as
    // the sign that they are ready.
    m_loginWithWeibo = true;
    return false;
}

// ---- Messages ----

void SwitchDaymarkAccountViewController::warn(const std::string& messageKey)
{
    // Only the alert in m_shownAlert is released by the destructor, so the one being replaced must
    // let go of this screen now.
    if (m_shownAlert && m_shownAlert->delegate() == this)
        m_shownAlert->setDelegate(nullptr);
    m_shownAlert = UIAlertView::initWithTitle(L("Warning"), L(messageKey), nullptr, L("Confirm"));
    m_shownAlert->show();
}

}
