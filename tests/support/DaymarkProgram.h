#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace daymark::test {

// The program itself, started as a user starts it, for the cases that look
// at a whole start: what it says, whether its window shows, how it ends.

inline std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A folder of the test's own, removed with what it holds.
struct TemporaryFolder {
    TemporaryFolder()
    {
        char name[] = "/tmp/daymark-home-XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// What each thread of a process that did not end is doing, from /proc:
// its name, state, the kernel function it sleeps in, its system call with
// the arguments' registers, and the signals pending and held.
inline std::string threadsOf(pid_t pid)
{
    std::string said;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        auto field = [&](const char* name) {
            std::string text = readFile(task.path() / name);
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            return text;
        };
        const std::string stat = field("stat");
        const auto state = stat.rfind(')');
        // The signals waiting on it and those it holds.
        std::string signals;
        std::istringstream status(readFile(task.path() / "status"));
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:") || line.starts_with("SigBlk:"))
                signals += " " + line;
        }
        said += task.path().filename().string() + " " + field("comm") + " "
            + (state != std::string::npos && state + 2 < stat.size() ? stat.substr(state + 2, 1) : "?") + " "
            + field("wchan") + " syscall " + field("syscall") + signals + "\n";
    }
    return said;
}

// Waits, up to a bound that only ends a broken case, for the process to
// end; its exit status, or -1 when it was ended by a signal or never
// ended (then it is killed, and what its threads were doing is said).
inline int waitForExit(pid_t pid, int boundSeconds = 120)
{
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd ending { pidfd, POLLIN, 0 };
        int ready;
        while ((ready = poll(&ending, 1, boundSeconds * 1000)) < 0 && errno == EINTR) { }
        close(pidfd);
        if (ready == 0) {
            ADD_FAILURE() << "the program did not end; its threads:\n" << threadsOf(pid);
            kill(pid, SIGKILL);
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `daymark <arguments>` started on home, its error output into a file. Its
// window, when it gets that far, goes to SDL's dummy driver unless a
// display is given, and each frame it presents is counted into
// `frames`. Without root's power to open any file when
// `withoutOpeningEveryFile` is set (the test must be root).
class Program {
public:
    struct Options {
        std::vector<std::string> arguments;
        std::string display;
        bool withoutOpeningEveryFile { false };
        // More "NAME=value" entries of its environment.
        std::vector<std::string> environment {};
        // A folder the program sees as a read-only mount (bound read-only
        // onto itself in a mount namespace of its own; the test must be
        // root).
        std::string readOnlyMount {};
    };

    // Its files beside the home are its own, also when two programs start
    // on one home.
    Program(const std::string& home, const Options& options)
        : m_errors(home + ".errors-" + std::to_string(++s_made))
        , m_frames(home + ".frames-" + std::to_string(s_made))
    {
        const char* program = std::getenv("DAYMARK_EXECUTABLE");
        if (!program) {
            ADD_FAILURE() << "DAYMARK_EXECUTABLE is not set";
            return;
        }
        std::vector<std::string> environment { "DAYMARK_HOME=" + home, "DAYMARK_FRAME_COUNTER=" + m_frames };
        if (options.display.empty())
            environment.push_back("SDL_VIDEODRIVER=dummy");
        else
            environment.push_back("DISPLAY=" + options.display);
        environment.insert(environment.end(), options.environment.begin(), options.environment.end());
        for (char** entry = environ; *entry; ++entry) {
            std::string_view text(*entry);
            bool replaced = false;
            for (std::string_view name :
                { "DAYMARK_HOME=", "DAYMARK_FRAME_COUNTER=", "SDL_VIDEODRIVER=", "DISPLAY=", "WAYLAND_DISPLAY=" })
                replaced = replaced || text.starts_with(name);
            if (!replaced)
                environment.emplace_back(text);
        }
        // Made before the program starts, so that its frames can be
        // watched; the other user must be able to write them.
        int errors = ::open(m_errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int frames = ::open(m_frames.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        close(frames);
        std::vector<std::string> arguments { program };
        arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const bool limited = options.withoutOpeningEveryFile;
        const char* readOnly = options.readOnlyMount.empty() ? nullptr : options.readOnlyMount.c_str();
        m_pid = fork();
        if (m_pid == 0) {
            // Plain system calls only between fork and exec: no library
            // (nor sanitizer) lock that another thread held may be taken.
            syscall(SYS_dup2, errors, 2);
            // Root stays root (its folders stay its own) but the program
            // it runs loses the capabilities that pass over a file's mode.
            if (limited
                && (syscall(SYS_prctl, PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0
                    || syscall(SYS_prctl, PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
                syscall(SYS_exit_group, 126);
            if (readOnly
                && (syscall(SYS_unshare, CLONE_NEWNS) != 0
                    || syscall(SYS_mount, "none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                    || syscall(SYS_mount, readOnly, readOnly, nullptr, MS_BIND, nullptr) != 0
                    || syscall(SYS_mount, "none", readOnly, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0))
                syscall(SYS_exit_group, 125);
            syscall(SYS_execve, argv[0], argv.data(), envp.data());
            syscall(SYS_exit_group, 127);
        }
        close(errors);
    }

    ~Program()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitForExit(m_pid);
        }
        std::remove(m_errors.c_str());
        std::remove(m_frames.c_str());
    }

    // The exit status once it ended; -1 when it did not end within the
    // bound (then it is killed).
    // A sanitizer's report fails the case whatever the status: a run that
    // its quit bound cut off ends without the sanitizer's exit verdict.
    int exitStatus(int boundSeconds = 120)
    {
        int status = waitForExit(m_pid, boundSeconds);
        m_pid = -1;
        const std::string said = errors();
        for (const char* report :
            { "WARNING: ThreadSanitizer", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:" })
            EXPECT_EQ(said.find(report), std::string::npos) << said;
        return status;
    }

    // Waits until the window presented its first frame (the application
    // launched and its first screen drawn); false when the program ended
    // first.
    bool waitForFirstFrame()
    {
        int watch = inotify_init1(IN_CLOEXEC);
        int pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
        inotify_add_watch(watch, m_frames.c_str(), IN_MODIFY);
        bool shown = false;
        while (!(shown = !readFile(m_frames).empty())) {
            pollfd waiting[2] = { { watch, POLLIN, 0 }, { pidfd, POLLIN, 0 } };
            int ready = poll(waiting, 2, 120'000);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0 || (waiting[1].revents & POLLIN))
                break;
            char events[4096];
            [[maybe_unused]] ssize_t n = read(watch, events, sizeof(events));
        }
        close(watch);
        close(pidfd);
        return shown || !readFile(m_frames).empty();
    }

    // A start that runs: its first frame shows, and a SIGTERM then ends it
    // as a close of the window does.
    int runUntilShownThenTerminate()
    {
        if (!waitForFirstFrame())
            return -2;
        kill(m_pid, SIGTERM);
        return exitStatus();
    }

    pid_t pid() const { return m_pid; }
    std::string errors() const { return readFile(m_errors); }
    // Whether the window presented a frame.
    bool framesShown() const { return !readFile(m_frames).empty(); }

private:
    static inline int s_made = 0;
    pid_t m_pid { -1 };
    std::string m_errors;
    std::string m_frames;
};

}
