#include "platform/kits/KitFiles.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <mutex>

extern char** environ;

namespace daymark {

std::vector<FolderFile> readFolderFiles(const std::string& folder, std::string_view extension)
{
    std::vector<FolderFile> result;
    auto names = NSFileManager().contentsOfDirectoryAtPath(folder);
    if (!names)
        return result;
    for (const auto& name : *names) {
        if (lowercaseString(pathExtension(name)) != lowercaseString(extension))
            continue;
        std::string path = stringByAppendingPathComponent(folder, name);
        bool isDirectory = false;
        if (!NSFileManager().fileExistsAtPath(path, isDirectory) || isDirectory)
            continue;
        auto text = stringWithContentsOfFile(path);
        if (!text)
            continue;
        result.push_back({ name, std::move(*text), ::access(path.c_str(), W_OK) == 0 });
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

bool launchProgram(const std::vector<std::string>& arguments)
{
    if (arguments.empty() || arguments.front().empty())
        return false;
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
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

}
