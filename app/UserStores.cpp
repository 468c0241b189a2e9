/*
 * Builds the list of the user's stores, and opens or checks them from that same list at start, so
 * a store added to it is also checked. The refusal that comes back carries a file name, which is
 * turned here into the words shown to the user.
 */
#include "app/UserStores.h"

#include "Library/CalendarLib/DatabaseManager.h"
#include "platform/syncml/ConfigSyncSource.h"
#include "plugins/data/SafePeriodNote.h"
#include "plugins/festival/FestivalDataManager.h"
#include "sync/SyncSettings.h"

namespace daymark {

std::vector<UserStoreFile> admittedUserStores()
{
    // These must stay first: openEveryUserStore skips them by their count.
    std::vector<UserStoreFile> stores = storesOfDatabaseManager();
    stores.push_back({ SafePeriodNote::kDatabaseFile, SafePeriodNote::databasePath(), { { "SafePeriodNote" }, {} } });
    stores.push_back({ FestivalDataManager::kRegistryFile, FestivalDataManager::festivalCategoryDatabasePath(),
        { { "festival" }, {} } });
    const std::string context = SyncSettings::current().applicationContext;
    // With no application context the path would lack its folder, so the sync's settings are left
    // out.
    if (!context.empty()) {
        stores.push_back({ ConfigSyncSource::dataFileName,
            DatabaseManager::cachesDirectory() + "/" + context + "/" + ConfigSyncSource::dataFileName,
            { { "config" }, {} } });
    }
    return stores;
}

std::string userStoreName(const std::string& fileName)
{
    if (fileName == DatabaseManager::kPluginsFile)
        return "插件数据库（生日、车辆、安全期等）";
    if (fileName == SafePeriodNote::kDatabaseFile)
        return "安全期记录数据库";
    if (fileName == ConfigSyncSource::dataFileName)
        return "同步设置数据库";
    if (fileName == FestivalDataManager::kRegistryFile)
        return "节日数据库（显示哪些节日、已下载的节日包）";
    // Any name not matched above ends here, so a new store needs its own branch.
    return "日程数据库";
}

std::optional<StoreRefusal> openEveryUserStore()
{
    if (auto refusal = DatabaseManager::openUserStores())
        return refusal;
    const std::size_t opened = storesOfDatabaseManager().size();
    const std::vector<UserStoreFile> stores = admittedUserStores();
    // With two stores already opened, checking starts at index 2, the safe period's notes; the
    // first refusal leaves later stores unchecked.
    for (std::size_t i = opened; i < stores.size(); ++i) {
        if (auto refusal = admitStoreAt(stores[i].path, stores[i].name, stores[i].own))
            return refusal;
    }
    return std::nullopt;
}

}
