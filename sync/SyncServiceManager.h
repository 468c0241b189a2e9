#pragma once

#include <string>

namespace daymark {

class World;

// The sync service of the process. For now it sets up the sync kit's
// environment and resets the client's configuration and account; the sync
// requests and their serial queue come with the sync run itself, so there
// is never a queued request to cancel yet.
class SyncServiceManager {
public:
    explicit SyncServiceManager(World& world);

    // Called once before the application loop: points the kit at the
    // application context of the package, with its home and tree root in
    // Caches, its configuration folder "Caches/<context>", its log
    // "Caches/synclog.html" and the mapping store of every source.
    static void initEnviroment();
    static SyncServiceManager& defaultManager();

    // Rebuilds the configuration of the client and of the five sources
    // from their initial state, so that every source syncs afresh.
    void resetLocalSyncSourceConfig();
    // Stores the user id and password digest as the sync account.
    void resetAccount(const std::string& userId, const std::string& password);
};

}
