#pragma once

#include "platform/foundation/Clock.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace daymark {

// Everything process-wide that the phone platform would hand out as a
// singleton lives in one World: the clock, the device's zone and locale,
// the folders, and the shared services (user defaults, notification centre,
// run loop, ...). The app builds one world at start; each test builds its
// own, so no state leaks between cases.
class World {
public:
    struct Settings {
        std::string home;       // holds Documents/, Library/Caches/, Library/Preferences/
        std::string bundle;     // the application package, Daymark.app/
        std::string timeZone;   // device time zone, an Olson name
        std::string locale { "zh_CN" };
        std::shared_ptr<Clock> clock;
    };

    explicit World(Settings settings);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The installed world; when none is installed, a world built from the
    // environment (see settingsFromEnvironment) is made on first use.
    static World& current();
    static bool hasCurrent();
    static void install(World* world);

    // DAYMARK_HOME, DAYMARK_BUNDLE, TZ and the defaults of the design.
    static Settings settingsFromEnvironment();

    const std::string& home() const { return m_settings.home; }
    const std::string& bundlePath() const { return m_settings.bundle; }
    std::string documentsPath() const { return m_settings.home + "/Documents"; }
    std::string cachesPath() const { return m_settings.home + "/Library/Caches"; }
    std::string preferencesPath() const { return m_settings.home + "/Library/Preferences"; }
    std::string temporaryPath() const { return m_settings.home + "/tmp"; }

    Clock& clock() const { return *m_settings.clock; }
    std::shared_ptr<Clock> clockPointer() const { return m_settings.clock; }

    std::string timeZone() const;
    void setTimeZone(std::string name);
    std::string locale() const;
    void setLocale(std::string name);

    // A shared service of this world, made on first use with T(World&) when
    // T has such a constructor, else T(). Services die with the world, in
    // the reverse order of their creation.
    template<class T>
    T& service()
    {
        std::lock_guard lock(m_servicesMutex);
        auto it = m_services.find(std::type_index(typeid(T)));
        if (it != m_services.end())
            return *static_cast<T*>(it->second.get());
        std::shared_ptr<T> made;
        if constexpr (std::is_constructible_v<T, World&>)
            made = std::make_shared<T>(*this);
        else
            made = std::make_shared<T>();
        T& ref = *made;
        m_services.emplace(std::type_index(typeid(T)), made);
        m_order.push_back(std::move(made));
        return ref;
    }

    // Installs a ready-made service (a fake in a test), replacing any other.
    template<class T>
    void setService(std::shared_ptr<T> service)
    {
        std::lock_guard lock(m_servicesMutex);
        m_services[std::type_index(typeid(T))] = service;
        m_order.push_back(std::move(service));
    }

    // Runs before the services are destroyed (threads are joined here).
    void addShutdownHook(std::function<void()> hook);
    void shutdown();

private:
    Settings m_settings;
    mutable std::mutex m_settingsMutex;
    std::recursive_mutex m_servicesMutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_services;
    std::vector<std::shared_ptr<void>> m_order;
    std::vector<std::function<void()>> m_shutdownHooks;
    bool m_shutDown { false };
};

// Installs a world for the length of a scope (tests), restoring the one
// that was installed before.
class ScopedWorld {
public:
    explicit ScopedWorld(World::Settings settings);
    ~ScopedWorld();
    World& world() { return *m_world; }

private:
    std::unique_ptr<World> m_world;
    World* m_previous { nullptr };
};

}
