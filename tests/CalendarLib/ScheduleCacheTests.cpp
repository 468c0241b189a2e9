/*
 * Checks a cache that stands between callers and the schedule tables. A single read hands out a
 * private copy, while a batch read hands out the cached records themselves, so replacing an entry
 * must swap in a new record and leave the old one untouched. The tests change rows by direct SQL
 * behind the cache's back, which makes it visible whether an answer came from memory or from the
 * database. The later tests count SQL statements and run readers against writers.
 */
#include "Library/CalendarLib/ScheduleCacheManager.h"
#include "tests/CalendarLib/StoreTest.h"

#include <thread>

namespace daymark {
namespace {

class ScheduleCacheTest : public test::StoreTest {
protected:
    void SetUp() override
    {
        // Calendar 1 supplies the colour and the single share row supplies a share count of 1;
        // neither value is stored in the schedule row itself.
        run({ "INSERT INTO calendar (id, color, uuid) VALUES (1, '#abcdef', 'c')",
            "INSERT INTO schedule (id, calendar_id, title) VALUES (1, 1, 'stored')",
            "INSERT INTO schedule_share (schedule_id) VALUES (1)" });
    }
    // Built afresh with the fixture for each test, so no entry carries over from one test to the
    // next.
    ScheduleCacheManager cache;
};

TEST_F(ScheduleCacheTest, AMissLoadsOnceAndCallersGetCopies)
{
    auto first = cache.getScheduleForId(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->color, "#abcdef");
    EXPECT_EQ(first->scheduleShareCount, 1);
    // This SQL bypasses the cache, so the title "stored" seen below can only come from memory.
    run({ "UPDATE schedule SET title='changed in the database'" });
    first->title = "changed by a caller";
    auto second = cache.getScheduleForId(1);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(second->title, "stored") << "read once; a caller's change does not reach the cache";

    EXPECT_FALSE(cache.getScheduleForId(2));
    // A miss that finds no row leaves no entry behind, and removing that id next must not disturb
    // the entry for 1.
    EXPECT_FALSE(cache.isCacheExistSchedule(2));
    cache.removeScheduleFromCacheById(2);
    EXPECT_TRUE(cache.isCacheExistSchedule(1));
    cache.clearCache();
    EXPECT_FALSE(cache.isCacheExistSchedule(1));
    // Clearing forces a new read, which now picks up the title written by the earlier UPDATE.
    EXPECT_EQ(cache.getScheduleForId(1)->title, "changed in the database");
}

TEST_F(ScheduleCacheTest, CachedRecordsTakeColourAndShareCountAndStayTheirOwn)
{
    auto saved = schedule("saved", 1);
    saved->ID = 1;
    saved->scheduleAlarm = { std::make_shared<Alarm>() };
    cache.cacheSchedule(saved);
    // Caching fills in the calendar's colour on the caller's own record too, not just on the
    // cached one.
    EXPECT_EQ(saved->color, "#abcdef");
    saved->title = "edited after caching";
    // The alarm hangs off the record by a shared pointer. A copy of the schedule alone would still
    // share it and show 99 below; the expected 0 needs the alarms copied as well.
    saved->scheduleAlarm[0]->beforeMinutes = 99;
    auto cached = cache.getScheduleForId(1);
    EXPECT_EQ(cached->title, "saved");
    EXPECT_EQ(cached->scheduleShareCount, 1);
    ASSERT_EQ(cached->scheduleAlarm.size(), 1u);
    EXPECT_EQ(cached->scheduleAlarm[0]->beforeMinutes, 0);
    // The argument is a copy handed out by the cache, so the entry has to be found by id and not
    // by address.
    cache.removeScheduleFromCache(*cached);
    EXPECT_FALSE(cache.isCacheExistSchedule(1));
    EXPECT_EQ(&ScheduleCacheManager::getDefaultCache(), &ScheduleCacheManager::getDefaultCache());
}

TEST_F(ScheduleCacheTest, ManyIdsAtOnceShareRecordsThatAReplacementLeavesAlone)
{
    run({ "INSERT INTO schedule (id, calendar_id, title) VALUES (2, 1, 'second')" });
    // The result has one slot per requested id in request order: 2, none, 1, 2. The unknown id 7
    // keeps an empty slot, and the repeated 2 is not dropped.
    auto held = cache.getSchedulesForIds({ 2, 7, 1, 2 });
    ASSERT_EQ(held.size(), 4u);
    ASSERT_TRUE(held[0] && held[2] && held[3]);
    EXPECT_FALSE(held[1]) << "an id that is not stored";
    EXPECT_EQ(held[0]->title, "second");
    EXPECT_EQ(held[2]->title, "stored");
    EXPECT_EQ(held[2]->color, "#abcdef") << "a miss is loaded as getScheduleForId loads it";
    EXPECT_EQ(held[0], held[3]) << "the cached record, not a copy per id";
    EXPECT_FALSE(cache.isCacheExistSchedule(7));

    auto replacement = schedule("replaced", 1);
    replacement->ID = 2;
    // Replacing puts a new record under id 2. The pointer in held[0] still leads to the old one,
    // so a holder never sees a record change while reading it.
    cache.cacheSchedule(replacement);
    EXPECT_EQ(held[0]->title, "second") << "a record handed out is never changed in place";
    EXPECT_EQ(cache.getSchedulesForIds({ 2 })[0]->title, "replaced");
    EXPECT_EQ(cache.getScheduleForId(2)->title, "replaced");
}

TEST_F(ScheduleCacheTest, ADayOfManySchedulesIsReadInTheSameStatementsAsADayOfFew)
{
    // Calendar 2 has no colour; every third schedule is shared twice.
    run({ "INSERT INTO calendar (id, color, uuid) VALUES (2, NULL, 'd')" });
    struct Case {
        const char* name;
        int schedules;
    };
    const Case cases[] = { { "ten", 10 }, { "a thousand", 1000 } };
    std::vector<std::uint64_t> statements;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ids start at 100, so ten schedules end at 109 and a thousand end at 1099.
        const std::string last = std::to_string(100 + c.schedules - 1);
        // The previous round's rows go first because the id ranges overlap. Even ids land in
        // calendar 1 and odd ids in calendar 2. The share rows step by three from 100 (100, 103,
        // 106, 109 for ten), and UNION ALL keeps both copies, giving two shares each.
        run({ "DELETE FROM schedule WHERE id >= 100", "DELETE FROM schedule_share WHERE schedule_id >= 100",
            "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < " + last
                + ") INSERT INTO schedule (id, calendar_id, title) SELECT i, 1 + i % 2, 'day ' || i FROM n",
            "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 3 FROM n WHERE i + 3 <= " + last
                + ") INSERT INTO schedule_share (schedule_id) SELECT i FROM n UNION ALL SELECT i FROM n" });
        // The unknown id comes first, so held[0] is empty and held[i] belongs to id 99 + i.
        std::vector<std::uint64_t> ids { 9999 };
        for (int i = 0; i < c.schedules; ++i)
            ids.push_back(static_cast<std::uint64_t>(100 + i));
        // A new cache per round makes every id a miss; entries from the smaller round would lower
        // the second count.
        ScheduleCacheManager fresh;
        const auto before = SqliteDatabase::statementsStarted();
        const auto held = fresh.getSchedulesForIds(ids);
        // Taken before the comparisons below, whose single reads through the manager start
        // statements of their own.
        statements.push_back(SqliteDatabase::statementsStarted() - before);

        ASSERT_EQ(held.size(), ids.size());
        EXPECT_FALSE(held[0]) << "an id that is not stored";
        for (std::size_t i : { std::size_t { 1 }, std::size_t { 2 }, ids.size() - 1 }) {
            // Each as the single read gives it.
            const auto alone = manager.findSchedule(ids[i]);
            ASSERT_TRUE(held[i] && alone) << ids[i];
            EXPECT_EQ(held[i]->title, alone->title);
            EXPECT_EQ(held[i]->color, alone->color);
            EXPECT_EQ(held[i]->scheduleShareCount, alone->scheduleShareCount);
        }
        EXPECT_EQ(held[1]->scheduleShareCount, 2) << "schedule 100 is shared twice";
        EXPECT_EQ(held[1]->color, "#abcdef");
        EXPECT_EQ(held[2]->scheduleShareCount, 0);
        EXPECT_FALSE(held[2]->color) << "its calendar has no colour";

        const auto cached = SqliteDatabase::statementsStarted();
        fresh.getSchedulesForIds({ 100, 101 });
        EXPECT_EQ(SqliteDatabase::statementsStarted(), cached) << "cached records cost no statement";
    }
    // 11 ids and 1001 ids must cost the same, which rules out a statement per schedule without
    // fixing the number.
    EXPECT_EQ(statements.front(), statements.back());
}

TEST_F(ScheduleCacheTest, ThreadsReadAndReplaceAtOnce)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The loop counter is captured by value, since it moves on while the thread runs. Threads
        // 0 and 2 read and edit their copies; threads 1 and 3 replace the entry.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                if (t % 2 == 0) {
                    auto s = cache.getScheduleForId(1);
                    if (s)
                        s->title = "mine";
                } else {
                    auto s = schedule("replaced", 1);
                    s->ID = 1;
                    cache.cacheSchedule(s);
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    auto last = cache.getScheduleForId(1);
    ASSERT_TRUE(last);
    // Readers wrote "mine" only into their own copies, so finding it here would mean a copy was
    // shared with the cache.
    EXPECT_NE(last->title, "mine");
}

}
}
