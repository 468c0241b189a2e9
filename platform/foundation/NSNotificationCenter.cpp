/*
 * Keeps registrations in one list under a mutex and calls the matching ones on the posting thread
 * with that mutex released, so an observer may itself post, add or remove. A post works from a
 * snapshot of shared pointers, so a registration outlives its removal while a delivery still uses
 * it. Removal and delivery meet in two fields of the registration: removal sets the removed flag
 * and then waits on the list of delivering threads, which each delivery enters and leaves.
 */
#include "platform/foundation/NSNotificationCenter.h"

#include "platform/foundation/NSThread.h"
#include "platform/foundation/World.h"

#include <algorithm>
#include <thread>

namespace daymark {

struct NSNotificationCenter::Registration {
    std::uint64_t id { 0 };
    const void* owner { nullptr };
    std::string name;
    Observer observer;
    // Guarded by the centre's mutex.
    bool removed { false };
    // Threads now inside the observer. A thread appears twice when its observer posts a
    // notification that reaches the same observer again.
    std::vector<std::thread::id> delivering;
};

NSNotificationCenter& NSNotificationCenter::defaultCenter()
{
    return World::current().service<NSNotificationCenter>();
}

NotificationToken NSNotificationCenter::addObserver(const void* owner, std::string name, Observer observer)
{
    auto registration = std::make_shared<Registration>();
    registration->owner = owner;
    registration->name = std::move(name);
    registration->observer = std::move(observer);
    std::lock_guard lock(m_mutex);
    // Numbers start at 1, so a default token, whose id is 0, matches no registration.
    registration->id = m_nextId++;
    m_registrations.push_back(registration);
    return NotificationToken { registration->id };
}

void NSNotificationCenter::removeObserver(const void* owner)
{
    std::vector<std::shared_ptr<Registration>> removed;
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_registrations, [&](const auto& registration) {
            if (registration->owner != owner)
                return false;
            // This reference keeps the erase from destroying the observer and its captures while
            // the mutex is held.
            removed.push_back(registration);
            return true;
        });
    }
    retire(removed);
}

// An empty name is no wildcard here: it removes just the owner's registrations that were
// themselves made with an empty name.
void NSNotificationCenter::removeObserver(const void* owner, const std::string& name)
{
    std::vector<std::shared_ptr<Registration>> removed;
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_registrations, [&](const auto& registration) {
            if (registration->owner != owner || registration->name != name)
                return false;
            removed.push_back(registration);
            return true;
        });
    }
    retire(removed);
}

void NSNotificationCenter::removeObserver(NotificationToken token)
{
    std::vector<std::shared_ptr<Registration>> removed;
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_registrations, [&](const auto& registration) {
            if (registration->id != token.id)
                return false;
            removed.push_back(registration);
            return true;
        });
    }
    retire(removed);
}

void NSNotificationCenter::retire(const std::vector<std::shared_ptr<Registration>>& removed)
{
    if (removed.empty())
        return;
    // An observer that removes itself from inside its own delivery cannot
    // wait for that delivery; deliveries on other threads are waited for,
    // so that the owner may be destroyed as soon as this returns.
    auto self = std::this_thread::get_id();
    std::unique_lock lock(m_mutex);
    // A delivery that began after the erase but before this flag has already listed its thread, so
    // the wait below sees it; a later one finds the flag and skips the observer.
    for (const auto& registration : removed)
        registration->removed = true;
    // With this thread as A, a list of A alone lets the wait end at once, while A and B holds it
    // until B's delivery has ended.
    m_deliveryEnded.wait(lock, [&] {
        return std::all_of(removed.begin(), removed.end(), [&](const auto& registration) {
            return std::all_of(registration->delivering.begin(), registration->delivering.end(),
                [&](std::thread::id thread) { return thread == self; });
        });
    });
}

void NSNotificationCenter::postNotificationName(const std::string& name, const void* object, std::optional<Value> userInfo)
{
    postNotification(NSNotification { name, object, std::move(userInfo) });
}

void NSNotificationCenter::postNotification(const NSNotification& notification)
{
    std::vector<std::shared_ptr<Registration>> targets;
    {
        // The snapshot fixes who hears this notification: an observer added during the delivery
        // waits for the next post.
        std::lock_guard lock(m_mutex);
        for (const auto& registration : m_registrations) {
            if (registration->name.empty() || registration->name == notification.name)
                targets.push_back(registration);
        }
    }
    auto self = std::this_thread::get_id();
    for (const auto& registration : targets) {
        {
            // Testing the flag and listing the thread must share one lock, or a removal could slip
            // between them and return while the observer is about to run.
            std::lock_guard lock(m_mutex);
            if (registration->removed)
                continue;
            registration->delivering.push_back(self);
        }
        // A destructor does the clean-up so that an observer that throws still leaves the list;
        // otherwise a later removal on another thread would wait forever.
        struct EndDelivery {
            NSNotificationCenter& center;
            Registration& registration;
            std::thread::id thread;
            ~EndDelivery()
            {
                std::lock_guard lock(center.m_mutex);
                auto& threads = registration.delivering;
                // Takes out one entry, not all equal ones, so an outer delivery on the same thread
                // stays listed when a nested one ends.
                threads.erase(std::find(threads.begin(), threads.end(), thread));
                center.m_deliveryEnded.notify_all();
            }
        } end { *this, *registration, self };
        registration->observer(notification);
    }
}

std::size_t NSNotificationCenter::observerCount() const
{
    std::lock_guard lock(m_mutex);
    return m_registrations.size();
}

}
