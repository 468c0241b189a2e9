#pragma once

#include "platform/foundation/OrderedWrites.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace daymark::test {

// Drives two writers of one stored state through its OrderedWrites seams:
// `first` runs on this thread and, right after taking its snapshot, is held
// while `second` runs on another thread, until the second has either stored
// its own state or is waiting for the first to finish. Writes in order then
// store the second's newer state last; writes out of order let the first's
// older snapshot land last. `setHooks` installs the seams on the writer.
inline void interleaveWrites(const std::function<void(OrderedWrites::Hooks)>& setHooks,
    const std::function<void()>& first, const std::function<void()>& second)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool secondDoneOrWaiting = false;
    auto signal = [&] {
        std::lock_guard lock(mutex);
        secondDoneOrWaiting = true;
        changed.notify_all();
    };
    std::atomic<bool> started { false };
    std::thread other;
    setHooks({
        .snapshotTaken =
            [&] {
                if (started.exchange(true))
                    return;
                other = std::thread([&] {
                    second();
                    signal();
                });
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return secondDoneOrWaiting; });
            },
        .waiting = signal,
    });
    first();
    if (other.joinable())
        other.join();
    setHooks({});
}

}
