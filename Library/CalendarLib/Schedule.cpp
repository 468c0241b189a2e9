#include "Library/CalendarLib/Schedule.h"

#include "Library/CalendarLib/AllDayTimes.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/MonthWeekDay.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/Text.h"

#include <array>
#include <limits>
#include <vector>

namespace daymark {

namespace {

std::string localized(std::string_view key)
{
    return NSLocalizedString(key, "");
}

// The weekdays a weekly rule names in repeatDay, Monday first and each
// once, by their localized names; empty when it names none.
std::string weeklyDayNames(const OptionalText& repeatDay)
{
    static constexpr std::array<const char*, 7> kKeys { "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
        "Saturday", "Sunday" };
    std::array<bool, 7> named {};
    for (const auto& token : componentsSeparatedByString(repeatDay.value_or(""), ":")) {
        if (int weekday = weekdayFromName(stringByTrimmingWhitespace(token)); weekday != 0)
            named[static_cast<std::size_t>(weekday - 1)] = true;
    }
    std::vector<std::string> names;
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (named[i])
            names.push_back(localized(kKeys[i]));
    }
    return componentsJoinedByString(names, " ");
}

bool isGiven(const OptionalText& list)
{
    return list && !list->empty();
}

// "yyyy-MM-dd" or, with the time, "yyyy-MM-dd HH:mm"; empty without a date.
std::string dateText(const OptionalDate& date, bool withTime)
{
    if (!date)
        return {};
    return withTime ? fullStyleDateTime(*date) : fullStyleDate(*date);
}

}

std::shared_ptr<Schedule> Schedule::copyWithZone() const
{
    auto copy = std::make_shared<Schedule>();
    copy->ID = ID;
    copy->calendarId = calendarId;
    copy->ownerId = ownerId;
    copy->calendarUuid = calendarUuid;
    copy->syncState = syncState;
    copy->created = created;
    copy->modified = modified;
    copy->startTime = startTime;
    copy->timezone = timezone;
    copy->duration = duration;
    copy->allDayEvent = allDayEvent;
    copy->accessType = accessType;
    copy->statusBusy = statusBusy;
    copy->calendarType = calendarType;
    copy->title = title;
    copy->location = location;
    copy->description = description;
    copy->url = url;
    copy->checkCompleted = checkCompleted;
    copy->repeatType = repeatType;
    copy->repeatFinished = repeatFinished;
    copy->repeatStopTime = repeatStopTime;
    copy->repeatCount = repeatCount;
    copy->repeatFrequency = repeatFrequency;
    copy->repeatMonth = repeatMonth;
    copy->repeatMonthDay = repeatMonthDay;
    copy->repeatDay = repeatDay;
    copy->repeatWeekNumber = repeatWeekNumber;
    copy->repeatYearDay = repeatYearDay;
    copy->isCrossDate = isCrossDate;
    copy->uuid = uuid;
    copy->alarmString = alarmString;
    copy->serverID = serverID;
    return copy;
}

NSComparisonResult Schedule::compare(const Schedule& other) const
{
    return compareDates(startTime, other.startTime);
}

bool Schedule::isEqual(const Schedule* other) const
{
    if (other == this)
        return true;
    if (!other || !title || !other->title || *title != *other->title)
        return false;
    if (allDayEvent != other->allDayEvent)
        return false;
    return startTime && other->startTime && startTime->isEqual(*other->startTime);
}

std::string Schedule::getTimeLabelText() const
{
    if (allDayEvent)
        return "全天";
    DateInformation information;
    if (startTime)
        information = dateInformation(*startTime);
    return formatString("%02d:%02d", information.hour, information.minute);
}

bool Schedule::calcIsCrossDate()
{
    // Milliseconds in 64 bits: a span of more than 24.8 days overflows a
    // 32-bit product of the duration and 1000.
    // The sum saturates: a start at the edge of 64-bit milliseconds (a
    // record from outside) must not overflow, and such a start has no
    // midnight after it to cross anyway.
    auto plus = [](std::int64_t a, std::int64_t b) {
        std::int64_t sum = 0;
        if (__builtin_add_overflow(a, b, &sum))
            return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
        return sum;
    };
    std::int64_t start = startTime ? toMilliSecond(*startTime) : 0;
    // The midnight that ends the start's day, by the calendar: a day of 23
    // or 25 hours ends at its own midnight, not 24 hours on.
    const NSDate nextMidnight
        = startOfLocalDay(GregorianDay::fromDayNumber(localDayOf(dateFromMilliSecond(start)).dayNumber() + 1));
    std::int64_t end = plus(start, std::int64_t { duration } * 1000);
    if (nextMidnight < dateFromMilliSecond(end)) {
        isCrossDate = true;
        return true;
    }
    return false;
}

std::string Schedule::repeatInfoString() const
{
    // An all-day schedule names the dates it was written for, as the device
    // shows them.
    const std::string here = NSTimeZone::defaultTimeZone().name();
    if (allDayEvent && timezone.value_or("") != here) {
        Schedule shown = *this;
        shown.timezone = here;
        if (startTime)
            shown.startTime = allDayTimeInDeviceZone(*startTime, timezone);
        if (repeatStopTime && repeatStopTime->timeIntervalSince1970() != 0)
            shown.repeatStopTime = allDayTimeInDeviceZone(*repeatStopTime, timezone);
        return shown.repeatInfoString();
    }
    CFGregorianDate gregorian;
    std::string weekdayName;
    int weekOfMonth = 0;
    if (startTime) {
        gregorian = getGregorianDate(*startTime);
        weekdayName = ChineseWeekdayStr(*startTime);
        weekOfMonth = dayOfWeekInMonth(*startTime);
    }
    std::optional<LunarDate> lunar;
    if (startTime)
        lunar = LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(*startTime);
    const int month = gregorian.month;
    const int day = gregorian.day;

    std::string rule;
    switch (repeatType) {
    case kRepeatDaily:
        // The exported text names the start's weekday; the editor's own
        // summary of a daily rule does not (it has a text of its own).
        rule = formatString(localized("Every %@ day repeat %@"), repeatFrequency, weekdayName);
        break;
    case kRepeatWeekly:
        // A weekly rule on chosen weekdays names them: the start's own
        // weekday is only one of them.
        if (std::string days = weeklyDayNames(repeatDay); !days.empty())
            rule = formatString(localized("Every %@ week repeat %@"), repeatFrequency, days);
        else
            rule = formatString(localized("Every %@ week repeat"), repeatFrequency);
        break;
    case kRepeatMonthly:
        rule = formatString(localized("Every %@ month repeat"), repeatFrequency);
        if (isGiven(repeatMonthDay))
            rule += formatString(localized("Day ordinal %d"), day);
        else if (isGiven(repeatDay))
            rule += formatString(localized("Ordinal %d weekday %@"), weekOfMonth, weekdayName);
        break;
    case kRepeatYearly:
        rule = formatString(localized("Every %@ year repeat %d month %d day"), repeatFrequency, month, day);
        if (isGiven(repeatDay))
            rule += formatString(localized("Ordinal %d weekday %@"), weekOfMonth, weekdayName);
        break;
    case kRepeatLunarMonthly:
        rule = formatString(localized("Lunar every %@ month repeat %@"), repeatFrequency,
            lunar ? lunar->getLunarDayDisplay() : std::string());
        break;
    case kRepeatLunarYearly:
        rule = formatString(localized("Lunar every %@ year repeat %@"), repeatFrequency,
            lunar ? lunar->getLunarMonthDayString() : std::string());
        break;
    case kRepeatTueThu:
        rule = localized("Every Tuesday Thursday");
        break;
    case kRepeatMonWedFri:
        rule = localized("Every Monday Wednesday Friday");
        break;
    case kRepeatWorkdays:
        rule = localized("Every workday");
        break;
    case kRepeatSpan:
        rule = formatString("%@\n", localized("Stage schedule"));
        break;
    default:
        break;
    }

    if (repeatType == kRepeatNone) {
        if (allDayEvent)
            return "普通日程 " + formatString("%@ 全天", dateText(startTime, false));
        return "普通日程 " + dateText(startTime, true);
    }
    if (repeatType == kRepeatSpan) {
        return rule + formatString(localized("From %@ begin"), dateText(startTime, !allDayEvent)) + "\n"
            + formatString(localized("To %@ end"), dateText(repeatStopTime, !allDayEvent));
    }
    std::string text = rule;
    // The pieces follow one another as they are: the translations carry
    // whatever space they want, and readers of the export take the text as
    // it has always been written.
    if (!allDayEvent)
        text += formatString("%02d:%02d", gregorian.hour, gregorian.minute);
    text += formatString(localized("From %@ begin"), dateText(startTime, false));
    if (repeatCount != 0)
        text += formatString(localized("Occur %@ times to end"), repeatCount);
    else if (repeatStopTime)
        text += formatString(localized("To %@ end"), dateText(repeatStopTime, false));
    return text;
}

std::shared_ptr<Alarm> Schedule::updateAlarmAtIndex(std::int32_t index) const
{
    switch (repeatType) {
    case kRepeatNone:
    case kRepeatDaily:
    case kRepeatWeekly:
    case kRepeatLunarMonthly:
    case kRepeatMonthly:
    case kRepeatLunarYearly:
    case kRepeatYearly:
        break;
    default:
        return nullptr;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= scheduleAlarm.size())
        return nullptr;
    return scheduleAlarm[static_cast<std::size_t>(index)];
}

}
