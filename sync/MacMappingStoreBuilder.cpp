/*
 * Builds a SQLite-backed key-value store per call, looking up the configuration folder afresh each
 * time and handing ownership to the caller.
 */
#include "sync/MacMappingStoreBuilder.h"

#include "platform/foundation/PrivateFiles.h"
#include "platform/syncml/PlatformAdapter.h"
#include "platform/syncml/SQLiteKeyValueStore.h"
#include "platform/syncml/SyncMLLog.h"

#include <filesystem>

namespace daymark {

MacMappingStoreBuilder::~MacMappingStoreBuilder() = default;

std::unique_ptr<KeyValueStore> MacMappingStoreBuilder::createNewInstance(const std::string& name)
{
    std::string folder = PlatformAdapter::getConfigFolder();
    std::string path = folder + "/" + fileName;
    SyncMLLog::instance().info("MacMappingStoreBuilder::createNewInstance path: %s", path.c_str());
    // The configuration tree normally made the folder already.
    createPrivateFolder(folder);
    // SQLite creates a missing database file but not its folder, hence the folder step first; path
    // is the same for every source, so name alone separates them.
    return std::make_unique<SQLiteKeyValueStore>(name, keyColumn, valueColumn, path);
}

}
