#pragma once

#include <map>
#include <string>

namespace daymark {

// Where the SyncML kit finds its files: the application context (the first
// component of every configuration node path), the home folder and the
// configuration folder. The state belongs to the current world, so each
// test sets up a kit of its own.
class PlatformAdapter {
public:
    using Environment = std::map<std::string, std::string>;

    // Environment keys the kit understands.
    static constexpr const char* homeFolderKey = "HOME_FOLDER";
    static constexpr const char* configFolderKey = "CONFIG_FOLDER";

    // Sets the context and the folders. A second call changes nothing unless
    // `force` is set. Missing folders default to the world's Caches folder and
    // to "<home>/<context>".
    static void init(const std::string& appContext, const Environment& environment, bool force = false);
    static bool isInitialized();

    static std::string getAppContext();
    static std::string getHomeFolder();
    static std::string getConfigFolder();
};

}
