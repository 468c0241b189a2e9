#pragma once

#include <memory>
#include <mutex>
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
    void setAccountManagerDelegate(AccountManagerDelegate* delegate);
    AccountManagerDelegate* accountManagerDelegate() const;
    void setUserAgent(std::string userAgent);
    std::string userAgent() const;
    void setCalendarManager(std::shared_ptr<CalendarManager> calendarManager);
    std::shared_ptr<CalendarManager> calendarManager() const;
    void setNoteManager(std::shared_ptr<NoteManager> noteManager);
    std::shared_ptr<NoteManager> noteManager() const;

    // "Basic " and the Base64 of "<user id>:<password digest>".
    static std::string encodeAuthForBasicAuth(const std::string& userId, const std::string& password);
    // "iOSDaymark/App Store version" and the package's "CFBundleVersion".
    static std::string userAgentOfAppStore();
    // The Basic value of the stored "userid" and "password" when both are
    // stored and non-empty; none otherwise.
    static std::optional<std::string> authorization();

private:
    mutable std::mutex m_mutex;
    AccountManagerDelegate* m_delegate { nullptr };
    std::string m_userAgent;
    std::shared_ptr<CalendarManager> m_calendarManager;
    std::shared_ptr<NoteManager> m_noteManager;
};

}
