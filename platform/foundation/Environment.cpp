/*
 * Reads and changes the process's environment under one shared mutex, which readers share and set
 * holds alone, and gives out copies, so nothing returned points into the environment itself.
 */
#include "platform/foundation/Environment.h"

#include <cstdlib>
#include <shared_mutex>

extern char** environ;

namespace daymark {

namespace {

std::shared_mutex& environmentLock()
{
    // Never destroyed: threads may read the environment during the
    // process's own end.
    static auto* lock = new std::shared_mutex;
    return *lock;
}

}

std::optional<std::string> Environment::value(std::string_view name)
{
    const std::string key(name);
    std::shared_lock lock(environmentLock());
    const char* value = std::getenv(key.c_str());
    // Copied before the lock is released, since a later set may move or free what getenv points
    // to.
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> Environment::setting(std::string_view name)
{
    auto found = value(name);
    return found && !found->empty() ? found : std::nullopt;
}

void Environment::set(std::string_view name, const std::optional<std::string>& value)
{
    const std::string key(name);
    std::unique_lock lock(environmentLock());
    if (value)
        ::setenv(key.c_str(), value->c_str(), 1);
    else
        ::unsetenv(key.c_str());
}

std::vector<std::string> Environment::entries()
{
    std::vector<std::string> entries;
    std::shared_lock lock(environmentLock());
    for (char** entry = environ; *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

// A thread must not call set while it holds one of these: the exclusive lock would wait for its
// own shared one.
Environment::Reading::Reading() { environmentLock().lock_shared(); }

Environment::Reading::~Reading() { environmentLock().unlock_shared(); }

}
