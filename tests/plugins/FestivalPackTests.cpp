/*
 * Checks the festival packs as start-up leaves them in Caches, and the tool that builds them. The
 * fixture copies the registry and packs before each test; one helper opens a pack by file name and
 * another asks it for the names on a date. The tests move from the files themselves to single
 * dates, then to the terms of 1901 to 2049 and the registry's ids. The last test stands apart: it
 * runs the build tool through the shell and compares its output with the bundle, so it needs three
 * environment variables.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/GregorianDay.h"
#include "Library/CalendarLib/SolarTerm.h"
#include "platform/foundation/NSFileManager.h"
#include "tests/plugins/FestivalTestSupport.h"
#include "tests/support/TestWorld.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sys/stat.h>

namespace daymark {
namespace {

using namespace test;

// The packs of the package, as start-up copies them into Caches.
class FestivalPackTest : public WorldTest {
protected:
    void SetUp() override { copyRegistry(); }

    static std::shared_ptr<FestivalDataManager> pack(const std::string& file)
    {
        return FestivalDataManager::festivalDatabaseManagerWithDatabasePath(cachesFile(file));
    }
    static std::vector<std::string> namesOn(const std::string& file, int year, int month, int day)
    {
        std::vector<std::string> names;
        // The query takes an instant, not a date, so noon stands for the day and keeps clear of
        // both its ends.
        DateInformation noon;
        noon.year = year;
        noon.month = month;
        noon.day = day;
        noon.hour = 12;
        for (const auto& item : pack(file)->listShowFestivalItemsOfDate(dateFromDateInformation(noon)))
            names.push_back(item->name.value_or(""));
        return names;
    }
};

TEST_F(FestivalPackTest, StartUpCopiesTheRegistryAndThePacksPrivately)
{
    struct Case {
        const char* file;
        bool pack;
    };
    // The registry is copied along with the packs but is not one itself: festival.sqlite must fail
    // the validity check that the other three pass.
    for (const Case& c : { Case { "festival.sqlite", false }, Case { "solar.sqlite", true },
             Case { "lunar.sqlite", true }, Case { "term.sqlite", true } }) {
        SCOPED_TRACE(c.file);
        struct stat status { };
        ASSERT_EQ(::stat(cachesFile(c.file).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_EQ(FestivalDataManager::isValidFestivalDatabaseFile(cachesFile(c.file)), c.pack);
    }
}

TEST_F(FestivalPackTest, FestivalsFallOnTheirDays)
{
    struct Case {
        const char* file;
        int year, month, day;
        std::vector<std::string> names;
    };
    // The cases include dates that move with the year (the second Sunday of May 2013 is the 12th),
    // two festivals on one day, and both ends of the solar pack: 1901-01-01 has its festival and
    // 2050-01-01 has none.
    const Case cases[] = {
        { "lunar.sqlite", 2013, 2, 10, { "春节" } },
        { "lunar.sqlite", 2013, 2, 9, { "除夕" } },
        // The last month of lunar 2012 has 29 days: the eve is its 29th.
        { "lunar.sqlite", 2013, 2, 8, {} },
        { "lunar.sqlite", 2012, 1, 22, { "除夕" } },
        { "lunar.sqlite", 2013, 6, 12, { "端午节" } },
        { "solar.sqlite", 2013, 1, 1, { "元旦" } },
        { "solar.sqlite", 2013, 5, 12, { "护士节", "母亲节" } },
        { "solar.sqlite", 2013, 6, 16, { "父亲节" } },
        { "solar.sqlite", 2013, 11, 28, { "感恩节" } },
        { "solar.sqlite", 1901, 1, 1, { "元旦" } },
        { "solar.sqlite", 2049, 12, 25, { "圣诞节" } },
        { "solar.sqlite", 2050, 1, 1, {} },
        { "term.sqlite", 2013, 12, 22, { "冬至" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.year) + "-" + std::to_string(c.month) + "-"
            + std::to_string(c.day));
        EXPECT_EQ(namesOn(c.file, c.year, c.month, c.day), c.names);
    }
}

TEST_F(FestivalPackTest, EveryYearHasTheTwentyFourTermsOnTheirDays)
{
    auto terms = pack("term.sqlite");
    for (int year = 1901; year <= 2049; ++year) {
        SCOPED_TRACE(year);
        const auto items = terms->listAllFestivalItemsOfYear(year);
        // A wrong count ends the test here, since the loop below indexes items 0 to 23.
        ASSERT_EQ(items.size(), 24u);
        for (int term = 0; term < 24; ++term) {
            ASSERT_TRUE(items[term]->time);
            const DateInformation day = dateInformation(*items[term]->time);
            EXPECT_EQ(items[term]->name, SolarTerm::termName(term));
            // Two terms fall in each month, in date order: terms 0 and 1 give 1, and term 23 gives
            // 23 / 2 + 1 = 12.
            EXPECT_EQ(day.month, term / 2 + 1);
            EXPECT_EQ(day.day, SolarTerm::getDayForTerm(year, term)) << SolarTerm::termName(term);
            // 00:00 in China's own time, which in the summers with daylight
            // time (1919, the 1940s, 1986-1991) is 01:00 on the clock.
            EXPECT_EQ((toMilliSecond(*items[term]->time) + 28'800'000) % 86'400'000, 0);
        }
    }
}

TEST_F(FestivalPackTest, EveryDayCarriesItsPacksRegistryIdAndADescription)
{
    const auto installed = FestivalDataManager::listAllInstalledFestival();
    ASSERT_EQ(installed.size(), 3u);
    EXPECT_EQ(FestivalDataManager::listAllShowInCalendarFestival().size(), 3u);
    std::map<std::string, std::int64_t> ids;
    for (const auto& category : installed) {
        SCOPED_TRACE(category->name.value_or(""));
        ids[category->databaseName.value_or("")] = category->ID;
        const auto items = pack(category->databaseName.value_or(""))->listAllFestivalItems();
        ASSERT_FALSE(items.empty());
        // Collected as a set, so a single day with a stray cat_id shows up as a second element.
        std::set<std::int64_t> categories;
        for (const auto& item : items)
            categories.insert(item->cat_id);
        EXPECT_EQ(categories, std::set<std::int64_t> { category->ID });
        auto detail = FestivalDataManager::getFestivalDetailOfFestivalItem(*items.back());
        ASSERT_TRUE(detail);
        EXPECT_FALSE(detail->desc.value_or("").empty());
    }
    // The loop matched each pack with its own registry row; this also fixes which file has which
    // id.
    EXPECT_EQ(ids,
        (std::map<std::string, std::int64_t> { { "solar.sqlite", 1 }, { "lunar.sqlite", 2 }, { "term.sqlite", 3 } }));
}

std::string contentsOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FestivalPackBuildTest, ASecondBuildWritesTheSameBytes)
{
    const char* tool = std::getenv("DAYMARK_MAKE_FESTIVAL_PACKS");
    const char* source = std::getenv("DAYMARK_SOURCE_DIR");
    const char* bundle = std::getenv("DAYMARK_BUNDLE");
    // Checked before use, because building a std::string from a null pointer is undefined.
    ASSERT_TRUE(tool && source && bundle);
    TestWorld world;
    const std::filesystem::path folder = world.home() + "/packs";
    std::filesystem::create_directories(folder);
    const std::string resources = std::string(source) + "/resources/";
    // Each path stands in single quotes so that the shell takes one with spaces as a single
    // argument.
    const std::string command = std::string("'") + tool + "' '" + folder.string() + "' '" + resources
        + "festival.sql' '" + resources + "festival_pack.sql' '" + resources + "common.sql' '" + resources
        + "festivals.sql'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char* name : { "festival.sqlite", "solar.sqlite", "lunar.sqlite", "term.sqlite" }) {
        SCOPED_TRACE(name);
        const std::string built = contentsOf(folder / name);
        EXPECT_FALSE(built.empty());
        // The comparison is made inside EXPECT_TRUE, as EXPECT_EQ would print both binary files on
        // a mismatch.
        EXPECT_TRUE(built == contentsOf(std::filesystem::path(bundle) / name));
    }
}

}
}
