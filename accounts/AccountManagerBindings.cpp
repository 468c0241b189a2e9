// The bound services of the account screen: the five service rows of the
// signed-in table, the binding pages and the result addresses that end
// them, unbinding, the Google return and the posting to Weibo that follows
// a new Sina Weibo binding.
#include "accounts/AccountManagerViewController.h"

#include "Library/CalendarLib/ScheduleCacheManager.h"
#include "accounts/AccountManager.h"
#include "app/DaymarkAppDelegate.h"
#include "feeds/FeedManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/HttpTransfer.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/Text.h"
#include "platform/host/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "shell/NSStringBase64.h"
#include "shell/UICheckBox.h"
#include "shell/UISyncAlertView.h"
#include "sync/SyncServiceManager.h"

namespace daymark {

namespace {

NSUserDefaults& userDefaults() { return NSUserDefaults::standardUserDefaults(); }

// With no application delegate the answer is false, so callers take the offline path and do not
// touch a null pointer.
bool reachable()
{
    auto* app = DaymarkAppDelegate::shared();
    return app && app->getReachabilityStatus() != 0;
}

// A missing key and a stored empty text both come out as "", so callers cannot tell them apart and
// treat both as not set.
std::string storedText(const char* key) { return userDefaults().stringForKey(key).value_or(""); }

using Service = AccountManagerViewController::Service;

// The user-defaults keys under which a service's account id and display name are stored. The name
// key is null for Google, whose row shows the account value itself, so code that reads the name
// has to deal with Google first.
struct ServiceKeys {
    const char* account;
    const char* name;
};

ServiceKeys keysOf(Service service)
{
    switch (service) {
    case Service::Google: return { "google", nullptr };
    case Service::QQ: return { "qq_id", "qq_nickname" };
    case Service::Weibo: return { "weibo_id", "weibo_nickname" };
    case Service::Baidu: return { "baidu_id", "baidu_nickname" };
    case Service::Qihu360: return { "qihu360_id", "qihu360_nickname" };
    }
    return { "", nullptr };
}

// Being bound means a non-empty account id in the user defaults and nothing else. The state words
// do not count: Google with "google_state" set to "te" is still bound, and serviceRowTapped relies
// on that to offer a renewal.
bool isBound(Service service) { return !storedText(keysOf(service).account).empty(); }

// The in-app binding pages.
struct BindingPage {
    const char* title;
    // A format with two %@ places, filled in this order: the stored user id, then the stored
    // password digest. Swapping them in one path would send the values under the wrong names.
    const char* path;
    // Whether the page shows the follow-us view, whose check box signedInResult reads when the
    // binding ends.
    bool followUs;
    // The strings-table key of the warning shown in place of the page when no named account is
    // signed in.
    const char* mustLogIn;
};

BindingPage bindingPageOf(Service service)
{
    switch (service) {
    case Service::Weibo:
        return { "绑定微博", "/weibo/m-bind.do?userId=%@&password=%@", true, "Please login before binding weibo account" };
    case Service::Baidu:
        return { "绑定百度", "/baidu/m-bind.do?userId=%@&password=%@", false, "Please login before binding baidu account" };
    case Service::Qihu360:
        return { "绑定360", "/qh360/m-bind.do?userId=%@&password=%@", false, "Please login before binding 360 account" };
    case Service::QQ:
        return { "绑定腾讯微博", "/qt/m-bind.do?userId=%@&password=%@", true, "Please login before binding QQ account" };
    // Google's address is built in bindingGoogleAccount on a host of its own, so it has no path
    // here and falls to the return below.
    case Service::Google: break;
    }
    return { "", "", false, "Please login before binding goole account" };
}

// A binding needs a named account.
bool signedIn() { return userDefaults().stringForKey("userid").has_value() && !userDefaults().boolForKey("account_init"); }

// The text after a prefix, when the address begins with it and goes on.
std::optional<std::string_view> after(std::string_view url, const std::string& prefix)
{
    // An address equal to the prefix carries no values and counts as no match. The view returned
    // points into the caller's url, which has to outlive it.
    if (!url.starts_with(prefix) || url.size() <= prefix.size())
        return std::nullopt;
    return url.substr(prefix.size());
}

// Keeps empty parts, so n separators always give n + 1 parts: "a&&b" split at '&' gives "a", ""
// and "b", and an empty text gives one empty part. The callers' exact part counts depend on this.
std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        // After a separator at the very end, start equals the text's size; the next find fails and
        // substr yields the last, empty part instead of throwing.
        start = at + 1;
    }
}

// The four values of a Weibo or QQ Weibo result, each after its name's
// length of characters (the names themselves are not compared), with the
// screen name decoded; none unless there are exactly four parts.
std::optional<std::vector<std::string>> weiboValues(std::string_view rest, std::size_t weiboIdNameLength)
{
    auto parts = split(rest, '&');
    if (parts.size() != 4)
        return std::nullopt;
    // The number of leading characters dropped from each part, by position. With 6 for the first,
    // "abcdef123" becomes "123". Since names are not compared, parts in another order would be cut
    // at the wrong places without being noticed.
    const std::size_t lengths[] = { 6, 13, weiboIdNameLength, 12 };
    std::vector<std::string> values;
    for (std::size_t i = 0; i < 4; ++i) {
        // substr throws when it starts past the end, so a shorter part rejects the whole result. A
        // part of exactly this length passes and gives an empty value.
        if (parts[i].size() < lengths[i])
            return std::nullopt;
        values.push_back(parts[i].substr(lengths[i]));
    }
    // The fourth value alone is Base64. When it does not decode, the whole result is dropped, so
    // callers get four usable values or none.
    auto name = decodeBase64WithString(values[3], NSStringEncoding::UTF8);
    if (!name)
        return std::nullopt;
    values[3] = *name;
    return values;
}

// Base64 of "<first>:<second>", decoded and split; none unless exactly two.
std::optional<std::pair<std::string, std::string>> colonPair(std::string_view payload)
{
    // For example "MTI6YWI=" decodes to "12:ab" and gives "12" and "ab".
    auto decoded = decodeBase64WithString(payload, NSStringEncoding::UTF8);
    if (!decoded)
        return std::nullopt;
    // A further colon inside either half makes three parts and rejects the payload. Empty halves
    // are let through.
    auto parts = split(*decoded, ':');
    if (parts.size() != 2)
        return std::nullopt;
    return std::pair { parts[0], parts[1] };
}

std::string productLink()
{
    const Value domain = NSBundle::mainBundle().objectForInfoDictionaryKey("WebSiteDomain");
    const std::string* text = domain.text();
    return "http://" + (text ? *text : std::string("www.daymark.invalid"));
}

}

// ---- Rows ----

std::string AccountManagerViewController::serviceRowText(Service service) const
{
    // Google is handled first and returns in each case, because the code below reads the name key,
    // which Google does not have.
    const auto keys = keysOf(service);
    if (service == Service::Google) {
        const std::string google = storedText("google");
        if (google.empty())
            return formatString(L("%@Google Calendar"), L("Binding"));
        // serviceRowTapped tests the same word, so the row that reports an invalid token is the
        // one whose tap offers to renew it. Change both together.
        if (storedText("google_state") == "te")
            return formatString(L("Binding account %@ token invalid"), google);
        return formatString(L("Binding account %@"), google);
    }
    if (!isBound(service)) {
        const std::string name = service == Service::QQ ? std::string("腾讯微博")
            : service == Service::Weibo                 ? L("weibo")
            : service == Service::Baidu                 ? L("baidu")
                                                        : std::string("360");
        return formatString(L("%@%@"), L("Binding"), name);
    }
    // The strings-table key is picked before the lookup. The "Logging account" text marks the
    // service the account signed in through, the same one whose tap serviceRowTapped ignores.
    return formatString(L(isLoginWith(service) ? "Logging account %@" : "Binding account %@"), storedText(keys.name));
}

// The checks run from the most to the least restrictive: sign-in service, network, not yet bound,
// invalid Google token. Only a bound service that passes all of them reaches the question about
// unbinding.
void AccountManagerViewController::serviceRowTapped(Service service)
{
    // The service the account signed in through cannot be unbound here.
    if (isLoginWith(service))
        return;
    if (!reachable())
        return warn("No available network connection");
    // Each service returns from the switch, so an unbound one does not go on to the unbinding
    // question below.
    if (!isBound(service)) {
        switch (service) {
        case Service::Google: return bindingGoogleAccount();
        case Service::QQ: return bindingQQAccount();
        case Service::Weibo: return bindingWeiboAccount();
        case Service::Baidu: return bindingBaiduAccount();
        case Service::Qihu360: return bindingQihu360Account();
        }
    }
    // An invalid token gets a choice between renewing and cancelling the binding. Its own tag
    // tells this answer from that of the plain unbinding question.
    if (service == Service::Google && storedText("google_state") == "te") {
        showAlert(L("Warning"), L("Google Token invalid"), this, L("Renew binding"), { L("Cancel binding") },
            kGoogleTokenInvalidTag);
        return;
    }
    askUnbinding(service);
}

// Only asks; nothing is unbound here. The answer goes to this controller as the alert's delegate,
// and the tag says which service was meant.
void AccountManagerViewController::askUnbinding(Service service)
{
    if (service == Service::Google) {
        // The question names no account, as Google has no name key to read one from.
        showAlert(L("Warning"), L("Confirm cancel binding"), this, "是", { "否" }, kGoogleUnbindTag);
        return;
    }
    const char* message = service == Service::QQ ? "Confirm cancel binding QQ account %@"
        : service == Service::Weibo              ? "Confirm cancel binding weibo account %@"
        : service == Service::Baidu              ? "Confirm cancel binding baidu account %@"
                                                 : "Confirm cancel binding 360 account %@";
    // Tests the services in the same order as the message above, with 360 as the last resort in
    // both. A new service has to be added to both chains, or it would ask about 360 and carry its
    // tag.
    const std::int32_t tag = service == Service::QQ ? kQQUnbindTag
        : service == Service::Weibo                 ? kWeiboUnbindTag
        : service == Service::Baidu                 ? kBaiduUnbindTag
                                                    : kQihu360UnbindTag;
    showAlert(L("Warning"), formatString(L(message), storedText(keysOf(service).name)), this, L("Confirm"),
        { L("Cancel") }, tag);
}

// ---- Binding ----

void AccountManagerViewController::bindingGoogleAccount()
{
    if (!signedIn())
        return warn("Please login before binding goole account");
    const std::string url = ServerHosts::shared().url(ServerHosts::googleBind,
        formatString("/google-account-bind.do?userid=%@&password=%@", storedText("userid"), storedText("password")));
    // The address holds the password digest: it goes out only over https
    // (a host set to plain http gets nothing), and only from this process,
    // in the in-app page. Handed to a browser it would sit on a command
    // line that every local user can read, and in the browser's history.
    const auto address = NSURL::URLWithString(url);
    // An address that cannot be parsed is refused here too, before the flag below is set.
    if (!address || !HttpTransfer::mayCarryCredentials(*address)) {
        // No delegate is given, since nothing follows from the answer to this notice.
        showAlert(L("Warning"), "绑定页面的地址不是 https，没有打开。", nullptr, L("Confirm"));
        return;
    }
    // The page's return through the program's own scheme is taken only
    // while it is open.
    userDefaults().setBool(true, "isBingGoogleAccount");
    // Stored before the page opens, so that the flag is already there when the page returns.
    userDefaults().synchronize();
    openBindingPage(formatString(L("%@Google Calendar"), L("Binding")), url, false);
}

void AccountManagerViewController::bindingWeiboAccount() { openBindingPage(Service::Weibo); }
void AccountManagerViewController::bindingBaiduAccount() { openBindingPage(Service::Baidu); }
void AccountManagerViewController::bindingQihu360Account() { openBindingPage(Service::Qihu360); }
void AccountManagerViewController::bindingQQAccount() { openBindingPage(Service::QQ); }

void AccountManagerViewController::openBindingPage(Service service)
{
    // Looked up before the sign-in check because the warning text is part of it. The address is
    // built only after the check, as it needs the stored user id and digest.
    const BindingPage binding = bindingPageOf(service);
    if (!signedIn())
        return warn(binding.mustLogIn);
    // The peer takes the stored password digest in the address itself.
    openBindingPage(binding.title,
        ServerHosts::shared().url(
            ServerHosts::web, formatString(binding.path, storedText("userid"), storedText("password"))),
        binding.followUs);
}

void AccountManagerViewController::openBindingPage(const std::string& title, const std::string& url, bool followUs)
{
    // The page class is found by name at run time. An unknown name or a controller of another type
    // gives null, and then nothing opens.
    auto page = std::dynamic_pointer_cast<SimpleWebViewController>(
        ViewControllerRegistry::shared().controllerWithClassName("SimpleWebViewController"));
    if (!page || !navigationController())
        return;
    page->setTitleStr(title);
    page->setUrlStr(url);
    // Makes the page ask shouldStartLoadRequest of this controller, which is how a result address
    // is noticed. Set before the push, so that the first load is covered as well.
    page->setWebVwDelegate(this);
    m_openPage = page;
    navigationController()->pushViewController(page, true);
    // signedInResult reaches the page through m_simpleVCtrl and has to lock it first; once the
    // page is gone, nothing is followed. Pages without the follow-us view are not recorded there.
    if (followUs) {
        m_simpleVCtrl = page;
        page->showFollowUsView();
    }
}

// ---- Result addresses ----

bool AccountManagerViewController::shouldStartLoadRequest(const NSURLRequest& request)
{
    // True lets the page load the address, false stops it because the address was taken as a
    // result. The same kind of result means a log-in for an anonymous account and an added binding
    // for a named one.
    if (!request.URL())
        return true;
    const std::string url = request.URL()->absoluteString();
    if (isAnonymous())
        return anonymousResult(url);
    // No value means the address is not a result, so it loads like any other page.
    return signedInResult(url).value_or(true);
}

// Turns a service's result into a log-in: the text after the prefix decodes to an account name and
// a password digest, which go to login together with the service.
bool AccountManagerViewController::anonymousResult(const std::string& url)
{
    const auto& hosts = ServerHosts::shared();
    const std::string web = hosts.baseURL(ServerHosts::web);
    const std::pair<std::string, Service> prefixes[] = {
        { web + "/weibo/m-success.do?c=", Service::Weibo },
        { web + "/baidu/m-result.do?c=", Service::Baidu },
        { hosts.baseURL(ServerHosts::qh360Auth) + "/360AuthEnd.html?s=", Service::Qihu360 },
        { web + "/qt/m-success.do?c=", Service::QQ },
    };
    for (const auto& [prefix, service] : prefixes) {
        const auto rest = after(url, prefix);
        if (!rest)
            continue;
        const auto pair = colonPair(*rest);
        // A payload that cannot be read starts no log-in, and the address loads as an ordinary
        // page.
        if (!pair)
            return true;
        // Both fields are filled before the log-in starts; the password field then holds the
        // digest, not a typed password.
        m_accountTextField->setText(pair->first);
        m_passwordTextField->setText(pair->second);
        // The digest goes out as it came. The service's flag is set by the
        // log-in's success alone: a log-in that never ran (offline, another
        // one busy) or failed must not name the service for a later one.
        login(pair->first, pair->second, false, service);
        return false;
    }
    return true;
}

// Three answers: false when the address was taken, true when it is a known result whose values
// could not be read, and none when it is not recognised. Values are parsed in full before any is
// stored, so an unreadable result leaves an earlier binding as it was.
std::optional<bool> AccountManagerViewController::signedInResult(const std::string& url)
{
    const std::string web = ServerHosts::shared().baseURL(ServerHosts::web);
    // The check box is read here and only the request goes to a background queue. The function
    // pointer is captured by value because the block may run after this call has returned.
    auto followIfChecked = [this](void (*follow)()) {
        auto page = m_simpleVCtrl.lock();
        if (page && page->followUsCheckbox() && page->followUsCheckbox()->isChecked())
            dispatchGlobalAsync(DispatchQueuePriority::Default, [follow] { follow(); });
    };
    auto storeWeibo = [&](std::string_view rest) {
        // Here 8 characters are dropped from the third part; the QQ result further down drops 9.
        auto values = weiboValues(rest, 8);
        if (!values)
            return false;
        userDefaults().setObject(Value((*values)[0]), "weibo_token");
        userDefaults().setObject(Value((*values)[1]), "weibo_token_secret");
        userDefaults().setObject(Value((*values)[2]), "weibo_id");
        userDefaults().setObject(Value((*values)[3]), "weibo_nickname");
        userDefaults().setObject(Value("ok"), "weibo_state");
        // Removes the mark that the follow offer was already made, which belonged to the earlier
        // binding.
        if (!userDefaults().objectForKey("has_notice_follow_us").isNil())
            userDefaults().removeObjectForKey("has_notice_follow_us");
        userDefaults().synchronize();
        return true;
    };
    if (auto rest = after(url, web + "/weibo/m-success.do?")) {
        if (!storeWeibo(*rest))
            return true;
        // The block holds a strong pointer, so the controller is still there when the main queue
        // gets to it.
        auto self = std::static_pointer_cast<AccountManagerViewController>(shared_from_this());
        dispatchMainAsync([self] { self->showShareDialog(); });
        followIfChecked(&FeedManager::followDaymark);
        return false;
    }
    // This failure address brings the same four values as a success and is stored as a binding.
    // Other codes do not match the prefix and load as ordinary pages.
    if (auto rest = after(url, web + "/weibo/m-failed.do?code=4&")) {
        if (!storeWeibo(*rest))
            return true;
        followIfChecked(&FeedManager::followDaymark);
        showShareDialog();
        return false;
    }
    const std::pair<const char*, const char*> pairResults[] = {
        { "/baidu/m-result.do?s=", "baidu" },
        { "/360AuthEnd.html?s=", "qihu360" },
    };
    for (const auto& [path, service] : pairResults) {
        auto rest = after(url, web + path);
        if (!rest)
            continue;
        const auto pair = colonPair(*rest);
        if (!pair)
            return true;
        // The service word is the stem of the three keys: "baidu" gives "baidu_id",
        // "baidu_nickname" and "baidu_state". The first two have to match keysOf, or the row would
        // go on showing the service as unbound.
        userDefaults().setObject(Value(pair->first), std::string(service) + "_id");
        userDefaults().setObject(Value(pair->second), std::string(service) + "_nickname");
        userDefaults().setObject(Value("ok"), std::string(service) + "_state");
        userDefaults().synchronize();
        return false;
    }
    if (auto rest = after(url, web + "/qt/m-success.do?")) {
        auto values = weiboValues(*rest, 9);
        if (!values)
            return true;
        // The first two values are parsed but not kept for QQ; the id and the decoded name are
        // enough for the row.
        userDefaults().setObject(Value((*values)[2]), "qq_id");
        userDefaults().setObject(Value((*values)[3]), "qq_nickname");
        userDefaults().setObject(Value("ok"), "qq_state");
        userDefaults().synchronize();
        followIfChecked(&AccountManager::followQQDaymark);
        return false;
    }
    // The Google binding page ends on the program's own scheme, as it would
    // in a browser: the application takes the return.
    if (url.starts_with("daymark:") && url.find("gmail=") != std::string::npos) {
        UIApplication::sharedApplication().openURL(url);
        return false;
    }
    for (const char* cancel : { "/weibo/mbind-cancel.do", "/qt/mbind-cancel.do", "/baidu/mbind-cancel.do",
             "/qh360/mbind-cancel.do" }) {
        // Only the beginning is compared, so a query after the path does not matter. The load is
        // stopped and nothing is stored.
        if (url.starts_with(web + cancel))
            return false;
    }
    return std::nullopt;
}

void AccountManagerViewController::shouldFollowUs() { m_shouldFollowUs = true; }

// ---- Posting to Weibo ----

void AccountManagerViewController::showShareDialog()
{
    // The dialog starts with the stored Weibo name and a ready text ending in the product's link,
    // so the name has to be stored before this is called. Its buttons come back to this
    // controller.
    auto dialog = RetweetViewController::initWithAccountName(storedText("weibo_nickname"), kShareText + productLink());
    dialog->setBtnDelegate(this);
    m_retweet = dialog;
    dialog->show();
}

void AccountManagerViewController::sendBtnWasTapped(const std::string& text)
{
    // The thread holds the controller by a strong pointer and the text by copy, because both may
    // be gone from the caller's side before the thread has finished.
    auto self = std::static_pointer_cast<AccountManagerViewController>(shared_from_this());
    NSThread::detachNewThread([self, text] { self->sendContentThread(text); }, "SendToWeibo");
}

void AccountManagerViewController::followUsWasTapped()
{
    auto self = std::static_pointer_cast<AccountManagerViewController>(shared_from_this());
    NSThread::detachNewThread([self] { self->followUsThread(); }, "FollowUs");
}

void AccountManagerViewController::cancelBtnWasTapped() { }

void AccountManagerViewController::followUsThread() { FeedManager::followDaymark(); }

void AccountManagerViewController::showIndicator() { showProgress("正在发布到微博"); }

void AccountManagerViewController::dismissIndicator() { dismissProgress(); }

// Runs on a thread of its own, so the indicator and the alert are handed to the main thread. No
// alert appears for code 0.
void AccountManagerViewController::sendContentThread(const std::string& text)
{
    auto self = std::static_pointer_cast<AccountManagerViewController>(shared_from_this());
    performOnMainThread([self] { self->showIndicator(); }, false);
    const int code = FeedManager::shareToWeibo(text, std::string("default"));
    if (code != 0) {
        // Any code other than 2 and 3 is told as "no Weibo account bound", not only code 1.
        const char* message = code == 2 ? "分享到微博没有成功,请尝试重新绑定微博"
            : code == 3                  ? "分享到微博没有成功,您可能已经分享过该活动!"
                                         : "您还没有绑定微博";
        // Codes 1, 2 and 3 give tags 2002, 2003 and 2004. Others are counted from the base: code 5
        // gives kPostingTagBase + 6.
        const std::int32_t tag = code == 1 ? 2002 : code == 2 ? 2003 : code == 3 ? 2004 : kPostingTagBase + 1 + code;
        // The message is captured as a bare pointer, which holds because it points to a string
        // literal. A text built at run time would have to be captured by value.
        performOnMainThread([self, message, tag] { self->showAlert("提醒", message, self.get(), "确定", {}, tag); }, false);
    }
    // Handed over without waiting: the main queue keeps the order (the
    // indicator goes after the alert), and a closing world that joins this
    // thread on the main thread cannot wait for it while it waits for the
    // main thread.
    performOnMainThread([self] { self->dismissIndicator(); }, false);
}

// ---- Google ----

void AccountManagerViewController::refreshViewAfterBindGoogle(const NSNotification& notification)
{
    if (navTableVw())
        navTableVw()->reloadData();
    // A notification that carries user info only refreshes the rows; the success message is for
    // one without it.
    if (!notification.userInfo)
        showAlert(L("Warning"), L("Google account binding success"), this, L("Confirm"), {}, kGoogleBoundTag);
}

void AccountManagerViewController::unbindGoogle()
{
    auto* app = DaymarkAppDelegate::shared();
    if (app && app->accountManager())
        app->accountManager()->unbindGoogleCalendar(true);
    ScheduleCacheManager::getDefaultCache().clearCache();
    auto& sync = SyncServiceManager::defaultManager();
    // Cancelling has to come before the new sync is started, or it would cancel that one too.
    sync.cancelAllTask();
    sync.syncAllSlow();
    if (navTableVw())
        navTableVw()->reloadData();
}

// ---- Unbinding ----

void AccountManagerViewController::unBingAccount(const std::string& service)
{
    // Meant to run off the main thread: the request is synchronous, and every touch of the screen
    // below is handed to the main thread.
    auto self = std::static_pointer_cast<AccountManagerViewController>(shared_from_this());
    // This early way out has to end the progress display as well, or it would stay on the screen.
    if (!reachable()) {
        performOnMainThread([self] {
            self->dismissProgress();
            self->warn("Unknown error");
        }, false);
        return;
    }
    ScheduleCacheManager::getDefaultCache().clearCache();
    auto* app = DaymarkAppDelegate::shared();
    // Without an application or an account manager no request is made, but the rows are still
    // reloaded and the progress display still ends.
    if (auto manager = app ? app->accountManager() : nullptr) {
        // The service comes as a word, not as the enum. Google is not among them, as unbindGoogle
        // handles it; an unknown word sends no request.
        if (service == "weibo")
            manager->unBindWeibo(true);
        else if (service == "baidu")
            manager->unBindBaidu(true);
        else if (service == "qihu360")
            manager->unBindQihu360(true);
        else if (service == "qq")
            manager->unBindQQ(true);
    }
    // Queued after the request has returned, so the reloaded rows read the stored ids as the
    // unbinding left them.
    performOnMainThread([self] {
        if (self->navTableVw())
            self->navTableVw()->reloadData();
        self->dismissProgress();
    }, false);
}

}
