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
//
// Every quit (a signal, the window's close) ends the process within
// kBoundSeconds of it, whatever any thread is doing: the quit thread keeps
// the time on the program's own clock, and when the process is still there
// kCutSeconds after the quit it ends it itself (_exit). Nothing committed
// is lost then (the store's write-ahead log keeps every committed
// transaction, and every file the program replaces is replaced whole); the
// clean-exit mark is not written, so that the next start checks the store.
// Each end is said on the error output with its time from the quit.
class QuitSignals {
public:
    static constexpr double kBoundSeconds = 2.0;
    static constexpr double kCutSeconds = 1.5;

    // Takes the three signals from now on, holding them on the calling
    // thread and those it starts; `quit` runs on a thread of its own at the
    // first, and again every tenth of a second until the home is closed,
    // so that a quit the loop missed is asked for anew (it must bear being
    // asked again). `cutOff` runs on that thread just before it ends a
    // process whose home was not closed in time: only what is safe while
    // any other thread stands anywhere (removing files by name). Installed
    // once per process: later calls do nothing.
    static void install(std::function<void()> quit, std::function<void()> cutOff = {});
    // A quit asked for other than by a signal (the window closed, the
    // display gone), named for the error output: the bound runs from now.
    // Only the first quit's time counts. Does nothing before install.
    static void quitAsked(const char* by);
    // The home is closed: a signal from now on ends the process. The
    // calling thread takes the signals again, so that one raised on it
    // ends the process too.
    static void homeClosed();
};

}
