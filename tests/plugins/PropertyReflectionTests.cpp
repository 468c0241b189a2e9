/*
 * Fills records from loosely typed dictionaries and checks which fields take the value, which keep
 * their default, and what a record gives when it is read back out. Records are made either through
 * the templates initWithProperties and objectWithProperties or through a ModelClass found by name,
 * which does the same work on a type-erased Value. A value of the wrong kind or outside a field's
 * range costs only that field, or that list element, and the rest of the record is still filled.
 * Tests with a Case table run each row on a fresh record under SCOPED_TRACE, so a failure names
 * its row.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "plugins/data/ModelClasses.h"
#include "plugins/data/Uuid.h"

#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <regex>

namespace daymark {
namespace {

Value dictionary(std::initializer_list<std::pair<const char*, Value>> entries)
{
    // Starting from an empty dictionary matters when there are no entries: a default-made Value is
    // missing, which is a different thing from the empty dictionary that the list rows below use
    // as an element of the wrong kind.
    Value result { ValueDictionary {} };
    for (const auto& [key, value] : entries)
        result.set(key, value);
    return result;
}

// A record with a nested record, as a downloaded item may carry one.
struct RemindedItem {
    OptionalText title;
    // Stays null when the value under the key is not a dictionary.
    std::shared_ptr<PluginAlarm> alarm;
    static const PropertyTable<RemindedItem>& properties()
    {
        // Built on the first call and shared afterwards. The order of the entries is the order in
        // which allKeys lists the names.
        static const PropertyTable<RemindedItem> table {
            property("title", &RemindedItem::title),
            property("alarm", &RemindedItem::alarm),
        };
        return table;
    }
};

class PropertyReflectionTest : public test::WorldTest { };

TEST_F(PropertyReflectionTest, GeneralFillingTakesKeysInAnyCaseAndValuesOfTheirKindOnly)
{
    // Compared at the end with a date that a later record gives itself, so the test relies on the
    // world's clock standing still in between.
    const NSDate now = NSDate::date();
    // The 123 ms past the full second would show a date that lost its fraction on the way through.
    const NSDate given = dateFromMilliSecond(1356055200123);
    struct Case {
        const char* name;
        Value properties;
        bool cleaned; // objectWithProperties instead of initWithProperties
        // The expected fields start here. 0 and nullopt are also what an untouched field holds,
        // which is why the "0 ms" row expects the 1970 date: a zero is a value, not an absence.
        std::int64_t id;
        OptionalText personName;
        OptionalDate created;
        std::int32_t sex;
    };
    const Case cases[] = {
        { "id and a null marker", dictionary({ { "id", 5 }, { "name", Value::null() } }), true, 5, std::nullopt,
            std::nullopt, 0 },
        { "keys in another case", dictionary({ { "NAME", "白羊" }, { "Sex", 1 } }), false, 0, "白羊", std::nullopt,
            1 },
        { "0 ms", dictionary({ { "created", 0 } }), false, 0, std::nullopt, NSDate::dateWithTimeIntervalSince1970(0),
            0 },
        { "1000 ms", dictionary({ { "created", 1000 } }), false, 0, std::nullopt,
            NSDate::dateWithTimeIntervalSince1970(1), 0 },
        { "a date stays that date", dictionary({ { "created", Value(given) } }), false, 0, std::nullopt, given, 0 },
        { "a text holding a number sets a scalar", dictionary({ { "sex", "2" } }), false, 0, std::nullopt,
            std::nullopt, 2 },
        // Wrong kinds from a server keep the defaults.
        { "a text for a date", dictionary({ { "created", "2012-12-21" } }), false, 0, std::nullopt, std::nullopt, 0 },
        { "a list for a scalar and a dictionary for a text",
            dictionary({ { "sex", Value(ValueArray { Value(1) }) }, { "name", dictionary({ { "a", 1 } }) } }), false,
            0, std::nullopt, std::nullopt, 0 },
        { "a null marker passed on", dictionary({ { "created", Value::null() }, { "ID", Value::null() } }), false, 0,
            std::nullopt, std::nullopt, 0 },
        { "not a dictionary at all", Value(7), false, 0, std::nullopt, std::nullopt, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null marker must end the same way on both paths: the first row sends it through
        // objectWithProperties, the "passed on" row gives it straight to initWithProperties, and
        // the field keeps its default in each.
        auto person = c.cleaned ? objectWithProperties<Constellation>(c.properties)
                                : initWithProperties<Constellation>(c.properties);
        // Holds even for the row that passes the number 7: unusable input gives a record full of
        // defaults, not a null pointer.
        ASSERT_TRUE(person);
        EXPECT_EQ(person->ID, c.id);
        EXPECT_EQ(person->name, c.personName);
        EXPECT_EQ(person->created, c.created);
        EXPECT_EQ(person->sex, c.sex);
    }
    // Defaults that are not zero stay as made.
    auto car = initWithProperties<CarInformation>(dictionary({ { "created", "yesterday" } }));
    // A refused value has to leave the field alone, not clear it. The date of a Constellation is
    // empty either way, but that of a car starts as the current time, so only here would clearing
    // be noticed.
    EXPECT_EQ(car->created, now);
}

TEST_F(PropertyReflectionTest, NestedDictionaryBecomesARecord)
{
    // The number under nextAlarm lies one level down and is still read as milliseconds, so the
    // inner record is filled by the same kind of conversion as the outer one.
    auto item = initWithProperties<RemindedItem>(dictionary(
        { { "title", "t" }, { "alarm", dictionary({ { "beforeMinutes", 30 }, { "plugin", 2 }, { "nextAlarm", 0 } }) } }));
    ASSERT_TRUE(item->alarm);
    EXPECT_EQ(item->alarm->beforeMinutes, 30);
    EXPECT_EQ(item->alarm->plugin, 2);
    EXPECT_EQ(item->alarm->nextAlarm, NSDate::dateWithTimeIntervalSince1970(0));
    EXPECT_EQ(allKeys<RemindedItem>(), (std::vector<std::string> { "title", "alarm" }));
    EXPECT_FALSE(initWithProperties<RemindedItem>(dictionary({ { "alarm", "30" } }))->alarm)
        << "a text where a record belongs";
}

TEST_F(PropertyReflectionTest, CarAndRuleVariantsTakeExactKeysAndDatesOnlyFromMilliseconds)
{
    const NSDate now = NSDate::date();
    auto car = initWithProperties<CarInformation>(
        dictionary({ { "CARID", 3 }, { "iconId", 2 }, { "modified", 2000 }, { "created", Value(dateFromMilliSecond(5)) } }));
    // "CARID" differs from carId in case alone, and the 3 is dropped, where the general filling
    // would have taken it.
    EXPECT_EQ(car->carId, 0);
    EXPECT_EQ(car->iconId, 2);
    EXPECT_EQ(car->modified, dateFromMilliSecond(2000));
    EXPECT_EQ(car->created, now) << "the car reads dates only from milliseconds";

    // Three refusals and acceptances side by side: "CaseType" misses for its capital letter, the 0
    // becomes the 1970 date, and the text leaves the end time empty.
    auto rule = initWithProperties<TrailNumberLimitCase>(
        dictionary({ { "CaseType", 9 }, { "caseId", 4 }, { "startTime", 0 }, { "endTime", "2013-01-01" } }));
    EXPECT_EQ(rule->caseType, 0);
    EXPECT_EQ(rule->caseId, 4);
    EXPECT_EQ(rule->startTime, NSDate::dateWithTimeIntervalSince1970(0));
    EXPECT_FALSE(rule->endTime);
}

TEST_F(PropertyReflectionTest, CarAlarmsBecomeCarReminders)
{
    struct Case {
        const char* name;
        Value alarms;
        std::vector<std::int32_t> minutes;
    };
    // A text is split at its commas, so "0,1440" makes two reminders, and 0 counts as a reminder.
    // A bare number is neither a text nor a list and makes none.
    const Case cases[] = {
        { "a text of minutes", Value("0,1440"), { 0, 1440 } },
        { "a list of numbers", Value(ValueArray { Value(30) }), { 30 } },
        { "an empty list", Value(ValueArray {}), {} },
        { "elements without minutes are left out", Value(ValueArray { Value(15), dictionary({}), Value::null() }),
            { 15 } },
        { "a number", Value(30), {} },
        { "a null marker", Value::null(), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto car = initWithProperties<CarInformation>(dictionary({ { "alarms", c.alarms } }));
        std::vector<std::int32_t> minutes;
        for (const auto& alarm : car->alarms) {
            minutes.push_back(alarm->beforeMinutes);
            // The input holds minutes and nothing else, so the plug-in and the alarm id have to be
            // set while the car is filled, on each reminder alike.
            EXPECT_EQ(alarm->plugin, PluginAlarm::kPluginCar);
            EXPECT_EQ(alarm->alarmId, 2);
        }
        EXPECT_EQ(minutes, c.minutes);
    }
}

TEST_F(PropertyReflectionTest, RuleExceptionsComeFromMillisecondsOnly)
{
    struct Case {
        const char* name;
        Value exceptions;
        std::vector<OptionalDate> days;
    };
    // 86400000 ms is one full day, thus the second day of 1970. The text "1" is skipped although
    // the general filling lets a text holding a number set a scalar; the 0 beside it is kept as
    // the first day.
    const Case cases[] = {
        { "a day and a dictionary", Value(ValueArray { Value(std::int64_t { 86400000 }), dictionary({}) }),
            { dateFromMilliSecond(86400000) } },
        { "texts and null markers name no day", Value(ValueArray { Value("1"), Value::null(), Value(0) }),
            { dateFromMilliSecond(0) } },
        { "missing", Value(), {} },
        { "not a list", Value(86400000), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value properties = dictionary({ { "uuid", "R" } });
        // A missing Value stands for a reply without the key, so the key is not set at all and the
        // row tests real absence.
        if (!c.exceptions.isMissing())
            properties.set("exceptions", c.exceptions);
        auto rule = initWithProperties<TrailNumberLimitCase>(properties);
        std::vector<OptionalDate> days;
        for (const auto& except : rule->exceptions)
            days.push_back(except->exceptDate);
        EXPECT_EQ(days, c.days);
        // The uuid shows that a bad exception list does not stop the other fields from being read.
        EXPECT_EQ(rule->uuid, "R");
    }
}

TEST_F(PropertyReflectionTest, NumbersARecordFieldCannotHoldAreRefusedNotNarrowed)
{
    // Each reply fills a fresh record; what it says is read back as JSON
    // of the fields that matter.
    struct Case {
        const char* name;
        const char* reply;
        const char* read; // "constellation", "car" or "rule"
        // The shape depends on the kind of record: [ID, sex], [iconId, [minutes]] or [caseType,
        // [[numbers]]].
        std::string expected;
    };
    const auto constellation = [](const Value& reply) {
        auto person = initWithProperties<Constellation>(reply);
        return Value(ValueArray { Value(person->ID), Value(person->sex) }).toJson();
    };
    const auto car = [](const Value& reply) {
        auto car = initWithProperties<CarInformation>(reply);
        ValueArray minutes;
        for (const auto& alarm : car->alarms)
            minutes.push_back(Value(alarm->beforeMinutes));
        return Value(ValueArray { Value(car->iconId), Value(std::move(minutes)) }).toJson();
    };
    const auto rule = [](const Value& reply) {
        auto rule = initWithProperties<TrailNumberLimitCase>(reply);
        ValueArray content;
        // Inner lists are copied at whatever length they have, because a refused number shortens
        // its pair and does not remove it: [2, 4294967303] reads back as [2].
        for (const auto& pair : rule->content) {
            ValueArray numbers;
            for (auto number : pair)
                numbers.push_back(Value(number));
            content.push_back(Value(std::move(numbers)));
        }
        return Value(ValueArray { Value(rule->caseType), Value(std::move(content)) }).toJson();
    };
    // The large numbers are picked so that cutting them to 32 bits would give a believable result:
    // 4294967297 would become 1, 4294967326 would become 30 and 4294967303 would become 7.
    // -2147483649 is one below the smallest 32-bit value. The 64-bit ID takes 4294967297
    // unchanged, while sex refuses it.
    const Case cases[] = {
        { "in range", R"({"ID": 5, "sex": 2})", "constellation", "[5,2]" },
        { "2^32 + 1 is not 1", R"({"sex": 4294967297})", "constellation", "[0,0]" },
        { "a text past 32 bits", R"({"sex": "99999999999"})", "constellation", "[0,0]" },
        { "a double past 32 bits", R"({"sex": 3e9})", "constellation", "[0,0]" },
        { "a 64-bit id fits", R"({"ID": 4294967297, "sex": -2147483649})", "constellation", "[4294967297,0]" },
        { "a car's icon", R"({"iconId": 2147483648})", "car", "[0,[]]" },
        { "reminder minutes out of range are left out", R"({"alarms": [30, 4294967326, -2147483649, 60]})", "car",
            "[0,[30,60]]" },
        { "reminder minutes in a text", R"({"alarms": "30,4294967326,60"})", "car", "[0,[30,60]]" },
        { "a rule's type and its limited numbers", R"({"caseType": 4294967297, "content": [[1, 6], [2, 4294967303]]})",
            "rule", "[0,[[1,6],[2]]]" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Value reply = Value::fromJson(c.reply).value();
        // Whatever is not one of the first two names is read as a rule, so a misspelt name in a
        // row would end up there.
        const std::string read = std::string(c.read) == "constellation" ? constellation(reply)
            : std::string(c.read) == "car"                             ? car(reply)
                                                                       : rule(reply);
        EXPECT_EQ(read, c.expected);
    }
}

TEST_F(PropertyReflectionTest, CarPropertiesListReminderMinutes)
{
    CarInformation car;
    // An untouched car still lists its properties: no reminders give an empty list, an unset text
    // gives a null marker, and a number gives its 0.
    Value properties = objectProperties(car);
    EXPECT_EQ(properties["alarms"], Value(ValueArray {}));
    EXPECT_TRUE(properties["licensePlates"].isNull());
    EXPECT_EQ(properties["carId"], Value(0));
    // Reminders go out as bare minutes in their own order, a form that filling a car accepts
    // again.
    car.alarms = { PluginAlarm::alarmWithBeforeMinute(60), PluginAlarm::alarmWithBeforeMinute(0) };
    EXPECT_EQ(objectProperties(car)["alarms"], Value(ValueArray { Value(60), Value(0) }));
}

TEST_F(PropertyReflectionTest, ModelClassesAreFoundByName)
{
    const ModelClass* rules = modelClassNamed("TrailNumberLimitCase");
    ASSERT_TRUE(rules);
    // The record travels inside a Value here, and object<T>() gets the typed pointer back out.
    Value made = rules->initWithProperties(dictionary({ { "uuid", "R1" }, { "caseType", 7 } }));
    auto rule = made.object<TrailNumberLimitCase>();
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->uuid, "R1");
    EXPECT_EQ(rules->objectProperties(made)["caseType"], Value(7));
    // Handing a car to the rule's class gives a missing Value; the object's type is checked before
    // its fields are read.
    EXPECT_TRUE(rules->objectProperties(Value::object(std::make_shared<CarInformation>())).isMissing());

    const ModelClass* people = modelClassNamed("Constellation");
    ASSERT_TRUE(people);
    EXPECT_EQ(people->allKeys().front(), "ID");
    EXPECT_EQ(people->objectWithProperties(dictionary({ { "id", 3 } })).object<Constellation>()->ID, 3);
    for (const char* name : { "CarInformation", "SafePeriod", "Birthday", "PluginAlarm", "TrailNumberLimitExcept" })
        EXPECT_TRUE(modelClassNamed(name)) << name;
    // Lookup is by exact name, so a difference in case alone finds nothing, and neither does an
    // unknown or empty name.
    for (const char* name : { "carinformation", "NSObject", "" })
        EXPECT_FALSE(modelClassNamed(name)) << name;
}

TEST_F(PropertyReflectionTest, UuidsAreNewEachTime)
{
    std::string first = Uuid::uuid();
    std::string second = Uuid::uuid();
    EXPECT_NE(first, second);
    // Five groups of 8, 4, 4, 4 and 12 upper-case digits make 32, and the four hyphens bring the
    // length to 36.
    const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    for (const auto& uuid : { first, second }) {
        EXPECT_EQ(uuid.size(), 36u);
        EXPECT_TRUE(std::regex_match(uuid, shape)) << uuid;
    }
}

}
}
