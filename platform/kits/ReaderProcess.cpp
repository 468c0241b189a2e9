#include "platform/kits/ReaderProcess.h"

#include "platform/foundation/AwaitedMoments.h"
#include "platform/foundation/Clock.h"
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
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace daymark {

// Each kind's core lives beside the kit that reads it.
void readCalendarRecords(std::string_view text, const ReaderEmit& emit);
void readCardRecords(std::string_view text, const ReaderEmit& emit);

namespace {

// A reader that ran out of memory says so by this status.
constexpr int kOutOfMemoryStatus = 3;

std::atomic<bool> g_inProcess { false };
std::mutex g_settingsMutex;
std::string g_held;

constexpr bool sanitizedBuild()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// The sanitizers' checks make every step of a reader several times
// dearer: a checked build (the tests') gives it CPU time in proportion.
ReaderBounds initialBounds()
{
    ReaderBounds bounds;
    if (sanitizedBuild())
        bounds.cpuSeconds *= 4;
    return bounds;
}

ReaderBounds g_bounds = initialBounds();
std::atomic<std::size_t> g_started { 0 };

std::mutex g_liveMutex;
std::set<pid_t> g_live;
// Readers ended by endAllReaders: no finding about their files.
std::set<pid_t> g_endedHere;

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
void takeRecords(std::string& buffer, std::size_t& from, std::vector<std::string>& records)
{
    std::string_view rest = std::string_view(buffer).substr(from);
    std::string_view record;
    while (takeRecord(rest, record))
        records.emplace_back(record);
    from = buffer.size() - rest.size();
    if (from > (std::size_t(1) << 20)) {
        buffer.erase(0, from);
        from = 0;
    }
}

struct Spawned {
    pid_t pid { -1 };
    int input { -1 }; // the reader's input, written here
    int output { -1 }; // the reader's output, read here
};

std::optional<Spawned> spawnReader(std::string_view kind, const ReaderBounds& bounds)
{
    std::string held;
    {
        std::lock_guard lock(g_settingsMutex);
        held = g_held;
    }
    std::vector<std::string> arguments { readerProgram(), std::string(kind), std::to_string(bounds.cpuSeconds),
        std::to_string(bounds.memoryBytes), World::current().timeZone(), World::current().home(),
        std::to_string(::getpid()) };
    if (!held.empty() && (held == kind || held == "spin:" + std::string(kind)))
        arguments.push_back(held.starts_with("spin:") ? "--spin" : "--sleep");
    // The text goes in over a socket, so that a reader that ends before it
    // has taken it all costs a failed send here rather than a SIGPIPE.
    int input[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        return std::nullopt;
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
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
    Spawned spawned;
    const int failed = posix_spawn(&spawned.pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[1]);
    ::close(output[1]);
    if (failed != 0) {
        NSLog("outside files: the reader %s could not be started: %s", arguments[0].c_str(), std::strerror(failed));
        ::close(input[0]);
        ::close(output[0]);
        return std::nullopt;
    }
    spawned.input = input[0];
    spawned.output = output[0];
    ::fcntl(spawned.input, F_SETFL, ::fcntl(spawned.input, F_GETFL) | O_NONBLOCK);
    return spawned;
}

ReaderRun readInProcess(std::string_view kind, std::string_view text)
{
    ReaderRun run;
    ReaderCore core = readerCoreOf(kind);
    if (!core)
        return run;
    core(text, [&run](std::string_view record) { run.records.emplace_back(record); });
    run.outcome = ReaderOutcome::Done;
    return run;
}

}

void appendRecord(std::string& out, std::string_view record)
{
    const auto length = std::uint32_t(record.size());
    const char prefix[4] = { char(length & 0xff), char(length >> 8 & 0xff), char(length >> 16 & 0xff),
        char(length >> 24 & 0xff) };
    out.append(prefix, 4);
    out.append(record);
}

bool takeRecord(std::string_view& bytes, std::string_view& record)
{
    if (bytes.size() < 4)
        return false;
    const auto* length = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = std::size_t(length[0]) | std::size_t(length[1]) << 8 | std::size_t(length[2]) << 16
        | std::size_t(length[3]) << 24;
    if (bytes.size() - 4 < size)
        return false;
    record = bytes.substr(4, size);
    bytes.remove_prefix(4 + size);
    return true;
}

ReaderCore readerCoreOf(std::string_view kind)
{
    if (kind == "ics")
        return &readCalendarRecords;
    if (kind == "vcard")
        return &readCardRecords;
    return nullptr;
}

ReaderRun readApart(std::string_view kind, std::string_view text, const ReaderBounds& bounds)
{
    if (g_inProcess)
        return readInProcess(kind, text);
    ReaderRun run;
    if (currentWorldIsEnding())
        return run;
    auto spawned = spawnReader(kind, bounds);
    if (!spawned)
        return run;
    ++g_started;
    {
        std::lock_guard lock(g_liveMutex);
        g_live.insert(spawned->pid);
    }
    // A shutdown that came while it started has not seen it.
    if (currentWorldIsEnding())
        endAllReaders();
    const Clock& clock = World::current().clock();
    const double worldDeadline = clock.now() + bounds.seconds;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(bounds.seconds);
    const WaitingForMoment waiting(clock, worldDeadline);
    std::optional<ReaderOutcome> endedHere;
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
                takeRecords(buffer, from, run.records);
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
        if (!endedHere) {
            // A test's clock stands still unless moved: only it counts then,
            // so that a slow machine makes no honest file late.
            if (!(clock.now() < worldDeadline) || (!clock.isVirtual() && std::chrono::steady_clock::now() >= deadline))
                endedHere = ReaderOutcome::TimedOut;
            else if (residentBytes(spawned->pid) > bounds.memoryBytes)
                endedHere = ReaderOutcome::TooLarge;
            else if (currentWorldIsEnding())
                endedHere = ReaderOutcome::NotRun;
            if (endedHere)
                ::kill(spawned->pid, SIGKILL);
        }
    }
    if (spawned->input >= 0)
        ::close(spawned->input);
    ::close(spawned->output);
    int status = 0;
    while (::waitpid(spawned->pid, &status, 0) < 0 && errno == EINTR) { }
    bool endedForQuit = false;
    {
        std::lock_guard lock(g_liveMutex);
        g_live.erase(spawned->pid);
        endedForQuit = g_endedHere.erase(spawned->pid) > 0;
    }
    if (endedForQuit)
        run.outcome = ReaderOutcome::NotRun;
    else if (endedHere)
        run.outcome = *endedHere;
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        run.outcome = ReaderOutcome::Done;
    else if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemoryStatus)
        run.outcome = ReaderOutcome::TooLarge;
    else if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL))
        run.outcome = ReaderOutcome::TimedOut;
    else
        run.outcome = ReaderOutcome::Crashed;
    if (run.outcome != ReaderOutcome::Done)
        NSLog("outside files: a %s reader ended early (%d); %zu whole records handed back", std::string(kind).c_str(),
            int(run.outcome), run.records.size());
    return run;
}

std::string readerProgram()
{
    if (const char* path = std::getenv("DAYMARK_READER"); path && *path)
        return path;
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

namespace {

void limit(int resource, rlim_t value)
{
    rlimit bound { value, value };
    ::setrlimit(resource, &bound);
}

// The sanitizers reserve terabytes of address space for their shadow
// memory: under them only the watch from the program bounds memory.
bool addressSpaceLimitWorks()
{
    return !sanitizedBuild();
}

}

int readerMain(int argc, char** argv)
{
    if (argc < 7)
        return 2;
    // A reader never outlives the program that started it (killed, or
    // ended without its quit): the kernel ends it with its parent. A parent
    // gone before this line leaves the reader to another: it ends itself.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != pid_t(std::strtol(argv[6], nullptr, 10)))
        std::_Exit(1);
    const std::string kind = argv[1];
    const rlim_t cpuSeconds = std::strtoull(argv[2], nullptr, 10);
    const rlim_t memoryBytes = std::strtoull(argv[3], nullptr, 10);
    // Past the soft limit the kernel sends SIGXCPU, which ends the reader.
    rlimit cpu { cpuSeconds, cpuSeconds + 1 };
    ::setrlimit(RLIMIT_CPU, &cpu);
    if (addressSpaceLimitWorks())
        limit(RLIMIT_AS, memoryBytes);
    limit(RLIMIT_CORE, 0);
    if (argc > 7 && std::strcmp(argv[7], "--sleep") == 0) {
        // Said once its parent's end would end it, for a test to wait on.
        const char held[] = "daymark-reader: held\n";
        [[maybe_unused]] const ssize_t said = ::write(STDERR_FILENO, held, sizeof held - 1);
        for (;;)
            ::pause();
    }
    if (argc > 7 && std::strcmp(argv[7], "--spin") == 0) {
        volatile unsigned long spins = 0;
        for (;;)
            spins = spins + 1;
    }
    ReaderCore core = readerCoreOf(kind);
    if (!core)
        return 2;
    try {
        std::string text;
        char chunk[65536];
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (got > 0)
                text.append(chunk, std::size_t(got));
            else if (got == 0 || errno != EINTR)
                break;
        }
        World::Settings settings;
        settings.home = argv[5];
        settings.timeZone = argv[4];
        settings.bundle = World::settingsFromEnvironment().bundle;
        ScopedWorld world(settings);
        // Records go out as they are made, in chunks, so that what a
        // reader ended at its deadline had read whole is not lost.
        std::string out;
        auto flush = [&out] {
            std::size_t sent = 0;
            while (sent < out.size()) {
                const ssize_t wrote = ::write(STDOUT_FILENO, out.data() + sent, out.size() - sent);
                if (wrote > 0)
                    sent += std::size_t(wrote);
                else if (wrote < 0 && errno != EINTR)
                    std::_Exit(1);
            }
            out.clear();
        };
        core(text, [&](std::string_view record) {
            appendRecord(out, record);
            if (out.size() >= (std::size_t(64) << 10))
                flush();
        });
        flush();
    } catch (const std::bad_alloc&) {
        std::_Exit(kOutOfMemoryStatus);
    }
    // Straight out: what the libraries keep until exit (zone caches) is
    // the system's to take back, not a leak to report.
    std::_Exit(0);
}

}
