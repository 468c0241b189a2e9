#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace daymark {

// Orders the writes of one stored state (a file, a group of defaults): a
// writer holds it from taking its snapshot of the state until that snapshot
// is stored, so writers on different threads store in the order they took
// their snapshots and the newest state is what ends on disk. It is taken
// before the state's own lock, never inside it.
class OrderedWrites {
public:
    // Seams for tests that interleave writers: snapshotTaken runs while
    // held, between taking the snapshot and storing it; waiting runs when
    // another writer holds it and this one is about to wait.
    struct Hooks {
        std::function<void()> snapshotTaken;
        std::function<void()> waiting;
    };

    std::unique_lock<std::mutex> lock()
    {
        std::unique_lock held(m_mutex, std::try_to_lock);
        if (held.owns_lock())
            return held;
        if (auto waiting = hooks().waiting)
            waiting();
        held.lock();
        return held;
    }

    // Called by the writer that holds the lock, its snapshot in hand.
    void snapshotTaken()
    {
        if (auto taken = hooks().snapshotTaken)
            taken();
    }

    void setHooks(Hooks hooks)
    {
        std::lock_guard lock(m_hooksMutex);
        m_hooks = std::move(hooks);
    }

private:
    Hooks hooks()
    {
        std::lock_guard lock(m_hooksMutex);
        return m_hooks;
    }

    std::mutex m_mutex;
    std::mutex m_hooksMutex;
    Hooks m_hooks;
};

}
