#pragma once

#include <functional>

namespace daymark {

// The desktop's requests to end the program: SIGTERM, SIGINT and SIGHUP
// (the terminal closed, the session ended) alike. The first asks the
// program to quit the way a close of its window does, so that the home is
// closed in order; those that come while it closes are held (a second
// signal right after the first changes nothing); once the home is closed,
// any of them ends the process at once with status 0, whatever the rest of
// its teardown waits on.
class QuitSignals {
public:
    // Takes the three signals from now on; `quit` runs on a thread of its
    // own, once, at the first. Installed once per process: later calls do
    // nothing.
    static void install(std::function<void()> quit);
    // The home is closed: a signal from now on ends the process.
    static void homeClosed();
};

}
