/*
 * Carries a schedule's start, all-day flag and repeat rule between its fields, the date panel, the
 * repeat screen and the two labels. A stored weekly rule first goes through loadWeekly, which
 * turns it into a preset where one fits; storedRepeatType is the way back before saving. The fill
 * functions put the rule on the repeat screen, and takeRepeatSettings rebuilds the schedule's rule
 * fields from what was confirmed there. The functions keep no state: the caller owns the schedule,
 * the alarm flags and the weekday flags and passes the same ones each time. Dates are shown in the
 * device's zone, while all-day times are kept as wall times of the schedule's own zone.
 */
#include "editor/ScheduleTimeForm.h"

#include "Library/CalendarLib/AllDayTimes.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/LunarDate.h"
#include "Library/CalendarLib/Schedule.h"
#include "app/DaymarkAppDelegate.h"
#include "editor/CommonDatePickerView.h"
#include "editor/RepeatSettingViewController.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UISwitch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/Text.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace daymark::time_form {

// The position is the weekday flag's index, and the text is what repeatDay stores, so neither
// order nor spelling can change without misreading saved rules.
const std::array<std::string_view, 7> kDayNames { "MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN" };

namespace {

// The weekday presets and the day lists they stand for.
constexpr std::pair<std::int32_t, std::string_view> kPresets[] {
    { Schedule::kRepeatWorkdays, "MON:TUE:WED:THU:FRI" },
    { Schedule::kRepeatMonWedFri, "MON:WED:FRI" },
    { Schedule::kRepeatTueThu, "TUE:THU" },
};

// Fields are those of the current calendar; seconds are not requested, so callers must not read
// them.
NSDateComponents componentsOf(NSDate date)
{
    return NSCalendar::currentCalendar().components(NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit
            | NSHourCalendarUnit | NSMinuteCalendarUnit,
        date);
}

void setAlarms(RepeatSettingViewController& screen, const Flags& alarms)
{
    for (int i = 0; i < 7; ++i)
        screen.setAlarmIdx(alarms[static_cast<std::size_t>(i)] != 0, i);
}

// The rule in words; none where the label keeps its text.
std::optional<std::string> ruleWords(const Schedule& schedule, NSDate start, const Flags& weekdays)
{
    // Empty for a frequency below 2, so the sentence names no interval; a frequency of 3 puts the
    // localized "Every 3" into it.
    const std::string F
        = schedule.repeatFrequency < 2 ? "" : formatString(L("Every %d"), schedule.repeatFrequency);
    const NSDateComponents day = componentsOf(start);
    switch (schedule.repeatType) {
    case Schedule::kRepeatDaily:
        return formatString(L("Every %@ day"), F);
    case Schedule::kRepeatWeekly: {
        static constexpr std::array<const char*, 7> names { "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
            "Saturday", "Sunday" };
        std::vector<std::string> days;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (weekdays[i])
                days.push_back(L(names[i]));
        return formatString(L("Every %@ week %@"), F, componentsJoinedByString(days, " "));
    }
    case Schedule::kRepeatTueThu:
        return L("Every Tuesday Thursday");
    case Schedule::kRepeatMonWedFri:
        return L("Every Monday Wednesday Friday");
    case Schedule::kRepeatWorkdays:
        return L("Every workday");
    case Schedule::kRepeatMonthly:
        // The filled field decides the wording, and the day of the month wins over the weekday.
        // With neither there are no words, and the label keeps its text.
        if (!schedule.repeatMonthDay.value_or("").empty())
            return formatString(L("Every %@ month at %d day"), F, day.day);
        if (!schedule.repeatDay.value_or("").empty())
            return formatString(
                L("Every %@ month at %d weekday %@"), F, dayOfWeekInMonth(start), ChineseWeekdayStr(start));
        return std::nullopt;
    case Schedule::kRepeatYearly:
        return formatString(L("Every %@ year %d month %d day"), F, day.month, day.day);
    case Schedule::kRepeatLunarMonthly: {
        auto lunar = lunarDateOf(start);
        return formatString(L("Lunar every %@ month %@"), F, lunar ? lunar->getLunarDayDisplay() : "");
    }
    case Schedule::kRepeatLunarYearly: {
        auto lunar = lunarDateOf(start);
        return formatString(L("Lunar every %@ year %@"), F, lunar ? lunar->getLunarMonthDayString() : "");
    }
    case Schedule::kRepeatSpan:
        return L("Stage schedule");
    default:
        return std::nullopt;
    }
}

}

std::optional<LunarDate> lunarDateOf(NSDate date)
{
    // Without an application object, or before it has a lunar calendar, the default instance does
    // the conversion.
    auto* app = DaymarkAppDelegate::shared();
    const LunarCalendar& calendar
        = app && app->lunarCalendar() ? *app->lunarCalendar() : LunarCalendar::defaultLunarCalendarInstance();
    return calendar.calcLunarDate(date);
}

// The delegate is passed as a plain pointer, so it has to outlive the panel or be detached through
// closeDatePanel. The values are set before reload and the slide-in, so the panel appears already
// filled.
std::shared_ptr<CommonDatePickerView> openDatePanel(
    UIView& host, CommonDatePickerDelegate* delegate, NSDate start, bool allDay, const Flags& alarms)
{
    auto panel = std::make_shared<CommonDatePickerView>();
    panel->setDelegate(delegate);
    panel->customInit();
    panel->allDaySwitch()->setOn(allDay);
    panel->datePicker()->setDate(start);
    const NSDateComponents time = NSCalendar(NSGregorianCalendar).components(NSHourCalendarUnit | NSMinuteCalendarUnit, start);
    panel->hour = time.hour;
    panel->min = time.minute;
    for (int i = 0; i < 7; ++i)
        panel->setAlarmIdx(alarms[static_cast<std::size_t>(i)] != 0, i);
    panel->reload();
    host.addSubview(panel);
    panel->animationShowPicker();
    return panel;
}

// The picked date is only returned; schedule.startTime stays as it was until the caller sets it.
NSDate takeDatePanel(const CommonDatePickerView& panel, Schedule& schedule, Flags& alarms)
{
    schedule.calendarType = "S";
    schedule.allDayEvent = panel.allDaySwitch()->isOn();
    for (int i = 0; i < 7; ++i)
        alarms[static_cast<std::size_t>(i)] = panel.getAlarmIdx(i) ? 1 : 0;
    return panel.datePicker()->date();
}

// Empties the caller's own pointer, so a second call does nothing. The delegate is cleared first:
// whoever still holds the panel can no longer reach the editor through it.
void closeDatePanel(std::shared_ptr<CommonDatePickerView>& panel)
{
    if (!panel)
        return;
    panel->setDelegate(nullptr);
    panel->removeFromSuperview();
    panel = nullptr;
}

std::shared_ptr<RepeatSettingViewController> makeRepeatScreen()
{
    // The registry hands out a general controller. If the cast yields nothing, a screen is built
    // directly, so the result is never null.
    auto screen = std::dynamic_pointer_cast<RepeatSettingViewController>(
        ViewControllerRegistry::shared().controllerWithClassName("RepeatSettingViewController"));
    return screen ? screen : std::make_shared<RepeatSettingViewController>();
}

bool isWeekCode(std::int32_t code)
{
    return code == Schedule::kRepeatWeekly || code == Schedule::kRepeatWorkdays || code == Schedule::kRepeatMonWedFri
        || code == Schedule::kRepeatTueThu;
}

std::int32_t specialWeekRepeatType(const Schedule& schedule)
{
    // The wording of a preset has no place for an interval. Workdays every 2 weeks must therefore
    // stay weekly, or the label would say "Every workday".
    if (schedule.repeatFrequency != 1)
        return Schedule::kRepeatWeekly;
    // The comparison is on the whole text, so order matters: "MON:WED:FRI" is a preset,
    // "WED:MON:FRI" is not. takeRepeatSettings writes the days Monday first, which fits.
    const std::string days = schedule.repeatDay.value_or("");
    for (const auto& [preset, presetDays] : kPresets)
        if (days == presetDays)
            return preset;
    return Schedule::kRepeatWeekly;
}

std::optional<std::string_view> presetDays(std::int32_t code)
{
    for (const auto& [preset, days] : kPresets)
        if (preset == code)
            return days;
    return std::nullopt;
}

// A preset is not lost by this: its day list stays in repeatDay, from which specialWeekRepeatType
// finds it again.
std::int32_t storedRepeatType(std::int32_t code)
{
    if (presetDays(code))
        return Schedule::kRepeatWeekly;
    return code == Schedule::kRepeatSpan ? Schedule::kRepeatNone : code;
}

// An all-day start picked as 5 May 14:30 here is stored as 5 May 09:00:00 in the schedule's zone;
// the time of day is dropped, the date kept.
NSDate storedStart(NSDate start, bool allDay, const std::optional<std::string>& zone)
{
    if (!allDay)
        return start;
    return allDayStoredTime(localDayOf(start), kAllDayStartSecond, zone);
}

std::optional<NSDate> shownStop(const Schedule& schedule)
{
    // No stop stays no stop. A timed schedule's stop is a real instant and needs no shift between
    // zones.
    if (!schedule.repeatStopTime || !schedule.allDayEvent)
        return schedule.repeatStopTime;
    return allDayTimeInDeviceZone(*schedule.repeatStopTime, schedule.timezone);
}

// "MON:WED" sets flags 0 and 2. An empty text sets none, and a monthly entry such as "2TUE"
// matches no name, so it sets none either.
Flags weekdayFlags(std::string_view repeatDay)
{
    Flags flags {};
    for (const auto& token : componentsSeparatedByString(repeatDay, ":"))
        for (std::size_t i = 0; i < kDayNames.size(); ++i)
            if (token == kDayNames[i])
                flags[i] = 1;
    return flags;
}

void loadWeekly(Schedule& schedule, Flags& weekdays)
{
    // A schedule that already carries a preset is left alone too, with its flags untouched, so
    // this belongs right after reading the stored type.
    if (schedule.repeatType != Schedule::kRepeatWeekly)
        return;
    schedule.repeatType = specialWeekRepeatType(schedule);
    weekdays = weekdayFlags(schedule.repeatDay.value_or(""));
}

void fillNewRepeatScreen(RepeatSettingViewController& screen, const Flags& alarms, NSDate start, bool allDay)
{
    setAlarms(screen, alarms);
    screen.setRepeatType(Schedule::kRepeatNone);
    screen.setStartTime(start);
    screen.setIsAllDay(allDay);
}

void fillRepeatScreen(RepeatSettingViewController& screen, Schedule& schedule, NSDate sTime, const Flags& alarms,
    const Flags& weekdays)
{
    setAlarms(screen, alarms);
    screen.setRepeatType(schedule.repeatType);
    screen.setStartTime(sTime);
    // A span has no end of its own; it is the start plus the duration in seconds.
    if (schedule.repeatType == Schedule::kRepeatSpan)
        screen.setEndTime(sTime.dateByAddingTimeInterval(schedule.duration));
    screen.setIsAllDay(schedule.allDayEvent);
    screen.freqFld()->setText(std::to_string(schedule.repeatFrequency));
    // A stop at the epoch counts as no stop. A count of 1 or more is looked at first and hides any
    // stop time.
    const NSDate epoch = NSDate::dateWithTimeIntervalSince1970(0);
    if (schedule.repeatCount >= 1) {
        screen.setEndTimeType(1);
        screen.countFld()->setText(std::to_string(schedule.repeatCount));
    } else if (schedule.repeatStopTime && *schedule.repeatStopTime != epoch) {
        screen.setEndTimeType(2);
        screen.setEndTime(*shownStop(schedule));
    } else {
        screen.setEndTimeType(0);
    }
    // The preset is worked out again from frequency and day list, since the type may no longer fit
    // them. The schedule and the screen must both get the result, replacing the type set on the
    // screen above.
    if (isWeekCode(schedule.repeatType)) {
        schedule.repeatType = specialWeekRepeatType(schedule);
        screen.setRepeatType(schedule.repeatType);
        for (int i = 0; i < 7; ++i)
            screen.setWeekdayIdx(weekdays[static_cast<std::size_t>(i)] != 0, i);
    }
    // Mode 0 repeats on the day of the month, mode 1 on a weekday of the month. If neither field
    // is filled, the mode is not set here.
    if (schedule.repeatType == Schedule::kRepeatMonthly) {
        if (!schedule.repeatMonthDay.value_or("").empty())
            screen.setMonthRepeatType(0);
        else if (!schedule.repeatDay.value_or("").empty())
            screen.setMonthRepeatType(1);
    }
}

// All-day from 5 May 10:00 to 7 May 09:00 gives two whole days, 172800 seconds without a clock
// change, not the 47 hours between the times. Two times on one day give 0, and an end before the
// start gives a negative length.
std::int32_t spanDuration(NSDate from, NSDate to, bool allDay)
{
    if (allDay) {
        from = getDatePart(from);
        to = getDatePart(to);
    }
    return static_cast<std::int32_t>(to.timeIntervalSinceDate(from));
}

// The rule fields are derived from the start as the screen shows it, and that start is returned.
// schedule.startTime may differ from it, since an all-day start is moved to the schedule's zone.
NSDate takeRepeatSettings(const RepeatSettingViewController& screen, Schedule& schedule, Flags& alarms, Flags& weekdays,
    std::optional<NSDate> noStopTime)
{
    const std::int32_t code = screen.repeatType();
    const NSDate start = screen.startTime();
    schedule.repeatType = code;
    // Text without a leading number reads as 0, which ruleWords words like 1 but
    // specialWeekRepeatType does not accept for a preset.
    schedule.repeatFrequency = std::atoi(screen.freqFld()->text().c_str());
    schedule.allDayEvent = screen.isAllDay();
    // The screen shows dates here; an all-day schedule keeps them as wall
    // times of its own zone, as it stores them.
    schedule.startTime = schedule.allDayEvent ? allDayTimeInScheduleZone(start, schedule.timezone) : start;
    // Cleared before the new kind fills what it needs. A leftover repeatMonthDay would otherwise
    // win in ruleWords and in fillRepeatScreen over a newly chosen monthly weekday.
    schedule.repeatMonthDay.reset();
    schedule.repeatMonth.reset();
    schedule.repeatDay.reset();
    for (int i = 0; i < 7; ++i)
        alarms[static_cast<std::size_t>(i)] = screen.getAlarmIdx(i) ? 1 : 0;

    // Stop time and count exclude each other: each of the three choices sets both fields, so
    // nothing of the earlier choice remains. An unknown choice leaves both as they were.
    switch (screen.endTimeType()) {
    case 2:
        // The last second of the chosen date, on a day of any length.
        schedule.repeatStopTime = schedule.allDayEvent
            ? allDayStopOfDate(localDayOf(screen.endTime()), schedule.timezone)
            : wallTimeOnDate(localDayOf(screen.endTime()), kRepeatStopSecond);
        schedule.repeatCount = 0;
        break;
    case 1:
        schedule.repeatStopTime = noStopTime;
        schedule.repeatCount = std::atoi(screen.countFld()->text().c_str());
        break;
    case 0:
        schedule.repeatStopTime = noStopTime;
        schedule.repeatCount = 0;
        break;
    default:
        break;
    }

    // Only a span sets a length again further down.
    schedule.duration = 0;
    // Every kind but the lunar ones is Gregorian: a rule changed from
    // lunar must not keep "L".
    schedule.calendarType = "S";
    const NSDateComponents day = componentsOf(start);
    // The weekday flags are read for the weekly family only; for other kinds the caller's flags
    // stay as they are.
    if (isWeekCode(code)) {
        std::string days;
        for (std::size_t i = 0; i < kDayNames.size(); ++i) {
            weekdays[i] = screen.getWeekdayIdx(static_cast<int>(i)) ? 1 : 0;
            if (weekdays[i])
                days += (days.empty() ? "" : ":") + std::string(kDayNames[i]);
        }
        schedule.repeatDay = days;
        // The confirmed code is judged anew: weekly with Monday, Wednesday and Friday at frequency
        // 1 becomes the preset, while a workday preset at frequency 2 becomes weekly. This has to
        // follow the lines that set repeatFrequency and repeatDay.
        schedule.repeatType = specialWeekRepeatType(schedule);
    } else if (code == Schedule::kRepeatMonthly) {
        // A start on the second Tuesday is written as "2TUE". The weekday number starts at 1 for
        // Monday, hence the - 1 for the index.
        if (screen.monthRepeatType() != 0)
            schedule.repeatDay = std::to_string(dayOfWeekInMonth(start))
                + std::string(kDayNames[static_cast<std::size_t>(weekdayWithMondayFirst(start) - 1)]);
        else
            schedule.repeatMonthDay = std::to_string(day.day);
    } else if (code == Schedule::kRepeatYearly) {
        // Months are stored counting from 0, days from 1: 5 May becomes month "4" and day "5". The
        // lunar branch does the same.
        schedule.repeatMonth = std::to_string(day.month - 1);
        schedule.repeatMonthDay = std::to_string(day.day);
    } else if (code == Schedule::kRepeatLunarMonthly || code == Schedule::kRepeatLunarYearly) {
        // If the start has no lunar date, month and day stay unset, but the schedule is still
        // marked as lunar.
        if (auto lunar = lunarDateOf(start)) {
            if (code == Schedule::kRepeatLunarYearly)
                schedule.repeatMonth = std::to_string(lunar->month - 1);
            schedule.repeatMonthDay = std::to_string(lunar->day);
        }
        schedule.calendarType = "L";
    } else if (code == Schedule::kRepeatSpan) {
        // Both ends are taken as the screen shows them; schedule.startTime may already be shifted
        // to another zone and would distort the length.
        schedule.duration = spanDuration(start, screen.endTime(), schedule.allDayEvent);
    }
    return start;
}

// Without a repeat, the first label shows the date in the schedule's own calendar and the second
// gives the weekday and the date in the other one. With a repeat, the first holds the rule in
// words and the second its beginning and end.
DateLabels dateLabels(const Schedule& schedule, NSDate date, const Flags& weekdays)
{
    if (schedule.repeatType == Schedule::kRepeatNone) {
        const auto lunar = lunarDateOf(date);
        const NSDateComponents time = componentsOf(date);
        const std::string monthDay = lunar ? lunar->getLunarMonthDayString() : "";
        if (schedule.calendarType.value_or("") == "L") {
            // A date the lunar calendar cannot convert shows year 0 and an empty month and day.
            const int year = lunar ? lunar->year : 0;
            return { schedule.allDayEvent
                    ? formatString("%@ %d%@ %@ %@", L("Lunar"), year, L("Year"), monthDay, L("All day"))
                    : formatString(
                        "%@ %d%@ %@ %02d:%02d", L("Lunar"), year, L("Year"), monthDay, time.hour, time.minute),
                formatString("%@ %@", ChineseWeekdayStr(date), fullStyleDate(date)) };
        }
        return { schedule.allDayEvent ? formatString("%@ %@", fullStyleDate(date), L("All day"))
                                      : formatString("%@ %02d:%02d", fullStyleDate(date), time.hour, time.minute),
            formatString("%@ %@", ChineseWeekdayStr(date), monthDay) };
    }

    DateLabels labels { ruleWords(schedule, date, weekdays), "" };
    // A span is complete here: its two ends already carry their times when it is not all-day, so
    // neither the time nor a stop or count is added.
    if (schedule.repeatType == Schedule::kRepeatSpan) {
        const NSDate end = date.dateByAddingTimeInterval(schedule.duration);
        auto D = [&](NSDate day) { return schedule.allDayEvent ? fullStyleDate(day) : fullStyleDateTime(day); };
        labels.weekLunar = formatString(L("From %@ begin"), D(date)) + formatString(L("To %@ end"), D(end));
        return labels;
    }
    // A rule without words must stay without a value, or the label would be overwritten with a
    // bare time.
    if (!schedule.allDayEvent && labels.date) {
        const NSDateComponents time = componentsOf(date);
        // Apart from the rule's last word, which may be a weekday.
        *labels.date += formatString(labels.date->empty() ? "%02d:%02d" : " %02d:%02d", time.hour, time.minute);
    }
    labels.weekLunar = formatString(L("From %@ begin"), fullStyleDate(date));
    // A stop at or before the epoch is treated as none, and then the count is used. With neither,
    // the label names only the beginning.
    if (schedule.repeatStopTime && *schedule.repeatStopTime > NSDate::dateWithTimeIntervalSince1970(0))
        labels.weekLunar += formatString(L("To %@ end"), fullStyleDate(*shownStop(schedule)));
    else if (schedule.repeatCount >= 1)
        labels.weekLunar += formatString(L("Occur %d times to end"), schedule.repeatCount);
    return labels;
}

// Types are compared as they stand, so a preset differs from the weekly type it is stored as; both
// sides need the same form. An unset day field also differs from an empty one.
bool repeatInfoDiffers(const Schedule& edited, const Schedule& stored)
{
    return edited.startTime != stored.startTime || edited.repeatDay != stored.repeatDay
        || edited.repeatMonth != stored.repeatMonth || edited.repeatMonthDay != stored.repeatMonthDay
        || edited.repeatCount != stored.repeatCount || edited.duration != stored.duration
        || edited.repeatFrequency != stored.repeatFrequency || edited.repeatStopTime != stored.repeatStopTime
        || edited.repeatType != stored.repeatType;
}

}
