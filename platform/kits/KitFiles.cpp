#include "platform/kits/KitFiles.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSTimer.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace daymark {

FolderFile::FolderFile(FolderFile&& other) noexcept
    : name(std::move(other.name))
    , fd(std::exchange(other.fd, -1))
    , size(other.size)
    , identity(std::move(other.identity))
    , writable(other.writable)
{
}

FolderFile& FolderFile::operator=(FolderFile&& other) noexcept
{
    if (this != &other) {
        if (fd >= 0)
            ::close(fd);
        name = std::move(other.name);
        fd = std::exchange(other.fd, -1);
        size = other.size;
        identity = std::move(other.identity);
        writable = other.writable;
    }
    return *this;
}

FolderFile::~FolderFile()
{
    if (fd >= 0)
        ::close(fd);
}

std::string fileIdentityOf(const struct stat& status)
{
    return std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + "."
        + std::to_string(status.st_mtim.tv_nsec) + ":" + std::to_string(status.st_ino) + ":"
        + std::to_string(status.st_dev);
}

std::vector<FolderFile> openFolderFiles(const std::string& folder, std::string_view extension)
{
    std::vector<FolderFile> result;
    auto names = NSFileManager().contentsOfDirectoryAtPath(folder);
    if (!names)
        return result;
    for (const auto& name : *names) {
        if (lowercaseString(pathExtension(name)) != lowercaseString(extension) || name.find('/') != std::string::npos)
            continue;
        std::string path = stringByAppendingPathComponent(folder, name);
        FolderFile file;
        // Not blocking while it opens: a pipe put there by mistake is
        // not waited on (and is no regular file).
        file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat status {};
        if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
        file.name = name;
        file.size = std::uint64_t(status.st_size);
        file.identity = fileIdentityOf(status);
        file.writable = ::access(path.c_str(), W_OK) == 0;
        result.push_back(std::move(file));
    }
    return result;
}

std::string outboxFolder(World& world)
{
    return stringByAppendingPathComponent(world.home(), "Outbox");
}

std::optional<std::string> writeOutboxMessage(World& world, std::string_view kind, const Value& message)
{
    static std::atomic<unsigned> counter { 0 };
    std::string folder = outboxFolder(world);
    if (!NSFileManager().createDirectoryAtPath(folder, true))
        return std::nullopt;
    auto milliseconds = static_cast<long long>(std::floor(world.clock().now() * 1000));
    std::string name = formatString("%@-%lld-%u.json", kind, milliseconds, counter.fetch_add(1) + 1);
    std::string path = stringByAppendingPathComponent(folder, name);
    if (!writeToFile(message.toJson(), path, true))
        return std::nullopt;
    return path;
}

namespace {

// What a program started from here begins with: no signal held. The
// program's threads hold the quit signals for the thread that reads them,
// and a child would otherwise inherit that and never end at a SIGTERM.
struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes()
    {
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

std::vector<char*> argumentVector(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}

std::optional<std::string> runProgramForOutput(const std::vector<std::string>& arguments)
{
    if (arguments.empty() || arguments.front().empty())
        return std::nullopt;
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    auto argv = argumentVector(arguments);
    pid_t pid = 0;
    SpawnAttributes start;
    int spawned = 0;
    {
        Environment::Reading reading;
        spawned = posix_spawnp(&pid, argv[0], &actions, &start.attributes, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return std::nullopt;
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (count > 0)
            output.append(buffer, std::size_t(count));
        else if (count == 0 || errno != EINTR)
            break;
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return output;
}

namespace {

// A program started with the arguments; none when it could not be started
// (posix_spawnp reports a program that is not there).
std::optional<pid_t> spawnProgram(const std::vector<std::string>& arguments)
{
    if (arguments.empty() || arguments.front().empty())
        return std::nullopt;
    auto argv = argumentVector(arguments);
    pid_t pid = 0;
    SpawnAttributes start;
    Environment::Reading reading;
    if (posix_spawnp(&pid, argv[0], nullptr, &start.attributes, argv.data(), environ) != 0)
        return std::nullopt;
    return pid;
}

}

bool launchProgram(const std::vector<std::string>& arguments)
{
    auto spawned = spawnProgram(arguments);
    if (!spawned)
        return false;
    const pid_t pid = *spawned;
    // Openers return as soon as they have handed the request on; finished
    // ones are reaped at the next launch, so no thread waits on them.
    static std::mutex mutex;
    static std::vector<pid_t> running;
    std::lock_guard lock(mutex);
    running.push_back(pid);
    std::erase_if(running, [](pid_t child) {
        int status = 0;
        return waitpid(child, &status, WNOHANG) != 0;
    });
    return true;
}

bool launchWatchedProgram(const std::vector<std::string>& arguments, std::function<void(bool succeeded)> exited)
{
    auto spawned = spawnProgram(arguments);
    if (!spawned)
        return false;
    // Polled from the main run loop rather than waited for on a thread: an
    // opener may run as long as the program it opened, and no thread may
    // be left waiting on it when the application quits.
    const pid_t pid = *spawned;
    NSTimer::scheduledTimerWithTimeInterval(
        kWatchedProgramPollInterval, true, [pid, exited = std::move(exited)](NSTimer& timer) {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == 0 || (done < 0 && errno == EINTR))
                return;
            timer.invalidate();
            // Reaped elsewhere (done < 0): how it ended is not known, so
            // nothing is said.
            if (done == pid && exited)
                exited(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        });
    return true;
}

}
