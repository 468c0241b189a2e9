#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSFileManager.h"
#include "tests/plugins/FestivalTestSupport.h"
#include "tests/support/TestWorld.h"

#include <filesystem>
#include <fstream>
#include <functional>

namespace daymark {
namespace {

using namespace test;

std::shared_ptr<FestivalDataManager> packManager(const std::string& file)
{
    return FestivalDataManager::festivalDatabaseManagerWithDatabasePath(cachesFile(file));
}

NSDate at(std::int64_t milliseconds)
{
    return dateFromMilliSecond(milliseconds);
}

// The Hong Kong and Macau pack, in the file "hk.sqlite" of Caches, as
// the download list offers it.
FestivalCategory hongKongPack()
{
    FestivalCategory pack;
    pack.name = "港澳节日";
    pack.databaseName = "hk.sqlite";
    return pack;
}

// Each case runs in a world of its own: a fresh home whose Caches holds
// only what the case puts there.
struct Case {
    const char* name;
    std::function<void()> run;
};

const Case kCases[] = {
    { "without a registry nothing is installed and nothing can be",
        [] {
            EXPECT_TRUE(FestivalDataManager::listAllInstalledFestival().empty());
            FestivalCategory pack;
            pack.ID = 5;
            pack.name = "A";
            EXPECT_FALSE(FestivalDataManager::createFestival(pack));
            EXPECT_EQ(pack.ID, 5);
            EXPECT_FALSE(FestivalDataManager::isFestivalNeedUpdate(pack));
            EXPECT_FALSE(
                NSFileManager::defaultManager().fileExistsAtPath(FestivalDataManager::festivalCategoryDatabasePath()));
        } },
    { "an insert gives the new id, a failed one leaves the record's own",
        [] {
            copyRegistry();
            auto pack = installedPack("A", "a.sqlite");
            EXPECT_EQ(pack->ID, 4) << "after the three packs of the package";
            FestivalCategory again;
            again.ID = 99;
            again.name = "A";
            LogCapture log;
            EXPECT_FALSE(FestivalDataManager::createFestival(again)) << "one pack per name";
            EXPECT_EQ(again.ID, 99);
            EXPECT_TRUE(log.contains("insert into festival : "));
            ASSERT_EQ(FestivalDataManager::listAllInstalledFestival().size(), 4u);
            EXPECT_EQ(FestivalDataManager::festivalWithFestivalName("A")->databaseName, "a.sqlite");
        } },
    { "versions compare as text",
        [] {
            copyRegistry();
            installedPack("ten", "ten.sqlite", "1.10");
            installedPack("three", "three.sqlite", "3");
            struct Offer {
                const char* name;
                const char* version;
                bool update;
            };
            for (const Offer& offer : { Offer { "new", "1", true }, Offer { "ten", "1.2", true },
                     Offer { "three", "3", false }, Offer { "three", "2", false } }) {
                FestivalCategory offered;
                offered.name = offer.name;
                offered.version = offer.version;
                EXPECT_EQ(FestivalDataManager::isFestivalNeedUpdate(offered), offer.update)
                    << offer.name << " " << offer.version;
            }
        } },
    { "a day runs from its local midnight to the next",
        [] {
            writePack("p.sqlite",
                { { 1, "before", kNewYear2013 - 1 }, { 2, "midnight", kNewYear2013 },
                    { 3, "last moment", kNewYear2013 + kDay - 1 }, { 4, "next midnight", kNewYear2013 + kDay } });
            const NSDate afternoon = at(kNewYear2013 + (13 * 60 + 45) * 60'000);
            EXPECT_EQ(idsOf(packManager("p.sqlite")->listShowFestivalItemsOfDate(afternoon)),
                (std::vector<std::int64_t> { 2, 3 }));
        } },
    { "a year runs from its first midnight to the next year's",
        [] {
            const std::int64_t newYear2014 = kNewYear2013 + 365 * kDay;
            writePack("p.sqlite",
                { { 1, "2012", kNewYear2013 - 1 }, { 2, "2013-01-01", kNewYear2013 },
                    { 3, "2013-12-31", newYear2014 - 1 }, { 4, "2014-01-01", newYear2014 } });
            EXPECT_EQ(
                idsOf(packManager("p.sqlite")->listAllFestivalItemsOfYear(2013)), (std::vector<std::int64_t> { 2, 3 }));
        } },
    { "a row at 16:00 UTC is the next local day",
        [] {
            writePack("p.sqlite", { { 1, "元旦", 1356969600000 } });
            const auto items = packManager("p.sqlite")->listAllFestivalItems();
            ASSERT_EQ(items.size(), 1u);
            ASSERT_TRUE(items[0]->time);
            const DateInformation day = dateInformation(*items[0]->time);
            EXPECT_EQ((std::vector<int> { day.year, day.month, day.day, day.hour, day.minute }),
                (std::vector<int> { 2013, 1, 1, 0, 0 }));
        } },
    { "of two descriptions with one id the last is read",
        [] {
            writePack("p.sqlite", {}, { { 5, "first" }, { 5, "second" }, { 6, "other" } });
            auto detail = packManager("p.sqlite")->getFestivalDetailById(5);
            ASSERT_TRUE(detail);
            EXPECT_EQ(detail->desc, "second");
            EXPECT_FALSE(packManager("p.sqlite")->getFestivalDetailById(7));
        } },
    { "every day of a pack takes its registry id",
        [] {
            writePack("p.sqlite", { { 1, "a", kNewYear2013 }, { 2, "b", kNewYear2013 + kDay } });
            packManager("p.sqlite")->resetAllCategoryId(7);
            for (const auto& item : packManager("p.sqlite")->listAllFestivalItems())
                EXPECT_EQ(item->cat_id, 7) << *item->name;
        } },
    { "a removed pack's days have no description",
        [] {
            copyRegistry();
            writePack("p.sqlite", { { 1, "a", kNewYear2013, 3 } }, { { 3, "text" } });
            auto pack = installedPack("P", "p.sqlite");
            packManager("p.sqlite")->resetAllCategoryId(static_cast<std::int32_t>(pack->ID));
            auto item = packManager("p.sqlite")->getFestivalItemById(1);
            ASSERT_TRUE(item);
            auto detail = FestivalDataManager::getFestivalDetailOfFestivalItem(*item);
            ASSERT_TRUE(detail);
            EXPECT_EQ(detail->desc, "text");
            FestivalDataManager::deleteFestival(static_cast<std::int32_t>(pack->ID));
            EXPECT_FALSE(FestivalDataManager::getFestivalDetailOfFestivalItem(*item));
        } },
    { "a new pack is shown until it is hidden",
        [] {
            copyRegistry();
            auto pack = installedPack("P", "p.sqlite");
            auto shown = [&] {
                for (const auto& found : FestivalDataManager::listAllShowInCalendarFestival())
                    if (found->ID == pack->ID)
                        return found->showInCalendar;
                return false;
            };
            EXPECT_TRUE(shown());
            EXPECT_TRUE(FestivalDataManager::hideFestivalCategoryInCalendar(*pack));
            EXPECT_FALSE(shown());
            EXPECT_TRUE(FestivalDataManager::showFestivalCategoryInCalendar(*pack));
            EXPECT_TRUE(shown());
        } },
    { "an installed file's days carry its new id and show",
        [] {
            copyRegistry();
            writePack("hk.sqlite", { { 1, "回归纪念日", kNewYear2013 } });
            FestivalCategory pack = hongKongPack();
            ASSERT_TRUE(FestivalDataManager::installFestival(pack, cachesFile("hk.sqlite")));
            EXPECT_EQ(pack.ID, 4);
            const auto items = packManager("hk.sqlite")->listShowFestivalItemsOfDate(at(kNewYear2013));
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0]->cat_id, 4);
            EXPECT_EQ(FestivalDataManager::listAllShowInCalendarFestival().size(), 4u);
        } },
    { "a file that is no pack is not installed",
        [] {
            copyRegistry();
            std::ofstream(cachesFile("hk.sqlite")) << "<html>not found</html>";
            FestivalCategory pack = hongKongPack();
            EXPECT_FALSE(FestivalDataManager::installFestival(pack, cachesFile("hk.sqlite")));
            EXPECT_EQ(pack.ID, 0);
            EXPECT_EQ(FestivalDataManager::listAllInstalledFestival().size(), 3u);
        } },
    { "a newer file of an installed pack keeps its row",
        [] {
            copyRegistry();
            writePack("hk.sqlite", { { 1, "a", kNewYear2013 } });
            FestivalCategory first = hongKongPack();
            first.version = "1";
            ASSERT_TRUE(FestivalDataManager::installFestival(first, cachesFile("hk.sqlite")));

            FestivalCategory offered = hongKongPack();
            offered.version = "2";
            ASSERT_TRUE(FestivalDataManager::prepareFestivalUpdate(offered));
            EXPECT_EQ(offered.ID, first.ID);
            std::filesystem::remove(cachesFile("hk.sqlite"));
            writePack("hk.sqlite", { { 1, "a", kNewYear2013 }, { 2, "b", kNewYear2013 } });
            offered.ID = 0;
            ASSERT_TRUE(FestivalDataManager::installFestival(offered, cachesFile("hk.sqlite")));
            EXPECT_EQ(offered.ID, first.ID);
            EXPECT_EQ(FestivalDataManager::listAllInstalledFestival().size(), 4u);
            EXPECT_EQ(FestivalDataManager::getFestivalCategoryById(static_cast<std::int32_t>(first.ID))->version, "2");
            const auto items = packManager("hk.sqlite")->listAllFestivalItems();
            ASSERT_EQ(items.size(), 2u) << "the new file is read";
            for (const auto& item : items)
                EXPECT_EQ(item->cat_id, first.ID);
        } },
    { "removing a pack deletes its row and its file, and only a file of Caches",
        [] {
            copyRegistry();
            writePack("hk.sqlite", { { 1, "a", kNewYear2013 } });
            FestivalCategory pack = hongKongPack();
            ASSERT_TRUE(FestivalDataManager::installFestival(pack, cachesFile("hk.sqlite")));
            ASSERT_FALSE(packManager("hk.sqlite")->listAllFestivalItems().empty());
            FestivalDataManager::removeFestival(static_cast<std::int32_t>(pack.ID));
            EXPECT_FALSE(FestivalDataManager::getFestivalCategoryById(static_cast<std::int32_t>(pack.ID)));
            for (const char* file : { "hk.sqlite", "hk.sqlite-wal", "hk.sqlite-shm" })
                EXPECT_FALSE(NSFileManager::defaultManager().fileExistsAtPath(cachesFile(file))) << file;
            EXPECT_FALSE(packManager("hk.sqlite")->hasDatabase());

            const std::string outside = World::current().cachesPath() + "/../kept.sqlite";
            std::ofstream(outside) << "the user's";
            FestivalCategory stray;
            stray.name = "stray";
            stray.databaseName = "../kept.sqlite";
            ASSERT_TRUE(FestivalDataManager::createFestival(stray));
            FestivalDataManager::removeFestival(static_cast<std::int32_t>(stray.ID));
            EXPECT_FALSE(FestivalDataManager::festivalWithFestivalName("stray"));
            EXPECT_TRUE(NSFileManager::defaultManager().fileExistsAtPath(outside));
        } },
    { "a pack file that is missing answers nothing",
        [] {
            auto manager = packManager("none.sqlite");
            EXPECT_FALSE(manager->hasDatabase());
            EXPECT_TRUE(manager->listAllFestivalItems().empty());
            EXPECT_TRUE(manager->listShowFestivalItemsOfDate(at(kNewYear2013)).empty());
            EXPECT_FALSE(manager->getFestivalDetailById(1));
            EXPECT_FALSE(NSFileManager::defaultManager().fileExistsAtPath(cachesFile("none.sqlite")));
        } },
};

TEST(FestivalStoreTest, RegistryAndPackOperations)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TestWorld world;
        c.run();
    }
}

class FestivalValidityTest : public WorldTest { };

TEST_F(FestivalValidityTest, OnlyAnSQLiteFileWithHolidaysIsAPackAndNoCheckMakesAFile)
{
    writePack("pack.sqlite", { { 1, "a", kNewYear2013 } });
    {
        SqliteDatabase other(cachesFile("other.sqlite"));
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(other.executeStatements("CREATE TABLE description (id integer)"));
    }
    std::ofstream(cachesFile("empty.sqlite")).close();
    std::ofstream(cachesFile("text.sqlite")) << "<html>not found</html>";

    struct Case {
        const char* file;
        bool database;
        bool pack;
    };
    const Case cases[] = {
        { "pack.sqlite", true, true },
        { "other.sqlite", true, false },
        { "empty.sqlite", true, false },
        { "text.sqlite", false, false },
        { "missing.sqlite", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(FestivalDataManager::isValidDatabaseFile(cachesFile(c.file)), c.database);
        EXPECT_EQ(FestivalDataManager::isValidFestivalDatabaseFile(cachesFile(c.file)), c.pack);
    }
    EXPECT_FALSE(NSFileManager::defaultManager().fileExistsAtPath(cachesFile("missing.sqlite")));
    EXPECT_EQ(std::filesystem::file_size(cachesFile("empty.sqlite")), 0u);
}

TEST_F(FestivalValidityTest, OnlyTheThreeFestivalTablesCanBeCleaned)
{
    {
        SqliteDatabase db(cachesFile("single.sqlite"));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeStatements("CREATE TABLE festival_item (ID integer PRIMARY KEY AUTOINCREMENT, name text, "
                                         "time integer, cat_id integer, "
                                         "desc_id integer, categoryId integer); CREATE TABLE holiday (id integer);"
                                         "INSERT INTO holiday VALUES (1)"));
    }
    auto manager = FestivalDataManager::festivalDatabaseManagerWithDatabasePath(cachesFile("single.sqlite"));
    FestivalItem item;
    item.name = "a";
    item.time = dateFromMilliSecond(kNewYear2013);
    ASSERT_TRUE(manager->createFestivalItem(item));
    EXPECT_EQ(item.ID, 1);

    manager->cleanTabel("holiday");
    manager->cleanTabel("festival_item; DROP TABLE holiday");
    EXPECT_EQ(manager->listAllFestivalItems().size(), 1u) << "holiday is not one of the three";

    manager->cleanFestivalItem();
    FestivalItem next;
    next.name = "b";
    ASSERT_TRUE(manager->createFestivalItem(next));
    EXPECT_EQ(next.ID, 1) << "the row ids start again";
}

}
}
