#include "platform/host/QuitSignals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace daymark {

namespace {

std::atomic<bool> g_installed { false };
std::atomic<bool> g_homeClosed { false };
std::atomic<int> g_wakeWrite { -1 };
// Wakes the watchdog at the first quit.
std::atomic<int> g_watchWrite { -1 };
// When the first quit came, on the monotonic clock (0 while none has), and
// what it was.
std::atomic<std::int64_t> g_quitAt { 0 };
std::atomic<const char*> g_quitBy { nullptr };

// How often the quit is asked for again until the home is closed: a
// request that a busy or racing loop missed is made anew.
constexpr int kAgainMilliseconds = 100;

std::int64_t monotonicNanoseconds()
{
    timespec now { };
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double secondsSinceQuit()
{
    return double(monotonicNanoseconds() - g_quitAt.load()) / 1e9;
}

const char* nameOfSignal(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

// The first quit sets the time the bound runs from, and starts the
// watchdog's count.
void noteQuit(const char* by)
{
    std::int64_t none = 0;
    if (!g_quitAt.compare_exchange_strong(none, monotonicNanoseconds()))
        return;
    g_quitBy.store(by);
    char byte = 'w';
    [[maybe_unused]] ssize_t written = ::write(g_watchWrite.load(), &byte, 1);
}

void say(const char* format, double seconds)
{
    const char* by = g_quitBy.load();
    char line[320];
    const int length = std::snprintf(line, sizeof line, format, seconds, by ? by : "the quit");
    if (length > 0)
        [[maybe_unused]] auto written = ::write(STDERR_FILENO, line, std::min<std::size_t>(length, sizeof line - 1));
}

sigset_t quitSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        sigaddset(&set, signal);
    return set;
}

// Only what a signal handler may do: end the process, or write one byte
// (the signal's number) for the thread that acts on it. Reached only on a
// thread that takes the signals itself (see install).
void onQuitSignal(int signal)
{
    if (g_homeClosed.load())
        ::_exit(0);
    const int saved = errno;
    char byte = static_cast<char>(signal);
    [[maybe_unused]] ssize_t written = ::write(g_wakeWrite.load(), &byte, 1);
    errno = saved;
}

// What woke the quit thread: the signals taken (from signalfd's records or
// the handler's bytes) and whether a quit other than a signal was asked.
struct Woken {
    int signal { 0 };
    bool other { false };
};

void readSignals(int fd, Woken& woken)
{
    signalfd_siginfo records[8];
    ssize_t got;
    while ((got = ::read(fd, records, sizeof records)) > 0) {
        for (ssize_t i = 0; i < got / ssize_t(sizeof records[0]); ++i)
            woken.signal = woken.signal ? woken.signal : int(records[i].ssi_signo);
    }
}

void readWakes(int fd, Woken& woken)
{
    char bytes[64];
    ssize_t got;
    while ((got = ::read(fd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            if (bytes[i] == 0)
                woken.other = true;
            else if (!woken.signal)
                woken.signal = bytes[i];
        }
    }
}

// The bound's end: whatever the other threads do, the process ends now.
[[noreturn]] void cut(const std::function<void()>& cutOff)
{
    if (g_homeClosed.load()) {
        say("daymark: the home was closed, the rest of the teardown still ran %.3f s after %s; ended\n",
            secondsSinceQuit());
    } else {
        say("daymark: still closing %.3f s after %s; ended without closing the home in order (everything saved "
            "is kept; the next start checks the store)\n",
            secondsSinceQuit());
        if (cutOff)
            cutOff();
    }
    // The kernel ends the process at once: no library's exit hook runs in
    // a process cut off mid-work. A sanitizer's exit report would: it takes
    // the sanitizer's own locks, reports the threads the close never got to
    // join as leaked (and changes the exit status for it), and can spend
    // seconds symbolizing on a busy machine, past the bound. A fault a
    // sanitizer finds while the program runs is still reported as it is
    // found.
    ::syscall(SYS_exit_group, 0);
    __builtin_unreachable();
}

}

void QuitSignals::install(std::function<void()> quit, std::function<void()> cutOff)
{
    if (g_installed.exchange(true))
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
    // The watchdog: a thread of its own that takes no lock any other
    // thread may hold (the quit thread's request can wait on one), asleep
    // until the first quit and then until the bound's end, when it ends
    // the process whatever else holds.
    int watch[2];
    if (::pipe2(watch, O_CLOEXEC) != 0) {
        watch[0] = watch[1] = -1;
    }
    g_watchWrite.store(watch[1]);
    std::thread([watched = watch[0], cutOff = std::move(cutOff)] {
        while (g_quitAt.load() == 0) {
            char byte;
            if (::read(watched, &byte, 1) <= 0 && errno != EINTR)
                return;
        }
        const std::int64_t end = g_quitAt.load() + std::int64_t(kCutSeconds * 1e9);
        const timespec until { time_t(end / 1'000'000'000), long(end % 1'000'000'000) };
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) { }
        cut(cutOff);
    }).detach();
    // The quit thread lives as long as the process. The first quit is
    // asked for again until the home is closed, and a signal after that
    // ends the process.
    std::thread([taken, read = wake[0], quit = std::move(quit)] {
        bool asked = false;
        for (;;) {
            const int timeout = asked && !g_homeClosed.load() ? kAgainMilliseconds : -1;
            pollfd ready[2] = { { taken, POLLIN, 0 }, { read, POLLIN, 0 } };
            if (::poll(ready, 2, timeout) < 0 && errno != EINTR)
                return;
            Woken woken;
            if (ready[0].fd >= 0 && (ready[0].revents & POLLIN))
                readSignals(ready[0].fd, woken);
            if (ready[1].fd >= 0 && (ready[1].revents & POLLIN))
                readWakes(ready[1].fd, woken);
            if (woken.signal)
                noteQuit(nameOfSignal(woken.signal));
            if (g_homeClosed.load()) {
                if (woken.signal)
                    ::_exit(0);
                continue;
            }
            const bool signalled = woken.signal || woken.other;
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

void QuitSignals::quitAsked(const char* by)
{
    if (!g_installed.load() || g_homeClosed.load())
        return;
    noteQuit(by);
    // Wakes the quit thread so that it keeps the bound from now.
    char byte = 0;
    [[maybe_unused]] ssize_t written = ::write(g_wakeWrite.load(), &byte, 1);
}

void QuitSignals::homeClosed()
{
    if (g_homeClosed.exchange(true))
        return;
    if (g_quitAt.load() != 0)
        say("daymark: the home closed in order %.3f s after %s\n", secondsSinceQuit());
    // The thread that closed the home takes the signals again, so that
    // one held while it closed, or raised on it, ends the process at once.
    const sigset_t signals = quitSignalSet();
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

}
