/*
 * Answers who the sync account is by asking the World's services at every call; no copy is kept,
 * so a changed account shows in the next call.
 */
#include "sync/SyncUserInfo.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/World.h"

#include <charconv>

namespace daymark {

SyncUserInfo::SyncUserInfo(World& world)
    : m_world(world)
{
}

SyncUserInfo& SyncUserInfo::defaultUserInfo()
{
    return World::current().service<SyncUserInfo>();
}

std::optional<std::string> SyncUserInfo::getUserName() const
{
    return m_world.service<NSUserDefaults>().stringForKey("userid");
}

std::optional<std::string> SyncUserInfo::getPassword() const
{
    return m_world.service<NSUserDefaults>().stringForKey("password");
}

std::uint64_t SyncUserInfo::getUserId() const
{
    auto text = getUserName();
    if (!text)
        return 0;
    std::int64_t value = 0;
    // The number must fill the whole text: "12a" stops before the "a" and gives 0, as do an empty
    // text and a value beyond the signed 64-bit range.
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size())
        return 0;
    return static_cast<std::uint64_t>(value);
}

std::string SyncUserInfo::getVersion() const
{
    return m_world.service<NSBundle>().objectForInfoDictionaryKey("CFBundleVersion").stringValue();
}

}
