#include "platform/host/QuitSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace daymark {

namespace {

std::atomic<bool> g_homeClosed { false };
std::atomic<int> g_wakeWrite { -1 };

// Only what a signal handler may do: end the process, or write one byte
// for the thread that acts on it.
void onQuitSignal(int)
{
    if (g_homeClosed.load())
        ::_exit(0);
    const int saved = errno;
    char byte = 'q';
    [[maybe_unused]] ssize_t written = ::write(g_wakeWrite.load(), &byte, 1);
    errno = saved;
}

}

void QuitSignals::install(std::function<void()> quit)
{
    static std::atomic<bool> installed { false };
    if (installed.exchange(true))
        return;
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0)
        return;
    // A handler never waits: a full pipe already holds a request.
    ::fcntl(wake[1], F_SETFL, O_NONBLOCK);
    g_wakeWrite.store(wake[1]);
    // Lives as long as the process, waiting for the next byte.
    std::thread([read = wake[0], quit = std::move(quit)] {
        bool asked = false;
        for (;;) {
            char byte;
            const ssize_t got = ::read(read, &byte, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return;
            if (!std::exchange(asked, true) && quit)
                quit();
        }
    }).detach();
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction(signal, &action, nullptr);
}

void QuitSignals::homeClosed()
{
    g_homeClosed.store(true);
}

}
