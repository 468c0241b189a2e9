/*
 * Builds worlds, tracks which one is installed, and ends them in a fixed order. The constructor
 * fills in missing settings and makes the folders private but installs nothing; install does that,
 * and current falls back to a world built from the environment. At the end the ending flag is set,
 * the hooks run newest first, then the services go in reverse order of creation. The flags are
 * kept apart from the worlds, so waiting work can hold one past its world's life.
 */
#include "platform/foundation/World.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/TimeZoneChanges.h"
#include "platform/foundation/WorldEnding.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace daymark {

namespace {

std::atomic<World*> g_current { nullptr };

// Each live world's ending flag (currentWorldEndingFlag).
struct EndingFlags {
    std::mutex mutex;
    std::unordered_map<const World*, std::shared_ptr<std::atomic<bool>>> flags;

    std::shared_ptr<std::atomic<bool>> of(const World* world)
    {
        std::lock_guard lock(mutex);
        return ofLocked(world);
    }
    // The current world's, set: under the lock that a world's end takes to
    // forget its flag, so that a world being let go is never marked anew.
    void markCurrent()
    {
        std::lock_guard lock(mutex);
        if (const World* world = g_current.load())
            ofLocked(world)->store(true);
    }
    // The caller must hold the mutex, which is not recursive, so of cannot be called from
    // markCurrent. A first lookup inserts a null pointer, replaced here by a cleared flag.
    std::shared_ptr<std::atomic<bool>> ofLocked(const World* world)
    {
        auto& flag = flags[world];
        if (!flag)
            flag = std::make_shared<std::atomic<bool>>(false);
        return flag;
    }
    // Drops only the table's share; others holding the flag can still read it. If the entry
    // stayed, a later world at the same address would begin already marked.
    void forget(const World* world)
    {
        std::lock_guard lock(mutex);
        flags.erase(world);
    }
};

EndingFlags& endingFlags()
{
    // Never destroyed: a world may end during the process's own end.
    static auto* flags = new EndingFlags;
    return *flags;
}
std::once_flag g_defaultOnce;
std::unique_ptr<World> g_default;

std::string envOr(const char* name, const std::string& fallback)
{
    return Environment::setting(name).value_or(fallback);
}

std::string executableFolder()
{
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : exe.parent_path().string();
}

std::string systemTimeZone()
{
    return deviceTimeZone(Environment::value("TZ"), "/etc/localtime");
}
}

World::World(Settings settings)
    : m_settings(std::move(settings))
{
    if (!m_settings.clock)
        m_settings.clock = std::make_shared<RealClock>();
    if (m_settings.timeZone.empty())
        m_settings.timeZone = "Asia/Shanghai";
    // The home holds the user's credential and data: its folders are made
    // private, and what an earlier build left readable by others is
    // narrowed before anything is read or written.
    for (const auto& folder : { documentsPath(), cachesPath(), preferencesPath(), temporaryPath() })
        createPrivateFolder(folder);
    // Only the program's own folders are walked: whatever else someone
    // keeps beside them in the home is not ours to change.
    ::chmod(m_settings.home.c_str(), kPrivateFolderMode);
    for (const auto& folder : { documentsPath(), m_settings.home + "/Library", temporaryPath() })
        narrowToPrivateModes(folder);
}

World::~World()
{
    shutdown();
    {
        std::lock_guard lock(m_servicesMutex);
        // The map lets go first, which leaves m_order with this world's last share of each
        // service; popping from the back then destroys the newest first.
        m_services.clear();
        while (!m_order.empty())
            m_order.pop_back();
    }
    endingFlags().forget(this);
}

void World::addShutdownHook(std::function<void()> hook)
{
    std::lock_guard lock(m_servicesMutex);
    m_shutdownHooks.push_back(std::move(hook));
}

void World::shutdown()
{
    endingFlags().of(this)->store(true);
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(m_servicesMutex);
        if (m_shutDown)
            return;
        m_shutDown = true;
        // Taken out under the lock but run outside it: a hook that joins a thread would deadlock
        // if that thread were waiting in service for this lock. Later calls return above, so no
        // hook runs twice.
        hooks.swap(m_shutdownHooks);
    }
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
        (*it)();
}

World& World::current()
{
    if (World* world = g_current.load())
        return *world;
    std::call_once(g_defaultOnce, [] {
        g_default = std::make_unique<World>(settingsFromEnvironment());
        World* expected = nullptr;
        // Takes effect only if no world was installed while the default was being built.
        g_current.compare_exchange_strong(expected, g_default.get());
    });
    return *g_current.load();
}

void markCurrentWorldEnding()
{
    endingFlags().markCurrent();
}

std::shared_ptr<const std::atomic<bool>> currentWorldEndingFlag()
{
    const World* world = g_current.load();
    return world ? endingFlags().of(world) : nullptr;
}

bool currentWorldIsEnding()
{
    const auto flag = currentWorldEndingFlag();
    return flag && flag->load();
}

bool World::hasCurrent()
{
    return g_current.load() != nullptr;
}

void World::install(World* world)
{
    g_current.store(world);
}

std::string environmentTimeZone()
{
    return systemTimeZone();
}

World::Settings World::settingsFromEnvironment()
{
    Settings settings;
    // With only HOME=/home/u set, the home is /home/u/.local/share/daymark; XDG_DATA_HOME=/data
    // makes it /data/daymark. DAYMARK_HOME is used whole, with nothing appended.
    std::string dataHome = envOr("XDG_DATA_HOME", envOr("HOME", ".") + "/.local/share");
    settings.home = envOr("DAYMARK_HOME", dataHome + "/daymark");
    settings.bundle = envOr("DAYMARK_BUNDLE", executableFolder() + "/Daymark.app");
    settings.timeZone = systemTimeZone();
    settings.locale = envOr("DAYMARK_LOCALE", "zh_CN");
    settings.clock = std::make_shared<RealClock>();
    return settings;
}

std::string World::timeZone() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_settings.timeZone;
}

void World::setTimeZone(std::string name)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings.timeZone = std::move(name);
}

std::string World::locale() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_settings.locale;
}

void World::setLocale(std::string name)
{
    std::lock_guard lock(m_settingsMutex);
    m_settings.locale = std::move(name);
}

// Asks hasCurrent first, since current would build and install the default world merely to have
// one to restore.
ScopedWorld::ScopedWorld(World::Settings settings)
    : m_world(std::make_unique<World>(std::move(settings)))
    , m_previous(World::hasCurrent() ? &World::current() : nullptr)
{
    World::install(m_world.get());
}

ScopedWorld::~ScopedWorld()
{
    // The hooks run while this world is still current, so current gives them this one. Its
    // services are destroyed after this body, with m_world, when the previous world is installed
    // again.
    m_world->shutdown();
    World::install(m_previous);
}

}
