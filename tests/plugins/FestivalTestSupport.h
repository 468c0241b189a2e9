#pragma once

#include "Library/CalendarLib/DatabaseSchema.h"
#include "Library/CalendarLib/FestivalRecords.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/foundation/World.h"
#include "plugins/festival/FestivalDataManager.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace daymark::test {

// 2013-01-01 00:00 in Beijing (UTC+8), the tests' zone, in milliseconds.
constexpr std::int64_t kNewYear2013 = 1356969600000;
constexpr std::int64_t kDay = 86'400'000;

inline std::string cachesFile(const std::string& name)
{
    return World::current().cachesPath() + "/" + name;
}

// The installed file of the pack with that registry id.
inline std::string installedFile(std::int64_t id)
{
    return FestivalDataManager::packFilePath(id);
}

// The registry as start-up leaves it: the package's copy in Caches.
inline void copyRegistry()
{
    DatabaseSchema::copyDbFileToDocument();
    ASSERT_TRUE(NSFileManager::defaultManager().fileExistsAtPath(FestivalDataManager::festivalCategoryDatabasePath()));
}

struct PackRow {
    std::int64_t id;
    std::string name;
    std::int64_t time;
    std::int64_t descId { 0 };
};

// A pack file with these holiday rows, in Caches (where an earlier version
// installed packs under their catalogue name) or at a path; its
// description table has no key, so that one id may come twice.
inline void writePackAt(const std::string& path, const std::vector<PackRow>& rows,
    const std::vector<std::pair<std::int64_t, std::string>>& descriptions = {})
{
    SqliteDatabase db(path);
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.executeStatements("CREATE TABLE holiday (id integer, name text, time integer, cat_id integer, "
                                     "desc_id integer); CREATE TABLE description (id integer, desc text, url text)"));
    for (const auto& row : rows)
        ASSERT_TRUE(db.executeUpdate("INSERT INTO holiday VALUES (?, ?, ?, 0, ?)",
            { Value(row.id), Value(row.name), Value(row.time), Value(row.descId) }));
    for (const auto& [id, text] : descriptions)
        ASSERT_TRUE(db.executeUpdate("INSERT INTO description VALUES (?, ?, NULL)", { Value(id), Value(text) }));
}

inline void writePack(const std::string& file, const std::vector<PackRow>& rows,
    const std::vector<std::pair<std::int64_t, std::string>>& descriptions = {})
{
    writePackAt(cachesFile(file), rows, descriptions);
}

// An installed pack: a registry row for the file.
inline std::shared_ptr<FestivalCategory> installedPack(
    const std::string& name, const std::string& file, const std::string& version = "1")
{
    auto pack = std::make_shared<FestivalCategory>();
    pack->name = name;
    pack->databaseName = file;
    pack->version = version;
    EXPECT_TRUE(FestivalDataManager::createFestival(*pack)) << name;
    return pack;
}

inline std::vector<std::int64_t> idsOf(const FestivalDataManager::Items& items)
{
    std::vector<std::int64_t> ids;
    for (const auto& item : items)
        ids.push_back(item->ID);
    return ids;
}

}
