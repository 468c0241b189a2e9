/*
 * Checks the star-sign side of the plug-in: the sign worked out from a birth date, people stored
 * as rows, and a month of day fortunes kept in a separate SQLite cache file. ConstellationTest
 * gives a test its world and a PluginDataManager; FortuneTest builds on it and puts the empty
 * cache in place first. Fortunes go from fortune() dictionaries through saveShowOnCalendarData
 * into the file and come back through getShowOnCalendarData as display text. Dates are written as
 * text and read by at(), so that a case can name the exact minute beside a day or month boundary.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "plugins/data/PluginDataManager.h"
#include "platform/foundation/Log.h"

#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace daymark {
namespace {

// Dereferences the parse result unchecked, so the text must be one that dateFromDescriptionString
// accepts.
NSDate at(const char* text)
{
    return *dateFromDescriptionString(text);
}

// Reads the raw bytes, so that two reads can be compared exactly. A path that can't be opened
// gives an empty string, not an error.
std::string readWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(ConstellationSigns, TheDateTextGivesItsSign)
{
    struct Case {
        const char* text;
        std::optional<std::string> sign;
    };
    // The pairs sit on both sides of a sign's first day: 01-19 is still mojie and 01-20 already
    // shuiping. The last three have month 00, month 13 and no month, and must give no value
    // instead of a neighbouring sign.
    const Case cases[] = {
        { "1990-01-19", "mojie" },
        { "1990-01-20", "shuiping" },
        { "1990-02-18", "shuiping" },
        { "1990-02-19", "shuangyu" },
        { "1990-04-20", "baiyang" },
        { "1990-04-21", "jinniu" },
        { "1990-07-23", "shizi" },
        { "1990-10-23", "tianping" },
        { "1990-10-24", "tianxie" },
        { "1990-12-21", "sheshou" },
        { "1990-12-22", "mojie" },
        { "1990-00-10", std::nullopt },
        { "1990-13-01", std::nullopt },
        { "1990", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Constellation::getConstellationFromDateStr(c.text), c.sign);
    }
    test::TestWorld world;
    EXPECT_EQ(Constellation::getConstellationFromDate(at("1990-10-24 23:30")), "tianxie");
}

class ConstellationTest : public test::WorldTest {
protected:
    static Constellation person(const char* name, std::uint64_t userId)
    {
        Constellation made;
        made.name = name;
        made.xingzuo = "jinniu";
        made.userId = userId;
        made.created = at("2013-03-01 10:00");
        made.modified = at("2013-03-01 10:00");
        return made;
    }

    PluginDataManager manager;
};

TEST_F(ConstellationTest, PeopleAreStoredWithTheWholeUserId)
{
    struct Case {
        const char* name;
        std::uint64_t userId;
    };
    // 2^31 is one more than a signed 32-bit integer holds, and 2^33 has its low 32 bits all zero,
    // so a user id narrowed to 32 bits on its way to or from the table would come back negative or
    // as 0.
    const Case cases[] = {
        { "small id", 12345 },
        { "2^31", std::uint64_t { 1 } << 31 },
        { "2^33", std::uint64_t { 1 } << 33 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Constellation made = person(c.name, c.userId);
        ASSERT_TRUE(made.save());
        auto found = manager.findConstellationById(made.ID);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->userId, c.userId);
        EXPECT_EQ(found->name, c.name);
        EXPECT_EQ(found->created, at("2013-03-01 10:00"));
    }
}

TEST_F(ConstellationTest, SaveUpdatesAStoredPersonAndDeleteRemovesIt)
{
    Constellation made = person("小李", 7);
    ASSERT_TRUE(made.save());
    made.birthday = "1990-04-21";
    made.show = true;
    // The second save of the same object must write over its row; two people in the list would
    // mean that it inserted again.
    ASSERT_TRUE(made.save());
    auto people = manager.listAllConstellations();
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people.front()->birthday, "1990-04-21");
    EXPECT_TRUE(people.front()->show);

    ASSERT_TRUE(manager.deleteConstellation(made));
    EXPECT_TRUE(manager.listAllConstellations().empty());
    EXPECT_EQ(manager.findConstellationById(made.ID), nullptr);
}

TEST_F(ConstellationTest, UploadSendsAnEmptyBirthdayAndLeavesThePersonAsItWas)
{
    struct Case {
        const char* name;
        OptionalText birthday;
        std::string uploaded;
    };
    const Case cases[] = {
        { "without birth date", std::nullopt, "" },
        { "with birth date", std::string("1990-01-20"), "1990-01-20" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = std::make_shared<Constellation>(person("小王", 1));
        made->birthday = c.birthday;
        // objectProperties gives a missing birthday as an empty string in the dictionary it
        // returns, while the person itself must keep std::nullopt.
        Value properties = objectProperties(*made);
        EXPECT_EQ(properties["birthday"], Value(c.uploaded));
        EXPECT_EQ(properties["name"], Value("小王"));
        EXPECT_EQ(made->birthday, c.birthday);
        // The upload reads the person through its rows.
        auto fromRow = Constellation::objWithSimpleODBCConverter(
            Value(ValueDictionary { { "id", Value(4) }, { "birthday", Value::null() } }));
        EXPECT_EQ(fromRow->ID, 4);
        EXPECT_EQ(fromRow->birthday, std::nullopt);
    }
}

// The day fortunes: a fresh manager copies the package's empty cache into
// place, as the plug-in does before storing a month.
class FortuneTest : public ConstellationTest {
protected:
    FortuneTest() { EXPECT_TRUE(manager.copyShowOnCalendarDBIfNeeded()); }

    // One downloaded fortune of the sign number on the local day.
    static Value fortune(std::int64_t sign, const char* day)
    {
        // The time is stored in milliseconds. The scores reappear in the look-up's title in the
        // order mood, love, wealth, work, health: 4, 3, 5, 2, 4.
        ValueDictionary made {
            { "time", Value(toMilliSecond(at(day))) },
            { "xzID", Value(sign) },
            { "moodfortuneScore", Value(4) },
            { "lovefortuneScore", Value(3) },
            { "wealthfortuneScore", Value(5) },
            { "workfortuneScore", Value(2) },
            { "healthfortuneScore", Value(4) },
            { "luckycolor", Value("红色") },
            { "luckystuff", Value("钥匙") },
        };
        return Value(std::move(made));
    }

    // The first, fifth and last day of March, for signs 1, 2 and 12, which the look-ups name
    // baiyang, jinniu and shuangyu.
    static ValueArray march()
    {
        return { fortune(1, "2013-03-01 00:00"), fortune(2, "2013-03-05 00:00"), fortune(12, "2013-03-31 00:00") };
    }
};

TEST_F(FortuneTest, AStoredMonthIsRecentOnlyInThatMonth)
{
    EXPECT_FALSE(manager.hasRecentShowOnCalendarData(at("2013-03-10 00:00")));
    manager.saveShowOnCalendarData(march());
    struct Case {
        const char* day;
        bool recent;
    };
    // Both ends of March count, up to the last minute. March 2012 must not, so the year matters as
    // well as the month.
    const Case cases[] = {
        { "2013-03-01 00:00", true },
        { "2013-03-31 23:59", true },
        { "2013-04-01 00:00", false },
        { "2013-02-28 12:00", false },
        { "2012-03-15 12:00", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_EQ(manager.hasRecentShowOnCalendarData(at(c.day)), c.recent);
    }
}

TEST_F(FortuneTest, ALookUpMatchesOnlyTheLocalMidnightOfTheDay)
{
    ValueArray month = march();
    // Stored at other instants of their day: never found.
    Value atOne = fortune(3, "2013-03-06 01:00");
    // In a zone eight hours ahead of UTC, 08:00 local is midnight UTC, so a look-up that cut the
    // date to the UTC day would find this row.
    Value utcMidnight = fortune(4, "2013-03-07 08:00");
    month.push_back(atOne);
    month.push_back(utcMidnight);
    manager.saveShowOnCalendarData(month);

    struct Case {
        const char* sign;
        const char* date;
        bool found;
    };
    // The asked date is cut to its local midnight first: jinniu at 15:30 on the 5th looks for
    // 00:00 and finds the row from march(). Shuangzi at 01:00 on the 6th names the very instant
    // stored, but the look-up goes for 00:00 and finds nothing.
    const Case cases[] = {
        { "jinniu", "2013-03-05 15:30", true },
        { "jinniu", "2013-03-05 00:00", true },
        { "jinniu", "2013-03-06 00:00", false },
        { "baiyang", "2013-03-05 15:30", false },
        { "shuangyu", "2013-03-31 23:59", true },
        { "shuangzi", "2013-03-06 01:00", false },
        { "juxie", "2013-03-07 12:00", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sign) + " " + c.date);
        Value found = manager.getShowOnCalendarData(c.sign, at(c.date));
        ASSERT_EQ(found.isDictionary(), c.found);
        if (c.found) {
            EXPECT_EQ(found["title"], Value("心4 爱3 财5 工2 健4"));
            EXPECT_EQ(found["text"], Value("开运色：红色 幸运物：钥匙"));
        }
    }
}

TEST_F(FortuneTest, SignNumbersOutsideTheTwelveAreLeftOut)
{
    manager.saveShowOnCalendarData({ fortune(0, "2013-03-02 00:00"), fortune(13, "2013-03-02 00:00"),
        fortune(10, "2013-03-02 00:00") });
    // A number wrapped round or clamped into 1 to 12 would land on sign 1 or 12, so these two are
    // asked for. Number 10, stored in the same call, shows that the bad rows don't hold back a
    // good one.
    for (const char* sign : { "baiyang", "shuangyu" })
        EXPECT_FALSE(manager.getShowOnCalendarData(sign, at("2013-03-02 00:00")).isDictionary()) << sign;
    EXPECT_TRUE(manager.getShowOnCalendarData("mojie", at("2013-03-02 00:00")).isDictionary());
}

TEST_F(FortuneTest, AFailingInsertStoresNothingOfTheMonth)
{
    ValueArray month = march();
    Value withoutTime = fortune(5, "2013-03-20 00:00");
    withoutTime.dictionary()->erase("time");
    // Placed third, so that two good rows come before the failing one and another waits behind it.
    // Finding baiyang's row afterwards would mean a month left half stored.
    month.insert(month.begin() + 2, withoutTime);
    LogCapture log;
    manager.saveShowOnCalendarData(month);
    EXPECT_TRUE(log.contains("db error code:"));
    EXPECT_FALSE(manager.getShowOnCalendarData("baiyang", at("2013-03-01 00:00")).isDictionary());
    EXPECT_FALSE(manager.hasRecentShowOnCalendarData(at("2013-03-10 00:00"))) << "the month is fetched again";

    // The manager is free to store the month when it comes again.
    manager.saveShowOnCalendarData(march());
    EXPECT_TRUE(manager.hasRecentShowOnCalendarData(at("2013-03-10 00:00")));
}

TEST_F(FortuneTest, ClearingRemovesPeopleAndCacheAndTheNextCopyRestoresIt)
{
    Constellation made = person("小张", 1);
    ASSERT_TRUE(made.save());
    manager.saveShowOnCalendarData(march());
    const std::string path = PluginDataManager::showOnCalendarDBPath();

    EXPECT_TRUE(manager.clearAllConstellations());
    EXPECT_TRUE(manager.listAllConstellations().empty());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(manager.getShowOnCalendarData("baiyang", at("2013-03-01 00:00")).isDictionary());
    EXPECT_FALSE(manager.hasRecentShowOnCalendarData(at("2013-03-10 00:00")));
    EXPECT_FALSE(std::filesystem::exists(path)) << "asking makes no empty file in the copy's way";

    LogCapture log;
    // A second manager makes the copy, yet the first one must then read and store in the new file,
    // holding nothing over from the deleted one.
    EXPECT_TRUE(PluginDataManager().copyShowOnCalendarDBIfNeeded());
    EXPECT_TRUE(log.contains("Copy constellation.sqlite from "));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(manager.hasRecentShowOnCalendarData(at("2013-03-10 00:00"))) << "the shipped cache is empty";
    manager.saveShowOnCalendarData(march());
    EXPECT_TRUE(manager.getShowOnCalendarData("baiyang", at("2013-03-01 00:00")).isDictionary());
}

// The fortunes are a cache: a file at its path that is not the cache
// (another program's database put there) is never written into. It is kept
// aside, byte for byte, and the month is stored in the package's cache made
// again in its place; a look-up of it before then finds nothing and writes
// nothing.
TEST_F(FortuneTest, AFileThatIsNotTheCacheIsKeptAsideAndTheCacheMadeAgain)
{
    const std::string path = PluginDataManager::showOnCalendarDBPath();
    // The fixture's constructor has already put a real cache here, which must go before another
    // database can take its name.
    std::filesystem::remove(path);
    {
        SqliteDatabase db(path);
        ASSERT_TRUE(db.open());
        // With journal_mode=DELETE the rows stand in the main file and not in a write-ahead log
        // beside it, so comparing that one file covers the whole content.
        ASSERT_TRUE(db.executeStatements(
            "PRAGMA journal_mode=DELETE; CREATE TABLE recipes (name TEXT); INSERT INTO recipes VALUES ('面')"));
    }
    const std::string before = readWholeFile(path);
    EXPECT_FALSE(manager.getShowOnCalendarData("baiyang", at("2013-03-01 00:00")).isDictionary());
    EXPECT_EQ(readWholeFile(path), before) << "a look-up writes nothing";

    // Storing, unlike looking up, may replace the file: this one call moves the foreign database
    // aside, makes the cache again and stores the month in it.
    manager.saveShowOnCalendarData(march());
    EXPECT_TRUE(manager.getShowOnCalendarData("baiyang", at("2013-03-01 00:00")).isDictionary());
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
        const std::string name = entry.path().filename().string();
        // SQLite names a write-ahead log after its database plus -wal; such a companion is not
        // counted as a second kept file.
        if (name.starts_with("constellation.sqlite.corrupt-") && !name.ends_with("-wal"))
            kept.push_back(entry.path().string());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readWholeFile(kept.front()), before) << "the file is kept as it was";
}

}
}
