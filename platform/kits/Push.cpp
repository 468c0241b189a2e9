/*
 * Obtains a device token for the home and passes registration results and payloads to a single
 * delegate. Registering stores the requested types, gets the token on the calling thread through
 * the virtual deviceToken, then queues the answer for the main loop, as delivery does with
 * payloads. The delegate is looked up when the queued block runs, so a change made in between
 * decides who hears.
 */
#include "platform/kits/Push.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"

#include <fstream>

namespace daymark {

namespace {

constexpr const char* kPushDomain = "DaymarkPushErrorDomain";

std::optional<Bytes> randomBytes(std::size_t count)
{
    std::ifstream source("/dev/urandom", std::ios::binary);
    Bytes bytes(count);
    // A short read fails as a whole, so no token ends in the zeros that the vector starts with.
    if (!source.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(count)))
        return std::nullopt;
    return bytes;
}

}

PushKit::PushKit(World& world)
    : m_world(&world)
{
}

PushKit& PushKit::shared()
{
    return World::current().service<PushKit>();
}

void PushKit::setDelegate(PushDelegate* delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = delegate;
}

PushDelegate* PushKit::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate;
}

unsigned PushKit::enabledRemoteNotificationTypes() const
{
    std::lock_guard lock(m_mutex);
    return m_types;
}

std::optional<Bytes> PushKit::deviceToken(std::optional<NSError>* error)
{
    std::string path = stringByAppendingPathComponent(m_world->home(), tokenFile);
    // A stored file of another length, say 10 bytes, counts as absent and is replaced.
    if (auto stored = dataWithContentsOfFile(path); stored && stored->size() == tokenLength)
        return stored;
    auto token = randomBytes(tokenLength);
    NSFileManager().createDirectoryAtPath(stringByDeletingLastPathComponent(path), true);
    // A token that was not saved is withheld, since the next call would make a different one.
    if (!token || !writeToFile(*token, path, true)) {
        *error = NSError(kPushDomain, 1, "The device token could not be stored.");
        return std::nullopt;
    }
    return token;
}

void PushKit::registerForRemoteNotificationTypes(unsigned types)
{
    {
        std::lock_guard lock(m_mutex);
        m_types = types;
    }
    std::optional<NSError> error;
    auto token = deviceToken(&error);
    dispatchMainAsync([this, token, error] {
        // delegate() releases the mutex before the callback, which may therefore call setDelegate.
        PushDelegate* target = delegate();
        if (!target)
            return;
        if (token)
            target->didRegisterForRemoteNotificationsWithDeviceToken(*token);
        else
            target->didFailToRegisterForRemoteNotificationsWithError(
                error.value_or(NSError(kPushDomain, 1, "No device token.")));
    });
}

bool PushKit::deliverRemoteNotification(const Value& payload)
{
    if (!payload.isDictionary())
        return false;
    dispatchMainAsync([this, payload] {
        if (PushDelegate* target = delegate())
            target->didReceiveRemoteNotification(payload);
    });
    // True means queued: with no delegate the payload is dropped.
    return true;
}

// Leaves m_world alone, which is null in a kit built this way.
std::optional<Bytes> FakePushKit::deviceToken(std::optional<NSError>* error)
{
    if (!m_token)
        *error = NSError("DaymarkPushErrorDomain", 3010, "Remote notifications are not supported.");
    return m_token;
}

}
