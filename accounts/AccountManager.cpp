#include "accounts/AccountManager.h"

#include "platform/foundation/ServerRequest.h"

namespace daymark {

void AccountManager::setAccountManagerDelegate(AccountManagerDelegate* delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = delegate;
}

AccountManagerDelegate* AccountManager::accountManagerDelegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate;
}

void AccountManager::setUserAgent(std::string userAgent)
{
    std::lock_guard lock(m_mutex);
    m_userAgent = std::move(userAgent);
}

std::string AccountManager::userAgent() const
{
    std::lock_guard lock(m_mutex);
    return m_userAgent;
}

void AccountManager::setCalendarManager(std::shared_ptr<CalendarManager> calendarManager)
{
    std::lock_guard lock(m_mutex);
    m_calendarManager = std::move(calendarManager);
}

std::shared_ptr<CalendarManager> AccountManager::calendarManager() const
{
    std::lock_guard lock(m_mutex);
    return m_calendarManager;
}

void AccountManager::setNoteManager(std::shared_ptr<NoteManager> noteManager)
{
    std::lock_guard lock(m_mutex);
    m_noteManager = std::move(noteManager);
}

std::shared_ptr<NoteManager> AccountManager::noteManager() const
{
    std::lock_guard lock(m_mutex);
    return m_noteManager;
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

}
