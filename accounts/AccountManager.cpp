/*
 * Sends the account requests to the API server and keeps their results in the user defaults, which
 * later requests read again. Registering, checking, changing and editing the account each hold one
 * login mutex for their whole run, network request included, so one has finished its writes before
 * the next reads them. They answer "ok" or a word for the failure, and store a reply's values only
 * after it has parsed. A successful registration, change or edit also has the delegate told on a
 * thread of its own. The calls for bound services take no lock here and change the stored binding
 * only on particular answers of the server.
 */
#include "accounts/AccountManager.h"

#include "Library/CalendarLib/StringHelpers.h"
#include "accounts/AccountReply.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "sync/SyncServiceManager.h"

#include <exception>

namespace daymark {

namespace {

constexpr const char* kAutoRegisterPath = "/account/autoreg.do?username=";
constexpr const char* kCheckPath = "/account/check.do";
constexpr const char* kSignUpPath = "/account/signup4clientV2.do";
constexpr const char* kModifyUserPath = "/account/modifyUser.do";
constexpr const char* kSyncGooglePath = "/syncGoogle.do";
constexpr const char* kRemoveGoogleBindYesPath = "/removeGoogleBind.do?d=true";
constexpr const char* kRemoveGoogleBindNoPath = "/removeGoogleBind.do?d=false";
constexpr const char* kUnbindWeiboPath = "/weibo/unbind.do";
constexpr const char* kUnbindBaiduPath = "/baidu/m-unbind.do";
constexpr const char* kUnbindQihu360Path = "/qh360/m-unbind.do";
constexpr const char* kUnbindQQPath = "/qt/unbind.do";
constexpr const char* kFollowQQPath = "/qt/follow.do";
constexpr const char* kModifiableTypePath = "/account/getAccountModifiableType.do";

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

// An empty stored text counts as absent, so callers have one condition to test.
std::optional<std::string> stored(const char* key)
{
    auto value = defaults().stringForKey(key);
    if (value && value->empty())
        return std::nullopt;
    return value;
}

// A request to the API server with the form conventions of the account
// service; a POST carries its form, a GET none.
ServerReply send(const std::string& pathAndQuery, const std::string& userAgent,
    const std::optional<FormEncoding>& form = std::nullopt,
    const std::optional<std::string>& authorization = std::nullopt)
{
    // The form alone decides the method, so a request without one goes out as a GET.
    ServerRequest request(ServerHosts::shared().url(ServerHosts::api, pathAndQuery), form ? "POST" : "GET");
    request.setUserAgent(userAgent);
    if (authorization)
        request.setAuthorization(*authorization);
    if (form)
        request.setFormBody(*form);
    return request.send();
}

// A transport failure brings no reply data; a body that is no JSON is data
// that does not decode.
bool hasReplyData(const ServerReply& reply)
{
    // An error of ServerReplyErrorDomain still lets the body count as data. An error of any other
    // domain means no data, whatever the body holds.
    if (reply.error && reply.error->domain() != ServerReplyErrorDomain)
        return false;
    return !reply.body.empty();
}

// The reply's "state" text, when it is an object with one.
std::optional<std::string> stateOf(const ServerReply& reply)
{
    if (!reply.json.isDictionary())
        return std::nullopt;
    if (const std::string* state = reply.json["state"].text())
        return *state;
    return std::nullopt;
}

// The state a request answers with: the reply's "state", or "unknownerror"
// when there is no usable reply.
std::string stateOrUnknownError(const ServerReply& reply)
{
    if (!hasReplyData(reply))
        return AccountManager::kUnknownError;
    // A reply that is no object, or whose state is no text, becomes the unknown error as well.
    return stateOf(reply).value_or(AccountManager::kUnknownError);
}

// The same, with a reply that never came said as such.
std::string stateOrFailure(const ServerReply& reply)
{
    // Among the transport failures, only a timeout means that the server did not answer; the
    // others count as no connection. An error that transportFailureKey does not know is judged by
    // its reply data below.
    if (reply.error && transportFailureKey(*reply.error))
        return reply.error->code() == NSURLErrorTimedOut ? AccountManager::kNoAnswer : AccountManager::kNoConnection;
    return stateOrUnknownError(reply);
}

// Changes ASCII letters only and does not depend on the locale; the bytes of other UTF-8
// characters stay as they are.
std::string lowercase(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Overwrites the two values instead of removing them, so the state afterwards reads
// "nousergoogle", the same word the server uses in syncGoogleCalendar.
void dropGoogleBinding()
{
    defaults().setObject(Value(""), "google");
    defaults().setObject(Value("nousergoogle"), "google_state");
    defaults().synchronize();
}

}

// ---- Headers ----

std::optional<std::string> AccountManager::encodeBase64WithData(const Bytes& data)
{
    // The namespace has to be named: inside the class the plain name finds this method first,
    // which would then call itself without end.
    return daymark::encodeBase64WithData(data);
}

std::string AccountManager::encodeAuthForBasicAuth(const std::string& userId, const std::string& password)
{
    return ServerRequest::basicAuthorization(userId, password);
}

std::string AccountManager::userAgentOfAppStore()
{
    return ServerRequest::appStoreUserAgent(ServerRequest::bundleVersion());
}

std::optional<std::string> AccountManager::authorization() { return ServerRequest::storedAuthorization(); }

// ---- The account ----

const char* AccountManager::failureMessageKey(const std::string& word)
{
    // Takes the words that the account calls answer. Any word but the two connection failures, a
    // server state such as "wrongpass" included, gets the general text.
    if (word == kNoConnection)
        return "Can not connect to server";
    if (word == kNoAnswer)
        return "Server did not answer";
    return "Unknown error";
}

void AccountManager::autoRegister()
{
    // A second registration while one runs would find no name stored yet
    // and register a second account; it has nothing to add, so it leaves.
    if (m_registering.exchange(true))
        return;
    // Clears the flag on every way out, an exception included. It is declared before the lock, so
    // the mutex is released first and the flag cleared after it.
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag.store(false); }
    } done { m_registering };
    std::lock_guard lock(m_loginMutex);
    registerAnonymousAccount();
}

// Waits for a registration that is already running, where autoRegister would leave at once. It
// then finds the name stored and answers "ok" without a second request.
std::string AccountManager::ensureAccount()
{
    std::lock_guard lock(m_loginMutex);
    return registerAnonymousAccount();
}

// Both callers hold m_loginMutex, which keeps the test for a stored name and the writes further
// down together. Any stored username, anonymous or not, ends it with "ok".
std::string AccountManager::registerAnonymousAccount()
{
    if (!defaults().objectForKey("username").isNil())
        return "ok";
    const ServerReply reply = send(kAutoRegisterPath, userAgent());
    const std::string state = stateOrFailure(reply);
    if (state != "ok")
        return state;
    std::optional<RegistrationReply> registration;
    // Nothing is stored until the whole reply has parsed, so after a failure there is still no
    // username and a later call registers anew.
    try {
        registration = RegistrationReply::parse(reply.json);
    } catch (const AccountReplyError& error) {
        NSLog("Auto register exception: %@", error.what());
        return kUnknownError;
    }
    registration->writes.apply(defaults());
    defaults().setBool(true, "USER_CHANGED");
    // Marks the account as the anonymous one: checkAccount sends nothing while this is set, and
    // changeAccount and editAccount clear it.
    defaults().setBool(true, "account_init");
    defaults().synchronize();

    dealWithUserChanged();
    savePrimaryCalendarInfo(registration->uuid, registration->calendarName, registration->userId);
    return "ok";
}

std::string AccountManager::checkAccount()
{
    std::lock_guard lock(m_loginMutex);
    auto name = stored("username");
    auto password = stored("password");
    // The anonymous account is never sent to the check.
    if (!name || !password || defaults().boolForKey("account_init"))
        return kUnknownError;
    // Older versions kept the plain password.
    if (password->size() < 32) {
        password = MD5(*password);
        defaults().setObject(Value(*password), "password");
        defaults().synchronize();
    }
    const std::string weiboId = defaults().stringForKey("weibo_id").value_or("");
    const ServerReply reply = send(kCheckPath, userAgent(),
        FormEncoding { { "username", *name }, { "password", *password }, { "weiboId", weiboId } });
    // A transport failure is not told apart here, unlike in changeAccount and editAccount.
    if (!hasReplyData(reply))
        return kUnknownError;

    // A reply without a state and one that fails to parse leave the same way: logged, answered as
    // the unknown error, with nothing of the reply stored.
    std::optional<CheckReply> check;
    try {
        if (!reply.json.isDictionary())
            throw AccountReplyError("the reply is not an object");
        const std::string* state = reply.json["state"].text();
        if (!state)
            throw AccountReplyError("the reply has no state");
        // These two refusals reach the caller as they are; any other state but "ok" is folded into
        // the unknown error.
        if (*state == "wrongpass" || *state == "nouser")
            return *state;
        if (*state != "ok")
            return kUnknownError;
        check = CheckReply::parse(reply.json);
    } catch (const std::exception& error) {
        NSLog("Check account exception: %@", error.what());
        return kUnknownError;
    }

    // The account's values go in first because resetAccount is given the user id and password read
    // back from the defaults.
    check->account.apply(defaults());
    SyncServiceManager::defaultManager().resetAccount(
        defaults().stringForKey("userid").value_or(""), defaults().stringForKey("password").value_or(""));
    check->services.apply(defaults());
    defaults().synchronize();
    return "ok";
}

std::string AccountManager::changeAccount(
    const std::string& account, const std::string& withMD5Password, bool withCleanData)
{
    std::lock_guard lock(m_loginMutex);
    // The password is sent, and later stored, just as the caller gave it; no digest is taken here.
    const ServerReply reply
        = send(kSignUpPath, userAgent(), FormEncoding { { "username", account }, { "password", withMD5Password } });
    const std::string state = stateOrFailure(reply);
    if (state != "ok")
        return state;
    NSLog("%@", loggableReply(reply.json));

    // Every value is read before any is stored: a reply that cannot be
    // used leaves the old account in place.
    std::optional<LogInReply> login;
    try {
        login = LogInReply::parse(reply.json);
    } catch (const AccountReplyError& error) {
        NSLog("Change account exception: %@", error.what());
        return kUnknownError;
    }
    defaults().setObject(Value(account), "username");
    defaults().setObject(Value(withMD5Password), "password");
    login->writes.apply(defaults());
    defaults().setBool(false, "account_init");

    // These run once the new account's values are set and before the delegate is told, so
    // userChanged starts only after all three have returned.
    updateCurrentCalendarInfo(withCleanData);
    updateCurrentNoteInfo(withCleanData);
    updateLocalBirthday(withCleanData);

    defaults().synchronize();
    dealWithUserChanged();
    return "ok";
}

std::string AccountManager::editAccount(
    const std::string& account, const std::string& oldPassword, const std::string& newPassword)
{
    std::lock_guard lock(m_loginMutex);
    // Without a stored user id the request still goes out, with an empty one.
    const std::string userId = defaults().stringForKey("userid").value_or("");
    const ServerReply reply = send(kModifyUserPath, userAgent(),
        FormEncoding { { "userid", userId }, { "username", account }, { "oldpassword", oldPassword },
            { "newpassword", newPassword } });
    const std::string state = stateOrFailure(reply);
    if (state != "ok")
        return state;
    NSLog("%@", loggableReply(reply.json));
    // An empty new password keeps the stored one, so an edit can change the name alone.
    if (!newPassword.empty())
        defaults().setObject(Value(newPassword), "password");
    defaults().setBool(false, "account_init");
    defaults().setObject(Value(account), "username");
    defaults().synchronize();
    dealWithUserChanged();
    return "ok";
}

// Answers 0 for the state "all", 1 for "ok" and 2 for anything else, a missing reply included.
// Without a stored user id or password it answers 2 and sends no request. The state is compared in
// lower case, so "ALL" gives 0 too.
int AccountManager::getAccountModifiableType()
{
    if (!defaults().stringForKey("userid") || !defaults().stringForKey("password"))
        return 2;
    const ServerReply reply = send(kModifiableTypePath, userAgent(), std::nullopt, authorization());
    if (!hasReplyData(reply) || !reply.json.isDictionary())
        return 2;
    NSLog("resultDic = %@", loggableReply(reply.json));
    const std::string state = lowercase(stateOf(reply).value_or(""));
    if (state == "all")
        return 0;
    if (state == "ok")
        return 1;
    return 2;
}

// ---- Bound services ----

std::string AccountManager::syncGoogleCalendar(const std::string& userId, const std::string& withPassword)
{
    // Authorises with the credentials passed in, not with the stored ones that the unbinding calls
    // use.
    const ServerReply reply
        = send(kSyncGooglePath, userAgent(), std::nullopt, encodeAuthForBasicAuth(userId, withPassword));
    const std::string state = stateOrUnknownError(reply);
    // Only these two states drop the binding. Any other failure, such as a lost connection, leaves
    // it stored.
    if (state == "nousergoogle" || state == "ge")
        dropGoogleBinding();
    return state;
}

std::string AccountManager::unbindGoogleCalendar(bool d)
{
    if (!defaults().stringForKey("userid"))
        return kUnknownError;
    const ServerReply reply
        = send(d ? kRemoveGoogleBindYesPath : kRemoveGoogleBindNoPath, userAgent(), std::nullopt, authorization());
    // A reply without a state gives an empty optional, which is unequal to "ok" and so fails here
    // too.
    if (!hasReplyData(reply) || stateOf(reply) != "ok")
        return kUnknownError;
    dropGoogleBinding();
    return "ok";
}

// The common course of the four unbind calls below. The service index picks the stored keys to
// remove, and must belong to the same service as the path, or another service's binding would be
// cleared.
std::string AccountManager::unbindService(const char* path, std::size_t service, bool logReply)
{
    if (!defaults().stringForKey("userid"))
        return kUnknownError;
    const ServerReply reply = send(path, userAgent(), std::nullopt, authorization());
    // Logged before the reply is judged, so that failures show up as well. Of the raw body only
    // the size is written.
    if (logReply)
        NSLog("%@ %@", formatString("%zu bytes", reply.body.size()), loggableReply(reply.json));
    if (!hasReplyData(reply) || stateOf(reply) != "ok")
        return kUnknownError;
    // Reached only after the server's "ok"; on a failure the keys stay and the service still
    // counts as bound.
    for (const char* key : boundServiceKeys(service))
        defaults().removeObjectForKey(key);
    defaults().synchronize();
    return "ok";
}

// The bool argument of these four has no effect. Weibo's is the only reply that is not logged.
std::string AccountManager::unBindWeibo(bool) { return unbindService(kUnbindWeiboPath, kWeiboService, false); }
std::string AccountManager::unBindBaidu(bool) { return unbindService(kUnbindBaiduPath, kBaiduService, true); }
std::string AccountManager::unBindQihu360(bool) { return unbindService(kUnbindQihu360Path, kQihu360Service, true); }
std::string AccountManager::unBindQQ(bool) { return unbindService(kUnbindQQPath, kQQService, true); }

void AccountManager::followQQDaymark()
{
    if (!defaults().stringForKey("userid") || !defaults().stringForKey("password"))
        return;
    const ServerReply reply = send(kFollowQQPath, userAgentOfAppStore(), std::nullopt, authorization());
    if (hasReplyData(reply))
        NSLog("%@", loggableReply(reply.json));
    // Set whatever came back, even when there was no reply.
    defaults().setBool(true, "has_notice_follow_us");
    defaults().synchronize();
}

void AccountManager::dealWithUserChanged()
{
    // The delegate waits for a running sync before it rewrites the sync
    // configuration; the caller must not wait with it.
    std::weak_ptr<AccountManager> weak = weak_from_this();
    // The thread holds only a weak pointer, so a pending notice does not keep the manager alive.
    // The manager has to be owned by a shared_ptr; otherwise the weak pointer is empty and the
    // delegate is never told.
    NSThread::detachNewThread(
        [weak] {
            // The strong reference keeps the manager alive until userChanged has returned.
            auto self = weak.lock();
            if (!self)
                return;
            if (AccountManagerDelegate* delegate = self->accountManagerDelegate())
                delegate->userChanged();
        },
        "account user changed");
}

}
