#pragma once

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace daymark::test {

// Runs fn in a forked child, which fn (or a hook it installs) is to stop
// with SIGKILL at the point under test; whether the child died that way.
// A child that gets through fn exits normally, which answers false.
inline bool killedInChild(const std::function<void()>& fn)
{
    pid_t child = ::fork();
    if (child == 0) {
        fn();
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}
