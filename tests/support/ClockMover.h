#pragma once

#include "platform/foundation/AwaitedMoments.h"

#include <thread>
#include <utility>

namespace daymark::test {

// Runs `work` on this thread while another moves the virtual clock to
// each moment the work waits for (a view's wait for a file, a reader's
// deadline), once it waits there: the clock moves by what is awaited,
// never by a pace of its own, and a deadline another thread waits for
// (a reader on a worker) passes only where the test moves the clock past
// it.
template <class Work> auto whileMovingToAwaitedMoments(VirtualClock& clock, Work&& work)
{
    std::thread mover([&clock, waiter = std::this_thread::get_id()] {
        while (auto moment = nextAwaitedMoment(clock, waiter))
            clock.set(*moment);
    });
    struct Stop {
        std::thread& mover;
        ~Stop()
        {
            stopWatchingMoments();
            mover.join();
        }
    } stop { mover };
    return std::forward<Work>(work)();
}

}
