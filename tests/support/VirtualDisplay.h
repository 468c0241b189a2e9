#pragma once

// A virtual display of a test's own for the program's window, and the
// look-ups that find that window on it.

#include "tests/support/DaymarkProgram.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace daymark::test {

// The tests' virtual display: an X server of the test's own (and a window
// manager on it when one is installed), as a desktop has; none when Xvfb
// is not installed.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        if (!findProgram("Xvfb"))
            return;
        int numberPipe[2];
        if (pipe2(numberPipe, O_CLOEXEC) != 0)
            return;
        const std::string fd = std::to_string(numberPipe[1]);
        m_server
            = spawn({ "Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp" }, numberPipe[1]);
        close(numberPipe[1]);
        std::string number;
        pollfd reading { numberPipe[0], POLLIN, 0 };
        char c = 0;
        while (poll(&reading, 1, 60'000) > 0 && read(numberPipe[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(numberPipe[0]);
        if (number.empty())
            return;
        m_name = ":" + number;
        if (findProgram("openbox"))
            m_windowManager = spawn({ "openbox", "--sm-disable" }, -1, m_name);
    }
    ~VirtualDisplay()
    {
        for (pid_t pid : { m_windowManager, m_server }) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitForExit(pid);
            }
        }
    }
    const std::string& name() const { return m_name; }

    // Whether a program of that name is on the PATH.
    static bool findProgram(const std::string& name)
    {
        const char* path = std::getenv("PATH");
        std::stringstream folders(path ? path : "/usr/bin");
        for (std::string folder; std::getline(folders, folder, ':');) {
            if (access((folder + "/" + name).c_str(), X_OK) == 0)
                return true;
        }
        return false;
    }
    // `arguments` started on `display` (none: as this process has it),
    // their output dropped, and the file descriptor `keep` left open to it.
    static pid_t spawn(std::vector<std::string> arguments, int keep, const std::string& display = {})
    {
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::string displayVariable = "DISPLAY=" + display;
        pid_t pid = fork();
        if (pid == 0) {
            if (keep >= 0)
                fcntl(keep, F_SETFD, 0);
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            if (!display.empty())
                putenv(displayVariable.data());
            execvp(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }

private:
    pid_t m_server { -1 };
    pid_t m_windowManager { -1 };
    std::string m_name;
};

// The top-level window named `name` of process `pid` (its _NET_WM_PID),
// searched through the whole tree, the window manager's frames included.
inline Window findWindow(Display* display, Window under, const std::string& name, pid_t pid)
{
    char* title = nullptr;
    if (XFetchName(display, under, &title) && title) {
        bool named = name == title;
        XFree(title);
        if (named) {
            Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (pidAtom
                && XGetWindowProperty(
                       display, under, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
                    == Success
                && data) {
                bool ours = count == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
                XFree(data);
                if (ours)
                    return under;
            }
        }
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, under, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i)
            found = findWindow(display, children[i], name, pid);
        if (children)
            XFree(children);
    }
    return found;
}

inline int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

// The program's window on the display, once mapped; 0 when it never shows.
inline Window waitForWindow(Display* x, pid_t pid)
{
    Window window = 0;
    for (int attempt = 0; attempt < 6000 && !window; ++attempt) {
        XSync(x, False);
        window = findWindow(x, DefaultRootWindow(x), "Daymark", pid);
        if (!window) {
            pollfd events { ConnectionNumber(x), POLLIN, 0 };
            poll(&events, 1, 10);
        }
    }
    return window;
}

}
