#pragma once

#include "platform/foundation/Clock.h"

#include <optional>
#include <thread>

namespace daymark {

// A thread that blocks until a moment of a virtual clock (a view's wait
// for a file, a reader's deadline) says so for as long as it waits, so
// that a test moving the clock moves it to that moment exactly, rather
// than by a pace of its own that races whatever else runs on the clock.
// On the machine's own clock nothing is noted.
class WaitingForMoment {
public:
    WaitingForMoment(const Clock& clock, double moment);
    ~WaitingForMoment();
    WaitingForMoment(const WaitingForMoment&) = delete;
    WaitingForMoment& operator=(const WaitingForMoment&) = delete;

private:
    double m_moment;
    bool m_noted;
};

// Blocks until `waiter` waits for a moment later than `clock`'s now, and
// gives the earliest such moment; nothing once stopWatchingMoments is
// called (one call stops one watcher).
std::optional<double> nextAwaitedMoment(const Clock& clock, std::thread::id waiter);
void stopWatchingMoments();

}
