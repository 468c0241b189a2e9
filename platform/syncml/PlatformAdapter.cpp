/*
 * Fills the kit's folder settings in KitState and reads them back, each call under the state's
 * mutex.
 */
#include "platform/syncml/PlatformAdapter.h"

#include "platform/syncml/KitState.h"

namespace daymark {

namespace {

// An entry that is present but empty counts as missing.
std::string valueOr(const PlatformAdapter::Environment& environment, const char* key, const std::string& fallback)
{
    auto it = environment.find(key);
    return it != environment.end() && !it->second.empty() ? it->second : fallback;
}

}

void PlatformAdapter::init(const std::string& appContext, const Environment& environment, bool force)
{
    auto& state = KitState::current();
    std::lock_guard lock(state.mutex);
    if (state.initialized && !force)
        return;
    state.appContext = appContext;
    // The fallback is the current value, so a forced call without this key keeps the home folder
    // set earlier.
    state.homeFolder = valueOr(environment, homeFolderKey, state.homeFolder);
    // Must follow the line above, since the default builds on the new home: "/h" and "app" give
    // "/h/app".
    state.configFolder = valueOr(environment, configFolderKey, state.homeFolder + "/" + appContext);
    state.initialized = true;
}

bool PlatformAdapter::isInitialized()
{
    auto& state = KitState::current();
    std::lock_guard lock(state.mutex);
    return state.initialized;
}

std::string PlatformAdapter::getAppContext()
{
    auto& state = KitState::current();
    std::lock_guard lock(state.mutex);
    return state.appContext;
}

// Returns a copy made under the lock, so a later init does not alter it.
std::string PlatformAdapter::getHomeFolder()
{
    auto& state = KitState::current();
    std::lock_guard lock(state.mutex);
    return state.homeFolder;
}

std::string PlatformAdapter::getConfigFolder()
{
    auto& state = KitState::current();
    std::lock_guard lock(state.mutex);
    return state.configFolder;
}

}
