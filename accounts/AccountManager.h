#pragma once

#include "platform/foundation/Locks.h"

#include <memory>
#include <optional>
#include <string>

namespace daymark {

class CalendarManager;
class NoteManager;

// Told after the signed-in account changed, on the account client's thread.
class AccountManagerDelegate {
public:
    virtual ~AccountManagerDelegate() = default;
    virtual void userChanged() = 0;
};

// The account client as the application delegate sets it up at launch:
// its delegate, the User-Agent of its requests and the two stores it hands
// the account's data to. The account requests (registration, checks,
// bindings) come with the accounts screens.
class AccountManager {
public:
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

    // "Basic " and the Base64 of "<user id>:<password digest>".
    static std::string encodeAuthForBasicAuth(const std::string& userId, const std::string& password);
    // "iOSDaymark/App Store version" and the package's "CFBundleVersion".
    static std::string userAgentOfAppStore();
    // The Basic value of the stored "userid" and "password" when both are
    // stored and non-empty; none otherwise.
    static std::optional<std::string> authorization();

    // Asks the API server to sync the bound Google calendar now (blocking,
    // 60 s); the server's state word, "unknownerror" without a reply.
    std::string syncGoogleCalendar(const std::string& userId, const std::string& password);

private:
    Guarded<AccountManagerDelegate*> m_delegate;
    Guarded<std::string> m_userAgent;
    Guarded<std::shared_ptr<CalendarManager>> m_calendarManager;
    Guarded<std::shared_ptr<NoteManager>> m_noteManager;
};

}
