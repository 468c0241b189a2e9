/*
 * Runs the account screen, which shows a log-in form and service log-in rows while the account is
 * anonymous, and service bindings, account editing and wiping once it is signed in. The stored
 * settings decide which of the two is drawn, and reload() redraws from them after a change. A
 * password log-in or a service page ends in a background request whose reply returns to the main
 * queue, then a success alert leads into the push registration and sync steps. Alerts drive the
 * rest: each carries a tag, and one delegate method picks the action by tag and button. Log-out
 * empties the stores, the settings and the in-memory service flags together.
 */
#include "accounts/AccountManagerViewController.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/ScheduleCacheManager.h"
#include "accounts/AccountManager.h"
#include "accounts/AnonymousAccount.h"
#include "app/DaymarkAppDelegate.h"
#include "app/RemoteNotificationManager.h"
#include "feeds/FeedManager.h"
#include "notes/NoteManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/LocalNotifications.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/framework/PluginMessage.h"
#include "shell/NSStringBase64.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/TableCells.h"
#include "shell/UIColorCategory.h"
#include "shell/UISyncAlertView.h"
#include "sync/SyncServiceManager.h"
#include "views/MasterViewController.h"

namespace daymark {

namespace {

NSUserDefaults& settings() { return NSUserDefaults::standardUserDefaults(); }

// Status 0 counts as no connection. Without an app delegate the answer is also false, so the
// callers warn instead of starting a request.
bool networkReachable()
{
    auto* app = DaymarkAppDelegate::shared();
    return app && app->getReachabilityStatus() != 0;
}

// Values compared with SkinManager::skinIndex(). Both skins give the footer buttons a border; the
// pink one also widens the switch button.
constexpr int kBrownSkin = 1;
constexpr int kPinkSkin = 2;

// The log-in pages of the anonymous section's rows 0 to 3.
struct LoginPage {
    // A template with two %@ slots, the user id first and the password second, as the query names
    // show. openLoginPage passes it to signedInPageUrl, so a new entry needs the same two slots in
    // the same order.
    const char* path;
    // Where true, openLoginPage also shows the follow-us view on the page: rows 0 and 1, QQ and
    // Weibo.
    bool followUs;
};
constexpr LoginPage kLoginPages[] = {
    { "/qt/m-login.do?userId=%@&password=%@", true },
    { "/weibo/m-loginV2.do?userId=%@&password=%@", true },
    { "/baidu/m-login.do?userId=%@&password=%@", false },
    { "/qh360/m-login.do?userId=%@&password=%@", false },
};
// Indexed by the same row as kLoginPages and kLoginRowIcons, so the three arrays must keep one
// order and length. Row 2, for example, must be Baidu in each. The title serves both as the cell's
// text and as the opened page's title.
constexpr const char* kLoginRowTitles[] = { "Use QQ account loggin", "Use sina weibo account loggin",
    "Use baidu account loggin", "Use 360 account loggin" };
constexpr const char* kLoginRowIcons[] = { "qq_logo.png", "account_weibo_logo.png", "baidu_logo.png", "qihu360_logo.png" };

// The keys that a log-out removes, in this order; "device_token" stays.
constexpr const char* kAccountKeys[] = { "username", "account_init", "userid", "calendarID", "calendarName", "created",
    "password", "uuid", "google", "google_state", "weibo_state", "weibo_id", "weibo_nickname", "weibo_token",
    "weibo_token_secret", "account_login_with_weibo", "baidu_id", "baidu_bind", "baidu_state", "baidu_nickname",
    "account_login_with_baidu", "qihu360_id", "qihu360_bind", "qihu360_state", "qihu360_nickname",
    "account_login_with_qihu360", "qq_id", "qq_bind", "qq_state", "qq_nickname", "account_login_with_qq",
    "weibo_friends_dict" };

// A missing key reads as "", so callers can't tell it from a stored empty string. isAnonymous asks
// for the optional itself because it needs that difference.
std::string storedSetting(const char* key) { return settings().stringForKey(key).value_or(""); }

}

void AccountManagerViewController::registerScreen()
{
    // The factory uses make_shared because the screen calls shared_from_this() in its log-in,
    // log-out and alert code, and that throws when no shared_ptr owns the object.
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<AccountManagerViewController>(); });
}

// Anonymous means that no user name is stored, or that one is stored while "account_init" is true.
// A stored name alone therefore doesn't prove a real log-in. The table's shape, the labels and the
// button actions all hang on this answer, and it is read afresh from the settings at each call.
bool AccountManagerViewController::isAnonymous()
{
    return !settings().stringForKey("username") || settings().boolForKey("account_init");
}

// The first service key that is set decides, in the order Weibo, Baidu, 360, QQ, and loginReplied
// tests its flags in the same order. If the service's nickname is missing the result is empty; it
// does not fall back to the user name.
std::string AccountManagerViewController::displayName()
{
    if (settings().boolForKey("account_login_with_weibo"))
        return storedSetting("weibo_nickname");
    if (settings().boolForKey("account_login_with_baidu"))
        return storedSetting("baidu_nickname");
    if (settings().boolForKey("account_login_with_qihu360"))
        return storedSetting("qihu360_nickname");
    if (settings().boolForKey("account_login_with_qq"))
        return storedSetting("qq_nickname");
    return storedSetting("username");
}

// The flags start as copies of the stored keys. They are atomic because the log-in worker thread
// reads them while the main queue may write them.
AccountManagerViewController::AccountManagerViewController()
{
    m_isLoginWithWeibo = settings().boolForKey("account_login_with_weibo");
    m_isLoginWithBaidu = settings().boolForKey("account_login_with_baidu");
    m_isLoginWithQihu360 = settings().boolForKey("account_login_with_qihu360");
    m_isLoginWithQQ = settings().boolForKey("account_login_with_qq");
    m_shouldFollowUs = false;
}

// Alerts, web pages and the dialog can outlive this screen and hold a plain pointer to it as their
// delegate. Each is cleared only if it still points here, so that a delegate set by someone else
// in the meantime stays in place.
AccountManagerViewController::~AccountManagerViewController()
{
    NSNotificationCenter::defaultCenter().removeObserver(this);
    for (const auto& weak : m_alerts) {
        if (auto alert = weak.lock(); alert && alert->delegate() == this)
            alert->setDelegate(nullptr);
    }
    for (const auto& weak : { m_simpleVCtrl, m_openPage }) {
        if (auto page = weak.lock(); page && page->webVwDelegate() == this)
            page->setWebVwDelegate(nullptr);
    }
    if (auto dialog = m_retweet.lock(); dialog && dialog->btnDelegate() == this)
        dialog->setBtnDelegate(nullptr);
    // The fields are shared with the table cells that show them, so they may live on after this
    // object and must lose their delegate too.
    for (const auto& field : { m_accountTextField, m_passwordTextField }) {
        if (field)
            field->setDelegate(nullptr);
    }
    detachNavTable();
}

// Maps a service to its in-memory log-in flag. Google has none, since it can be bound but not used
// to log in here, so the result is null and must be checked wherever Google is possible.
std::atomic<bool>* AccountManagerViewController::loginFlag(Service service)
{
    switch (service) {
    case Service::QQ: return &m_isLoginWithQQ;
    case Service::Weibo: return &m_isLoginWithWeibo;
    case Service::Baidu: return &m_isLoginWithBaidu;
    case Service::Qihu360: return &m_isLoginWithQihu360;
    case Service::Google: break;
    }
    return nullptr;
}

bool AccountManagerViewController::isLoginWith(Service service) const
{
    // The cast lets the const query share loginFlag's switch; the flag is only loaded here, never
    // changed. Google yields false through the null check.
    auto* flag = const_cast<AccountManagerViewController*>(this)->loginFlag(service);
    return flag && flag->load();
}

// ---- View ----

void AccountManagerViewController::loadView()
{
    auto root = loadRootView();
    // Starts in the anonymous frame; reload() moves the table to the signed-in frame when the
    // account line has to fit above it.
    addNavTable(kAnonymousTableFrame, UITableViewStyle::Grouped);

    m_currentAccountLbl = std::make_shared<UILabel>(CGRectMake(10, 52, 215, 30));
    m_currentAccountLbl->setFont(UIFont::boldSystemFontOfSize(15));
    m_currentAccountLbl->setBackgroundColor(UIColor::clearColor());
    m_currentAccountLbl->setAdjustsFontSizeToFitWidth(true);
    root->addSubview(m_currentAccountLbl);
    m_currentPasswordLbl = std::make_shared<UILabel>(CGRectMake(10, 66, 215, 20));
    m_currentPasswordLbl->setBackgroundColor(UIColor::clearColor());
    // Hidden from the start, and reload() keeps it hidden in both account states.
    m_currentPasswordLbl->setHidden(true);
    root->addSubview(m_currentPasswordLbl);
    m_switchAccountBtn = UIButton::buttonWithType(UIButtonType::Custom);
    m_switchAccountBtn->setFrame(CGRectMake(235, 53, 75, 27));
    m_switchAccountBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14));
    m_switchAccountBtn->addTarget(
        this, [this](UIControl& sender) { switchAccountBtnTapped(&sender); }, UIControlEventTouchUpInside);
    root->addSubview(m_switchAccountBtn);
}

// Needs the button from loadView, so viewDidLoad calls it afterwards.
void AccountManagerViewController::styleSwitchAccountBtn()
{
    m_switchAccountBtn->setBackgroundImage(SkinManager::switchAccountBtnImage(), UIControlStateNormal);
    m_switchAccountBtn->setTitleColor(SkinManager::swtichAccountBtnTextColor(), UIControlStateNormal);
    // The same vertical place in every skin.
    const CGRect frame = m_switchAccountBtn->frame();
    // Resizing around the middle keeps the button level with the account label. The frame from
    // loadView has y 53 and height 27, so the middle is 66.5: the pink skin gets y 51.5 with
    // height 30, the others y 53 again. The right edge is 310 either way, as 215 + 95 and 235 +
    // 75.
    const CGFloat middle = frame.origin.y + frame.size.height / 2;
    if (SkinManager::skinIndex() == kPinkSkin)
        m_switchAccountBtn->setFrame(CGRectMake(215, middle - 15, 95, 30));
    else
        m_switchAccountBtn->setFrame(CGRectMake(235, middle - 13.5, 75, 27));
}

void AccountManagerViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(L("Account manager"));
    m_currentAccountLbl->setTextColor(readableTextColor(SkinManager::helperViewTextColor()));
    m_currentPasswordLbl->setTextColor(readableTextColor(SkinManager::helperViewTextColor()));
    styleSwitchAccountBtn();

    // The block holds a plain this, so the destructor's removeObserver is what stops a later
    // notification from reaching a dead screen.
    NSNotificationCenter::defaultCenter().addObserver(this, "refreshAccountManagerView",
        [this](const NSNotification& note) { refreshViewAfterBindGoogle(note); });

    // Both fields are made once and kept as members. The cells only borrow them, so typed text
    // survives a table reload.
    auto makeField = [this](const std::string& placeholder, bool secure) {
        auto field = std::make_shared<UITextField>(kFieldFrame);
        field->setFont(UIFont::boldSystemFontOfSize(16));
        field->setTextColor(UIColor::darkGrayColor());
        field->setClearButtonMode(UITextFieldViewMode::WhileEditing);
        field->setPlaceholder(placeholder);
        field->returnKeyType = UIReturnKeyType::Done;
        field->autocapitalizationType = UITextAutocapitalizationType::None;
        field->autocorrectionType = UITextAutocorrectionType::No;
        field->secureTextEntry = secure;
        // Going back into a field keeps what was typed, which matters most for the password, whose
        // text can't be read back.
        field->setClearsOnBeginEditing(false);
        field->setDelegate(this);
        return field;
    };
    m_accountTextField = makeField(L("Please type account name"), false);
    m_passwordTextField = makeField(L("Please type password"), true);

    // While anonymous the log-out button is hidden; the header's own
    // "Login" button leads to the switch screen instead.
    if (auto header = headerVw()) {
        m_loginHeaderBtn = UIButton::buttonWithType(UIButtonType::Custom);
        m_loginHeaderBtn->setFrame(CGRectMake(250, 9, 62, 30));
        m_loginHeaderBtn->setTitle(L("Login"), UIControlStateNormal);
        // Drawn in the header title's colour, which reads on the header.
        m_loginHeaderBtn->setTitleColor(NavHeaderView::skinTitleColor(), UIControlStateNormal);
        m_loginHeaderBtn->setTitleColor(SkinManager::helperViewTextColor(), UIControlStateHighlighted);
        m_loginHeaderBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
        m_loginHeaderBtn->layer().setCornerRadius(6);
        m_loginHeaderBtn->layer().setBorderWidth(1);
        m_loginHeaderBtn->layer().setBorderColor(NavHeaderView::skinTitleColor()->CGColor());
        m_loginHeaderBtn->addTarget(
            this, [this](UIControl& sender) { loginHeaderBtnTapped(&sender); }, UIControlEventTouchUpInside);
        header->addSubview(m_loginHeaderBtn);
    }
}

void AccountManagerViewController::viewWillAppear(bool animated)
{
    UINavViewController::viewWillAppear(animated);
    // Back from a binding page: the Google binding's return is no longer
    // awaited.
    auto& defaults = NSUserDefaults::standardUserDefaults();
    if (defaults.boolForKey("isBingGoogleAccount")) {
        defaults.setBool(false, "isBingGoogleAccount");
        defaults.synchronize();
    }
    // Redrawn at each appearance, because a screen pushed from here may have changed the account
    // or a binding.
    reload();
}

// Brings the table, labels, buttons and table frame in line with the stored account. It can be
// called at any time: without a table the view isn't built yet, and the labels made in the same
// loadView don't exist either. Call it after the settings have been changed, as it reads them
// directly.
void AccountManagerViewController::reload()
{
    if (!navTableVw())
        return;
    navTableVw()->reloadData();
    const bool anonymous = isAnonymous();
    // Checked apart from the table because the button is made in viewDidLoad, and only if there is
    // a header.
    if (m_loginHeaderBtn)
        m_loginHeaderBtn->setHidden(!anonymous);
    if (anonymous) {
        m_currentAccountLbl->setHidden(true);
        m_currentPasswordLbl->setHidden(true);
        m_switchAccountBtn->setHidden(true);
        navTableVw()->setFrame(kAnonymousTableFrame);
        return;
    }
    m_currentAccountLbl->setText(formatString("%@:%@", L("Current account"), displayName()));
    m_currentAccountLbl->setHidden(false);
    m_currentPasswordLbl->setHidden(true);
    m_switchAccountBtn->setHidden(false);
    m_switchAccountBtn->setTitle(L("Logout account"), UIControlStateNormal);
    navTableVw()->setFrame(kSignedInTableFrame);
}

// ---- Table ----

int AccountManagerViewController::numberOfSectionsInTableView(UITableView&) { return isAnonymous() ? 2 : 1; }

// Signed in there are five service rows, then "modify" and "clean", 7 in all. Anonymous there are
// the two text fields in section 0 and the four log-in pages in section 1. A change here must be
// matched in the cell and selection methods below.
int AccountManagerViewController::tableViewNumberOfRowsInSection(UITableView&, int section)
{
    if (!isAnonymous())
        return 7;
    return section == 0 ? 2 : 4;
}

CGFloat AccountManagerViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

// Room is kept only under the two text fields, where the Register and Login buttons go. The
// condition must agree with the one in tableViewViewForFooterInSection.
CGFloat AccountManagerViewController::tableViewHeightForFooterInSection(UITableView&, int section)
{
    return isAnonymous() && section == 0 ? kFooterHeight : 0;
}

std::shared_ptr<UIView> AccountManagerViewController::tableViewViewForFooterInSection(UITableView&, int section)
{
    if (!isAnonymous() || section != 0)
        return nullptr;
    auto footer = std::make_shared<UIView>(CGRectMake(0, 0, 320, kFooterHeight));
    footer->setBackgroundColor(UIColor::clearColor());
    // Builds one half of the footer. With a width of 145, x 10 ends at 155 and x 165 ends at 310,
    // which leaves 10 points at both sides and between the buttons in the 320 wide footer.
    auto makeButton = [&](CGFloat x, const std::string& title, std::int32_t tag, void (AccountManagerViewController::*action)(UIControl*)) {
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setFrame(CGRectMake(x, 15, 145, 50));
        button->setTag(tag);
        button->layer().setCornerRadius(10);
        button->setBackgroundColor(SkinManager::tableViewCellBgColor(1));
        button->setTitle(title, UIControlStateNormal);
        button->setTitleColor(SkinManager::mainTextColor(), UIControlStateNormal);
        button->setTitleColor(UIColor::whiteColor(), UIControlStateHighlighted);
        button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(18));
        button->setBackgroundImage(UIImage::imageNamed("btn_hl_bg.png"), UIControlStateHighlighted);
        const int skin = SkinManager::skinIndex();
        if (skin == kBrownSkin || skin == kPinkSkin) {
            button->layer().setBorderWidth(1);
            button->layer().setBorderColor(SkinManager::tableViewSepColor()->CGColor());
        }
        // The action is captured by value because the lambda outlives this call; a reference to
        // makeButton's parameter would dangle by the time the button is tapped.
        button->addTarget(this, [this, action](UIControl& sender) { (this->*action)(&sender); }, UIControlEventTouchUpInside);
        footer->addSubview(button);
    };
    makeButton(10, L("Register"), kRegisterBtnTag, &AccountManagerViewController::registerBtnTapped);
    makeButton(165, L("Login"), kLoginBtnTag, &AccountManagerViewController::loginBtnTapped);
    return footer;
}

// Adds an icon, a label and an arrow to the cell on each call and removes nothing, so the cell has
// to arrive without earlier content or the texts would be drawn over each other.
void AccountManagerViewController::fillServiceCell(UITableViewCell& cell, const std::string& icon, const std::string& text)
{
    auto image = std::make_shared<UIImageView>(CGRectMake(10, 13, 23, 23));
    image->setImage(UIImage::imageNamed(icon));
    cell.contentView()->addSubview(image);
    auto label = std::make_shared<UILabel>(CGRectMake(40, 5, 230, 40));
    label->setFont(UIFont::boldSystemFontOfSize(18));
    label->setTextColor(SkinManager::scheduleTextColor());
    label->setBackgroundColor(UIColor::clearColor());
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(10);
    label->setText(text);
    cell.contentView()->addSubview(label);
    auto disclosure = std::make_shared<UIImageView>(CGRectMake(270, 15, 20, 20));
    disclosure->setImage(SkinManager::tableDarkAccessoryImage());
    cell.contentView()->addSubview(disclosure);
}

std::shared_ptr<UITableViewCell> AccountManagerViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    // A reused cell must come back without its old subviews, as both kinds of row below add their
    // own views to the content view.
    auto cell = dequeueBareCell(tableView, kCellIdentifier);
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(indexPath.row));
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    auto& label = *cell->textLabel();
    // Cleared for the rows filled by fillServiceCell, which draw their text in a label of their
    // own; a reused cell could otherwise still show "Account:" beneath it.
    label.setText("");
    label.setBackgroundColor(UIColor::clearColor());
    if (isAnonymous()) {
        if (indexPath.section == 0) {
            cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
            label.setTextColor(SkinManager::scheduleTextColor());
            label.setFont(UIFont::boldSystemFontOfSize(18));
            label.setText(L(indexPath.row == 0 ? "Account:" : "Password:"));
            cell->contentView()->addSubview(indexPath.row == 0 ? m_accountTextField : m_passwordTextField);
            return cell;
        }
        // Serves as the index into the icon and title arrays, so the row count of section 1 must
        // not exceed their four entries.
        const auto row = static_cast<std::size_t>(indexPath.row);
        fillServiceCell(*cell, kLoginRowIcons[row], L(kLoginRowTitles[row]));
        return cell;
    }
    // Rows 0 to 4 must follow the order of the Service values, because the selection method turns
    // the row number straight into a Service.
    switch (indexPath.row) {
    case 0: fillServiceCell(*cell, "google_calendar_icon.png", serviceRowText(Service::Google)); break;
    case 1: fillServiceCell(*cell, "qq_logo.png", serviceRowText(Service::QQ)); break;
    case 2: fillServiceCell(*cell, "account_weibo_logo.png", serviceRowText(Service::Weibo)); break;
    case 3: fillServiceCell(*cell, "baidu_logo.png", serviceRowText(Service::Baidu)); break;
    case 4: fillServiceCell(*cell, "qihu360_logo.png", serviceRowText(Service::Qihu360)); break;
    case 5: fillServiceCell(*cell, "account_modify_icon.png", L("Modify accout")); break;
    default: fillServiceCell(*cell, "account_clean_icon.png", L("Clean account data")); break;
    }
    return cell;
}

void AccountManagerViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (isAnonymous()) {
        // Section 0 holds the text fields, and a tap beside a field does nothing.
        if (indexPath.section == 1)
            loginRowTapped(indexPath.row);
        return;
    }
    // The row is cast to Service without a table in between: row 3 is drawn as Baidu, so
    // Service::Baidu must have the value 3. Reordering either side alone would open the wrong
    // service.
    if (indexPath.row <= 4)
        return serviceRowTapped(static_cast<Service>(indexPath.row));
    // Modifying the account opens the same screen as the Register button. The null sender is fine
    // because the handler ignores its argument.
    if (indexPath.row == 5)
        return registerBtnTapped(nullptr);
    confirmWipe();
}

// ---- Log-in ----

void AccountManagerViewController::endEditing()
{
    if (m_accountTextField)
        m_accountTextField->resignFirstResponder();
    if (m_passwordTextField)
        m_passwordTextField->resignFirstResponder();
}

bool AccountManagerViewController::textFieldShouldReturn(UITextField& textField)
{
    textField.resignFirstResponder();
    return true;
}

void AccountManagerViewController::registerBtnTapped(UIControl*)
{
    auto screen = ViewControllerRegistry::shared().controllerWithClassName("EditAccountViewController");
    if (screen && navigationController())
        navigationController()->pushViewController(screen, true);
}

// Checks the input from cheapest to most specific and stops at the first warning. Only a name that
// differs from the stored one goes on to the log-in, and the password leaves here as its MD5 hex
// digest, never as typed.
void AccountManagerViewController::loginBtnTapped(UIControl*)
{
    endEditing();
    const std::string name = m_accountTextField->text();
    const std::string password = m_passwordTextField->text();
    // The length counts UTF-16 units, not visible characters. "abc" gives 3 and is refused, "abcd"
    // gives 4 and passes, and two emoji of two units each pass as well.
    if (utf16Length(name) < 4)
        return warn("Account can not less than 4 characters");
    if (password.empty())
        return warn("Please type username and password");
    // With no stored name this compares against "", which can't match, since the name already has
    // at least 4 units.
    if (name == storedSetting("username"))
        return warn("Please type a different account");
    changeAccountName(name, md5Hex(password), false);
}

void AccountManagerViewController::loginRowTapped(int row)
{
    // The row later indexes kLoginPages and kLoginRowTitles, so anything outside 0 to 3 stops
    // here.
    if (row < 0 || row > 3)
        return;
    // Reset so that a follow-us choice left from an earlier page doesn't carry over into this
    // log-in.
    m_shouldFollowUs = false;
    if (m_busy)
        return;
    if (!networkReachable())
        return warn("No available network connection");
    // The callback holds the screen weakly: if the screen is gone when the result comes, no page
    // is opened and no warning is shown.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    withAnonymousAccount(shared_from_this(), L("Login ing..."), [weak, row](const std::string& result) {
        auto self = std::static_pointer_cast<AccountManagerViewController>(weak.lock());
        if (!self)
            return;
        if (result != "ok")
            return self->warn(AccountManager::failureMessageKey(result));
        self->openLoginPage(row);
    });
}

// Expects a row already checked by loginRowTapped and an account that is ready, since the URL is
// built from a signed-in path. No URL gives a warning; a missing page class or navigation
// controller ends it silently.
void AccountManagerViewController::openLoginPage(int row)
{
    const auto& login = kLoginPages[static_cast<std::size_t>(row)];
    const auto url = SimpleWebViewController::signedInPageUrl(login.path);
    if (!url)
        return warn("Unknown error");
    auto page = std::dynamic_pointer_cast<SimpleWebViewController>(
        ViewControllerRegistry::shared().controllerWithClassName("SimpleWebViewController"));
    if (!page || !navigationController())
        return;
    page->setTitleStr(L(kLoginRowTitles[static_cast<std::size_t>(row)]));
    page->setUrlStr(*url);
    page->setWebVwDelegate(this);
    // Remembered weakly so that the destructor can take this screen off the page as its delegate.
    m_openPage = page;
    navigationController()->pushViewController(page, true);
    if (login.followUs)
        page->showFollowUsView();
}

// Logs in without a service page behind it, so no service flag is switched on by the reply. The
// password is passed on unchanged; loginBtnTapped hands over the digest.
void AccountManagerViewController::changeAccountName(const std::string& name, const std::string& password, bool isCleanData)
{
    login(name, password, isCleanData, std::nullopt);
}

void AccountManagerViewController::login(
    const std::string& name, const std::string& password, bool isCleanData, std::optional<Service> attempt)
{
    // One log-in at a time: a second tap while the first waits for its
    // reply would log in twice.
    if (m_busy)
        return;
    if (!networkReachable())
        return warn("No available network connection");
    // Set before the work is queued and cleared first thing in loginReplied. loginRowTapped tests
    // it too, so a service page can't be started while a log-in is waiting.
    m_busy = true;
    showProgress(L("Login ing..."));
    ScheduleCacheManager::getDefaultCache().clearCache();
    auto* app = DaymarkAppDelegate::shared();
    auto manager = app ? app->accountManager() : nullptr;
    auto self = std::static_pointer_cast<AccountManagerViewController>(shared_from_this());
    // The request blocks, so it runs off the main queue. The strong self keeps the screen alive
    // until the reply has been handled, even if the user has left it.
    dispatchGlobalAsync(DispatchQueuePriority::Default, [self, manager, name, password, isCleanData, attempt] {
        const std::string result
            = manager ? manager->changeAccount(name, password, isCleanData) : AccountManager::kUnknownError;
        if (self->m_shouldFollowUs) {
            // The flag for a service log-in isn't set yet at this point, because loginReplied does
            // that later. The attempt is therefore asked first, and the flags count only when
            // there is none.
            const bool qq = attempt ? *attempt == Service::QQ : self->m_isLoginWithQQ.load();
            const bool weibo = attempt ? *attempt == Service::Weibo : self->m_isLoginWithWeibo.load();
            if (qq)
                AccountManager::followQQDaymark();
            else if (weibo)
                FeedManager::followDaymark();
        }
        // Alerts, fields and flags are touched back on the main queue.
        dispatchMainAsync([self, result, isCleanData, attempt] { self->loginReplied(result, isCleanData, attempt); });
    });
}

void AccountManagerViewController::loginReplied(const std::string& result, bool isCleanData, std::optional<Service> attempt)
{
    // Freed before any of the returns below, so that a failed log-in can be tried again.
    m_busy = false;
    dismissProgress();
    if (result != "ok") {
        if (result == "wrongpass")
            return warn("Wrong user name or password!");
        if (result == "nouser")
            return warn("Account not exist");
        return warn(AccountManager::failureMessageKey(result));
    }
    // Turned on only after "ok", so a failed attempt leaves no trace. The attempt must not be
    // Google: loginFlag gives null for it, and that is not checked here.
    if (attempt)
        loginFlag(*attempt)->store(true);
    // At most one key is written, for the first flag that is set. displayName() reads these keys
    // to choose the nickname.
    if (m_isLoginWithWeibo)
        settings().setBool(true, "account_login_with_weibo");
    else if (m_isLoginWithBaidu)
        settings().setBool(true, "account_login_with_baidu");
    else if (m_isLoginWithQihu360)
        settings().setBool(true, "account_login_with_qihu360");
    else if (m_isLoginWithQQ)
        settings().setBool(true, "account_login_with_qq");
    settings().synchronize();
    m_accountTextField->setText("");
    m_passwordTextField->setText("");
    if (auto* app = DaymarkAppDelegate::shared())
        app->setShouldReloadMultiCalView(true);
    cleanAlarmNotification(isCleanData);
    // The work after the log-in waits for this alert: its tag leads to afterLogin() once it is
    // dismissed, whichever way that happens.
    showAlert(L("Warning"), L("Login success, sync background"), this, L("Confirm"), {}, kLoginSuccessTag);
}

void AccountManagerViewController::cleanAlarmNotification(bool clean)
{
    if (clean)
        LocalNotificationCenter::shared().cancelAllLocalNotifications();
}

void AccountManagerViewController::afterLogin()
{
    // Popping the screen at the end may release its last other owner; this reference keeps the
    // object valid until the method returns.
    auto keep = shared_from_this();
    reload();
    if (auto token = settings().stringForKey("device_token")) {
        // The token is copied into the thread's block, so the thread depends neither on this
        // screen nor on later changes to the settings.
        NSThread::detachNewThread(
            [token = *token] { RemoteNotificationManager::defaultManager().registerUserToServerWithToken(token); },
            "push token registration");
    }
    auto& sync = SyncServiceManager::defaultManager();
    // Tasks started for the previous account are stopped before the full sync of the new one
    // begins.
    sync.cancelAllTask();
    PluginNotificationCenter::defaltCenter().postUserLoginMessage();
    sync.syncAllSlow();
    // Pops only if this screen is still on top; otherwise the call would remove a screen that was
    // opened over it.
    if (auto* navigation = navigationController(); navigation && navigation->topViewController().get() == this)
        navigation->popViewControllerAnimated(true);
}

// ---- Switching and log-out ----

void AccountManagerViewController::loginHeaderBtnTapped(UIControl* sender)
{
    // Without this test a tap while signed in would bring up the log-out question, since
    // switchAccountBtnTapped does both jobs.
    if (isAnonymous())
        switchAccountBtnTapped(sender);
}

// Opens the switch screen while anonymous and asks about logging out otherwise. Nothing is cleared
// here; logout() runs when the alert's first button is chosen.
void AccountManagerViewController::switchAccountBtnTapped(UIControl*)
{
    if (isAnonymous()) {
        auto screen = ViewControllerRegistry::shared().controllerWithClassName("SwitchDaymarkAccountViewController");
        if (screen && navigationController())
            navigationController()->pushViewController(screen, true);
        return;
    }
    showAlert(L("Warning"), L("Logout will clear all local data"), this, L("Confirm"), { L("Cancel") }, kLogoutTag);
}

// Takes the account off this device: push registration, sync, stores, alarms, settings and flags,
// in that order. It ends with reload(), which then finds no user name and draws the anonymous
// form.
void AccountManagerViewController::logout()
{
    auto keep = shared_from_this();
    auto* app = DaymarkAppDelegate::shared();
    ScheduleCacheManager::getDefaultCache().clearCache();
    if (auto token = settings().stringForKey("device_token")) {
        // The user id and password are copied now, because their keys are removed further down
        // while the thread may still be waiting to send them.
        ValueDictionary account { { "device_token", Value(*token) }, { "user_id", Value(storedSetting("userid")) },
            { "password", Value(storedSetting("password")) } };
        NSThread::detachNewThread(
            [account] { RemoteNotificationManager::defaultManager().unregisterUserFromServerWithToken(account); },
            "push token unregistration");
    }
    auto& sync = SyncServiceManager::defaultManager();
    // Sync is stopped before the stores are emptied, as a task still running could write rows of
    // the old account back.
    sync.cancelAllTask();
    sync.resetLocalSyncSourceConfig();
    if (app && app->calendarManager())
        app->calendarManager()->cleanUserData();
    if (app && app->noteManager())
        app->noteManager()->cleanNote();
    LocalNotificationCenter::shared().cancelAllLocalNotifications();
    PluginNotificationCenter::defaltCenter().postUserLogoutMessage();
    PluginDataManager::defaultManager().deleteAllBirthday();
    if (app) {
        app->reloadAllCalendarViews();
        if (auto* master = app->masterVCtrl())
            master->loadPluginsBar(std::nullopt);
        if (app->calendarManager())
            app->calendarManager()->initCalendar();
    }
    for (const char* key : kAccountKeys)
        settings().removeObjectForKey(key);
    // Cleared along with the stored keys. A flag left on would make the next loginReplied store
    // the old service's key again, and displayName() would then pick the wrong nickname.
    m_isLoginWithWeibo = false;
    m_isLoginWithBaidu = false;
    m_isLoginWithQihu360 = false;
    m_isLoginWithQQ = false;
    if (!settings().objectForKey("has_notice_follow_us").isNil())
        settings().removeObjectForKey("has_notice_follow_us");
    settings().synchronize();
    if (networkReachable() && app && app->accountManager()) {
        auto manager = app->accountManager();
        NSThread::detachNewThread([manager] { manager->autoRegister(); }, "AutoRegister");
    }
    m_currentAccountLbl->setHidden(true);
    m_switchAccountBtn->setTitle(L("Login"), UIControlStateNormal);
    reload();
}

// ---- Wiping ----

void AccountManagerViewController::confirmWipe()
{
    // First of two questions; confirming it opens the second alert, and only confirming that one
    // reaches wipe().
    showAlert(L("Warning"), L("Confirm to clean all data?"), this, L("Confirm"), { L("Cancel") }, kFirstWipeTag);
}

// Clears the account's schedules and notes, the schedule cache and the local notifications. Unlike
// logout() it removes no settings, so the user stays signed in.
void AccountManagerViewController::wipe()
{
    auto* app = DaymarkAppDelegate::shared();
    showProgress(formatString("%@...", L("Clean account data")));
    if (app && app->calendarManager())
        app->calendarManager()->cleanAccountScheduleData();
    if (app && app->noteManager())
        app->noteManager()->cleanAccountNoteData();
    ScheduleCacheManager::getDefaultCache().clearCache();
    cleanAlarmNotification(true);
    dismissProgress();
    if (app) {
        // The list and month views are marked for reloading before the refresh notifications below
        // are posted.
        app->setShouldReloadListView(true);
        app->setShouldReloadMonthView(true);
    }
    auto& center = NSNotificationCenter::defaultCenter();
    for (const char* name : { "refreshListView", "refreshMonthView", "refreshDayView", "refreshWeekView" })
        center.postNotificationName(name);
}

// ---- Alerts ----

void AccountManagerViewController::alertViewDidDismissWithButtonIndex(UIAlertView& alertView, int buttonIndex)
{
    // The alert is finished, so it is detached first; the actions below may end this screen or
    // open another alert.
    alertView.setDelegate(nullptr);
    auto keep = shared_from_this();
    switch (alertView.tag()) {
    case kGoogleUnbindTag:
        // Index 0 is the first button. The questions here pass "Confirm" in the cancel position
        // and "Cancel" among the others, so 0 means yes and 1 means no. Swapping the titles in a
        // showAlert call would turn the answers round.
        if (buttonIndex == 0)
            unbindGoogle();
        break;
    case kGoogleBoundTag: {
        // The button isn't looked at: any dismissal restarts the sync, now with the calendar
        // bound.
        auto& sync = SyncServiceManager::defaultManager();
        sync.cancelAllTask();
        sync.syncAll();
        break;
    }
    case kGoogleTokenInvalidTag:
        if (buttonIndex == 0)
            bindingGoogleAccount();
        else if (buttonIndex == 1)
            unbindGoogle();
        break;
    case kLogoutTag:
        if (buttonIndex == 0)
            logout();
        break;
    case kWeiboUnbindTag:
    case kBaiduUnbindTag:
    case kQihu360UnbindTag:
    case kQQUnbindTag: {
        if (buttonIndex != 0)
            break;
        // The four unbind questions share one path, in which the tag selects both the progress
        // text and the service name. The final branch stands for QQ, so a new unbind tag needs a
        // branch of its own before it.
        const std::int32_t tag = alertView.tag();
        const char* progress = tag == kWeiboUnbindTag ? "正在取消绑定微博"
            : tag == kBaiduUnbindTag                  ? "正在取消绑定百度"
            : tag == kQihu360UnbindTag                ? "正在取消绑定360"
                                                      : "取消绑定腾讯微博...";
        const char* service = tag == kWeiboUnbindTag ? "weibo"
            : tag == kBaiduUnbindTag                 ? "baidu"
            : tag == kQihu360UnbindTag               ? "qihu360"
                                                     : "qq";
        showProgress(progress);
        auto self = std::static_pointer_cast<AccountManagerViewController>(keep);
        // The thread gets its own std::string and a strong reference to the screen, so both last
        // until unBingAccount returns.
        NSThread::detachNewThread([self, service = std::string(service)] { self->unBingAccount(service); }, "Unbind");
        break;
    }
    case kLoginSuccessTag:
        afterLogin();
        break;
    case kFirstWipeTag:
        if (buttonIndex == 0)
            showAlert(L("Warning"), L("Double confirm to clean all data?"), this, L("Confirm"), { L("Cancel") },
                kSecondWipeTag);
        break;
    case kSecondWipeTag:
        if (buttonIndex == 0)
            wipe();
        break;
    default:
        break;
    }
}

// Shows an alert and returns it. The delegate may be null for plain messages, which then report
// nothing back; otherwise the tag tells alertViewDidDismissWithButtonIndex what was asked.
std::shared_ptr<UIAlertView> AccountManagerViewController::showAlert(const std::string& title,
    const std::string& message, UIAlertViewDelegate* delegate, const std::string& cancel,
    const std::vector<std::string>& others, std::int32_t tag)
{
    // Alerts that are already gone are dropped here, which keeps the list from growing over the
    // life of the screen.
    std::erase_if(m_alerts, [](const std::weak_ptr<UIAlertView>& weak) { return weak.expired(); });
    auto alert = UIAlertView::initWithTitle(title, message, delegate, cancel, others);
    alert->setTag(tag);
    // Only an alert with a delegate needs tracking, because the list exists for the destructor to
    // detach this screen.
    if (delegate)
        m_alerts.push_back(alert);
    alert->show();
    return alert;
}

void AccountManagerViewController::warn(const std::string& messageKey)
{
    showAlert(L("Warning"), L(messageKey), nullptr, L("Confirm"));
}

void AccountManagerViewController::showProgress(const std::string& text)
{
    // Closes any earlier progress alert, so that at most one is shown and none is lost when the
    // member is replaced.
    dismissProgress();
    m_progressAlert = UISyncAlertView::initWithLabel(text);
    m_progressAlert->show();
}

void AccountManagerViewController::dismissProgress()
{
    // Moving the pointer out leaves the member null before the alert is dismissed. Calling this
    // with nothing showing, or twice in a row, therefore does nothing.
    if (auto progress = std::move(m_progressAlert))
        progress->dismissWithClickedButtonIndex(0, false);
}

}
