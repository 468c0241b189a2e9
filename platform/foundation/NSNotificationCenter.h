#pragma once

#include "platform/foundation/Value.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

// A posted notification. The object is compared by identity only; absent
// user information (nullopt) and an empty dictionary are different signals.
struct NSNotification {
    std::string name;
    const void* object { nullptr };
    std::optional<Value> userInfo;
};

// Identifies one registration, for observers that are not objects.
struct NotificationToken {
    std::uint64_t id { 0 };
    bool operator==(const NotificationToken&) const = default;
};

// The world's notification centre. Delivery is synchronous on the posting
// thread, in the order of registration. An observer removed during a
// delivery (by itself or another observer) is not called afterwards, and
// removal waits until deliveries of that observer running on other threads
// have returned, so that an owner can be destroyed right after removing
// itself.
class NSNotificationCenter {
public:
    using Observer = std::function<void(const NSNotification&)>;

    static NSNotificationCenter& defaultCenter();

    // owner identifies the observer for removal (usually `this`); an empty
    // name observes every notification.
    NotificationToken addObserver(const void* owner, std::string name, Observer observer);
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, const std::string& name);
    void removeObserver(NotificationToken token);

    void postNotificationName(const std::string& name, const void* object = nullptr, std::optional<Value> userInfo = std::nullopt);
    void postNotification(const NSNotification& notification);

    std::size_t observerCount() const;

private:
    struct Registration;

    void retire(const std::vector<std::shared_ptr<Registration>>& removed);

    mutable std::mutex m_mutex;
    std::condition_variable m_deliveryEnded;
    std::vector<std::shared_ptr<Registration>> m_registrations;
    std::uint64_t m_nextId { 1 };
};

}
