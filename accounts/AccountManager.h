#pragma once

#include "platform/foundation/Locks.h"
#include "platform/foundation/Value.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace daymark {

class CalendarManager;
class NoteManager;

// Told after the signed-in account changed, on a thread of its own.
class AccountManagerDelegate {
public:
    virtual ~AccountManagerDelegate() = default;
    virtual void userChanged() = 0;
};

// The client of the maker's account service and the one keeper of the login
// state ("userid", "password" digest, "username", "account_init" and the
// bound services in the user defaults). Every operation makes at most one
// synchronous request to the API server on the caller's thread and answers
// the server's "state" word, or "unknownerror" when there was no usable
// reply or no request. The log-in, the change of name and password and
// the making of an account tell a reply that never came apart: the words
// "noconnection" (refused, unknown host, connection lost) and "noanswer"
// (silent past the time-out).
//
// Held by std::shared_ptr: the notice to the delegate runs on a thread of
// its own and holds the manager only weakly.
//
// The operations that write the login from a reply (registration, check,
// log-in, change of name and password) run one at a time, so that a late
// reply of one cannot overwrite what another just stored; a registration
// asked for while one runs returns at once, so that two changes of the
// network never register two anonymous accounts.
class AccountManager : public std::enable_shared_from_this<AccountManager> {
public:
    static constexpr const char* kUnknownError = "unknownerror";
    static constexpr const char* kNoConnection = "noconnection";
    static constexpr const char* kNoAnswer = "noanswer";

    // The strings-table key of the message for a failure word that a
    // screen has no message of its own for: why no reply came for
    // kNoConnection and kNoAnswer, "Unknown error" for any other word.
    static const char* failureMessageKey(const std::string& word);

    AccountManager() = default;

    // Not retained: the owner clears it before it goes away.
    void setAccountManagerDelegate(AccountManagerDelegate* delegate) { m_delegate.set(delegate); }
    AccountManagerDelegate* accountManagerDelegate() const { return m_delegate.get(); }
    void setUserAgent(std::string userAgent) { m_userAgent.set(std::move(userAgent)); }
    std::string userAgent() const { return m_userAgent.get(); }
    void setCalendarManager(std::shared_ptr<CalendarManager> manager) { m_calendarManager.set(std::move(manager)); }
    std::shared_ptr<CalendarManager> calendarManager() const { return m_calendarManager.get(); }
    void setNoteManager(std::shared_ptr<NoteManager> manager) { m_noteManager.set(std::move(manager)); }
    std::shared_ptr<NoteManager> noteManager() const { return m_noteManager.get(); }

    // ---- The account ----
    // Registers an anonymous account when none is stored; reports nothing.
    void autoRegister();
    // Waits for a registration that runs, then registers an anonymous
    // account when still none is stored: "ok" once one is stored, else why
    // not (the server's word, a word of a reply that never came, or
    // "unknownerror"). For the screens that need an account to go on.
    std::string ensureAccount();
    // Checks the stored named account and refreshes its bound services:
    // "ok", "wrongpass", "nouser" or "unknownerror".
    std::string checkAccount();
    // Logs in to another account with the digest of its password. With
    // withCleanData the local calendars, schedules, notes and birthdays are
    // removed; without, they are handed over to the new account as new.
    std::string changeAccount(const std::string& account, const std::string& withMD5Password, bool withCleanData);
    // Renames the account and, unless newPassword is empty, sets the new
    // password digest; also turns the anonymous account into a named one.
    std::string editAccount(
        const std::string& account, const std::string& oldPassword, const std::string& newPassword);
    // 0 name and password may change, 1 the password only, 2 nothing (also
    // when not signed in or without a usable reply).
    int getAccountModifiableType();

    // ---- Bound services ----
    // The server's word; "nousergoogle" and "ge" drop the local binding.
    std::string syncGoogleCalendar(const std::string& userId, const std::string& withPassword);
    // "ok" or "unknownerror"; d is sent as the query value "d".
    std::string unbindGoogleCalendar(bool d);
    // "ok" or "unknownerror"; the argument has no effect.
    std::string unBindWeibo(bool unused = true);
    std::string unBindBaidu(bool unused = true);
    std::string unBindQihu360(bool unused = true);
    std::string unBindQQ(bool unused = true);
    // Has the bound QQ Weibo account follow the product's account, then
    // marks the offer as made ("has_notice_follow_us").
    static void followQQDaymark();

    // Calls the delegate's userChanged on a new thread.
    void dealWithUserChanged();

    // ---- Headers ----
    // RFC 4648 Base64; none for an empty buffer.
    static std::optional<std::string> encodeBase64WithData(const Bytes& data);
    // "Basic " and the Base64 of "<user id>:<password digest>".
    static std::string encodeAuthForBasicAuth(const std::string& userId, const std::string& password);
    // "iOSDaymark/App Store version" and the package's "CFBundleVersion".
    static std::string userAgentOfAppStore();
    // The Basic value of the stored "userid" and "password" when both are
    // stored and non-empty; none otherwise.
    static std::optional<std::string> authorization();

private:
    // The registration itself, under the login lock.
    std::string registerAnonymousAccount();
    std::string unbindService(const char* path, std::size_t service, bool logReply);
    // The account's primary calendar after a registration.
    void savePrimaryCalendarInfo(
        const std::optional<std::string>& uuid, const std::optional<std::string>& title, const std::string& userId);
    // The local data after a log-in, by the clean flag.
    void updateCurrentCalendarInfo(bool clean);
    void updateCurrentNoteInfo(bool clean);
    void updateLocalBirthday(bool clean);

    Guarded<AccountManagerDelegate*> m_delegate;
    Guarded<std::string> m_userAgent;
    Guarded<std::shared_ptr<CalendarManager>> m_calendarManager;
    Guarded<std::shared_ptr<NoteManager>> m_noteManager;
    // Held by the operations that write the login from a reply.
    std::mutex m_loginMutex;
    std::atomic<bool> m_registering { false };
};

}
