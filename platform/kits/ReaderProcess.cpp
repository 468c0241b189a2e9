#include "platform/kits/ReaderProcess.h"

#include "platform/foundation/AwaitedMoments.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/World.h"
#include "platform/foundation/WorldEnding.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <optional>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <string_view>
#include <utility>

extern char** environ;

namespace daymark {

namespace {

std::atomic<bool> g_inProcess { false };
std::mutex g_settingsMutex;
std::string g_held;

// The sanitizers' checks make every step of a reader several times
// dearer: a checked build (the tests') gives it CPU time in proportion.
ReaderBounds initialBounds()
{
    ReaderBounds bounds;
    if (readerSanitizedBuild())
        bounds.cpuSeconds *= 4;
    return bounds;
}

ReaderBounds g_bounds = initialBounds();
std::atomic<std::size_t> g_started { 0 };
// The CPU time of the readers that have ended, in microseconds.
std::atomic<std::uint64_t> g_readersCpu { 0 };

std::mutex g_liveMutex;
std::set<pid_t> g_live;
// Readers ended by endAllReaders: no finding about their files.
std::set<pid_t> g_endedHere;
// The walkers among them (CalendarWalker.h).
std::set<pid_t> g_walkers;

std::size_t residentBytes(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/statm", int(pid));
    FILE* file = std::fopen(path, "r");
    if (!file)
        return 0;
    unsigned long size = 0;
    unsigned long resident = 0;
    const int read = std::fscanf(file, "%lu %lu", &size, &resident);
    std::fclose(file);
    return read == 2 ? std::size_t(resident) * std::size_t(::sysconf(_SC_PAGESIZE)) : 0;
}

// Takes the whole records at the front of `buffer` into `records`.
std::size_t takeRecords(std::string& buffer, std::size_t& from, const ReaderEmit& take)
{
    std::string_view rest = std::string_view(buffer).substr(from);
    std::string_view record;
    std::size_t taken = 0;
    for (; takeRecord(rest, record); ++taken)
        take(record);
    from = buffer.size() - rest.size();
    if (from > (std::size_t(1) << 20)) {
        buffer.erase(0, from);
        from = 0;
    }
    return taken;
}

struct Spawned {
    pid_t pid { -1 };
    int input { -1 }; // the reader's input, written here
    int output { -1 }; // the reader's output, read here
};

std::vector<std::string> readerArguments(std::string_view kind, const ReaderBounds& bounds)
{
    return { readerProgram(), std::string(kind), std::to_string(bounds.cpuSeconds),
        std::to_string(bounds.memoryBytes), World::current().timeZone(), World::current().home(),
        std::to_string(::getpid()) };
}

// Starts the reader with the file actions given; its pid, or -1.
pid_t spawnWith(std::vector<std::string> arguments, posix_spawn_file_actions_t& actions)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The program's threads hold the quit signals for the one that reads
    // them; the reader starts with none held.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int failed = 0;
    {
        Environment::Reading reading;
        // A reader's heap grows to tens of megabytes in a fraction of a
        // second, every page of it new: in pages of the large size the
        // kernel takes that many times fewer faults (on a virtual machine,
        // a third of a large file's reading otherwise). What it frees is
        // kept for what it asks next rather than given back and asked
        // again: a block of a few hundred kilobytes (an event's text) is
        // taken from the heap, not mapped afresh, and the heap's top is
        // not trimmed; each fresh mapping is a large page the kernel must
        // clear first (a quarter of a large file's reading otherwise).
        std::vector<std::string> settings;
        constexpr std::string_view kTunables = "GLIBC_TUNABLES=";
        constexpr std::string_view kLargePages
            = "glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1073741824";
        bool tuned = false;
        for (char** entry = environ; *entry; ++entry) {
            std::string setting = *entry;
            if (setting.starts_with(kTunables)) {
                setting += setting.size() == kTunables.size() ? "" : ":";
                setting += kLargePages;
                tuned = true;
            }
            settings.push_back(std::move(setting));
        }
        if (!tuned)
            settings.push_back(std::string(kTunables) + std::string(kLargePages));
        std::vector<char*> environment;
        for (auto& setting : settings)
            environment.push_back(setting.data());
        environment.push_back(nullptr);
        failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environment.data());
    }
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        NSLog("outside files: the reader %s could not be started: %s", arguments[0].c_str(), std::strerror(failed));
        return -1;
    }
    return pid;
}

// `file`: an open file that becomes the reader's input as it is; else
// the text goes in over a socket from here.
std::optional<Spawned> spawnReader(std::string_view kind, const ReaderBounds& bounds, int file)
{
    std::string held;
    {
        std::lock_guard lock(g_settingsMutex);
        held = g_held;
    }
    std::vector<std::string> arguments = readerArguments(kind, bounds);
    if (!held.empty() && (held == kind || held == "spin:" + std::string(kind)))
        arguments.push_back(held.starts_with("spin:") ? "--spin" : "--sleep");
    // The text goes in over a socket, so that a reader that ends before it
    // has taken it all costs a failed send here rather than a SIGPIPE. A
    // file is read by the reader from its start, through the descriptor.
    int input[2] = { -1, -1 };
    if (file >= 0) {
        if (::lseek(file, 0, SEEK_SET) != 0)
            return std::nullopt;
    } else if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
        return std::nullopt;
    }
    auto closeInput = [&input] {
        for (int& end : input) {
            if (end >= 0)
                ::close(end);
            end = -1;
        }
    };
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        closeInput();
        return std::nullopt;
    }
    // Room for a megabyte of records, so that the reader goes on while
    // this side takes in what came before (best effort: the system may
    // allow less).
    (void)::fcntl(output[0], F_SETPIPE_SZ, 1 << 20);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, file >= 0 ? file : input[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    Spawned spawned;
    spawned.pid = spawnWith(std::move(arguments), actions);
    posix_spawn_file_actions_destroy(&actions);
    if (input[1] >= 0)
        ::close(std::exchange(input[1], -1));
    ::close(output[1]);
    if (spawned.pid < 0) {
        closeInput();
        ::close(output[0]);
        return std::nullopt;
    }
    spawned.input = input[0];
    spawned.output = output[0];
    if (spawned.input >= 0)
        ::fcntl(spawned.input, F_SETFL, ::fcntl(spawned.input, F_GETFL) | O_NONBLOCK);
    return spawned;
}

ReaderOutcome readInProcess(std::string_view kind, const ReaderInput& input, const ReaderEmit& take)
{
    ReaderCore core = readerCoreOf(kind);
    if (!core)
        return ReaderOutcome::NotRun;
    std::string text = input.fd >= 0 ? readAllAt(input.fd) : std::string(input.text);
    core(std::move(text), take);
    return ReaderOutcome::Done;
}

// Whether a reader is stopped (SIGSTOP, a debugger): its deadline then
// says nothing of what it read.
bool isStopped(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* file = std::fopen(path, "r");
    if (!file)
        return false;
    char line[512];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    // "pid (name) state ...": the name may hold anything but ends at the
    // last ")".
    const char* close = read ? std::strrchr(line, ')') : nullptr;
    return close && close[1] == ' ' && (close[2] == 'T' || close[2] == 't');
}

// One reader's run. `endedOutside` is set when it was ended by another
// program, not by what it read nor by its bounds here: killed or
// interrupted by a signal none of its own bounds sends, or stopped when
// its deadline came.
ReaderOutcome readOnce(std::string_view kind, const ReaderInput& input, const ReaderEmit& take,
    const ReaderBounds& bounds, bool& endedOutside)
{
    endedOutside = false;
    const std::string_view text = input.text;
    ReaderOutcome outcome = ReaderOutcome::NotRun;
    std::size_t taken = 0;
    if (currentWorldIsEnding())
        return outcome;
    auto spawned = spawnReader(kind, bounds, input.fd);
    if (!spawned)
        return outcome;
    ++g_started;
    // Its deadlines are set before it is listed live: whatever is done to
    // a reader found there (a clock moved on while it is stopped) comes
    // after them.
    const Clock& clock = World::current().clock();
    const double worldDeadline = clock.now() + bounds.seconds;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(bounds.seconds);
    {
        std::lock_guard lock(g_liveMutex);
        g_live.insert(spawned->pid);
    }
    // A shutdown that came while it started has not seen it.
    if (currentWorldIsEnding())
        endAllReaders();
    const WaitingForMoment waiting(clock, worldDeadline);
    std::optional<ReaderOutcome> endedHere;
    bool stoppedAtDeadline = false;
    std::size_t written = 0;
    std::string buffer;
    std::size_t from = 0;
    char chunk[65536];
    for (;;) {
        pollfd fds[2] = { { spawned->output, POLLIN, 0 }, { spawned->input, POLLOUT, 0 } };
        const nfds_t count = spawned->input >= 0 ? 2 : 1;
        const int ready = ::poll(fds, count, 20);
        if (ready < 0 && errno != EINTR)
            break;
        if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t sent = ::send(spawned->input, text.data() + written, std::min<std::size_t>(text.size() - written, 1 << 20),
                MSG_NOSIGNAL);
            if (sent > 0)
                written += std::size_t(sent);
            if ((sent < 0 && errno != EAGAIN && errno != EINTR) || written == text.size()) {
                ::close(spawned->input);
                spawned->input = -1;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = ::read(spawned->output, chunk, sizeof chunk);
            if (got > 0) {
                buffer.append(chunk, std::size_t(got));
                taken += takeRecords(buffer, from, take);
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
        if (!endedHere) {
            // A test's clock stands still unless moved: only it counts then,
            // so that a slow machine makes no honest file late.
            if (!(clock.now() < worldDeadline) || (!clock.isVirtual() && std::chrono::steady_clock::now() >= deadline)) {
                endedHere = ReaderOutcome::TimedOut;
                stoppedAtDeadline = isStopped(spawned->pid);
            } else if (residentBytes(spawned->pid) > bounds.memoryBytes) {
                endedHere = ReaderOutcome::TooLarge;
            } else if (currentWorldIsEnding()) {
                endedHere = ReaderOutcome::NotRun;
            }
            if (endedHere)
                ::kill(spawned->pid, SIGKILL);
        }
    }
    if (spawned->input >= 0)
        ::close(spawned->input);
    ::close(spawned->output);
    int status = 0;
    rusage usage {};
    while (::wait4(spawned->pid, &status, 0, &usage) < 0 && errno == EINTR) { }
    bool endedForQuit = false;
    {
        std::lock_guard lock(g_liveMutex);
        g_live.erase(spawned->pid);
        endedForQuit = g_endedHere.erase(spawned->pid) > 0;
    }
    // The kernel ends a reader past its CPU limit with SIGXCPU (SIGKILL
    // past the hard limit a second later): any other end by a signal
    // that no bound sends came from outside.
    const double cpuSeconds = double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)
        + (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1e6;
    g_readersCpu += std::uint64_t(cpuSeconds * 1e6);
    const bool signalled = WIFSIGNALED(status);
    const int signal = signalled ? WTERMSIG(status) : 0;
    if (endedForQuit) {
        outcome = ReaderOutcome::NotRun;
    } else if (endedHere) {
        outcome = *endedHere;
        endedOutside = stoppedAtDeadline;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        outcome = ReaderOutcome::Done;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == kReaderOutOfMemoryStatus) {
        outcome = ReaderOutcome::TooLarge;
    } else if (signal == SIGXCPU || (signal == SIGKILL && cpuSeconds >= double(bounds.cpuSeconds))) {
        outcome = ReaderOutcome::TimedOut;
    } else {
        outcome = ReaderOutcome::Crashed;
        endedOutside = signal == SIGKILL || signal == SIGTERM || signal == SIGINT || signal == SIGHUP;
    }
    if (outcome != ReaderOutcome::Done)
        NSLog("outside files: a %s reader ended early (%d%s); %zu whole records handed back",
            std::string(kind).c_str(), int(outcome), endedOutside ? ", from outside" : "", taken);
    return outcome;
}

}

std::uint64_t largestReadableFile(const ReaderBounds& bounds)
{
    return bounds.memoryBytes / 2;
}


ReaderRun readApart(std::string_view kind, const ReaderInput& input, const ReaderBounds& bounds)
{
    ReaderRun run;
    run.outcome = readApartEach(
        kind, input, [&run](std::string_view record) { run.records.emplace_back(record); }, bounds,
        [&run] { run.records.clear(); });
    return run;
}

ReaderOutcome readApartEach(std::string_view kind, const ReaderInput& input, const ReaderEmit& take,
    const ReaderBounds& bounds, const std::function<void()>& restart)
{
    std::uint64_t size = input.text.size();
    if (input.fd >= 0) {
        struct stat status {};
        if (::fstat(input.fd, &status) != 0)
            return ReaderOutcome::NotRun;
        size = S_ISREG(status.st_mode) ? std::uint64_t(status.st_size) : 0;
    }
    if (size > largestReadableFile(bounds)) {
        NSLog("outside files: a %s file of %llu bytes is larger than a reader may read; it is not read",
            std::string(kind).c_str(), static_cast<unsigned long long>(size));
        return ReaderOutcome::TooLarge;
    }
    if (g_inProcess)
        return readInProcess(kind, input, take);
    bool endedOutside = false;
    ReaderOutcome outcome = readOnce(kind, input, take, bounds, endedOutside);
    if (!endedOutside)
        return outcome;
    // Another program's doing, not the file's: read again, once.
    restart();
    outcome = readOnce(kind, input, take, bounds, endedOutside);
    return endedOutside ? ReaderOutcome::Crashed : outcome;
}

pid_t startWalkerProcess(int input, int queries, int page, const ReaderBounds& bounds)
{
    if (currentWorldIsEnding())
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, queries, 3);
    posix_spawn_file_actions_adddup2(&actions, page, 4);
    const pid_t pid = spawnWith(readerArguments(kWalkerKind, bounds), actions);
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0)
        return pid;
    {
        std::lock_guard lock(g_liveMutex);
        g_live.insert(pid);
        g_walkers.insert(pid);
    }
    if (currentWorldIsEnding())
        endAllReaders();
    return pid;
}

void endWalkerProcess(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    std::lock_guard lock(g_liveMutex);
    g_live.erase(pid);
    g_walkers.erase(pid);
    g_endedHere.erase(pid);
}

std::string readerProgram()
{
    if (auto path = Environment::setting("DAYMARK_READER"))
        return *path;
    return World::current().bundlePath() + "/daymark-reader";
}

void endAllReaders()
{
    std::lock_guard lock(g_liveMutex);
    for (pid_t pid : g_live) {
        g_endedHere.insert(pid);
        ::kill(pid, SIGKILL);
    }
}

void setReadersInProcess(bool inProcess)
{
    g_inProcess = inProcess;
}

bool readersInProcess()
{
    return g_inProcess;
}

void setHeldReaders(std::string kind)
{
    std::lock_guard lock(g_settingsMutex);
    g_held = std::move(kind);
}

void setDefaultReaderBounds(const ReaderBounds& bounds)
{
    std::lock_guard lock(g_settingsMutex);
    g_bounds = bounds;
}

ReaderBounds defaultReaderBounds()
{
    std::lock_guard lock(g_settingsMutex);
    return g_bounds;
}

std::size_t readersStarted()
{
    return g_started;
}

double readersCpuSeconds()
{
    return double(g_readersCpu.load()) / 1e6;
}

std::vector<int> liveReaderIds()
{
    std::lock_guard lock(g_liveMutex);
    std::vector<int> ids;
    for (pid_t pid : g_live) {
        if (!g_walkers.count(pid))
            ids.push_back(pid);
    }
    return ids;
}

}
