/*
 * Checks how cars, their reminders, restriction rules and exception days are stored, matched and
 * read back. Tests write through the manager, through a record's own save, or by downloading rules
 * from a fake server, then compare the records, the raw rows or the answers of the rule queries.
 * Those queries are static and take no manager, so the tests rely on them seeing the same database
 * as the fixture's manager. Failed writes are produced with SQLite triggers that refuse an insert,
 * which shows what a half-finished save leaves behind.
 */
#include "plugins/data/LimitCaseStore.h"
#include "plugins/data/PluginDataManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ServerHosts.h"

#include "tests/fakes/FakePeer.h"
#include "tests/plugins/CarTestRules.h"

#include <functional>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::carOf;
using test::localTime;
using test::ruleOf;
using test::solarDay;

class CarTableTest : public test::WorldTest {
protected:
    void onQueue(const std::function<void(SqliteDatabase&)>& fn) { manager.dbManager().inDatabase(fn); }

    // Empties both tables, since an exception day counts whichever rule it was stored with; one
    // left over would change the answers of the next case.
    void clearRules()
    {
        onQueue([](SqliteDatabase& db) {
            db.executeUpdate("DELETE FROM trail_number_limit_case");
            db.executeUpdate("DELETE FROM limit_case_except");
        });
    }

    // Keeps the order in which the manager lists the reminders, so comparing the whole vector
    // checks order as well as content.
    std::vector<std::int32_t> reminderMinutes(std::int32_t plugin, std::int64_t item)
    {
        std::vector<std::int32_t> minutes;
        for (const auto& alarm : manager.listPluginAlarmsByPlugin(plugin, item))
            minutes.push_back(alarm->beforeMinutes);
        return minutes;
    }

    PluginDataManager manager;
};

TEST_F(CarTableTest, WeekdayRuleAnswersByTheTailNumberOnTheRulesDays)
{
    // Monday 2012-12-24 07:00 to Friday 2013-01-04 19:00, that is from the
    // date 2012-12-24 to 2013-01-04; another rule holds an exception on
    // Monday 2012-12-31.
    const NSDate start = localTime(2012, 12, 24, 7);
    const NSDate end = localTime(2013, 1, 4, 19);
    const NSDate monday = localTime(2012, 12, 24, 10);
    // The expected answer is 1 when the plate's last digit is among the day's numbers, 0 when the
    // day has numbers but not that one, and -1 when no numbers apply: outside the dates, on a day
    // without an entry, on an exception day or under another rule type. On Monday the entry is
    // 1:6, so a plate ending in 6 gives 1 and one ending in 2 gives 0. An empty plate gives 0 even
    // on a Sunday, so its answer doesn't depend on the day.
    struct Case {
        const char* name;
        const char* content;
        std::int32_t type;
        const char* plate;
        NSDate date;
        std::int32_t expected;
    };
    // Entries go by position from Monday, so the sixth, 2:3, is Saturday's; with no seventh entry
    // Sunday stays without numbers.
    const char* sixDays = "1:6-2:7-3:8-4:9-5:0-2:3";
    const Case cases[] = {
        { "Monday, plate ending 1", test::kWeekdayRotation, 7, "京A12341", monday, 1 },
        { "Monday, plate ending 6", test::kWeekdayRotation, 7, "京A12346", monday, 1 },
        { "Monday, plate ending 2", test::kWeekdayRotation, 7, "京A12342", monday, 0 },
        { "Friday, plate ending 0", test::kWeekdayRotation, 7, "京A12340", localTime(2012, 12, 28, 10), 1 },
        { "Saturday", test::kWeekdayRotation, 7, "京A12341", localTime(2012, 12, 29, 10), -1 },
        { "Sunday", test::kWeekdayRotation, 7, "京A12341", localTime(2012, 12, 30, 10), -1 },
        { "sixth entry answers Saturday", sixDays, 7, "京A12343", localTime(2012, 12, 29, 10), 1 },
        { "sixth entry, other plate", sixDays, 7, "京A12341", localTime(2012, 12, 29, 10), 0 },
        { "sixth entry, Sunday", sixDays, 7, "京A12343", localTime(2012, 12, 30, 10), -1 },
        { "letter counts as 0 on Friday", test::kWeekdayRotation, 7, "京A1234X", localTime(2012, 12, 28, 10), 1 },
        { "letter counts as 0 on Monday", test::kWeekdayRotation, 7, "京A1234X", monday, 0 },
        { "empty plate", test::kWeekdayRotation, 7, "", localTime(2012, 12, 30, 10), 0 },
        { "empty plate on a Friday of 0", test::kWeekdayRotation, 7, "", localTime(2012, 12, 28, 10), 0 },
        { "exception day of another rule", test::kWeekdayRotation, 7, "京A12341", localTime(2012, 12, 31, 10), -1 },
        { "exactly the start", test::kWeekdayRotation, 7, "京A12341", start, 1 },
        // The rule names dates: its first and last dates hold whole.
        { "the first date's first minute", test::kWeekdayRotation, 7, "京A12341", localTime(2012, 12, 24, 0), 1 },
        { "the date before the first", test::kWeekdayRotation, 7, "京A12341", localTime(2012, 12, 23, 23, 59), -1 },
        { "exactly the end", test::kWeekdayRotation, 7, "京A12345", end, 1 },
        { "the last date's last minute", test::kWeekdayRotation, 7, "京A12345", localTime(2013, 1, 4, 23, 59), 1 },
        { "the date after the last", test::kWeekdayRotation, 7, "京A12345", localTime(2013, 1, 5, 0), -1 },
        { "another rule type", test::kWeekdayRotation, 3, "京A12341", monday, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearRules();
        ASSERT_TRUE(manager.createLimitCase(*ruleOf("R-1", start, end, c.content, c.type)));
        // This rule covers only January 2012, so it holds on none of the tested dates. Its
        // exception on 2012-12-31 still turns that Monday's answer to -1, although R-1 is the rule
        // in force.
        ASSERT_TRUE(manager.createLimitCase(*ruleOf("R-old", solarDay(2012, 1, 1), solarDay(2012, 1, 31),
            test::kWeekdayRotation, 7, { solarDay(2012, 12, 31) })));
        auto car = carOf(c.plate);
        EXPECT_EQ(TrailNumberLimitCase::isCar(*car, c.date), c.expected);
        // Sent to any rule, the answer is the same.
        TrailNumberLimitCase unrelated;
        // isCar is static, so this object's own type 3 plays no part; the stored rules decide.
        unrelated.caseType = 3;
        EXPECT_EQ(unrelated.isCar(*car, c.date), c.expected);
    }
    // The loop's last case left a rule of type 3 behind, so the tables are emptied before the
    // numbers themselves are asked for. A day without numbers gives no value at all, not an empty
    // list.
    clearRules();
    ASSERT_TRUE(manager.createLimitCase(*ruleOf("R-1", start, end)));
    EXPECT_EQ(TrailNumberLimitCase::limitNumberOfDate(monday), (std::vector<std::int32_t> { 1, 6 }));
    EXPECT_FALSE(TrailNumberLimitCase::limitNumberOfDate(localTime(2012, 12, 30, 10))) << "Sunday";
}

TEST_F(CarTableTest, ContentTextKeepsOnlyPairsAndEmptyContentStoresNull)
{
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::vector<std::int32_t>> content;
        OptionalText stored;
    };
    // The text is split at the dashes, and a part counts only if it holds exactly two numbers. In
    // 1:6-2-3:8 the lone 2 falls out, and writing the remaining pairs back gives 1:6-3:8.
    const Case cases[] = {
        { "five pairs", test::kWeekdayRotation, { { 1, 6 }, { 2, 7 }, { 3, 8 }, { 4, 9 }, { 5, 0 } },
            test::kWeekdayRotation },
        { "one lone number is dropped", "1:6-2-3:8", { { 1, 6 }, { 3, 8 } }, "1:6-3:8" },
        { "three numbers together are dropped", "1:6:7-4:9", { { 4, 9 } }, "4:9" },
        { "empty", "", {}, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rule = ruleOf(std::string("R-") + c.name, solarDay(2013, 1, 1), solarDay(2013, 2, 1), c.text);
        EXPECT_EQ(rule->content, c.content);
        ASSERT_TRUE(manager.createLimitCase(*rule));
        Value row;
        // Rows of the earlier cases are still in the table, so the row is picked by the id that
        // createLimitCase gave the rule.
        for (const auto& candidate : manager.getDataOfPlugin("trail_number_limit_case")) {
            if (candidate["id"].longLongValue() == rule->caseId)
                row = candidate;
        }
        if (c.stored)
            EXPECT_EQ(row["content"], Value(*c.stored));
        else
            EXPECT_TRUE(row["content"].isNull());
        // The null column has to come back as empty content, so the round trip holds for the last
        // case too.
        EXPECT_EQ(manager.findLimitCaseById(rule->caseId)->content, c.content);
    }
}

TEST_F(CarTableTest, RulesDownloadedTwiceLeaveOneRowPerUuidAndOneExceptionPerDay)
{
    test::FakePeer peer;
    peer.start();
    test::ScopedServerHost host(ServerHosts::pluginData, peer.host());
    const std::int64_t start = toMilliSecond(solarDay(2012, 12, 1));
    const std::int64_t end = toMilliSecond(localTime(2013, 2, 28, 23, 59));
    const std::int64_t day1 = toMilliSecond(solarDay(2012, 12, 31));
    const std::int64_t day2 = toMilliSecond(solarDay(2013, 1, 1));
    // Besides the two rules, the reply carries parts that must leave no row: an exception that is
    // an object instead of a number, an unknown model name and a car. R-2 begins and ends at the
    // moment R-1 ends, so it adds a row without moving the earliest or the latest date.
    const std::string rules = "[{\"TrailNumberLimitCase\":{\"caseId\":77,\"startTime\":" + std::to_string(start)
        + ",\"endTime\":" + std::to_string(end)
        + ",\"caseType\":7,\"uuid\":\"R-1\",\"content\":[[1,6],[2,7],[3,8],[4,9],[5,0]],\"exceptions\":["
        + std::to_string(day1) + "," + std::to_string(day2) + ",{\"day\":1}]}},"
        + "{\"TrailNumberLimitCase\":{\"startTime\":" + std::to_string(end) + ",\"endTime\":" + std::to_string(end)
        + ",\"caseType\":3,\"uuid\":\"R-2\"},\"NoSuchModel\":{\"a\":1},\"CarInformation\":{\"licensePlates\":\"京A1\"}}]";
    peer.route("/data/carlimitcase", test::FakeReply::json(rules));

    ASSERT_TRUE(TrailNumberLimitCase::updateLocalLimitCase());
    auto first = manager.findFullLimitCaseByUuid("R-1");
    ASSERT_TRUE(first);
    // The same reply again: R-1 is matched by its uuid and its exception days must not pile up, so
    // two days downloaded twice stay 2 rows, not 4.
    ASSERT_TRUE(TrailNumberLimitCase::updateLocalLimitCase());

    auto stored = manager.listAllLimitCases();
    ASSERT_EQ(stored.size(), 2u);
    auto again = manager.findFullLimitCaseByUuid("R-1");
    EXPECT_EQ(again->caseId, first->caseId) << "the row is updated in place";
    EXPECT_EQ(again->contentInString(), test::kWeekdayRotation);
    std::vector<std::int64_t> days;
    for (const auto& exception : again->exceptions)
        days.push_back(toMilliSecond(*exception->exceptDate));
    EXPECT_EQ(days, (std::vector<std::int64_t> { day1, day2 }));
    EXPECT_EQ(manager.dataRowsOfPlugin("limit_case_except"), 2);
    EXPECT_EQ(manager.dataRowsOfPlugin("car"), 0) << "only rules are saved from the rules file";
    // The rules' last and first dates, as 00:00 of them on the device.
    EXPECT_EQ(manager.lastLimitCaseEndTime(), solarDay(2013, 2, 28));
    EXPECT_EQ(manager.firstLimitCaseBeginTime(), solarDay(2012, 12, 1));

    const auto requests = peer.requestsTo("/data/carlimitcase");
    // Each update asks the server anew; the second one isn't answered from the first reply.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
}

TEST_F(CarTableTest, RulesReplyThatIsNotAListOfObjectsSavesNothing)
{
    test::FakePeer peer;
    peer.start();
    test::ScopedServerHost host(ServerHosts::pluginData, peer.host());
    const std::string rule = "{\"TrailNumberLimitCase\":{\"uuid\":\"R-1\",\"caseType\":7}}";
    struct Case {
        const char* name;
        test::FakeReply reply;
    };
    // In the second case a valid rule stands before the number 5, yet the count below must stay 0:
    // one bad element voids the whole list, including what came before it.
    const Case cases[] = {
        { "an object", test::FakeReply::json(rule) },
        { "a list with a number in it", test::FakeReply::json("[" + rule + ",5]") },
        { "not JSON", test::FakeReply::text("<html>busy</html>", "text/html") },
        { "connection dropped", test::FakeReply::dropped() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.route("/data/carlimitcase", c.reply);
        // A new capture for each case, so an error logged for an earlier reply can't satisfy this
        // check.
        LogCapture log;
        EXPECT_FALSE(TrailNumberLimitCase::updateLocalLimitCase());
        EXPECT_TRUE(log.contains("error:"));
        EXPECT_EQ(manager.dataRowsOfPlugin("trail_number_limit_case"), 0);
    }
}

TEST_F(CarTableTest, SaveOfAStoredPlateUpdatesThatCar)
{
    auto car = carOf("京A12341", { 60 });
    ASSERT_TRUE(car->save());
    ASSERT_NE(car->carId, 0);

    // No id is set here; save finds the stored car by its plate and takes over its id. The
    // reminders are replaced, not merged: 60 goes, and 0 and 1440 remain.
    auto same = carOf("京A12341", { 0, 1440 });
    same->description = "家里的车";
    same->iconId = 4;
    ASSERT_TRUE(same->save());
    EXPECT_EQ(same->carId, car->carId);
    ASSERT_EQ(manager.listAllCarIds(), (std::vector<std::uint64_t> { static_cast<std::uint64_t>(car->carId) }));
    auto found = manager.findCarByLicensePlates("京A12341");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->description, "家里的车");
    EXPECT_EQ(found->iconId, 4);
    EXPECT_EQ(reminderMinutes(2, car->carId), (std::vector<std::int32_t> { 0, 1440 }));

    ASSERT_TRUE(carOf("京B2")->save());
    EXPECT_EQ(manager.listAllCars().size(), 2u);
}

TEST_F(CarTableTest, CreateCarStoresItsRemindersUnderPluginTwoAndTheNewId)
{
    auto car = CarInformation::defaultCar();
    EXPECT_EQ(car->description, "我的车");
    EXPECT_EQ(car->licensePlates, "N W12345");
    EXPECT_EQ(car->iconId, 1);
    EXPECT_TRUE(car->showInCalendar);
    EXPECT_EQ(car->ownerId, 10000u) << "the package's placeholder owner";
    for (auto minutes : { 30, 1440 }) {
        auto alarm = PluginAlarm::alarmWithBeforeMinute(minutes);
        // Deliberately wrong owner values: createCar must overwrite them with plugin 2 and the new
        // car id, so a lookup under 1 and 99 finds nothing.
        alarm->plugin = 1;
        alarm->idInPlugin = 99;
        car->alarms.push_back(alarm);
    }
    ASSERT_TRUE(manager.createCar(*car));
    ASSERT_NE(car->carId, 0);
    EXPECT_EQ(reminderMinutes(2, car->carId), (std::vector<std::int32_t> { 30, 1440 }));
    EXPECT_TRUE(reminderMinutes(1, 99).empty());

    auto read = CarInformation::objWithSimpleODBCConverter(manager.getDataOfPlugin("car").at(0));
    EXPECT_EQ(read->carId, car->carId);
    EXPECT_EQ(read->ownerId, 10000u);
    EXPECT_EQ(read->alarms.size(), 2u);

    // Deleting a car takes its reminders along. The object in memory keeps its id, which the two
    // lookups below still need.
    ASSERT_TRUE(manager.deleteCar(*car));
    EXPECT_FALSE(manager.findCarById(static_cast<std::uint64_t>(car->carId)));
    EXPECT_TRUE(reminderMinutes(2, car->carId).empty());
}

TEST_F(CarTableTest, FailedInsertAttachesNoRemindersOrExceptions)
{
    onQueue([](SqliteDatabase& db) {
        // RAISE(ABORT) makes the insert itself fail while the table stays readable. With no new
        // row there is no id to attach to, so reminders and exception days must not be written
        // either.
        db.executeUpdate("CREATE TRIGGER refuse_car BEFORE INSERT ON car BEGIN SELECT RAISE(ABORT, 'no'); END");
        db.executeUpdate("CREATE TRIGGER refuse_rule BEFORE INSERT ON trail_number_limit_case "
                         "BEGIN SELECT RAISE(ABORT, 'no'); END");
    });
    auto car = carOf("京A12341", { 0, 60 });
    EXPECT_FALSE(manager.createCar(*car));
    EXPECT_EQ(car->carId, 0);
    auto rule = ruleOf("R-1", solarDay(2013, 1, 1), solarDay(2013, 2, 1), test::kWeekdayRotation, 7,
        { solarDay(2013, 1, 7) });
    EXPECT_FALSE(manager.createLimitCase(*rule));
    EXPECT_FALSE(rule->save());
    EXPECT_EQ(manager.dataRowsOfPlugin("plugin_alarm"), 0);
    EXPECT_EQ(manager.dataRowsOfPlugin("limit_case_except"), 0);
}

// A rule and its exception days are one save: an exception day that cannot
// be stored leaves the rule as it was (absent, or with its former row and
// days), whichever way the rule is saved.
TEST_F(CarTableTest, ARuleAndItsExceptionDaysLandTogetherOrNotAtAll)
{
    // Stored before the trigger exists, since the trigger would refuse this rule's exception day
    // as well.
    auto stored = ruleOf("R-1", solarDay(2013, 1, 1), solarDay(2013, 2, 1), test::kWeekdayRotation, 7,
        { solarDay(2013, 1, 7) });
    ASSERT_TRUE(manager.createLimitCase(*stored));
    onQueue([](SqliteDatabase& db) {
        // Only the exception table refuses inserts; the rule table still accepts writes. Unchanged
        // rule rows therefore show that the rule's part of the save was not kept.
        db.executeUpdate("CREATE TRIGGER refuse_day BEFORE INSERT ON limit_case_except "
                         "BEGIN SELECT RAISE(ABORT, 'no'); END");
    });
    // Whole rows are kept, not counts, so an update in place would show up too. One snapshot
    // serves all four saves because none of them may change anything.
    const auto rulesBefore = manager.getDataOfPlugin("trail_number_limit_case");
    const auto daysBefore = manager.getDataOfPlugin("limit_case_except");
    // Same uuid as the stored rule but another year, type and number of exception days, so a
    // partly applied save would differ from the snapshot.
    auto changed = [] {
        return ruleOf("R-1", solarDay(2014, 1, 1), solarDay(2014, 2, 1), test::kWeekdayRotation, 3,
            { solarDay(2014, 1, 8), solarDay(2014, 1, 9) });
    };
    const std::pair<const char*, std::function<bool()>> saves[] = {
        { "a new rule", [&] { return manager.createLimitCase(*ruleOf("R-2", solarDay(2013, 1, 1),
                                  solarDay(2013, 2, 1), test::kWeekdayRotation, 7, { solarDay(2013, 1, 8) })); } },
        { "the stored rule updated", [&] {
             // updateLimitCase is given the stored row's id; the two saves after it leave the id
             // unset and have only the uuid to go by.
             auto rule = changed();
             rule->caseId = stored->caseId;
             return manager.updateLimitCase(*rule);
         } },
        { "the stored rule saved again", [&] { return changed()->save(); } },
        { "the fetched rules stored", [&] { return storeLimitCases({ changed() }); } },
    };
    for (const auto& [name, save] : saves) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(save());
        EXPECT_EQ(manager.getDataOfPlugin("trail_number_limit_case"), rulesBefore);
        EXPECT_EQ(manager.getDataOfPlugin("limit_case_except"), daysBefore);
    }
}

}
}
