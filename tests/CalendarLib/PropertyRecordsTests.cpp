/*
 * Checks the record types that are filled from loosely typed dictionaries: how keys and values
 * reach the fields, how fields read back as properties, what a new record holds, and how notes
 * sort. The tests build a Value dictionary, pass it through initWithProperties or
 * objectWithProperties and compare fields. Several compare dates with a `now` taken beforehand,
 * which works only while the test world's clock stands still.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/FestivalRecords.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "platform/foundation/Value.h"

#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace daymark {
namespace {

// Builds a dictionary Value from a braced list, so that a test case can state its properties in
// place.
Value dictionary(std::initializer_list<std::pair<const char*, Value>> entries)
{
    Value result { ValueDictionary {} };
    for (const auto& [key, value] : entries)
        result.set(key, value);
    return result;
}

class PropertyRecordsTest : public test::WorldTest { };

TEST_F(PropertyRecordsTest, KeysMatchExactlyOrWithoutRegardToCase)
{
    struct Case {
        const char* name;
        Value properties;
        std::int64_t id;
        OptionalText label;
        OptionalDate created;
    };
    NSDate now = NSDate::date();
    // Fields without a usable value keep their defaults: ID 0, no label, created now. A stored 0
    // is a value and not a gap, so `created` becomes 1970 there, while a null marker leaves it at
    // now.
    const Case cases[] = {
        { "exact keys", dictionary({ { "ID", 4 }, { "label", "法定" }, { "created", 1000 } }), 4, "法定",
            dateFromMilliSecond(1000) },
        { "keys in another case", dictionary({ { "id", 5 }, { "LABEL", "农历" } }), 5, "农历", now },
        { "a date stays a date", dictionary({ { "created", Value(dateFromMilliSecond(5)) } }), 0, std::nullopt,
            dateFromMilliSecond(5) },
        { "0 ms is 1970", dictionary({ { "created", 0 } }), 0, std::nullopt, NSDate() },
        { "null markers keep the defaults", dictionary({ { "ID", Value::null() }, { "label", Value::null() } }), 0,
            std::nullopt, now },
        { "no matching key", dictionary({ { "other", 1 } }), 0, std::nullopt, now },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto category = initWithProperties<FestivalCategory>(c.properties);
        EXPECT_EQ(category->ID, c.id);
        EXPECT_EQ(category->label, c.label);
        EXPECT_EQ(category->created, c.created);
    }
}

TEST_F(PropertyRecordsTest, ObjectWithPropertiesDropsNullsAndRenamesId)
{
    // The name is given as null and must end up unset; the version is a number given for a text
    // field, so 3 arrives as "3".
    auto category = objectWithProperties<FestivalCategory>(
        dictionary({ { "id", 5 }, { "name", Value::null() }, { "version", 3 } }));
    EXPECT_EQ(category->ID, 5);
    EXPECT_FALSE(category->name);
    EXPECT_EQ(category->version, "3") << "a number given for a text keeps its written form";
}

TEST_F(PropertyRecordsTest, PropertiesReadBackInDeclarationOrder)
{
    FestivalDetail detail;
    detail.ID = 7;
    detail.desc = "d";
    Value properties = objectProperties(detail);
    EXPECT_EQ(properties["ID"], Value(7));
    EXPECT_EQ(properties["desc"], Value("d"));
    EXPECT_TRUE(properties["url"].isNull());
    // The order of the keys is compared too, so it has to follow the declaration.
    EXPECT_EQ(allKeys<FestivalDetail>(), (std::vector<std::string> { "ID", "desc", "url" }));
    EXPECT_EQ(allKeys<BirthdayAlarm>().size(), 0u) << "inherited properties are not declared again";
}

TEST_F(PropertyRecordsTest, NewPluginRecordsHoldTheirCreationValues)
{
    NSDate now = NSDate::date();
    Birthday birthday;
    EXPECT_EQ(birthday.calendarType, "S");
    EXPECT_TRUE(birthday.isSolar());
    ASSERT_EQ(birthday.alarms.size(), 1u);
    // A new birthday brings one alarm of its own, due now and 0 minutes ahead.
    EXPECT_EQ(birthday.alarms[0]->beforeMinutes, 0);
    EXPECT_EQ(birthday.alarms[0]->alarmId, 2);
    EXPECT_EQ(birthday.alarms[0]->nextAlarm, now);
    EXPECT_EQ(birthday.created, now);

    BirthdayBase base;
    // The calendar type is compared without regard to case: "s" is as solar as "S".
    base.calendarType = "s";
    EXPECT_TRUE(base.isSolar());
    base.calendarType = "L";
    EXPECT_FALSE(base.isSolar());

    CarInformation car;
    EXPECT_EQ(car.created, now);
    EXPECT_TRUE(car.alarms.empty());
    TrailNumberLimitExcept except;
    EXPECT_EQ(except.modified, now);
    EXPECT_FALSE(except.isLimited);
    Constellation person;
    EXPECT_FALSE(person.created);
    SafePeriod settings;
    EXPECT_EQ(settings.daysOfMenstrualCycle, 0);
    EXPECT_FALSE(settings.lastMenstrualDate);
}

TEST_F(PropertyRecordsTest, NotesSortByDeadlineThenPriorityThenLatestChange)
{
    // Builds a note from the three values the sort looks at; a deadline of 0 ms stands for none.
    auto note = [](std::int64_t deadlineMs, std::int32_t priority, std::int64_t modifiedMs) {
        auto made = std::make_shared<Note>();
        made->deadline = dateFromMilliSecond(deadlineMs);
        made->priority = priority;
        made->modified = dateFromMilliSecond(modifiedMs);
        return made;
    };
    // Has the latest change and a raised priority, yet must come last: the missing deadline is
    // looked at first.
    auto noDeadline = note(0, 1, 9000);
    auto dueLater = note(200000, 0, 1000);
    auto dueSoon = note(100000, 0, 1000);
    auto dueSoonImportant = note(100000, 1, 1000);
    auto dueSoonImportantNewer = note(100000, 1, 5000);
    NoteList list { noDeadline, dueLater, dueSoon, dueSoonImportant, dueSoonImportantNewer };
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
    // The lists hold shared pointers, so equality asks for the very same notes in this order. Of
    // the three due at 100000 ms, priority 1 precedes 0, and between the two of priority 1 the
    // change at 5000 precedes the one at 1000.
    EXPECT_EQ(list, (NoteList { dueSoonImportantNewer, dueSoonImportant, dueSoon, dueLater, noDeadline }));

    Note fresh;
    EXPECT_EQ(fresh.finishTime, NSDate());
    EXPECT_EQ(fresh.deadline, NSDate());
    EXPECT_FALSE(fresh.hasDeadline());
    EXPECT_FALSE(fresh.created);
}

}
}
