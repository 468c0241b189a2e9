#include "platform/host/QuitSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace daymark {

namespace {

std::atomic<bool> g_homeClosed { false };
std::atomic<int> g_wakeWrite { -1 };

// How often the quit is asked for again until the home is closed: a
// request that a busy or racing loop missed is made anew.
constexpr int kAgainMilliseconds = 100;

sigset_t quitSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        sigaddset(&set, signal);
    return set;
}

// Only what a signal handler may do: end the process, or write one byte
// for the thread that acts on it. Reached only on a thread that takes the
// signals itself (see install).
void onQuitSignal(int)
{
    if (g_homeClosed.load())
        ::_exit(0);
    const int saved = errno;
    char byte = 'q';
    [[maybe_unused]] ssize_t written = ::write(g_wakeWrite.load(), &byte, 1);
    errno = saved;
}

// Takes everything waiting on the (non-blocking) descriptor.
void drain(int fd)
{
    // Room for several of signalfd's records, each 128 bytes.
    char buffer[1024];
    while (::read(fd, buffer, sizeof buffer) > 0) { }
}

}

void QuitSignals::install(std::function<void()> quit)
{
    static std::atomic<bool> installed { false };
    if (installed.exchange(true))
        return;
    // The signals are held by this thread and by every thread it starts
    // from now on, and read by the quit thread from a descriptor: no
    // thread's state (a sanitizer that defers a handler, a thread inside a
    // resolver) can swallow one. A thread that already ran and takes them
    // has the handler, which wakes the quit thread the same way.
    const sigset_t signals = quitSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const int taken = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake[0] = wake[1] = -1;
    }
    g_wakeWrite.store(wake[1]);
    // Lives as long as the process. The first signal asks for the quit; it
    // is asked for again until the home is closed, and a signal after that
    // ends the process.
    std::thread([taken, read = wake[0], quit = std::move(quit)] {
        bool asked = false;
        for (;;) {
            pollfd ready[2] = { { taken, POLLIN, 0 }, { read, POLLIN, 0 } };
            const bool again = asked && !g_homeClosed.load();
            if (::poll(ready, 2, again ? kAgainMilliseconds : -1) < 0 && errno != EINTR)
                return;
            bool signalled = false;
            for (const auto& entry : ready) {
                if (entry.fd >= 0 && (entry.revents & POLLIN)) {
                    signalled = true;
                    drain(entry.fd);
                }
            }
            if (g_homeClosed.load()) {
                if (signalled)
                    ::_exit(0);
                continue;
            }
            if ((signalled || asked) && quit)
                quit();
            asked = asked || signalled;
        }
    }).detach();
    struct sigaction action { };
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction(signal, &action, nullptr);
}

void QuitSignals::homeClosed()
{
    g_homeClosed.store(true);
    // The thread that closed the home takes the signals again, so that
    // one held while it closed, or raised on it, ends the process at once.
    const sigset_t signals = quitSignalSet();
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

}
