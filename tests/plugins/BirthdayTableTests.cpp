/*
 * Checks the birthday table through PluginDataManager: creating, updating, finding, removing and
 * bulk-changing birthdays together with their reminders. Tests put rows in with stored(), then
 * compare what the manager's finders answer with the raw columns from rowOf() and the minutes from
 * reminderMinutesOf(). Today is 21 December 2012, and next birthdays, days-until and list order
 * all follow from it. Sync states run through the tests as "N", "U", "O", "D" or none, and decide
 * what a removal does and whether a sync is needed.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "plugins/data/PluginDataManager.h"

#include "tests/plugins/BirthdayTestDates.h"
#include "tests/support/DateZones.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::birthdayOn;
using test::lunarDay;
using test::solarDay;

// Several tests count the rows or reminders of the whole table, so each must start with an empty
// one.
class BirthdayTableTest : public test::WorldTest {
protected:
    // With this today, a birth on 25 December has its next birthday in 2012 and one on 1 January
    // in 2013.
    void SetUp() override { test::setToday(clock(), solarDay(2012, 12, 21)); }

    void onQueue(const std::function<void(SqliteDatabase&)>& fn) { manager.dbManager().inDatabase(fn); }

    // A stored birthday with reminders of those minutes (no sync state for
    // nullptr).
    std::shared_ptr<Birthday> stored(const char* name, NSDate born, const char* syncState, const char* type = "S",
        bool ignoreYear = false, std::vector<std::int32_t> minutes = { 0 })
    {
        auto birthday = birthdayOn(born, type, ignoreYear);
        birthday->name = name;
        if (syncState)
            birthday->syncState = syncState;
        // A new Birthday already holds a reminder, which would otherwise be stored beside the
        // requested ones.
        birthday->alarms.clear();
        for (auto minute : minutes)
            birthday->alarms.push_back(BirthdayAlarm::alarmWithBeforeMinute(minute));
        EXPECT_TRUE(manager.createBirthday(*birthday)) << name;
        // This is the object handed to the manager, with its ID filled in by the insert, not a
        // record read back; tests that need the stored values look them up by that ID.
        return birthday;
    }

    // Reads the reminder rows in the order the manager lists them, by rising minutes: reminders
    // stored as 60, 0, 0 come back as 0, 0, 60. Duplicates are kept, so the result shows the table
    // as it is.
    std::vector<std::int32_t> reminderMinutesOf(std::uint64_t id)
    {
        std::vector<std::int32_t> minutes;
        for (const auto& alarm : manager.listAllBirthdayAlarmsByBirthdayId(static_cast<std::int64_t>(id)))
            minutes.push_back(alarm->beforeMinutes);
        return minutes;
    }

    static std::vector<std::string> namesOf(const BirthdayList& birthdays)
    {
        std::vector<std::string> names;
        for (const auto& birthday : birthdays)
            names.push_back(birthday->name.value_or("?"));
        return names;
    }

    // Row values as the table holds them: column -> value of the row.
    Value rowOf(std::uint64_t id)
    {
        // Goes through the plugin's raw rows because a Birthday doesn't show how its columns were
        // written, such as the month and day keys. An unknown id gives a default Value.
        for (const auto& row : manager.getDataOfPlugin("birthday")) {
            if (row["id"].longLongValue() == static_cast<std::int64_t>(id))
                return row;
        }
        return Value();
    }

    // The static and member calls of Birthday used below find the rows written here, so they work
    // on the same database.
    PluginDataManager manager;
};

// The row is created with few fields set, then the rest is filled in and sent through an update,
// so both ways of writing are covered before the record is read back.
TEST_F(BirthdayTableTest, CreateStoresEveryColumnAndTheRemindersUnderTheNewId)
{
    // The reminders are given as 60, 0 on purpose: the full record must list them as 0, 60.
    auto birthday = stored("张三", lunarDay(1990, 4, 10), "N", "L", false, { 60, 0 });
    birthday->gender = "女";
    birthday->constellation = 5;
    birthday->note = "蛋糕";
    birthday->mobile = "13800138000";
    // 2^33 doesn't fit in 32 bits, so an owner id cut short anywhere on the way to the table and
    // back would show.
    birthday->ownerId = std::uint64_t { 1 } << 33;
    birthday->uuid = "B-1";
    birthday->showInCalendar = true;
    ASSERT_TRUE(manager.updateBirthday(*birthday));

    Value row = rowOf(birthday->ID);
    EXPECT_EQ(row["month"].intValue(), 4) << "lunar month and day for a lunar record";
    EXPECT_EQ(row["day"].intValue(), 10);
    // Lunar 4-10 of 2012 is already past on 21 December 2012, so the next one is that of lunar
    // 2013, kept in milliseconds.
    EXPECT_EQ(row["next_birthday"].longLongValue(), toMilliSecond(lunarDay(2013, 4, 10)));
    EXPECT_EQ(row["uuid"], Value::null()) << "an update never writes the uuid";
    auto found = manager.findFullBirthdayById(birthday->ID);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "张三");
    EXPECT_EQ(found->calendarType, "L");
    EXPECT_EQ(found->gender, "女");
    EXPECT_EQ(found->constellation, 5);
    EXPECT_EQ(found->mobile, "13800138000");
    EXPECT_EQ(found->ownerId, std::uint64_t { 1 } << 33);
    EXPECT_TRUE(found->showInCalendar);
    EXPECT_EQ(found->birthdayDateTime, birthday->birthdayDateTime);
    ASSERT_EQ(found->alarms.size(), 2u);
    EXPECT_EQ(found->alarms[0]->beforeMinutes, 0);
    EXPECT_EQ(found->alarms[1]->beforeMinutes, 60);
    EXPECT_EQ(found->alarms[1]->birthdayId(), static_cast<std::int64_t>(birthday->ID));
    EXPECT_EQ(manager.listAllBirthdayAlarmIds().size(), 2u) << "the update replaced the reminders";
    auto alarm = manager.findBirthdayAlarmById(found->alarms[0]->ID);
    ASSERT_TRUE(alarm);
    EXPECT_EQ(alarm->birthdayId(), static_cast<std::int64_t>(birthday->ID));

    // This overload takes an id and a state and changes the row's sync state without needing a
    // record.
    ASSERT_TRUE(manager.updateBirthday(birthday->ID, "O"));
    EXPECT_EQ(manager.findBirthdayById(birthday->ID)->syncState, "O");
    EXPECT_FALSE(manager.findBirthdayById(birthday->ID + 100));
    EXPECT_FALSE(manager.findBirthdayByUuid("none"));
}

TEST_F(BirthdayTableTest, FailedInsertAnswersNoAndStoresNoReminder)
{
    stored("李四", solarDay(1990, 1, 1), "N");
    onQueue([](SqliteDatabase& db) {
        // The trigger aborts only an insert of this name, which makes the database itself refuse
        // the row.
        ASSERT_TRUE(db.executeUpdate("CREATE TRIGGER refuse BEFORE INSERT ON birthday WHEN NEW.name = '拒绝' "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    });
    auto refused = birthdayOn(solarDay(1991, 2, 2));
    refused->name = "拒绝";
    EXPECT_FALSE(manager.createBirthday(*refused));
    // The record must look untouched after the failure: its ID stays 0 and its default reminder is
    // tied to no birthday.
    EXPECT_EQ(refused->ID, 0u);
    EXPECT_EQ(refused->alarms[0]->birthdayId(), 0);
    EXPECT_EQ(manager.listAllBirthdayAlarmIds().size(), 1u) << "only 李四's reminder";
}

// A row in state "N" is deleted outright, while one in state "O" stays with the mark "D" so that
// the deletion can still be synchronised. Both lose their reminders at once.
TEST_F(BirthdayTableTest, RemovingDependsOnWhetherTheRowWasEverSent)
{
    NSDate born = solarDay(1990, 12, 21);
    auto fresh = stored("新", born, "N");
    auto sent = stored("旧", born, "O");
    auto kept = stored("留", born, "U");

    EXPECT_TRUE(manager.removeBirthday(*fresh));
    EXPECT_TRUE(manager.removeBirthdayById(sent->ID));
    EXPECT_FALSE(manager.removeBirthdayById(9999)) << "no row of that id";

    EXPECT_FALSE(manager.findBirthdayById(fresh->ID)) << "a never-sent row leaves no trace";
    EXPECT_TRUE(reminderMinutesOf(fresh->ID).empty());
    auto marked = manager.findBirthdayById(sent->ID);
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->syncState, "D");
    EXPECT_TRUE(reminderMinutesOf(sent->ID).empty());
    EXPECT_EQ(reminderMinutesOf(kept->ID), std::vector<std::int32_t> { 0 });

    // Listing all ids includes the marked row; the other lists and the day queries below must
    // leave it out.
    EXPECT_EQ(manager.listAllBirthdayIds(), (std::vector<std::uint64_t> { sent->ID, kept->ID }));
    EXPECT_EQ(manager.listAllUnRemoveBirthdayIds(), std::vector<std::uint64_t> { kept->ID });
    EXPECT_EQ(namesOf(manager.listAllBirthdaysOrderByNextBirthday()), std::vector<std::string> { "留" });
    EXPECT_EQ(manager.listAllBirthdayBasesOrderByNextBirthday().size(), 1u);
    EXPECT_EQ(namesOf(manager.findUnRemoveBirthdaysOfDate(born)), std::vector<std::string> { "留" });
    EXPECT_FALSE(manager.findBirthday(born, "旧")) << "the duplicate test skips deletion marks";
    EXPECT_TRUE(manager.findBirthday(born, "留"));
    // With the last unmarked birthday gone, the day counts as free, although the marked row for
    // the same date is still in the table.
    EXPECT_TRUE(manager.removeBirthday(*kept));
    EXPECT_FALSE(manager.isDateSomeBodyBirthday(born));
}

TEST_F(BirthdayTableTest, FullRecordDropsRemindersThatRepeatTheirMinutes)
{
    auto birthday = stored("王五", solarDay(1990, 3, 3), "N", "S", false, { 60, 0, 0 });
    // Creating a birthday doesn't weed out repeated minutes; all three reminder rows are in the
    // table at this point.
    ASSERT_EQ(reminderMinutesOf(birthday->ID), (std::vector<std::int32_t> { 0, 0, 60 }));

    // Reading the full record this way also writes: it keeps one reminder for each minute value
    // and deletes the surplus row, so 0, 0, 60 becomes 0, 60 in the record and in the table.
    auto full = Birthday::birthdayWithBirthdayId(birthday->ID);
    ASSERT_TRUE(full);
    std::vector<std::int32_t> minutes;
    for (const auto& alarm : full->alarms)
        minutes.push_back(alarm->beforeMinutes);
    EXPECT_EQ(minutes, (std::vector<std::int32_t> { 0, 60 }));
    EXPECT_EQ(reminderMinutesOf(birthday->ID), (std::vector<std::int32_t> { 0, 60 })) << "the duplicate row is gone";
    EXPECT_FALSE(Birthday::birthdayWithBirthdayId(birthday->ID + 1));
}

// A birthday with an ignored year matches its day in years before the birth too; one with a kept
// year matches only from the birth year on. Lunar rows are matched by lunar month number and day.
TEST_F(BirthdayTableTest, DayQueriesHonourIgnoredYearsAndBothLunarFourthMonths)
{
    stored("年不计", solarDay(2000, 6, 15), "N", "S", true);
    stored("年计", solarDay(2000, 6, 15), "O", "S", false);
    stored("农历四月初十", lunarDay(1990, 4, 10), "N", "L");
    stored("农历年计", lunarDay(2014, 4, 10), "N", "L");
    struct Case {
        const char* name;
        NSDate day;
        std::vector<std::string> birthdays;
    };
    // Lunar 2012 has two fourth months, so a birthday on 4-10 comes twice that year, in the
    // ordinary month and in the leap one. The query at 23:00 shows that the day counts, not the
    // moment.
    const Case cases[] = {
        { "solar, years before the birth", solarDay(1995, 6, 15), { "年不计" } },
        { "solar, the birth day itself, late at night", solarDay(2000, 6, 15).dateByAddingTimeInterval(23 * 3600.0),
            { "年不计", "年计" } },
        { "solar, later years", solarDay(2012, 6, 15), { "年不计", "年计" } },
        { "solar, another day", solarDay(2012, 6, 16), {} },
        { "lunar, ordinary fourth month", lunarDay(2012, 4, 10), { "农历四月初十" } },
        { "lunar, leap fourth month", lunarDay(2012, 4, 10, true), { "农历四月初十" } },
        { "lunar, kept year from its birth on", lunarDay(2014, 4, 10), { "农历四月初十", "农历年计" } },
        { "lunar, another day", lunarDay(2012, 4, 11), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto names = namesOf(manager.findUnRemoveBirthdaysOfDate(c.day));
        // Both sides are sorted because these cases are about which rows match; the order of the
        // list is checked at the end of the test.
        std::sort(names.begin(), names.end());
        auto expected = c.birthdays;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        EXPECT_EQ(manager.isDateSomeBodyBirthday(c.day), !c.birthdays.empty());
        EXPECT_EQ(Birthday::isDateSomeBodyBirthday(c.day), !c.birthdays.empty());
    }
    // The lunar lookup by day and name accepts the leap month as well, and must not answer a solar
    // row.
    EXPECT_TRUE(manager.findLunarBirthday(lunarDay(2012, 4, 10, true), "农历四月初十"));
    EXPECT_FALSE(manager.findLunarBirthday(lunarDay(2012, 4, 10), "年不计"));
    EXPECT_FALSE(manager.findBirthday(lunarDay(2012, 4, 10), "农历四月初十")) << "the solar test skips lunar rows";
    // Lunar rows come first, even when a solar one's next birthday is
    // earlier (2013-04-30 against lunar 2013-04-10, 2013-05-19).
    stored("同日阳历", solarDay(2012, 4, 30), "N");
    EXPECT_EQ(namesOf(manager.findUnRemoveBirthdaysOfDate(solarDay(2012, 4, 30))),
        (std::vector<std::string> { "农历四月初十", "同日阳历" }));
}

// A birthday is a date: made in any zone and read in any other, it names
// the same date, text, next birthday and days-until as it does in Beijing,
// its rows are found on that date's day list, and the row keeps the date's
// 00:00 Beijing time, as the server and the other clients read it.
TEST_F(BirthdayTableTest, ABirthdayIsTheSameDateWhereverItIsMadeOrRead)
{
    // The birth date is a function, not a value, because midnight of a day depends on the zone in
    // force: it must be worked out after the switch to the maker's zone.
    struct Case {
        const char* name;
        const char* type;
        std::function<NSDate()> born;
    };
    const Case cases[] = {
        { "solar", "S", [] { return solarDay(1980, 12, 24); } },
        { "solar, 29 February", "S", [] { return solarDay(1984, 2, 29); } },
        { "lunar 十一月十二", "L", [] { return lunarDay(1996, 11, 12); } },
        { "lunar leap month", "L", [] { return lunarDay(1990, 5, 1, true); } },
    };
    // What a reader gets from one row. The next birthday is kept as a calendar day because its
    // instant differs from zone to zone, while the stored milliseconds must be equal everywhere.
    struct Seen {
        std::string display;
        std::string age;
        GregorianDay next;
        int daysUntil;
        std::int64_t stored;
        bool operator==(const Seen&) const = default;
    };
    // The zone is set before the clock, since solarDay() reads the current zone; the other way
    // round, today would be 15:00 of the previous zone's 21 December.
    auto todayIn = [&](const char* zone) {
        world().setTimeZone(zone);
        test::setToday(clock(), solarDay(2012, 12, 21));
    };
    // Rows pile up over the whole test, so a running number makes each name unique ("solar1",
    // "solar2") and the day lists can be searched for exactly one row.
    int made = 0;
    // Makes a birthday in one zone, moves to the other and gathers everything the reader sees
    // there. Only the id is carried over, so nothing computed in the maker's zone is reused.
    auto seen = [&](const Case& c, const char* madeIn, const char* readIn) {
        todayIn(madeIn);
        const std::string name = c.name + std::to_string(++made);
        const auto id = stored(name.c_str(), c.born(), nullptr, c.type)->ID;
        todayIn(readIn);
        auto birthday = manager.findBirthdayById(id);
        EXPECT_TRUE(birthday && birthday->birthdayDateTime);
        // An ASSERT can't leave a lambda that returns a value, so a missing record is reported
        // above and answered with an empty result.
        if (!birthday || !birthday->birthdayDateTime)
            return Seen {};
        const NSDate next = birthday->calculateNextBirthday().value_or(NSDate());
        const GregorianDay nextDay = localDayOf(next);
        EXPECT_EQ(next, startOfLocalDay(nextDay)) << "the next birthday is the local midnight of its date";
        // Asked at noon rather than midnight, so the query has to find the day from a moment
        // within it.
        const auto onDay = namesOf(manager.findUnRemoveBirthdaysOfDate(next.dateByAddingTimeInterval(12 * 3600.0)));
        EXPECT_NE(std::find(onDay.begin(), onDay.end(), name), onDay.end()) << "listed on its day";
        // The neighbouring day catches a row that is listed one day early.
        const auto dayBefore = namesOf(manager.findUnRemoveBirthdaysOfDate(dateByAddingDays(next, -1)));
        EXPECT_EQ(std::find(dayBefore.begin(), dayBefore.end(), name), dayBefore.end()) << "not on the day before";
        return Seen { birthday->getBirthdayDisplay(), birthday->getAgeDisplay(), nextDay,
            differenceInDaysTo(getDatePart(NSDate::date()), next), rowOf(id)["birthday"].longLongValue() };
    };
    for (const auto& c : cases) {
        // The Beijing reading is the reference for all zone pairs.
        const Seen beijing = seen(c, "Asia/Shanghai", "Asia/Shanghai");
        // Pins the reference itself to known values: from 21 December to 24 December 2012 is 3
        // days, and 346435200000 ms is 00:00 Beijing time on 24 December 1980. The age text is
        // filled in from the result, so it isn't checked here.
        if (std::string(c.name) == "solar")
            EXPECT_EQ(beijing, (Seen { "1980年12月24日", beijing.age, { 2012, 12, 24 }, 3, 346435200000 }));
        for (const char* madeIn : test::kDateZones)
            for (const char* readIn : test::kDateZones) {
                SCOPED_TRACE(std::string(c.name) + " made in " + madeIn + ", read in " + readIn);
                // Compared field by field, so a failure names the value that differs between
                // zones.
                const Seen there = seen(c, madeIn, readIn);
                EXPECT_EQ(there.display, beijing.display);
                EXPECT_EQ(there.age, beijing.age);
                EXPECT_EQ(there.next, beijing.next);
                EXPECT_EQ(there.daysUntil, beijing.daysUntil);
                EXPECT_EQ(there.stored, beijing.stored);
            }
    }
}

TEST_F(BirthdayTableTest, BulkOperationsAndTheNeedToSync)
{
    struct Case {
        const char* name;
        std::vector<const char*> states;
        bool needsSync;
    };
    // States "N", "U" and "D" each call for a sync on their own; "O" and NULL don't, and neither
    // does an empty table.
    const Case cases[] = {
        { "all in step or NULL", { "O", nullptr, "O" }, false },
        { "a new row", { "O", "N" }, true },
        { "a changed row", { nullptr, "U" }, true },
        { "a deletion mark", { "D" }, true },
        { "empty table", {}, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the rows of the previous case, whose states would otherwise count in this one.
        EXPECT_TRUE(manager.deleteAllBirthday());
        for (const char* state : c.states) {
            auto birthday = birthdayOn(solarDay(1990, 1, 1));
            if (state)
                birthday->syncState = state;
            ASSERT_TRUE(manager.createBirthday(*birthday));
        }
        EXPECT_EQ(manager.isNeedSyncBirthday(), c.needsSync);
    }

    manager.deleteAllBirthday();
    stored("一", solarDay(1990, 1, 1), "O");
    stored("二", solarDay(1990, 1, 2), "D");
    stored("三", solarDay(1990, 1, 3), "U");
    // Deletes the rows themselves whatever their state, with no deletion marks left and no
    // reminders, and resets the id counter, unlike the removal of a single birthday.
    EXPECT_TRUE(manager.deleteAllBirthday());
    EXPECT_EQ(manager.dataRowsOfPlugin("birthday"), 0);
    EXPECT_TRUE(manager.listAllBirthdayAlarmIds().empty());
    EXPECT_EQ(stored("重来", solarDay(1990, 1, 4), "N")->ID, 1u) << "ids restart at 1";

    stored("旧", solarDay(1990, 1, 5), "O");
    stored("删", solarDay(1990, 1, 6), "D");
    stored("无", solarDay(1990, 1, 7), nullptr);
    const std::uint64_t owner = std::uint64_t { 1 } << 33;
    // Gives the table to a new owner: each remaining row becomes "N", as if never sent, whether it
    // was "O" or had no state.
    EXPECT_TRUE(manager.resetBirthdayOwnerId(owner));
    auto rows = manager.getDataOfPlugin("birthday");
    // Four rows were there before the reset, 重来 and the three just added; 删 is the one with a
    // deletion mark. Three must be left.
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row["name"].stringValue());
        EXPECT_EQ(row["sync_state"], Value("N"));
        EXPECT_EQ(static_cast<std::uint64_t>(row["owner_id"].longLongValue()), owner);
    }

    // After clearing, any row still in the table must be a deletion mark, and no reminder or
    // unremoved birthday may be left.
    EXPECT_TRUE(manager.clearAllBirthdayData());
    for (const auto& row : manager.getDataOfPlugin("birthday"))
        EXPECT_EQ(row["sync_state"], Value("D"));
    EXPECT_TRUE(manager.listAllBirthdayAlarmIds().empty());
    EXPECT_TRUE(manager.listAllUnRemoveBirthdayIds().empty());
}

// The uuid, not the id, decides whether a save updates a stored row or creates a new one.
TEST_F(BirthdayTableTest, SaveCreatesOrUpdatesByUuid)
{
    Birthday birthday;
    birthday.name = "赵六";
    birthday.birthdayDateTime = solarDay(1990, 12, 25);
    birthday.syncState = "N";
    // With neither id nor uuid set, the save creates a row and fills in the record: an id, a uuid
    // in the usual 36-character text form, and the next birthday, four days after today.
    ASSERT_TRUE(birthday.save());
    EXPECT_NE(birthday.ID, 0u);
    ASSERT_TRUE(birthday.uuid);
    EXPECT_EQ(birthday.uuid->size(), 36u);
    EXPECT_EQ(birthday.nextBirthdayDateTime, solarDay(2012, 12, 25));
    std::uint64_t id = birthday.ID;

    // With an id and the uuid of a stored row, the save updates that row
    // whatever the id says.
    birthday.ID = 777;
    birthday.note = "改";
    ASSERT_TRUE(birthday.save());
    EXPECT_EQ(birthday.ID, id) << "the stored row's id is taken";
    EXPECT_EQ(manager.dataRowsOfPlugin("birthday"), 1);
    EXPECT_EQ(manager.findBirthdayById(id)->note, "改");
    // The second save must not add to the reminders: the single default one is still alone.
    EXPECT_EQ(reminderMinutesOf(id), std::vector<std::int32_t> { 0 });

    // A uuid that no row has leads to a new row even though an id is set; the id 5 is replaced by
    // the new row's, while the uuid is kept.
    Birthday unknownUuid;
    unknownUuid.ID = 5;
    unknownUuid.uuid = "not stored";
    unknownUuid.birthdayDateTime = solarDay(1991, 1, 1);
    ASSERT_TRUE(unknownUuid.save());
    EXPECT_NE(unknownUuid.ID, 5u);
    EXPECT_EQ(unknownUuid.uuid, "not stored");
    EXPECT_EQ(manager.dataRowsOfPlugin("birthday"), 2);

    onQueue([](SqliteDatabase& db) {
        // From here on the trigger refuses every insert, so the save below, which has no stored
        // row to update, must fail.
        ASSERT_TRUE(db.executeUpdate(
            "CREATE TRIGGER refuse BEFORE INSERT ON birthday BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    });
    Birthday refused;
    refused.birthdayDateTime = solarDay(1992, 2, 2);
    EXPECT_FALSE(refused.save()) << "a birthday that was not stored is not reported saved";

    // The refused birthday is absent, and the order is by next birthday: 2012-12-25 before
    // 2013-01-01.
    auto bases = BirthdayBase::listAllBirthdayBase();
    ASSERT_EQ(bases.size(), 2u);
    EXPECT_EQ(bases[0]->name, "赵六") << "25 December comes before 1 January";
}

}
}
