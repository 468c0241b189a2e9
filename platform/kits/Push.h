#pragma once

#include "platform/foundation/HttpError.h"
#include "platform/foundation/Value.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace daymark {

class World;

// What the application object hears from the push kit (the host's
// application delegate implements it).
class PushDelegate {
public:
    virtual ~PushDelegate() = default;
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(const Bytes& /*token*/) { }
    virtual void didFailToRegisterForRemoteNotificationsWithError(const NSError& /*error*/) { }
    virtual void didReceiveRemoteNotification(const Value& /*payload*/) { }
};

enum UIRemoteNotificationType {
    UIRemoteNotificationTypeNone = 0,
    UIRemoteNotificationTypeBadge = 1 << 0,
    UIRemoteNotificationTypeSound = 1 << 1,
    UIRemoteNotificationTypeAlert = 1 << 2,
};

// Push notifications without a push service: the device token is 32
// random bytes made once per home (kept in "Library/push_device_token"),
// and payloads arrive through deliverRemoteNotification, which only the
// push channel calls (the instance socket's pushes, with the token of the
// running instance; InstanceSocket). A "daymark:" URL never carries a
// push: any web page or program can open one. Every callback runs on the
// main run loop.
class PushKit {
public:
    static constexpr const char* tokenFile = "Library/push_device_token";
    static constexpr std::size_t tokenLength = 32;

    explicit PushKit(World& world);
    virtual ~PushKit() = default;

    static PushKit& shared();

    // Not owned; the owner clears it before it goes.
    void setDelegate(PushDelegate* delegate);
    PushDelegate* delegate() const;

    void registerForRemoteNotificationTypes(unsigned types);
    unsigned enabledRemoteNotificationTypes() const;

    // Hands a payload (a dictionary) to the delegate; false for anything
    // else.
    bool deliverRemoteNotification(const Value& payload);

protected:
    PushKit() = default;
    // The token, or the failure.
    virtual std::optional<Bytes> deviceToken(std::optional<NSError>* error);

private:
    World* m_world { nullptr };
    mutable std::mutex m_mutex;
    PushDelegate* m_delegate { nullptr };
    unsigned m_types { 0 };
};

// A kit whose token (or failure) the test chooses.
class FakePushKit final : public PushKit {
public:
    explicit FakePushKit(std::optional<Bytes> token) : m_token(std::move(token)) { }

protected:
    std::optional<Bytes> deviceToken(std::optional<NSError>* error) override;

private:
    std::optional<Bytes> m_token;
};

}
