// The JSON form of a friend's schedule: the reader of one schedule object
// and of the calendar reply, the writer of the upload's "schedule" text, the
// alarm list and the comparison of two schedules.

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/Schedule.h"
#include "social/FriendsManager.h"

#include <algorithm>
#include <cctype>

namespace daymark {

namespace {

// A present value that is not null.
const Value* present(const Value& dictionary, std::string_view key)
{
    // A null counts like a missing key, so callers leave the field at its default in both cases.
    // The pointer refers into the dictionary and must not outlive it.
    const Value& value = dictionary[key];
    return value.isNil() ? nullptr : &value;
}

// A text as it is, a number written out; other kinds are not read.
std::optional<std::string> textValue(const Value& value)
{
    if (value.isText() || value.isNumber())
        return value.stringValue();
    return std::nullopt;
}

// A JSON boolean or number (non-zero), or a text whose first character
// after blanks, a sign and leading zeros is 1-9 or one of y, Y, t, T.
bool lenientBool(const Value& value)
{
    if (value.isNumber())
        return value.boolValue();
    const std::string* text = value.text();
    if (!text)
        return false;
    std::size_t at = 0;
    // The cast to unsigned char matters: isspace is undefined for negative values, which the bytes
    // of non-ASCII text can have. As an example of the whole scan, " -007" skips the blank, the
    // sign and both zeros and is true because of the 7, while "0" and "no" are false.
    while (at < text->size() && std::isspace(static_cast<unsigned char>((*text)[at])))
        ++at;
    if (at < text->size() && ((*text)[at] == '+' || (*text)[at] == '-'))
        ++at;
    while (at < text->size() && (*text)[at] == '0')
        ++at;
    if (at >= text->size())
        return false;
    const char first = (*text)[at];
    return (first >= '1' && first <= '9') || first == 'y' || first == 'Y' || first == 't' || first == 'T';
}

// "yyyy-MM-dd" (00:00) or "yyyy-MM-dd HH:mm" in the device's zone; a text
// of any other length, or one whose positions hold no digits, gives none.
OptionalDate stopTimeFrom(const std::string& text)
{
    // The length test has to come first, as it guarantees that the positions read below exist: up
    // to 9 for the short form and up to 15 for the long one.
    if (text.size() != 10 && text.size() != 16)
        return std::nullopt;
    for (std::size_t at : { 0, 1, 2, 3, 5, 6, 8, 9 }) {
        if (!std::isdigit(static_cast<unsigned char>(text[at])))
            return std::nullopt;
    }
    if (text.size() == 16) {
        for (std::size_t at : { 11, 12, 14, 15 }) {
            if (!std::isdigit(static_cast<unsigned char>(text[at])))
                return std::nullopt;
        }
    }
    return dateFromDescriptionString(text);
}

std::string joined(const std::vector<std::string>& texts)
{
    std::string out;
    // The comma goes before each text but the first: "5" and "10" give "5,10", and an empty list
    // gives an empty text.
    for (std::size_t i = 0; i < texts.size(); ++i)
        out += (i ? "," : "") + texts[i];
    return out;
}

bool sameAlarmTexts(const std::vector<std::string>& alarms, const std::vector<std::string>& desAlarms)
{
    // After the lengths agree, each text of the first list is looked for anywhere in the second,
    // so order does not matter: "5", "10" matches "10", "5".
    if (alarms.size() != desAlarms.size())
        return false;
    return std::all_of(alarms.begin(), alarms.end(), [&](const std::string& text) {
        return std::find(desAlarms.begin(), desAlarms.end(), text) != desAlarms.end();
    });
}

}

std::shared_ptr<Schedule> FriendsManager::parseOneSchedule(const Value& dictionary) const
{
    auto schedule = std::make_shared<Schedule>();
    // The result is never null. A value that is not a dictionary gives a schedule with its default
    // fields.
    if (!dictionary.isDictionary())
        return schedule;
    if (const Value* value = present(dictionary, "scheduleId"))
        schedule->serverID = static_cast<std::uint64_t>(value->longLongValue());
    // The start arrives as a count of milliseconds, which needs 64 bits (a present-day value is
    // around 1,700,000,000,000). The writer below sends the start as formatted text instead, so
    // its output is not input for this reader.
    if (const Value* value = present(dictionary, "startTime"))
        schedule->startTime = dateFromMilliSecond(value->longLongValue());
    if (const Value* value = present(dictionary, "duration"))
        schedule->duration = value->intValue();
    if (const Value* value = present(dictionary, "alldayEvent"))
        schedule->allDayEvent = value->longLongValue() != 0;
    if (const Value* value = present(dictionary, "repeatType"))
        schedule->repeatType = value->intValue();
    if (const Value* value = present(dictionary, "repeatCount"))
        schedule->repeatCount = value->intValue();
    if (const Value* value = present(dictionary, "repeatFrequency"))
        schedule->repeatFrequency = value->intValue();
    if (const Value* value = present(dictionary, "repeatFinished"))
        schedule->repeatFinished = lenientBool(*value);
    // Each key is paired with a pointer to the member it fills, so another text field takes just
    // one more entry here.
    const std::pair<const char*, OptionalText Schedule::*> texts[] {
        { "calendarType", &Schedule::calendarType },
        { "schTitle", &Schedule::title },
        { "repeatDay", &Schedule::repeatDay },
        { "repeatWeekNumber", &Schedule::repeatWeekNumber },
        { "repeatMonth", &Schedule::repeatMonth },
        { "repeatMonthDay", &Schedule::repeatMonthDay },
        { "repeatYearDay", &Schedule::repeatYearDay },
        { "location", &Schedule::location },
        { "description", &Schedule::description },
        { "uuid", &Schedule::uuid },
    };
    for (const auto& [key, field] : texts) {
        // A value that is neither text nor number sets the field to none, while a missing or null
        // one leaves it untouched.
        if (const Value* value = present(dictionary, key))
            (*schedule).*field = textValue(*value);
    }
    if (const Value* value = present(dictionary, "repeatStopTime")) {
        // Only a text is read here, not a number. A text that stopTimeFrom turns down leaves the
        // schedule without a stop date.
        if (const std::string* text = value->text())
            schedule->repeatStopTime = stopTimeFrom(*text);
    }
    if (const Value* value = present(dictionary, "alarm")) {
        // The alarms may come as a list in one text or as a single number: "5,10" gives two
        // entries and the number 15 gives the one entry "15".
        if (auto text = textValue(*value))
            schedule->alarmString = splitStr(*text, ",");
    }
    return schedule;
}

std::shared_ptr<FriendSchedules> FriendsManager::parseSchedulesJsonData(const Bytes& data) const
{
    auto schedules = std::make_shared<FriendSchedules>();
    auto json = Value::fromJson(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    // A reply that is not a JSON dictionary still gives an object, with default fields and no
    // schedules, so callers do not get a null pointer.
    if (!json || !json->isDictionary())
        return schedules;
    // Read before the list, because the loop below copies this colour into each schedule.
    if (const Value* value = present(*json, "color"))
        schedules->fsColor = value->stringValue();
    if (const Value* value = present(*json, "cid"))
        schedules->cid = static_cast<std::uint64_t>(value->longLongValue());
    if (const Value* value = present(*json, "state"))
        schedules->state = value->stringValue() == "ok";
    if (const Value* list = present(*json, "schlist"); list && list->array()) {
        for (const auto& item : *list->array()) {
            // An item that is no dictionary is not skipped: parseOneSchedule returns a default
            // schedule for it, which joins the list like the others.
            auto schedule = parseOneSchedule(item);
            schedule->color = schedules->fsColor;
            // Called once the schedule's fields have been filled from the reply.
            schedule->calcIsCrossDate();
            schedules->fsList.push_back(std::move(schedule));
        }
    }
    return schedules;
}

std::string FriendsManager::createJsonData(const Schedule& schedule) const
{
    // Every value goes into the object as a text, numbers and flags included: a duration of 60 is
    // written as "60" and an all-day event as "1".
    Value object { ValueDictionary {} };
    auto put = [&](const char* key, std::string text) { object.set(key, Value(std::move(text))); };
    auto putIf = [&](const char* key, const OptionalText& text) {
        if (text)
            put(key, *text);
    };
    // A serverID of 0 stands for a schedule without a server id, and the key is then left out
    // altogether.
    if (schedule.serverID != 0)
        put("scheduleId", std::to_string(schedule.serverID));
    put("calendarType", schedule.calendarType.value_or("S"));
    if (schedule.startTime)
        put("startTime", fullStyleDateTime(*schedule.startTime));
    putIf("schTitle", schedule.title);
    put("duration", std::to_string(schedule.duration));
    put("alldayEvent", schedule.allDayEvent ? "1" : "0");
    put("repeatType", std::to_string(schedule.repeatType));
    put("repeatCount", std::to_string(schedule.repeatCount));
    put("repeatFrequency", std::to_string(schedule.repeatFrequency));
    // These repeat fields are written even when unset, so an unset field and one holding "0" look
    // the same in the upload. The title, location, description and uuid are left out when unset.
    put("repeatDay", schedule.repeatDay.value_or("0"));
    put("repeatWeekNumber", schedule.repeatWeekNumber.value_or("0"));
    put("repeatMonth", schedule.repeatMonth.value_or("0"));
    put("repeatMonthDay", schedule.repeatMonthDay.value_or("0"));
    put("repeatYearDay", schedule.repeatYearDay.value_or("0"));
    if (schedule.repeatStopTime)
        put("repeatStopTime", fullStyleDateTime(*schedule.repeatStopTime));
    putIf("location", schedule.location);
    putIf("description", schedule.description);
    putIf("uuid", schedule.uuid);
    if (!schedule.alarmString.empty())
        put("alarm", joined(schedule.alarmString));
    return object.toJson();
}

FormEncoding FriendsManager::createJsonData(const Schedule& schedule, const Friend& person) const
{
    // The whole schedule travels as one form field whose value is JSON text, next to the friend's
    // id.
    return FormEncoding { { "friendId", std::to_string(person.followingId) }, { "schedule", createJsonData(schedule) } };
}

FormEncoding FriendsManager::createJsonData(const Schedule& schedule, const FriendList& friends) const
{
    std::vector<std::string> ids;
    for (const auto& person : friends) {
        // Null entries are passed over, so the ids 12 and 40 with a null between them give
        // "12,40". A list without friends gives an empty "friendIds".
        if (person)
            ids.push_back(std::to_string(person->followingId));
    }
    return FormEncoding { { "friendIds", joined(ids) }, { "schedule", createJsonData(schedule) } };
}

std::vector<std::string> FriendsManager::splitStr(std::string_view text, std::string_view)
{
    std::vector<std::string> pieces;
    std::size_t from = 0;
    // Empty pieces at the start and between commas are kept, but nothing is added after a final
    // comma: ",5,,10," gives "", "5", "", "10". An empty text gives no pieces at all.
    for (std::size_t comma = text.find(','); comma != std::string_view::npos; comma = text.find(',', from)) {
        pieces.emplace_back(text.substr(from, comma - from));
        from = comma + 1;
    }
    if (from < text.size())
        pieces.emplace_back(text.substr(from));
    return pieces;
}

bool FriendsManager::isSameStringValue(const OptionalText& text, const OptionalText& desText)
{
    // Two unset texts are equal, but an unset text and an empty one are not.
    return text == desText;
}

bool FriendsManager::isSameDateValue(const OptionalDate& date, const OptionalDate& desDate)
{
    // Two missing dates are equal and a missing one differs from any date. Past this line both are
    // set, so they can be dereferenced.
    if (!date || !desDate)
        return !date && !desDate;
    return date->timeIntervalSince1970() == desDate->timeIntervalSince1970();
}

bool FriendsManager::isSameValues(const Schedule& schedule, const Schedule& desSchedule) const
{
    const Schedule& a = schedule;
    const Schedule& b = desSchedule;
    // The serverID, uuid and color are not compared, so schedules that differ only in those count
    // as the same. A field added to Schedule has to be added here too before a change in it is
    // noticed.
    return a.ID == b.ID && a.duration == b.duration && a.repeatType == b.repeatType && a.repeatCount == b.repeatCount
        && a.repeatFrequency == b.repeatFrequency && a.allDayEvent == b.allDayEvent
        && a.repeatFinished == b.repeatFinished && isSameDateValue(a.startTime, b.startTime)
        && isSameDateValue(a.repeatStopTime, b.repeatStopTime) && isSameStringValue(a.calendarType, b.calendarType)
        && isSameStringValue(a.title, b.title) && isSameStringValue(a.location, b.location)
        && isSameStringValue(a.description, b.description) && isSameStringValue(a.repeatMonth, b.repeatMonth)
        && isSameStringValue(a.repeatMonthDay, b.repeatMonthDay) && isSameStringValue(a.repeatDay, b.repeatDay)
        && isSameStringValue(a.repeatWeekNumber, b.repeatWeekNumber)
        && isSameStringValue(a.repeatYearDay, b.repeatYearDay) && sameAlarmTexts(a.alarmString, b.alarmString);
}

}
