/*
 * Keeps one process-wide table of the virtual-clock moments that threads are blocked on, keyed by
 * thread. A WaitingForMoment adds its entry and signals when built, and takes it out when
 * destroyed; nextAwaitedMoment sleeps on the same condition variable until the chosen thread has
 * an entry still ahead of the clock. One mutex guards both the entries and the count of pending
 * stops.
 */
#include "platform/foundation/AwaitedMoments.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace daymark {

namespace {

struct Awaited {
    std::mutex mutex;
    std::condition_variable changed;
    std::multimap<std::thread::id, double> moments;
    // A count rather than a flag, so a stop requested before its watcher blocks is kept for it.
    int stops { 0 };
};

Awaited& awaited()
{
    // Never freed, so threads still running at exit can use it.
    static Awaited* state = new Awaited;
    return *state;
}

}

WaitingForMoment::WaitingForMoment(const Clock& clock, double moment) : m_moment(moment), m_noted(clock.isVirtual())
{
    if (!m_noted)
        return;
    Awaited& state = awaited();
    {
        std::lock_guard lock(state.mutex);
        state.moments.emplace(std::this_thread::get_id(), moment);
    }
    state.changed.notify_all();
}

WaitingForMoment::~WaitingForMoment()
{
    if (!m_noted)
        return;
    Awaited& state = awaited();
    std::lock_guard lock(state.mutex);
    auto [first, last] = state.moments.equal_range(std::this_thread::get_id());
    for (auto it = first; it != last; ++it) {
        // Erases one entry only: nested waits for an equal moment keep theirs.
        if (it->second == m_moment) {
            state.moments.erase(it);
            return;
        }
    }
}

std::optional<double> nextAwaitedMoment(const Clock& clock, std::thread::id waiter)
{
    Awaited& state = awaited();
    std::unique_lock lock(state.mutex);
    std::optional<double> next;
    state.changed.wait(lock, [&] {
        if (state.stops > 0)
            return true;
        // The earliest moment not reached yet: one reached is its waiter's
        // to notice.
        auto [first, last] = state.moments.equal_range(waiter);
        for (auto it = first; it != last; ++it) {
            if (it->second > clock.now() && (!next || it->second < *next))
                next = it->second;
        }
        return next.has_value();
    });
    if (state.stops > 0) {
        --state.stops;
        return std::nullopt;
    }
    return next;
}

void stopWatchingMoments()
{
    Awaited& state = awaited();
    {
        std::lock_guard lock(state.mutex);
        ++state.stops;
    }
    state.changed.notify_all();
}

}
