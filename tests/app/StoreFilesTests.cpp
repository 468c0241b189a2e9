#include "Library/CalendarLib/DatabaseManager.h"
#include "app/UserStores.h"
#include "platform/foundation/NSBundle.h"
#include "platform/syncml/ConfigSyncSource.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/StoreFaults.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace daymark {
namespace {

namespace fs = std::filesystem;

bool isSqliteFile(const fs::path& path)
{
    char header[16] {};
    std::ifstream file(path, std::ios::binary);
    return file.read(header, sizeof header) && std::string(header, sizeof header) == std::string("SQLite format 3", 16);
}

// The stores of the user's that the start admits (its own tables, a log
// wholly its own, a write that can begin), as the program lists them.
std::set<std::string> admittedStores()
{
    std::set<std::string> stores;
    for (const UserStoreFile& store : admittedUserStores())
        stores.insert(store.name);
    return stores;
}

// The databases that are not the user's and not the package's: caches the
// program makes again (the address book's, the downloaded fortunes', the
// sync's records of what its server has).
const std::set<std::string> kRemadeFiles {
    "contacts.sqlite",
    "constellation.sqlite",
    "signatures.sql",
    ConfigSyncSource::cacheFileName,
};

// Whether the file is not the user's: a cache above, a copy of a database
// the package ships (copied again when missing), or a festival pack (shipped
// or downloaded, and opened as a file from outside).
bool madeAgain(const fs::path& path, const std::set<std::string>& admitted)
{
    const std::string name = path.filename().string();
    if (admitted.count(name))
        return false;
    std::error_code none;
    return kRemadeFiles.count(name) || path.parent_path().filename() == "FestivalPacks"
        || fs::exists(fs::path(NSBundle::mainBundle().resourcePath()) / name, none);
}

// Every database a home holds once the program started in it is either a
// store that the start admits or a file it makes again: a database the
// program comes to keep that is in neither list (a new store of the
// user's that no admission covers) fails here.
TEST(StoreFiles, EveryDatabaseOfAStartedHomeIsAdmittedOrMadeAgain)
{
    test::LaunchedApp launched;
    const std::set<std::string> admitted = admittedStores();
    std::set<std::string> seen;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(launched.w().world().documentsPath()).parent_path())) {
        if (!entry.is_regular_file() || !isSqliteFile(entry.path()))
            continue;
        const std::string name = entry.path().filename().string();
        seen.insert(name);
        EXPECT_TRUE(admitted.count(name) || madeAgain(entry.path(), admitted))
            << entry.path() << " is a database of the home that no admission covers";
    }
    for (const test::UserStore& store : test::kUserStores)
        EXPECT_TRUE(seen.count(store.file)) << store.file << " is not where the start keeps it";
}

}
}
