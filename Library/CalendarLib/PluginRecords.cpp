/*
 * Describes the plug-in records to the property machinery and converts the fields whose dictionary
 * form differs from the one in memory. Each properties() table pairs a text key with a member and
 * is built once, on first use. The car and restriction-rule fillers first rewrite the awkward
 * entries of a dictionary copy into record objects, then hand that copy to the general fill, which
 * relies on the tables. Rule dates all pass through one helper, so a rule's bounds and its
 * exception days are read the same way.
 */
#include "Library/CalendarLib/PluginRecords.h"

#include "Library/CalendarLib/CivilDays.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/CheckedNumbers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

namespace daymark {

// Leaves plugin, idInPlugin and ID alone: whoever attaches the reminder to an item has to set
// them.
void PluginAlarm::setUpReminder(std::int32_t minutes)
{
    // The clock is read once so that the three times are exactly equal.
    NSDate now = NSDate::date();
    beforeMinutes = minutes;
    alarmId = 2;
    created = now;
    modified = now;
    nextAlarm = now;
}

std::shared_ptr<PluginAlarm> PluginAlarm::alarmWithBeforeMinute(std::int32_t minutes)
{
    auto alarm = std::make_shared<PluginAlarm>();
    alarm->setUpReminder(minutes);
    return alarm;
}

// The keys are the names that property dictionaries use, so changing one changes which entries are
// matched. A new field takes part in filling and export only once it is listed here.
const PropertyTable<PluginAlarm>& PluginAlarm::properties()
{
    static const PropertyTable<PluginAlarm> table {
        property("ID", &PluginAlarm::ID),
        property("way", &PluginAlarm::way),
        property("plugin", &PluginAlarm::plugin),
        property("idInPlugin", &PluginAlarm::idInPlugin),
        property("userId", &PluginAlarm::userId),
        property("alarmId", &PluginAlarm::alarmId),
        property("created", &PluginAlarm::created),
        property("modified", &PluginAlarm::modified),
        property("syncState", &PluginAlarm::syncState),
        property("beforeMinutes", &PluginAlarm::beforeMinutes),
        property("nextAlarm", &PluginAlarm::nextAlarm),
    };
    return table;
}

// Hides the base factory of the same name, because a static function cannot choose the derived
// type: the inherited one would create a plain PluginAlarm, which does not fit in a
// BirthdayAlarmList.
std::shared_ptr<BirthdayAlarm> BirthdayAlarm::alarmWithBeforeMinute(std::int32_t minutes)
{
    auto alarm = std::make_shared<BirthdayAlarm>();
    alarm->setUpReminder(minutes);
    return alarm;
}

// birthdayId needs no key, as it only reads and writes idInPlugin, which the PluginAlarm table
// already lists.
const PropertyTable<BirthdayAlarm>& BirthdayAlarm::properties()
{
    // Declares no field of its own.
    static const PropertyTable<BirthdayAlarm> table;
    return table;
}

bool BirthdayBase::isSolar() const
{
    // The missing type is tested first, which makes the dereference valid. An empty text is
    // present but is not "S", so it counts as lunar.
    return !calendarType || caseInsensitiveCompare(*calendarType, "S") == NSOrderedSame;
}

const PropertyTable<BirthdayBase>& BirthdayBase::properties()
{
    static const PropertyTable<BirthdayBase> table {
        property("ID", &BirthdayBase::ID),
        property("birthdayDateTime", &BirthdayBase::birthdayDateTime),
        property("nextBirthdayDateTime", &BirthdayBase::nextBirthdayDateTime),
        property("name", &BirthdayBase::name),
        property("calendarType", &BirthdayBase::calendarType),
        property("ignoreYear", &BirthdayBase::ignoreYear),
        property("bChecked", &BirthdayBase::bChecked),
        property("nameInPinyin", &BirthdayBase::nameInPinyin),
    };
    return table;
}

// Runs for every new object, including one about to be filled from a stored row, so code that
// loads reminders must replace this list; appending would keep the extra one at 0 minutes.
Birthday::Birthday()
{
    calendarType = "S";
    alarms.push_back(BirthdayAlarm::alarmWithBeforeMinute(0));
}

// Lists just the fields that Birthday itself declares; name, birth date and calendar type are in
// the BirthdayBase table.
const PropertyTable<Birthday>& Birthday::properties()
{
    static const PropertyTable<Birthday> table {
        property("uuid", &Birthday::uuid),
        property("created", &Birthday::created),
        property("modified", &Birthday::modified),
        property("syncState", &Birthday::syncState),
        property("alarms", &Birthday::alarms),
        property("gender", &Birthday::gender),
        property("constellation", &Birthday::constellation),
        property("note", &Birthday::note),
        property("mobile", &Birthday::mobile),
        property("ownerId", &Birthday::ownerId),
        property("showInCalendar", &Birthday::showInCalendar),
        property("showOnlyAtToday", &Birthday::showOnlyAtToday),
    };
    return table;
}

const PropertyTable<CarInformation>& CarInformation::properties()
{
    static const PropertyTable<CarInformation> table {
        property("licensePlates", &CarInformation::licensePlates),
        property("description", &CarInformation::description),
        property("created", &CarInformation::created),
        property("modified", &CarInformation::modified),
        property("iconId", &CarInformation::iconId),
        property("carId", &CarInformation::carId),
        property("alarms", &CarInformation::alarms),
        property("showInCalendar", &CarInformation::showInCalendar),
        property("showOnlyAtToday", &CarInformation::showOnlyAtToday),
        property("ownerId", &CarInformation::ownerId),
    };
    return table;
}

// Translates the compact forms of "alarms" into reminder objects before the general fill. The text
// "0,30,1440" becomes three reminders, in that order and with duplicates kept.
void CarInformation::fillWithOwnProperties(CarInformation& car, const Value& dictionary)
{
    Value copy = dictionary;
    const Value& alarms = dictionary["alarms"];
    std::vector<std::int32_t> minutes;
    // A count of minutes no 32-bit field holds is left out, not clamped or
    // read as 0.
    auto addMinutes = [&minutes](const Value& item) {
        if (const auto number = checkedIntegerValue<std::int32_t>(item))
            minutes.push_back(*number);
        else
            NSLog("car: reminder minutes %@ are out of range; left out", item);
    };
    // Records that a compact form was recognised, separately from how many minutes survived. If
    // the text holds one out-of-range number, the flag is set and the car gets an empty list, not
    // the raw text.
    bool rewrite = false;
    if (auto text = alarms.text(); text && !text->empty()) {
        rewrite = true;
        for (const auto& chunk : componentsSeparatedByString(*text, ","))
            addMinutes(Value(chunk));
    } else if (alarms.count() > 0 && alarms[std::size_t { 0 }].isNumber()) {
        // The first element decides the form of the whole list: one that opens with a reminder
        // object is passed on unchanged, while [15, "60", {}] is rewritten as 15 and 60.
        rewrite = true;
        // Elements that cannot give a number of minutes are left out.
        for (const auto& item : *alarms.array()) {
            if (item.isNumber() || item.isText())
                addMinutes(item);
        }
    }
    if (rewrite) {
        ValueArray reminders;
        for (auto minute : minutes) {
            auto reminder = PluginAlarm::alarmWithBeforeMinute(minute);
            // The factory leaves plugin at 0, so the reminder is marked as a car's here; its
            // idInPlugin stays 0.
            reminder->plugin = PluginAlarm::kPluginCar;
            reminders.push_back(Value::object(reminder));
        }
        copy.set("alarms", Value(std::move(reminders)));
    }
    fillWithProperties(car, copy, PropertyMatching::ExactKeys);
}

// Counterpart of fillWithOwnProperties: reminders of 0 and 1440 minutes are written as [0, 1440],
// a form that the filler reads back. Their ids and times are not carried over.
Value CarInformation::ownProperties() const
{
    Value properties = declaredProperties(*this);
    // Without reminders the "alarms" entry stays as declaredProperties made it.
    if (!alarms.empty()) {
        ValueArray minutes;
        for (const auto& alarm : alarms)
            minutes.push_back(Value(alarm ? alarm->beforeMinutes : 0));
        properties.set("alarms", Value(std::move(minutes)));
    }
    return properties;
}

const PropertyTable<TrailNumberLimitExcept>& TrailNumberLimitExcept::properties()
{
    static const PropertyTable<TrailNumberLimitExcept> table {
        property("ID", &TrailNumberLimitExcept::ID),
        property("created", &TrailNumberLimitExcept::created),
        property("modified", &TrailNumberLimitExcept::modified),
        property("limitCaseId", &TrailNumberLimitExcept::limitCaseId),
        property("exceptDate", &TrailNumberLimitExcept::exceptDate),
        property("limitedTrailNumbers", &TrailNumberLimitExcept::limitedTrailNumbers),
        property("isLimited", &TrailNumberLimitExcept::isLimited),
    };
    return table;
}

namespace {

// Passes a missing date on as none, so callers can tell an unset bound from a real day. Reading
// the date through storedDayOf keeps the device's zone out of the result.
std::optional<GregorianDay> ruleDateOf(const OptionalDate& stored)
{
    return stored ? std::optional(storedDayOf(*stored)) : std::nullopt;
}

}

std::optional<GregorianDay> TrailNumberLimitExcept::day() const
{
    return ruleDateOf(exceptDate);
}

std::optional<GregorianDay> TrailNumberLimitCase::firstDay() const
{
    return ruleDateOf(startTime);
}

std::optional<GregorianDay> TrailNumberLimitCase::lastDay() const
{
    return ruleDateOf(endTime);
}

// Writes {{1, 6}, {2, 7}} as "1:6-2:7". Separators go before every element but the first, so none
// is left at the end.
OptionalText TrailNumberLimitCase::contentInString() const
{
    if (content.empty())
        return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (i > 0)
            text += '-';
        for (std::size_t j = 0; j < content[i].size(); ++j) {
            if (j > 0)
                text += ':';
            text += std::to_string(content[i][j]);
        }
    }
    return text;
}

// Replaces the whole content, so a missing text clears it. Returns the rule itself to allow
// chaining.
TrailNumberLimitCase& TrailNumberLimitCase::setContentWithString(const OptionalText& text)
{
    std::vector<std::vector<std::int32_t>> pairs;
    if (text) {
        for (const auto& chunk : componentsSeparatedByString(*text, "-")) {
            auto numbers = componentsSeparatedByString(chunk, ":");
            // A chunk without exactly one ":" is dropped: "1:6-5-2:7" gives {1, 6} and {2, 7}. The
            // size test also guards the two index reads below.
            if (numbers.size() != 2)
                continue;
            pairs.push_back({ intValue(numbers[0]), intValue(numbers[1]) });
        }
    }
    // Assigned only after the whole text has been read, so the old content stays in place while
    // parsing.
    content = std::move(pairs);
    return *this;
}

const PropertyTable<TrailNumberLimitCase>& TrailNumberLimitCase::properties()
{
    static const PropertyTable<TrailNumberLimitCase> table {
        property("startTime", &TrailNumberLimitCase::startTime),
        property("endTime", &TrailNumberLimitCase::endTime),
        property("exceptions", &TrailNumberLimitCase::exceptions),
        property("content", &TrailNumberLimitCase::content),
        property("uuid", &TrailNumberLimitCase::uuid),
        property("caseId", &TrailNumberLimitCase::caseId),
        property("caseType", &TrailNumberLimitCase::caseType),
    };
    return table;
}

// Turns the day list into exception objects and then runs the general fill on the changed copy.
// The caller's "exceptions" entry never reaches that fill in its raw form.
void TrailNumberLimitCase::fillWithOwnProperties(TrailNumberLimitCase& rule, const Value& dictionary)
{
    Value copy = dictionary;
    ValueArray exceptions;
    if (auto days = dictionary["exceptions"].array()) {
        // Dictionary elements are skipped on purpose; anything else that
        // is not a number of milliseconds cannot name a day.
        for (const auto& day : *days) {
            if (!day.isNumber())
                continue;
            // Only the day is known here, so the exception keeps its defaults otherwise:
            // limitCaseId 0, no tail numbers and isLimited false.
            auto except = std::make_shared<TrailNumberLimitExcept>();
            except->exceptDate = dateFromMilliSecond(day.longLongValue());
            exceptions.push_back(Value::object(except));
        }
    }
    // Set even when the dictionary has no such list, in which case the fill receives an empty one.
    // This differs from the car's "alarms", which are replaced only when a compact form was found.
    copy.set("exceptions", Value(std::move(exceptions)));
    fillWithProperties(rule, copy, PropertyMatching::ExactKeys);
}

// The birthday is listed as the text that was entered, not as a date, so no time zone can shift
// it.
const PropertyTable<Constellation>& Constellation::properties()
{
    static const PropertyTable<Constellation> table {
        property("ID", &Constellation::ID),
        property("name", &Constellation::name),
        property("xingzuo", &Constellation::xingzuo),
        property("birthday", &Constellation::birthday),
        property("show", &Constellation::show),
        property("userId", &Constellation::userId),
        property("sex", &Constellation::sex),
        property("flag", &Constellation::flag),
        property("created", &Constellation::created),
        property("modified", &Constellation::modified),
    };
    return table;
}

// Keys follow the member names, not the table's columns: the text kept in the description column
// goes by "name" here.
const PropertyTable<SafePeriod>& SafePeriod::properties()
{
    static const PropertyTable<SafePeriod> table {
        property("ID", &SafePeriod::ID),
        property("showInCalendar", &SafePeriod::showInCalendar),
        property("showOnlyAtToday", &SafePeriod::showOnlyAtToday),
        property("daysOfMenstrualCycle", &SafePeriod::daysOfMenstrualCycle),
        property("daysOfMenstrualPeriod", &SafePeriod::daysOfMenstrualPeriod),
        property("ownerId", &SafePeriod::ownerId),
        property("lastMenstrualDate", &SafePeriod::lastMenstrualDate),
        property("created", &SafePeriod::created),
        property("modified", &SafePeriod::modified),
        property("name", &SafePeriod::name),
    };
    return table;
}

}
