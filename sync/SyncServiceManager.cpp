#include "sync/SyncServiceManager.h"

#include "platform/foundation/World.h"
#include "platform/syncml/DMTree.h"
#include "platform/syncml/MappingStoreBuilder.h"
#include "platform/syncml/PlatformAdapter.h"
#include "platform/syncml/SyncMLLog.h"
#include "sync/MacMappingStoreBuilder.h"
#include "sync/SyncSettings.h"
#include "sync/iPhoneClientConfig.h"

namespace daymark {

SyncServiceManager::SyncServiceManager(World&) { }

void SyncServiceManager::initEnviroment()
{
    const std::string caches = World::current().cachesPath();
    const std::string context = SyncSettings::current().applicationContext;
    PlatformAdapter::init(context,
        { { PlatformAdapter::homeFolderKey, caches }, { PlatformAdapter::configFolderKey, caches + "/" + context } });
    DMTree::setRootFolder(caches);
    SyncMLLog::instance().setLogPath(caches);
    MappingStoreBuilder::install(std::make_unique<MacMappingStoreBuilder>());
}

SyncServiceManager& SyncServiceManager::defaultManager() { return World::current().service<SyncServiceManager>(); }

void SyncServiceManager::resetLocalSyncSourceConfig()
{
    getClientConfig().resetConfig();
}

void SyncServiceManager::resetAccount(const std::string& userId, const std::string& password)
{
    iPhoneClientConfig& config = getClientConfig();
    config.resetAccount(userId, password);
    config.save();
}

}
