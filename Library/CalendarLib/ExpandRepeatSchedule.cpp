#include "Library/CalendarLib/ExpandRepeatSchedule.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/AllDayTimes.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/DayIndex.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/ScheduleRepeatExpand.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <unordered_set>

namespace daymark {

namespace {

constexpr double kDay = 86400;
// 730 days: the window of the daily and weekly members.
constexpr std::int64_t kTwoYears = 63072000;
constexpr std::int64_t kLongWindow = 2012232704;
// 55,115 days.
constexpr std::int64_t kLunarMonthWindow = 4761936000;

bool isWeekdayPreset(std::int32_t repeatType)
{
    return repeatType == Schedule::kRepeatWorkdays || repeatType == Schedule::kRepeatMonWedFri
        || repeatType == Schedule::kRepeatTueThu;
}

// The repeat type whose member serves the schedule.
std::int32_t servedRepeatType(std::int32_t repeatType)
{
    if (isWeekdayPreset(repeatType))
        return Schedule::kRepeatWeekly;
    if (repeatType == Schedule::kRepeatSpan)
        return Schedule::kRepeatNone;
    return repeatType;
}

// A field's ":"-separated tokens as the day index takes them.
std::vector<std::string> tokensOf(const OptionalText& field)
{
    std::vector<std::string> tokens;
    if (!field)
        return tokens;
    for (std::string_view token : ScheduleRepeatExpand::repeatFieldTokens(*field))
        tokens.emplace_back(token);
    return tokens;
}

bool hasField(const OptionalText& field)
{
    return ScheduleRepeatExpand::isRepeatFieldExisted(field);
}

// The rule's weekday names as the numbers of the day index, "1" for MON to
// "7" for SUN, in order; other tokens are left out.
std::vector<std::string> weekdayNumbers(const OptionalText& repeatDay)
{
    static constexpr const char* kNames[] = { "MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN" };
    std::vector<std::string> numbers;
    for (const auto& token : tokensOf(repeatDay)) {
        for (int i = 0; i < 7; ++i) {
            if (token == kNames[i])
                numbers.push_back(std::to_string(i + 1));
        }
    }
    return numbers;
}

// Cuts a window at the schedule's stop; false when the stop leaves it
// nothing. The rule's days are whole local days up to the stop's, so the
// first window keeps the first occurrence when the stop falls on its day:
// a series whose stop is its own start (one occurrence left, an UNTIL on
// the start) still has that occurrence.
bool stopWindow(const OptionalDate& stop, NSDate start, ExpandRepeatSchedule::Window& window)
{
    if (!stop)
        return true;
    if (window.from == start && localDayOf(*stop) == localDayOf(start)) {
        window.to = std::max(window.from, *stop);
        return true;
    }
    if (!(window.from < *stop))
        return false;
    if (window.to > *stop)
        window.to = *stop;
    return true;
}

}

ExpandRepeatSchedule::ExpandRepeatSchedule(std::shared_ptr<CalendarManager> manager)
    : calendarManager(std::move(manager))
{
}

ExpandRepeatSchedule::~ExpandRepeatSchedule() = default;

std::optional<ExpandRepeatSchedule::DateList> ExpandRepeatSchedule::expandSchedule(
    Schedule& schedule, std::int32_t expandType)
{
    const std::int32_t given = schedule.repeatType;
    const std::int32_t served = servedRepeatType(given);
    ExpandRepeatSchedule* member = this;
    while (member && member->repeatType != served)
        member = member->nextExpander();
    if (!member)
        return std::nullopt;

    schedule.repeatType = served;
    // A stop time at the epoch is how an absent one arrives from some rows.
    if (schedule.repeatStopTime && schedule.repeatStopTime->timeIntervalSince1970() == 0)
        schedule.repeatStopTime.reset();
    // An all-day schedule's days are dates: its instances are made on the
    // dates it was written for, at the same wall time in the device's zone,
    // so that every reader of instances takes their local day. The stored
    // schedule keeps its own times.
    const OptionalDate givenStart = schedule.startTime;
    const OptionalDate givenStop = schedule.repeatStopTime;
    const OptionalText givenZone = schedule.timezone;
    ScheduleExceptList givenExcepts;
    if (schedule.allDayEvent) {
        if (schedule.startTime)
            schedule.startTime = allDayTimeInDeviceZone(*schedule.startTime, schedule.timezone);
        if (schedule.repeatStopTime)
            schedule.repeatStopTime = allDayTimeInDeviceZone(*schedule.repeatStopTime, schedule.timezone);
        // Its exceptions are dates too, named in the same zone.
        givenExcepts = schedule.except;
        schedule.except = exceptionsInDeviceZone(givenExcepts, schedule.timezone);
        schedule.timezone = NSTimeZone::defaultTimeZone().name();
    }
    std::optional<DateList> result = DateList {};
    switch (expandType) {
    case kExpandCreate:
    case kExpandCompute:
        result = member->createScheduleExpand(schedule);
        break;
    case kExpandUpdate:
        result = member->updateScheduleExpand(schedule);
        break;
    case kExpandRemove:
        result = member->removeScheduleExpand(schedule);
        break;
    case kExpandResume:
        if (auto resumed = member->resumeScheduleExpand(schedule))
            result = std::move(*resumed);
        break;
    default:
        NSLog("unknow expand type.");
        break;
    }
    schedule.repeatType = given;
    if (schedule.allDayEvent) {
        schedule.startTime = givenStart;
        schedule.repeatStopTime = givenStop;
        schedule.timezone = givenZone;
        schedule.except = std::move(givenExcepts);
    }
    return result;
}

std::optional<ExpandRepeatSchedule::DateList> ExpandRepeatSchedule::expandScheduleById(
    std::uint64_t scheduleId, std::int32_t expandType)
{
    auto schedule = calendarManager->findFullSchedule(scheduleId);
    if (!schedule)
        return std::nullopt;
    return expandSchedule(*schedule, expandType);
}

void ExpandRepeatSchedule::setPendingExpansions(std::vector<PendingExpansion>* pending)
{
    for (ExpandRepeatSchedule* member = this; member; member = member->nextExpander())
        member->m_pending = pending;
}

ExpandRepeatSchedule::DateList ExpandRepeatSchedule::createScheduleExpand(Schedule& schedule)
{
    ScheduleExpander expander;
    expander.expandToDate = schedule.startTime;
    expander.scheduleId = schedule.ID;
    m_heldDates.clear();
    if (!m_saveToDatabase)
        return processExpanding(schedule, expander);
    // A schedule saved on its own is written as a batch of one: its state
    // and its instances in one transaction through the batch's statements,
    // then its alarms, instead of a write for the state, one for the
    // instances and one more for the state's end.
    std::vector<PendingExpansion> own;
    const bool alone = m_pending == nullptr;
    if (alone)
        m_pending = &own;
    DateList dates = processExpanding(schedule, expander);
    m_pending->push_back({ expander, schedule, std::move(m_heldDates), m_replacing });
    m_heldDates.clear();
    if (alone) {
        m_pending = nullptr;
        PendingExpansion& expansion = own.front();
        if (calendarManager->createScheduleExpansions({ { &expansion.state,
                static_cast<std::int64_t>(schedule.calendarId), &expansion.dates, expansion.replaces } }))
            AlarmManager::getDefaultManager().registerAlarmOfSchedule(schedule, expansion.dates);
    }
    return dates;
}

ExpandRepeatSchedule::DateList ExpandRepeatSchedule::updateScheduleExpand(Schedule& schedule)
{
    if (!m_saveToDatabase) {
        removeScheduleExpand(schedule);
        return createScheduleExpand(schedule);
    }
    // The old state and instances give way in the transaction that stores
    // the new ones: a save is one commit, a failed one leaves the schedule
    // as it was stored (its notifications too, which the registration after
    // a stored save replaces), and the instances whose dates stay are not
    // written at all.
    m_replacing = true;
    DateList dates = createScheduleExpand(schedule);
    m_replacing = false;
    return dates;
}

ExpandRepeatSchedule::DateList ExpandRepeatSchedule::removeScheduleExpand(Schedule& schedule)
{
    if (m_saveToDatabase) {
        calendarManager->removeScheduleExpandInstanceByScheduleId(schedule.ID);
        calendarManager->removeScheduleExpanderByScheduleId(schedule.ID);
    }
    if (m_expandDelegate)
        m_expandDelegate->instanceOfScheduleWillBeRemoved(schedule.ID);
    return {};
}

std::optional<ExpandRepeatSchedule::DateList> ExpandRepeatSchedule::resumeScheduleExpand(Schedule& schedule)
{
    if (!m_saveToDatabase)
        return std::nullopt;
    auto expander = calendarManager->getScheduleExpanderByScheduleId(schedule.ID);
    if (!expander)
        return std::nullopt;
    if (expander->isDone)
        return DateList {};
    if (repeatType == Schedule::kRepeatNone) {
        // The one pass of a schedule without repeat ran when its state was
        // made; a state left unfinished by a pass cut short must not add a
        // second instance.
        expander->setIsDone(true);
        calendarManager->updateScheduleExpander(*expander);
        return DateList {};
    }
    DateList dates = processExpanding(schedule, *expander);
    calendarManager->updateScheduleExpander(*expander);
    return dates;
}

ExpandRepeatSchedule::DateList ExpandRepeatSchedule::processExpanding(Schedule& schedule, ScheduleExpander& expander)
{
    DateList dates;
    if (schedule.startTime) {
        dates.push_back(*schedule.startTime);
        expandDuration(schedule, dates);
        if (m_saveToDatabase)
            saveExpandInstance(schedule, expander, dates);
    }
    expander.setIsDone(true);
    afterProcessExpand(schedule, dates);
    return dates;
}

std::optional<ExpandRepeatSchedule::Window> ExpandRepeatSchedule::openWindow(
    const Schedule& schedule, ScheduleExpander& expander) const
{
    // A schedule without a start, a stop not after the window's start and
    // a used-up count can give nothing more: the state is marked done, so
    // that nothing asks to resume it again.
    if (!schedule.startTime) {
        expander.setIsDone(true);
        return std::nullopt;
    }
    const NSDate start = *schedule.startTime;
    Window window;
    window.from = expander.expandToDate.value_or(start);
    window.to = window.from.dateByAddingTimeInterval(static_cast<double>(expandStep));
    if (window.to > dateOf2051)
        window.to = dateOf2051;
    if (!stopWindow(schedule.repeatStopTime, start, window)) {
        expander.setIsDone(true);
        return std::nullopt;
    }
    const std::int32_t count = schedule.repeatCount;
    const std::int64_t remaining = std::int64_t { count } - expander.instanceCount;
    if (remaining < 0 || (remaining == 0 && count != 0)) {
        expander.setIsDone(true);
        return std::nullopt;
    }
    window.remaining = count == 0 ? 0 : static_cast<std::int32_t>(remaining);
    // A resumed pass starts on the day after the last one's end: the day
    // index answers whole days, so that day's dates are already stored.
    window.queryFrom = window.from == start
        ? window.from
        : startOfLocalDay(GregorianDay::fromDayNumber(localDayOf(window.from).dayNumber() + 1));
    return window;
}

ExpandRepeatSchedule::DateList ExpandRepeatSchedule::repeatingPass(
    Schedule& schedule, ScheduleExpander& expander, const RuleQuery& query)
{
    const auto window = openWindow(schedule, expander);
    if (!window)
        return {};
    // A frequency below 1 (the server's or a link's) selects no period.
    const std::optional<DateList> found = schedule.repeatFrequency >= 1 ? query(*window) : std::optional<DateList> {};
    DateList kept;
    if (found) {
        // An excepted occurrence goes with all its days, and only its own:
        // the days a kept one runs into stay, excepted or not.
        kept = filterSchedule(schedule, *found, schedule.except);
        expandDuration(schedule, kept);
        // A pass whose instances were not stored leaves the state where it
        // was, so that the next resume makes them again.
        if (m_saveToDatabase && !saveExpandInstance(schedule, expander, kept))
            return {};
    }
    expander.expandToDate = window->to;
    // The count counts the rule's occurrences, excepted ones included and
    // the copies for further days left out, as a COUNT of iCalendar does.
    static const DateList none;
    const DateList& countedDates = found ? *found : none;
    if (schedule.repeatCount != 0) {
        expander.instanceCount += static_cast<std::int32_t>(countedDates.size());
        if (expander.instanceCount == schedule.repeatCount)
            expander.setIsDone(true);
    }
    if (window->to == dateOf2051 || (schedule.repeatStopTime && !(window->to < *schedule.repeatStopTime)))
        expander.setIsDone(true);
    // Rule fields that ask no query give no date in any window.
    if (!found)
        expander.setIsDone(true);
    afterProcessExpand(schedule, countedDates);
    return kept;
}

ExpandRepeatSchedule::DateList ExpandRepeatSchedule::datesBeyondReach(
    const Schedule& schedule, const ScheduleExpander& state, NSDate from, NSDate to) const
{
    const std::int32_t served = servedRepeatType(schedule.repeatType);
    const ExpandRepeatSchedule* member = this;
    while (member && member->repeatType != served)
        member = member->nextExpander();
    if (!member || served == Schedule::kRepeatNone || state.isDone || !state.expandToDate || !schedule.startTime
        || schedule.repeatFrequency < 1)
        return {};
    Schedule rule = schedule;
    rule.repeatType = served;
    if (rule.repeatStopTime && rule.repeatStopTime->timeIntervalSince1970() == 0)
        rule.repeatStopTime.reset();

    // The window a resumed pass would open, running on to the range's end.
    Window window;
    window.from = *state.expandToDate;
    window.to = to < dateOf2051 ? to : dateOf2051;
    if (!stopWindow(rule.repeatStopTime, *rule.startTime, window))
        return {};
    const std::int64_t remaining = std::int64_t { rule.repeatCount } - state.instanceCount;
    if (rule.repeatCount != 0 && remaining <= 0)
        return {};
    window.remaining = rule.repeatCount == 0 ? 0 : static_cast<std::int32_t>(remaining);
    window.queryFrom = window.from == *rule.startTime
        ? window.from
        : startOfLocalDay(GregorianDay::fromDayNumber(localDayOf(window.from).dayNumber() + 1));
    // Without a count nothing before the range matters but the dates whose
    // copies reach into it: the frequency's rhythm runs from the first day,
    // wherever the query starts.
    if (rule.repeatCount == 0) {
        const NSDate reaching = getDatePart(from.dateByAddingTimeInterval(-static_cast<double>(std::max(rule.duration, 0))));
        if (window.queryFrom < reaching)
            window.queryFrom = reaching;
    }
    if (window.queryFrom > window.to)
        return {};
    std::optional<DateList> found = member->datesInWindow(rule, window);
    if (!found)
        return {};
    DateList kept = filterSchedule(rule, *found, rule.except);
    expandDuration(rule, kept);
    DateList dates;
    for (const NSDate date : kept) {
        if (!(date < from) && !(date > to))
            dates.push_back(date);
    }
    std::sort(dates.begin(), dates.end());
    return dates;
}

bool ExpandRepeatSchedule::expandDuration(const Schedule& schedule, DateList& dates) const
{
    if (schedule.startTime && *schedule.startTime > dateOf2051)
        return false;
    std::int64_t remaining = schedule.duration;
    DateList current = dates;
    DateList next;
    while (remaining >= 1) {
        next.clear();
        bool passed2051 = false;
        for (const NSDate date : current) {
            const bool wholeDay = remaining >= static_cast<std::int64_t>(kDay);
            const NSDate copy = date.dateByAddingTimeInterval(wholeDay ? kDay : static_cast<double>(remaining));
            if (copy > dateOf2051) {
                passed2051 = true;
                break;
            }
            // The end is not part of the occurrence: one that ends at
            // midnight is not on the day that begins there.
            const bool endsAtMidnight = remaining <= static_cast<std::int64_t>(kDay) && copy == getDatePart(copy);
            if ((wholeDay || !isSameDay(copy, date)) && !endsAtMidnight)
                next.push_back(copy);
        }
        dates.insert(dates.end(), next.begin(), next.end());
        if (passed2051)
            break;
        std::swap(current, next);
        remaining -= static_cast<std::int64_t>(kDay);
    }
    return true;
}

ExpandRepeatSchedule::DateList ExpandRepeatSchedule::filterSchedule(
    const Schedule&, const DateList& dates, const ScheduleExceptList& filter)
{
    std::unordered_set<std::int64_t> excepted;
    for (const auto& except : filter) {
        if (except && except->exceptDate)
            excepted.insert(toMilliSecond(getDatePart(*except->exceptDate)));
    }
    if (excepted.empty())
        return dates;
    DateList kept;
    for (const NSDate date : dates) {
        if (!excepted.contains(toMilliSecond(getDatePart(date))))
            kept.push_back(date);
    }
    return kept;
}

bool ExpandRepeatSchedule::saveExpandInstance(
    const Schedule& schedule, const ScheduleExpander& expander, const DateList& dates)
{
    if (m_pending) {
        m_heldDates = dates;
        return true;
    }
    // Alarms only for instances that are stored.
    if (!calendarManager->createScheduleInstances(schedule.ID, static_cast<std::int64_t>(schedule.calendarId), dates))
        return false;
    AlarmManager& registrar = AlarmManager::getDefaultManager();
    // The registrar replaces every notification of the schedule. A resumed
    // pass adds dates after those already stored, whose notifications still
    // count: it hands over the stored instances within the horizon instead.
    const bool resumed = expander.expandToDate && schedule.startTime && *expander.expandToDate != *schedule.startTime;
    if (!resumed) {
        registrar.registerAlarmOfSchedule(schedule, dates);
        return true;
    }
    DateList stored;
    const NSDate horizon = NSDate::date().dateByAddingTimeInterval(AlarmManager::kRegisterHorizon);
    for (const auto& instance : calendarManager->findUnRegisterAlarmOfSchedule(schedule.ID, horizon)) {
        if (instance->startTime)
            stored.push_back(*instance->startTime);
    }
    registrar.registerAlarmOfSchedule(schedule, std::move(stored));
    return true;
}

bool ExpandRepeatSchedule::afterProcessExpand(const Schedule& schedule, const DateList& dates)
{
    if (m_expandDelegate)
        m_expandDelegate->afterProcessExpand(schedule, dates);
    return true;
}

// ---- The members of the repeat types ----

namespace {

struct TimeOfDay {
    std::int32_t hour { 0 };
    std::int32_t minute { 0 };
};

TimeOfDay timeOfDayOf(const Schedule& schedule)
{
    if (!schedule.startTime)
        return {};
    const DateInformation start = dateInformation(*schedule.startTime);
    return { start.hour, start.minute };
}

// The rule's days of the window, matched in the day index in memory
// rather than queried from its file: a monthly, yearly or lunar window
// spans decades of days. Gregorian rules go on past the lunar calendar's
// end up to the window's; lunar rules end with it. Without the file the
// store has no day index, and no rule finds a day, as before.
ExpandRepeatSchedule::DateList findDays(const CalendarManager& manager, const DaySelection& selection,
    const Schedule& schedule, std::int32_t start, const ExpandRepeatSchedule::Window& window)
{
    if (!manager.lunarSolarTableDB.queue())
        return {};
    const TimeOfDay time = timeOfDayOf(schedule);
    return DayIndex::shared().find(selection,
        DayRange {
            window.queryFrom, window.to, window.remaining, schedule.repeatFrequency, start, time.hour, time.minute });
}

// The period count of the schedule's first day in the day index, 0 when
// the day is not in it (a lunar count after the lunar calendar's end is 0
// too, and no day matches a lunar rule there).
std::int32_t periodOfStart(const Schedule& schedule, DaySelection::Period period)
{
    const std::optional<DayIndexRow> row = DayIndex::shared().dayOf(*schedule.startTime);
    return row ? static_cast<std::int32_t>(DaySelection::periodOf(*row, period)) : 0;
}

// The length of a member's window.
constexpr std::int64_t windowOf(std::int32_t repeatType)
{
    switch (repeatType) {
    case Schedule::kRepeatDaily:
    case Schedule::kRepeatWeekly:
        return kTwoYears;
    case Schedule::kRepeatLunarMonthly:
        return kLunarMonthWindow;
    default:
        return kLongWindow;
    }
}

}

template <std::int32_t Type>
ExpandRuleRepeatSchedule<Type>::ExpandRuleRepeatSchedule(std::shared_ptr<CalendarManager> manager)
    : ExpandRepeatSchedule(std::move(manager))
{
    repeatType = Type;
    expandStep = windowOf(Type);
}

template <std::int32_t Type>
ExpandRepeatSchedule::DateList ExpandRuleRepeatSchedule<Type>::processExpanding(
    Schedule& schedule, ScheduleExpander& expander)
{
    return repeatingPass(schedule, expander, [&](const Window& window) { return ruleDates(schedule, window); });
}

template <>
std::optional<ExpandRepeatSchedule::DateList> ExpandDayRepeatSchedule::ruleDates(
    const Schedule& schedule, const Window& window) const
{
    // Days are counted from the schedule's first day, so that a resumed
    // window keeps the frequency's rhythm.
    return findDays(*calendarManager, DaySelection::everyDay(), schedule,
        periodOfStart(schedule, DaySelection::Period::Day), window);
}

template <>
std::optional<ExpandRepeatSchedule::DateList> ExpandWeekRepeatSchedule::ruleDates(
    const Schedule& schedule, const Window& window) const
{
    return findDays(*calendarManager, DaySelection::weekDays(weekdayNumbers(schedule.repeatDay)), schedule,
        periodOfStart(schedule, DaySelection::Period::Week), window);
}

template <>
std::optional<ExpandRepeatSchedule::DateList> ExpandMonthRepeatSchedule::ruleDates(
    const Schedule& schedule, const Window& window) const
{
    const DateInformation start = dateInformation(*schedule.startTime);
    const std::int32_t startMonth = 12 * (start.year - 1901) + start.month;
    if (hasField(schedule.repeatMonthDay))
        return findDays(*calendarManager, DaySelection::solarMonthDays(tokensOf(schedule.repeatMonthDay)), schedule,
            startMonth, window);
    if (hasField(schedule.repeatDay))
        return findDays(*calendarManager, DaySelection::solarMonthWeekDays(tokensOf(schedule.repeatDay)), schedule,
            startMonth, window);
    return std::nullopt;
}

template <>
std::optional<ExpandRepeatSchedule::DateList> ExpandYearRepeatSchedule::ruleDates(
    const Schedule& schedule, const Window& window) const
{
    if (!hasField(schedule.repeatMonth))
        return std::nullopt;
    const std::int32_t month = intValue(*schedule.repeatMonth) + 1;
    const std::int32_t startYear = dateInformation(*schedule.startTime).year;
    if (hasField(schedule.repeatMonthDay))
        return findDays(*calendarManager, DaySelection::solarYearMonthDays(month, tokensOf(schedule.repeatMonthDay)),
            schedule, startYear, window);
    if (hasField(schedule.repeatDay))
        return findDays(*calendarManager, DaySelection::solarYearMonthWeekDays(month, tokensOf(schedule.repeatDay)),
            schedule, startYear, window);
    return std::nullopt;
}

template <>
std::optional<ExpandRepeatSchedule::DateList> ExpandLunarMonthRepeatSchedule::ruleDates(
    const Schedule& schedule, const Window& window) const
{
    if (!schedule.repeatMonthDay)
        return std::nullopt;
    return findDays(*calendarManager, DaySelection::lunarMonthDays(tokensOf(schedule.repeatMonthDay)), schedule,
        periodOfStart(schedule, DaySelection::Period::LunarMonth), window);
}

template <>
std::optional<ExpandRepeatSchedule::DateList> ExpandLunarYearRepeatSchedule::ruleDates(
    const Schedule& schedule, const Window& window) const
{
    if (!hasField(schedule.repeatMonth) || !hasField(schedule.repeatMonthDay))
        return std::nullopt;
    const auto lunarStart = LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(*schedule.startTime);
    if (!lunarStart)
        return std::nullopt;
    const std::int32_t month = intValue(*schedule.repeatMonth) + 1;
    return findDays(*calendarManager,
        DaySelection::lunarYearMonthDays(
            month, tokensOf(schedule.repeatMonthDay), lunarStart->leap && lunarStart->month == month),
        schedule, lunarStart->year, window);
}

std::unique_ptr<ExpandRepeatSchedule> ExpandRepeatSchedule::makeChain(
    std::shared_ptr<CalendarManager> manager, RepeatScheduleExpandDelegate* delegate, bool saveToDatabase)
{
    std::vector<std::unique_ptr<ExpandRepeatSchedule>> members;
    members.push_back(std::make_unique<ExpandRepeatSchedule>(manager));
    members.push_back(std::make_unique<ExpandDayRepeatSchedule>(manager));
    members.push_back(std::make_unique<ExpandWeekRepeatSchedule>(manager));
    members.push_back(std::make_unique<ExpandMonthRepeatSchedule>(manager));
    members.push_back(std::make_unique<ExpandYearRepeatSchedule>(manager));
    members.push_back(std::make_unique<ExpandLunarMonthRepeatSchedule>(manager));
    members.push_back(std::make_unique<ExpandLunarYearRepeatSchedule>(manager));
    std::unique_ptr<ExpandRepeatSchedule> chain;
    for (auto member = members.rbegin(); member != members.rend(); ++member) {
        (*member)->setExpandDelegate(delegate);
        (*member)->setSaveToDatabase(saveToDatabase);
        (*member)->setNextExpander(std::move(chain));
        chain = std::move(*member);
    }
    return chain;
}

}
