/*
 * Exercises the festival registry and the SQLite pack files it points to, from plain lookups to
 * installs on a failing disk. The first test walks a table of cases, each run in a fresh world
 * that the case fills itself, mostly by copying the registry, writing pack files into Caches and
 * then calling FestivalDataManager. What a call did is judged afterwards from its return value,
 * the registry rows, the files on disk and the days read back. Later tests cover which files count
 * as a pack and show that a pack stays unchanged except for the stamp of its registry id.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "tests/plugins/FestivalTestSupport.h"
#include "tests/support/FaultyDisk.h"
#include "tests/support/TestWorld.h"

#include <filesystem>
#include <fstream>
#include <functional>

namespace daymark {
namespace {

using namespace test;

// Reads a pack straight from its file in Caches. The registry is not consulted, so a case can test
// the day and description queries without registering the pack first.
std::shared_ptr<FestivalDataManager> packManager(const std::string& file)
{
    return FestivalDataManager::festivalDatabaseManagerWithDatabasePath(cachesFile(file));
}

// Opens the file that belongs to a registry id, FestivalPacks/<id>.sqlite, whether or not a row
// with that id exists. Cases use it to look at the file itself, even after its row is gone.
std::shared_ptr<FestivalDataManager> installedManager(std::int64_t id)
{
    return FestivalDataManager::festivalDatabaseManagerWithDatabasePath(installedFile(id));
}

bool exists(const std::string& path) { return NSFileManager::defaultManager().fileExistsAtPath(path); }

// Takes milliseconds since 1970 in UTC, the unit in which the packs store the time of a day.
NSDate at(std::int64_t milliseconds)
{
    return dateFromMilliSecond(milliseconds);
}

// The Hong Kong and Macau pack, in the file "hk.sqlite" of Caches, as
// the download list offers it.
FestivalCategory hongKongPack()
{
    // ID stays 0, which stands for "not stored yet", and no version is set. Cases that care about
    // versions fill one in before the install.
    FestivalCategory pack;
    pack.name = "港澳节日";
    pack.databaseName = "hk.sqlite";
    return pack;
}

// Each case runs in a world of its own: a fresh home whose Caches holds
// only what the case puts there.
struct Case {
    // Goes into the trace of the running case, so a failed expectation deep in a shared helper
    // still tells which case it belongs to.
    const char* name;
    // Returns void because the ASSERT_ macros leave the enclosing function with a plain return. A
    // failed ASSERT therefore ends its own case, and the loop goes on with the next one.
    std::function<void()> run;
};

// The lambdas capture nothing and run only when the test reaches them, so no case touches the disk
// while this table is built. A new case has to set up its own registry and files, since nothing
// carries over from the one before.
const Case kCases[] = {
    { "without a registry nothing is installed and nothing can be",
        [] {
            // copyRegistry is deliberately not called here, so each call meets a home without a
            // registry file.
            EXPECT_TRUE(FestivalDataManager::listAllInstalledFestival().empty());
            FestivalCategory pack;
            pack.ID = 5;
            pack.name = "A";
            EXPECT_FALSE(FestivalDataManager::createFestival(pack));
            EXPECT_EQ(pack.ID, 5);
            // With a registry, a name that has no row counts as needing an update; without one the
            // answer is false, because there is nothing to compare with.
            EXPECT_FALSE(FestivalDataManager::isFestivalNeedUpdate(pack));
            // Asking and inserting must not create an empty registry as a side effect, which
            // opening a missing SQLite file for writing would do.
            EXPECT_FALSE(
                NSFileManager::defaultManager().fileExistsAtPath(FestivalDataManager::festivalCategoryDatabasePath()));
        } },
    { "an insert gives the new id, a failed one leaves the record's own",
        [] {
            copyRegistry();
            // Adds a registry row and hands back the stored pack. No file a.sqlite is written in
            // this case, so a row can exist before its file does.
            auto pack = installedPack("A", "a.sqlite");
            EXPECT_EQ(pack->ID, 4) << "after the three packs of the package";
            FestivalCategory again;
            // 99 is an id no row has here, so any write to the field by the failed insert would
            // show.
            again.ID = 99;
            again.name = "A";
            LogCapture log;
            EXPECT_FALSE(FestivalDataManager::createFestival(again)) << "one pack per name";
            EXPECT_EQ(again.ID, 99);
            EXPECT_TRUE(log.contains("insert into festival : "));
            // Three shipped packs plus the one "A". The refused second "A" adds no row and does
            // not replace the database name of the first.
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
            // The comparison goes character by character, not by number. Installed "1.10" against
            // offered "1.2" differs first at the third character, '1' before '2', so the offer
            // counts as newer. "new" has no row and needs an update whatever its version. An equal
            // or lower text, "3" or "2" against "3", needs none.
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
            // The four rows sit one millisecond either side of both borders. The range includes
            // its start and excludes its end, so rows 2 and 3 belong to the day while 1 and 4 fall
            // to its neighbours.
            writePack("p.sqlite",
                { { 1, "before", kNewYear2013 - 1 }, { 2, "midnight", kNewYear2013 },
                    { 3, "last moment", kNewYear2013 + kDay - 1 }, { 4, "next midnight", kNewYear2013 + kDay } });
            // 13:45 local time, 825 minutes or 49,500,000 ms after midnight. A date in the middle
            // of the day shows that the query first goes back to midnight; a range starting at the
            // given moment would lose row 2.
            const NSDate afternoon = at(kNewYear2013 + (13 * 60 + 45) * 60'000);
            EXPECT_EQ(idsOf(packManager("p.sqlite")->listShowFestivalItemsOfDate(afternoon)),
                (std::vector<std::int64_t> { 2, 3 }));
        } },
    { "a year runs from its first midnight to the next year's",
        [] {
            // 2013 is not a leap year, so 365 days lead from one New Year midnight to the next. A
            // leap year would need 366 here.
            const std::int64_t newYear2014 = kNewYear2013 + 365 * kDay;
            writePack("p.sqlite",
                { { 1, "2012", kNewYear2013 - 1 }, { 2, "2013-01-01", kNewYear2013 },
                    { 3, "2013-12-31", newYear2014 - 1 }, { 4, "2014-01-01", newYear2014 } });
            EXPECT_EQ(
                idsOf(packManager("p.sqlite")->listAllFestivalItemsOfYear(2013)), (std::vector<std::int64_t> { 2, 3 }));
        } },
    { "a row at 16:00 UTC is the next local day",
        [] {
            // 1356969600000 is 2012-12-31 16:00 UTC, which is midnight on 2013-01-01 at UTC+8.
            // Read as UTC, the holiday would land on the last day of 2012.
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
            // No days, only descriptions. The two rows with id 5 are possible because the id
            // column of such a pack is not unique; the later row wins, and an id with no row gives
            // null.
            writePack("p.sqlite", {}, { { 5, "first" }, { 5, "second" }, { 6, "other" } });
            auto detail = packManager("p.sqlite")->getFestivalDetailById(5);
            ASSERT_TRUE(detail);
            EXPECT_EQ(detail->desc, "second");
            EXPECT_FALSE(packManager("p.sqlite")->getFestivalDetailById(7));
        } },
    { "every day of a pack takes its registry id",
        [] {
            writePack("p.sqlite", { { 1, "a", kNewYear2013 }, { 2, "b", kNewYear2013 + kDay } });
            // Packs arrive with category ids of their own, which mean nothing to the registry. The
            // stamp overwrites cat_id in each row; it is read back through a separate manager call
            // to show that it reached the file.
            packManager("p.sqlite")->resetAllCategoryId(7);
            for (const auto& item : packManager("p.sqlite")->listAllFestivalItems())
                EXPECT_EQ(item->cat_id, 7) << *item->name;
        } },
    { "a removed pack's days have no description",
        [] {
            copyRegistry();
            // Day 1 points to description 3 through its last field, and the second list supplies
            // the text for that id.
            writePack("p.sqlite", { { 1, "a", kNewYear2013, 3 } }, { { 3, "text" } });
            auto pack = installedPack("P", "p.sqlite");
            // The stamp has to come before the item is read, because the item carries the cat_id
            // by which its pack is looked up later.
            packManager("p.sqlite")->resetAllCategoryId(static_cast<std::int32_t>(pack->ID));
            auto item = packManager("p.sqlite")->getFestivalItemById(1);
            ASSERT_TRUE(item);
            // Follows the item in two steps: cat_id finds the registry row and so the pack, then
            // desc_id finds the description inside it. Once the row is deleted the first step
            // fails, and the same item gives null.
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
            // Gives false both when the pack is absent from the list and when it is listed with
            // its flag off, so the case does not depend on which of the two hiding causes.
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
    { "an installed file's days carry its new id and show, from a file named after the id",
        [] {
            copyRegistry();
            writePack("hk.sqlite", { { 1, "回归纪念日", kNewYear2013 } });
            FestivalCategory pack = hongKongPack();
            ASSERT_EQ(FestivalDataManager::installFestival(pack, cachesFile("hk.sqlite")), FestivalDataManager::Install::Installed);
            EXPECT_EQ(pack.ID, 4);
            // The file is named after the id, not after the catalogue's "hk.sqlite", so two packs
            // whose catalogue names collide cannot overwrite each other.
            EXPECT_EQ(installedFile(4), World::current().cachesPath() + "/FestivalPacks/4.sqlite");
            EXPECT_FALSE(exists(cachesFile("hk.sqlite"))) << "the saved file became the pack's own";
            const auto items = installedManager(4)->listShowFestivalItemsOfDate(at(kNewYear2013));
            // Found through the calendar's day query and not by listing the rows, so this also
            // proves the installed days are shown. The cat_id of 4 proves the stamp was written
            // during the install.
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0]->cat_id, 4);
            // The three shipped packs and the new one, which is visible without a separate call to
            // show it.
            EXPECT_EQ(FestivalDataManager::listAllShowInCalendarFestival().size(), 4u);
        } },
    { "a file that is no pack is not installed",
        [] {
            copyRegistry();
            // The unnamed stream closes at the end of this statement, so the text is on disk
            // before the install reads it. A named stream could still hold it in its buffer.
            std::ofstream(cachesFile("hk.sqlite")) << "<html>not found</html>";
            FestivalCategory pack = hongKongPack();
            EXPECT_EQ(FestivalDataManager::installFestival(pack, cachesFile("hk.sqlite")), FestivalDataManager::Install::NotAPack);
            // A refused file leaves no trace: the id stays 0, no fourth row appears, and 4.sqlite,
            // the file the next id would have had, is not there.
            EXPECT_EQ(pack.ID, 0);
            EXPECT_EQ(FestivalDataManager::listAllInstalledFestival().size(), 3u);
            EXPECT_FALSE(exists(installedFile(4)));
        } },
    { "a newer file of an installed pack keeps its row",
        [] {
            copyRegistry();
            writePack("hk.sqlite", { { 1, "a", kNewYear2013 } });
            FestivalCategory first = hongKongPack();
            first.version = "1";
            ASSERT_EQ(FestivalDataManager::installFestival(first, cachesFile("hk.sqlite")), FestivalDataManager::Install::Installed);

            FestivalCategory offered = hongKongPack();
            offered.version = "2";
            // Reads the old file before the update, so the later read shows that days or a
            // connection kept from this one do not hide the new file.
            ASSERT_FALSE(installedManager(first.ID)->listAllFestivalItems().empty());
            // Finds the installed row by name and copies its id into the offer.
            ASSERT_TRUE(FestivalDataManager::prepareFestivalUpdate(offered));
            EXPECT_EQ(offered.ID, first.ID);
            // The first install took hk.sqlite away, so the newer file is written again under the
            // same name.
            writePack("hk.sqlite", { { 1, "a", kNewYear2013 }, { 2, "b", kNewYear2013 } });
            // Clears the id just filled in, so the install has to find the existing row by name
            // itself. If it inserted instead, the name would clash with the row already there.
            offered.ID = 0;
            ASSERT_EQ(FestivalDataManager::installFestival(offered, cachesFile("hk.sqlite")), FestivalDataManager::Install::Installed);
            EXPECT_EQ(offered.ID, first.ID);
            EXPECT_EQ(FestivalDataManager::listAllInstalledFestival().size(), 4u);
            EXPECT_EQ(FestivalDataManager::getFestivalCategoryById(static_cast<std::int32_t>(first.ID))->version, "2");
            const auto items = installedManager(first.ID)->listAllFestivalItems();
            ASSERT_EQ(items.size(), 2u) << "the new file is read";
            for (const auto& item : items)
                EXPECT_EQ(item->cat_id, first.ID);
        } },
    { "removing a pack deletes its row and its own file, never one its catalogue name reaches",
        [] {
            copyRegistry();
            writePack("hk.sqlite", { { 1, "a", kNewYear2013 } });
            FestivalCategory pack = hongKongPack();
            ASSERT_EQ(FestivalDataManager::installFestival(pack, cachesFile("hk.sqlite")), FestivalDataManager::Install::Installed);
            // The pack is opened and read before it is removed, so the removal is tested on a pack
            // that has been in use.
            ASSERT_FALSE(installedManager(pack.ID)->listAllFestivalItems().empty());
            FestivalDataManager::removeFestival(static_cast<std::int32_t>(pack.ID));
            EXPECT_FALSE(FestivalDataManager::getFestivalCategoryById(static_cast<std::int32_t>(pack.ID)));
            // SQLite may keep -wal and -shm files beside a database. If they outlived it, a later
            // pack given the same id could meet the remains of the old one.
            for (const std::string& file :
                { installedFile(pack.ID), installedFile(pack.ID) + "-wal", installedFile(pack.ID) + "-shm" })
                EXPECT_FALSE(exists(file)) << file;
            EXPECT_FALSE(installedManager(pack.ID)->hasDatabase());

            const std::string outside = World::current().cachesPath() + "/../kept.sqlite";
            std::ofstream(outside) << "the user's";
            std::ofstream(cachesFile("safeperiod.sqlite")) << "the user's notes";
            // One name climbs out of Caches and the other names a file of the program that is no
            // pack. Both become registry rows without an installed file, so the removal must take
            // the row and leave the named file alone.
            for (const char* name : { "../kept.sqlite", "safeperiod.sqlite" }) {
                FestivalCategory stray;
                stray.name = name;
                stray.databaseName = name;
                ASSERT_TRUE(FestivalDataManager::createFestival(stray));
                FestivalDataManager::removeFestival(static_cast<std::int32_t>(stray.ID));
                EXPECT_FALSE(FestivalDataManager::festivalWithFestivalName(name));
            }
            EXPECT_TRUE(exists(outside));
            EXPECT_TRUE(exists(cachesFile("safeperiod.sqlite")));
        } },
    { "a removal the registry cannot take keeps the pack's row and its file, and says so",
        [] {
            // Set up before the registry is copied, but armed only around the removal. The setup
            // and the checks thus run on a working disk, and a failure can come only from the call
            // under test.
            FaultyDisk::install();
            copyRegistry();
            writePack("hk.sqlite", { { 1, "a", kNewYear2013 } });
            FestivalCategory pack = hongKongPack();
            ASSERT_EQ(FestivalDataManager::installFestival(pack, cachesFile("hk.sqlite")), FestivalDataManager::Install::Installed);
            for (const auto fault : { FaultyDisk::Fault::Full, FaultyDisk::Fault::Unwritable }) {
                // Faults start with the first write, so the removal cannot get any change onto the
                // disk. The row must still be there afterwards, and because of that the file must
                // be too.
                FaultyDisk::arm(fault, 1);
                EXPECT_FALSE(FestivalDataManager::removeFestival(static_cast<std::int32_t>(pack.ID)));
                // Cleared before the checks, so that they read the real state.
                FaultyDisk::clear();
                EXPECT_TRUE(FestivalDataManager::getFestivalCategoryById(static_cast<std::int32_t>(pack.ID)));
                EXPECT_TRUE(exists(installedFile(pack.ID))) << "a row is never left without its file";
                EXPECT_FALSE(installedManager(pack.ID)->listAllFestivalItems().empty());
            }
            // The same removal on a working disk succeeds, which shows that the two failed tries
            // left no lock or open transaction behind.
            EXPECT_TRUE(FestivalDataManager::removeFestival(static_cast<std::int32_t>(pack.ID)));
            EXPECT_FALSE(FestivalDataManager::getFestivalCategoryById(static_cast<std::int32_t>(pack.ID)));
            EXPECT_FALSE(exists(installedFile(pack.ID)));
        } },
    { "an install the disk fails at any write lands whole, or says it was not stored and leaves the packs as they "
      "were",
        [] {
            FaultyDisk::install();
            copyRegistry();
            // An installed pack that each attempt offers again with one day
            // more and a newer version, and a new pack of a name of its own.
            writePack("hk-1.sqlite", { { 1, "日", kNewYear2013 } });
            FestivalCategory hk = hongKongPack();
            hk.version = "1";
            ASSERT_EQ(FestivalDataManager::installFestival(hk, cachesFile("hk-1.sqlite")),
                FestivalDataManager::Install::Installed);
            // What the installed pack should hold at any moment. Both values move forward only
            // when an update lands, so after a failed one they still describe the old pack. The
            // first update offers two days; if it lands, the next offers three.
            std::size_t hkDays = 1;
            std::string hkVersion = "1";
            int attempt = 1;
            // Lists the names in the packs' folder. Comparing the list before and after a failed
            // install catches temporary copies as well as finished packs.
            auto packsFolder = [] {
                return NSFileManager::defaultManager().contentsOfDirectoryAtPath(
                    FestivalDataManager::festivalPacksDirectory());
            };
            // New packs go first and updates second, because the two take different paths: a
            // failed insert must leave no row, while a failed update must bring back the old
            // version and days.
            for (const bool update : { false, true }) {
                for (const auto fault : { FaultyDisk::Fault::Full, FaultyDisk::Fault::Unwritable }) {
                    // Moves the first failing write one further each time: 1, then 2, and so on.
                    // There is no fixed limit, since the number of writes in an install is not
                    // known here; the loop ends once an install finishes without meeting the
                    // fault.
                    for (std::int64_t n = 1;; ++n) {
                        // Gives each try a file, version and, for new packs, a name of its own.
                        // New packs that did land stay installed, so a repeated name would turn
                        // the next insert into an update.
                        ++attempt;
                        SCOPED_TRACE(std::string(update ? "an update" : "a new pack") + ", fault from write "
                            + std::to_string(n) + (fault == FaultyDisk::Fault::Full ? " (full)" : " (unwritable)"));
                        const std::string saved = "p" + std::to_string(attempt) + ".sqlite";
                        std::vector<PackRow> days;
                        // An update gets one day more than is installed, ids 1 to hkDays + 1; a
                        // new pack gets a single day. The differing count tells the old file from
                        // the new one.
                        for (std::size_t d = 0; d <= (update ? hkDays : 0); ++d)
                            days.push_back({ static_cast<std::int64_t>(d + 1), "日", kNewYear2013 });
                        writePack(saved, days);
                        FestivalCategory offered = update ? hongKongPack() : FestivalCategory {};
                        if (!update)
                            offered.name = "新包" + std::to_string(attempt);
                        offered.version = std::to_string(attempt);
                        // Taken right before the fault is armed, since packs from earlier tries
                        // have already changed both the row count and the folder.
                        const auto before = FestivalDataManager::listAllInstalledFestival().size();
                        const auto folder = packsFolder();
                        FaultyDisk::arm(fault, n);
                        const auto install = FestivalDataManager::installFestival(offered, cachesFile(saved));
                        // Read before clear, while the fault is still armed, to learn whether the
                        // install got as far as write n.
                        const bool met = FaultyDisk::met();
                        FaultyDisk::clear();
                        const auto row = FestivalDataManager::festivalWithFestivalName(*offered.name);
                        // Meeting a fault does not force a failure: an install may still land if
                        // the failed write was not essential. Both results are accepted, but the
                        // state must match the one reported, with the row, its days and their
                        // stamps all there or none of it changed.
                        if (install == FestivalDataManager::Install::Installed) {
                            ASSERT_TRUE(row) << "installed, and not listed";
                            EXPECT_EQ(row->ID, offered.ID);
                            EXPECT_EQ(row->version, offered.version);
                            const auto items = installedManager(row->ID)->listAllFestivalItems();
                            EXPECT_EQ(items.size(), days.size()) << "listed without its days";
                            for (const auto& item : items)
                                EXPECT_EQ(item->cat_id, row->ID);
                            if (update) {
                                hkDays = days.size();
                                hkVersion = *offered.version;
                            }
                        } else {
                            // A full or unwritable disk says nothing about the file itself.
                            // Reporting NotAPack would blame a good download for it.
                            EXPECT_EQ(install, FestivalDataManager::Install::NotStored) << "a pack said to be none";
                            EXPECT_EQ(FestivalDataManager::listAllInstalledFestival().size(), before);
                            EXPECT_EQ(packsFolder(), folder) << "a failed install left a file behind";
                            if (update) {
                                ASSERT_TRUE(row);
                                EXPECT_EQ(row->version, hkVersion);
                                EXPECT_EQ(installedManager(row->ID)->listAllFestivalItems().size(), hkDays)
                                    << "the installed pack was not kept as it was";
                            } else {
                                EXPECT_FALSE(row) << "a row listed without its pack";
                            }
                            // A failed try may leave the saved file in Caches. It is deleted so
                            // that the files do not pile up over the tries; remove does not fail
                            // when the file is already gone.
                            std::filesystem::remove(cachesFile(saved));
                        }
                        // Fewer than n writes were made, so nothing went wrong and the install has
                        // no excuse to fail. Larger values of n would repeat the same run.
                        if (!met) {
                            EXPECT_EQ(install, FestivalDataManager::Install::Installed) << "no write failed";
                            break;
                        }
                    }
                }
            }
        } },
    { "what an install stopped by a quit left is removed by the next install",
        [] {
            copyRegistry();
            // Opening the three shipped packs copies them into the packs' folder. The cleanup then
            // has real packs beside the leftovers, and must keep these while it deletes the rest.
            for (std::int32_t id = 1; id <= 3; ++id)
                FestivalDataManager::festivalDatabaseManagerWithFestival(*FestivalDataManager::getFestivalCategoryById(id));
            const std::string folder = FestivalDataManager::festivalPacksDirectory() + "/";
            // The file of the next id, whose row never committed; another
            // no row names; a copy under way, a new pack not yet moved, a
            // pack set aside; and a download under way, which stays.
            const char* const leftovers[] = { "4.sqlite", "4.sqlite-journal", "9.sqlite", "4.sqlite.new.copy",
                "4.sqlite.new.copy-journal", "4.sqlite.new", "2.sqlite.old" };
            for (const char* name : leftovers)
                std::ofstream(folder + name) << "left";
            std::ofstream(folder + "download-1.part") << "arriving";
            writePack("hk.sqlite", { { 1, "回归纪念日", kNewYear2013 } });
            FestivalCategory pack = hongKongPack();
            ASSERT_EQ(FestivalDataManager::installFestival(pack, cachesFile("hk.sqlite")),
                FestivalDataManager::Install::Installed);
            EXPECT_EQ(pack.ID, 4);
            for (const char* name : leftovers)
                EXPECT_EQ(exists(folder + name), std::string(name) == "4.sqlite") << name;
            EXPECT_EQ(installedManager(4)->listAllFestivalItems().size(), 1u);
            EXPECT_TRUE(exists(folder + "download-1.part"));
            // 2.sqlite.old was a leftover of pack 2, so this also shows that clearing it did not
            // touch the live 2.sqlite.
            for (std::int64_t id = 1; id <= 3; ++id)
                EXPECT_FALSE(installedManager(id)->listAllFestivalItems().empty()) << id;
        } },
    { "a pack installed by an earlier version is found under its catalogue name and copied into place",
        [] {
            copyRegistry();
            writePack("old.sqlite", { { 1, "旧", kNewYear2013, 3 } }, { { 3, "旧的说明" } });
            auto pack = installedPack("旧包", "old.sqlite");
            // The first opening by registry row finds no file named after the id, looks for the
            // catalogue name in Caches and copies that file into place. The original is left, so
            // this is a copy and not a move.
            auto manager = FestivalDataManager::festivalDatabaseManagerWithFestival(*pack);
            EXPECT_EQ(idsOf(manager->listAllFestivalItems()), (std::vector<std::int64_t> { 1 }));
            EXPECT_TRUE(exists(installedFile(pack->ID)));
            EXPECT_TRUE(exists(cachesFile("old.sqlite"))) << "left where it was";
            // The shipped packs: from the package when Caches has none.
            std::filesystem::remove(cachesFile("term.sqlite"));
            auto term = FestivalDataManager::getFestivalCategoryById(3);
            ASSERT_TRUE(term);
            EXPECT_FALSE(FestivalDataManager::festivalDatabaseManagerWithFestival(*term)->listAllFestivalItems().empty());
            // A name that is no plain pack name finds nothing.
            writePackAt(World::current().cachesPath() + "/../up.sqlite", { { 1, "外", kNewYear2013 } });
            auto outside = installedPack("外", "../up.sqlite");
            EXPECT_FALSE(FestivalDataManager::festivalDatabaseManagerWithFestival(*outside)->hasDatabase());
            EXPECT_FALSE(exists(installedFile(outside->ID)));
        } },
    { "a pack file that is missing answers nothing",
        [] {
            // A manager is returned even when its file is missing. Its lists are then empty and
            // its lookups null, so callers need no null check on the manager, and asking does not
            // create the file.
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
        // Built and torn down once per turn of the loop. Registry rows and files of one case would
        // otherwise change the ids and counts the next one expects, such as 4 for the first new
        // pack.
        TestWorld world;
        c.run();
    }
}

class FestivalValidityTest : public WorldTest { };

// Two checks of different strictness: the first asks whether the file opens as a database, the
// second whether it also has the tables of a pack. Neither may leave anything on disk, even for a
// missing or empty file.
TEST_F(FestivalValidityTest, OnlyAnSQLiteFileWithHolidaysIsAPackAndNoCheckMakesAFile)
{
    writePack("pack.sqlite", { { 1, "a", kNewYear2013 } });
    {
        // A database with a description table but no holiday table. The inner block closes the
        // connection before the checks open the file.
        SqliteDatabase other(cachesFile("other.sqlite"));
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(other.executeStatements("CREATE TABLE description (id integer)"));
    }
    // SQLite takes a file of zero bytes for an empty database, so it passes the first check and
    // fails the second for want of a holiday table.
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
    // Still zero bytes: a check that opened the file for writing and changed anything would have
    // added the SQLite header.
    EXPECT_EQ(std::filesystem::file_size(cachesFile("empty.sqlite")), 0u);
}

// Code in a downloaded file never runs and the file is never written to:
// a file whose schema is not exactly a pack's (a trigger, a view, a table,
// an index or a column of its own, a CHECK, a virtual table) is no pack,
// installing it writes nothing, not even into the packs' folder, and an
// installed file that turns into one is not opened. A pack is copied into
// a file of the program's own, which shows its days.
TEST_F(FestivalValidityTest, APackWhoseSchemaIsNotExactlyAPacksIsRefusedAndNeverWritten)
{
    copyRegistry();
    // The closing bracket is left off so that a case can append a further column or a constraint
    // before it ends the table.
    const std::string plainDays
        = "CREATE TABLE holiday (id integer, name text, time integer, cat_id integer, desc_id integer";
    const std::string day
        = "INSERT INTO holiday (id, name, time, cat_id, desc_id) VALUES (1, 'a', 1356969600000, 0, 1);";
    const std::string days = plainDays + ");" + day;
    const std::string descriptions = "CREATE TABLE description (id integer, desc text, url text);";
    struct Case {
        const char* name;
        std::string schema;
        bool pack;
        // Whether it opens as a database at all: no trigger, no view.
        bool database { true };
    };
    // A case with a single flag leaves database at true: it opens, but is no pack. Several of
    // these schemas grow with the stamp: zeroblob(cat_id * 1000000) is empty while cat_id is 0 and
    // 6,000,000 bytes a row once the stamp is 6. The shipped schema shows what is allowed beyond
    // the plain one: primary keys, NOT NULL and the one index on time.
    const Case cases[] = {
        { "a plain pack", days + descriptions, true },
        { "the shipped packs' schema",
            "CREATE TABLE holiday (id integer PRIMARY KEY, name text NOT NULL, time integer NOT NULL, cat_id integer, "
            "desc_id integer); CREATE INDEX holiday_time_index ON holiday (time); CREATE TABLE description (id integer "
            "PRIMARY KEY, desc text, url text);"
                + day,
            true },
        { "a trigger that writes on every stamp",
            days + descriptions
                + "CREATE TABLE junk (x); CREATE TRIGGER grow AFTER UPDATE ON holiday BEGIN INSERT INTO junk "
                  "VALUES (zeroblob(4000000)); END;",
            false, false },
        { "a trigger on a table of its own",
            days + descriptions + "CREATE TABLE junk (x); CREATE TRIGGER t AFTER INSERT ON junk BEGIN SELECT 1; END;",
            false, false },
        { "an endless view in place of the descriptions",
            days
                + "CREATE VIEW description AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT "
                  "i AS id, 'x' AS desc, '' AS url FROM n;",
            false, false },
        { "a view of its own", days + descriptions + "CREATE VIEW v AS SELECT 1;", false, false },
        { "a table of its own", days + descriptions + "CREATE TABLE junk (x);", false },
        { "a stored generated column that grows with the stamp",
            plainDays + ", pad blob GENERATED ALWAYS AS (zeroblob(cat_id * 1000000)) STORED);" + day + descriptions,
            false },
        { "a virtual generated column computed on every read",
            plainDays + ", pad blob GENERATED ALWAYS AS (zeroblob(1000000)) VIRTUAL);" + day + descriptions, false },
        { "an index on an expression",
            days + descriptions + "CREATE INDEX grow ON holiday (zeroblob(cat_id * 1000000));", false },
        { "a partial index", days + descriptions + "CREATE INDEX part ON holiday (time) WHERE cat_id > 0;", false },
        { "an index of its own", days + descriptions + "CREATE INDEX names ON holiday (name);", false },
        { "a CHECK constraint", plainDays + ", CHECK (length(name) > 0));" + day + descriptions, false },
        { "a virtual table",
            "CREATE VIRTUAL TABLE holiday USING fts5(id, name, time, cat_id, desc_id);" + day + descriptions, false },
    };
    auto packsFolder = [] {
        return NSFileManager::defaultManager().contentsOfDirectoryAtPath(FestivalDataManager::festivalPacksDirectory());
    };
    int file = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Numbered so that each case has its own file, download-1.part for the first. The number
        // also makes the pack's name below.
        const std::string path = cachesFile("download-" + std::to_string(++file) + ".part");
        {
            SqliteDatabase db(path);
            ASSERT_TRUE(db.open());
            // With the DELETE journal the whole content is in this one file once the connection
            // closes. In WAL mode some of it could sit in a second file, and the comparison of
            // bytes would miss it.
            ASSERT_TRUE(db.executeStatements("PRAGMA journal_mode=DELETE;" + c.schema));
        }
        // Taken before the two checks, so a write by a check is caught as well as one by the
        // install.
        const auto bytes = dataWithContentsOfFile(path);
        const auto folder = packsFolder();
        EXPECT_EQ(FestivalDataManager::isValidDatabaseFile(path), c.database);
        EXPECT_EQ(FestivalDataManager::isValidFestivalDatabaseFile(path), c.pack);
        FestivalCategory offered;
        offered.name = std::string("P") + std::to_string(file);
        EXPECT_EQ(FestivalDataManager::installFestival(offered, path),
            c.pack ? FestivalDataManager::Install::Installed : FestivalDataManager::Install::NotAPack);
        EXPECT_EQ(FestivalDataManager::festivalWithFestivalName(*offered.name) != nullptr, c.pack);
        if (c.pack) {
            EXPECT_FALSE(exists(path)) << "the download has served its turn";
            const auto items = installedManager(offered.ID)->listShowFestivalItemsOfDate(at(kNewYear2013));
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0]->cat_id, offered.ID);
            // What follows holds for refused files; an accepted one has been taken from its place
            // and has added a file to the folder.
            continue;
        }
        EXPECT_EQ(offered.ID, 0);
        EXPECT_EQ(dataWithContentsOfFile(path), bytes) << "nothing was written into the download";
        EXPECT_EQ(packsFolder(), folder) << "nothing was written beside the packs";
    }

    // An installed pack whose file turns into one with a view.
    auto installed = FestivalDataManager::festivalWithFestivalName("P1");
    ASSERT_TRUE(installed);
    FestivalDataManager::prepareFestivalUpdate(*installed);
    {
        SqliteDatabase db(installedFile(installed->ID));
        ASSERT_TRUE(db.open());
        // The view is added behind the registry's back, after the install has checked the file. A
        // pack must therefore be checked again when it is opened, not only when it arrives.
        ASSERT_TRUE(db.executeStatements("CREATE VIEW v AS SELECT 1"));
    }
    auto manager = FestivalDataManager::festivalDatabaseManagerWithFestival(*installed);
    EXPECT_FALSE(manager->hasDatabase());
    FestivalItem item;
    item.cat_id = static_cast<std::int32_t>(installed->ID);
    item.desc_id = 1;
    EXPECT_FALSE(FestivalDataManager::getFestivalDetailOfFestivalItem(item));
}

// A pack is read-only to every store operation; only the install's stamp
// of its registry id writes, on a connection of its own.
TEST_F(FestivalValidityTest, APackIsReadOnlyButForTheInstallsStamp)
{
    {
        SqliteDatabase db(cachesFile("single.sqlite"));
        ASSERT_TRUE(db.open());
        // The extra tables do not stop the file from opening; they would only keep it from being
        // installed. festival_item and holiday each start with one row, so a delete or a drop that
        // got through would show in the last query.
        ASSERT_TRUE(db.executeStatements(
            "CREATE TABLE festival_item (ID integer PRIMARY KEY AUTOINCREMENT, name text, time integer, cat_id "
            "integer, desc_id integer, categoryId integer); CREATE TABLE festival_detail (ID integer PRIMARY KEY "
            "AUTOINCREMENT, description text, imgUrl text); CREATE TABLE festival_category (ID integer); "
            "CREATE TABLE holiday (id integer, name text, time integer, cat_id integer, desc_id integer);"
            "INSERT INTO festival_item (name) VALUES ('a'); INSERT INTO holiday VALUES (1, 'a', 0, 0, 0)"));
    }
    auto manager = FestivalDataManager::festivalDatabaseManagerWithDatabasePath(cachesFile("single.sqlite"));
    ASSERT_TRUE(manager->hasDatabase());
    FestivalItem item;
    item.name = "b";
    EXPECT_FALSE(manager->createFestivalItem(item));
    EXPECT_EQ(item.ID, 0);
    FestivalDetail detail;
    EXPECT_FALSE(manager->createFestivalDetail(detail));
    manager->cleanFestivalData();
    // The argument holds a second statement after the table name. Neither part may take effect:
    // the query at the end needs both the row in festival_item and the holiday table.
    manager->cleanTabel("festival_item; DROP TABLE holiday");

    // Succeeds while the read-only manager is still open on the same file, since the stamp uses a
    // separate connection.
    EXPECT_TRUE(manager->resetAllCategoryId(7));
    SqliteDatabase check(cachesFile("single.sqlite"));
    ASSERT_TRUE(check.open(SqliteDatabase::OpenMode::ReadOnly));
    // Puts both answers into one text: the row count of festival_item, then the cat_id of the
    // holiday. "1/7" means the row survived and the stamp arrived; "0/7" would mean the cleaning
    // wrote, "1/0" that the stamp did not.
    auto rows = check.executeQuery("SELECT (SELECT count(*) FROM festival_item) || '/' || group_concat(cat_id) FROM holiday");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.valueForColumnIndex(0).stringValue(), "1/7");
}

}
}
