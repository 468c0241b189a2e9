#pragma once

#include <functional>

namespace daymark {

// The desktop's requests to end the program: SIGTERM, SIGINT and SIGHUP
// (the terminal closed, the session ended) alike. The first asks the
// program to quit the way a close of its window does, so that the home is
// closed in order; those that come while it closes are held (a second
// signal right after the first changes nothing); once the home is closed,
// any of them ends the process at once with status 0, whatever the rest of
// its teardown waits on. The signals are held by every thread of the
// program (those started after install) and read by a thread of their
// own; programs it starts get them back.
class QuitSignals {
public:
    // Takes the three signals from now on, holding them on the calling
    // thread and those it starts; `quit` runs on a thread of its own at the
    // first, and again every tenth of a second until the home is closed,
    // so that a quit the loop missed is asked for anew (it must bear being
    // asked again). Installed once per process: later calls do nothing.
    static void install(std::function<void()> quit);
    // The home is closed: a signal from now on ends the process. The
    // calling thread takes the signals again, so that one raised on it
    // ends the process too.
    static void homeClosed();
};

}
