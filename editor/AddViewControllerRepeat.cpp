// The editor's side of the repeat rule editor: filling it from the
// schedule, and taking its values over on confirm.

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/LunarDate.h"
#include "Library/CalendarLib/Schedule.h"
#include "app/DaymarkAppDelegate.h"
#include "editor/AddViewController.h"
#include "editor/RepeatSettingViewController.h"
#include "platform/ui/UIViewController.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/ui/UINavigationController.h"
#include "shell/TextViewWithPlaceholder.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace daymark {

namespace {

constexpr std::array<std::string_view, 7> kDayNames { "MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN" };

bool isWeekCode(std::int32_t code)
{
    return code == Schedule::kRepeatWeekly || code == Schedule::kRepeatWorkdays || code == Schedule::kRepeatMonWedFri
        || code == Schedule::kRepeatTueThu;
}

std::optional<LunarDate> lunarOf(NSDate date)
{
    auto* app = DaymarkAppDelegate::shared();
    const LunarCalendar& calendar
        = app && app->lunarCalendar() ? *app->lunarCalendar() : LunarCalendar::defaultLunarCalendarInstance();
    return calendar.calcLunarDate(date);
}

std::shared_ptr<RepeatSettingViewController> makeRepeatScreen()
{
    auto screen = std::dynamic_pointer_cast<RepeatSettingViewController>(
        ViewControllerRegistry::shared().controllerWithClassName("RepeatSettingViewController"));
    return screen ? screen : std::make_shared<RepeatSettingViewController>();
}

}

void AddViewController::setRepeatWithDate(NSDate date, bool allDay)
{
    hidePickerVw();
    auto screen = makeRepeatScreen();
    screen->setRepeatDelegate(this);
    for (int i = 0; i < 7; ++i)
        screen->setAlarmIdx(m_tmpAlarmIdxs[static_cast<std::size_t>(i)] != 0, i);
    screen->setRepeatType(Schedule::kRepeatNone);
    screen->setStartTime(date);
    screen->setIsAllDay(allDay);
    m_repeatScreen = screen;
    pushScreen(screen);
}

void AddViewController::showRepeatSettingView()
{
    m_mainTextVw->resignFirstResponder();
    Schedule& schedule = *m_schedule;
    auto screen = makeRepeatScreen();
    screen->setRepeatDelegate(this);
    for (int i = 0; i < 7; ++i)
        screen->setAlarmIdx(m_tmpAlarmIdxs[static_cast<std::size_t>(i)] != 0, i);
    screen->setRepeatType(schedule.repeatType);
    screen->setStartTime(m_sTime);
    if (schedule.repeatType == Schedule::kRepeatSpan)
        screen->setEndTime(m_sTime.dateByAddingTimeInterval(schedule.duration));
    screen->setIsAllDay(schedule.allDayEvent);
    screen->freqFld()->setText(std::to_string(schedule.repeatFrequency));
    const NSDate epoch = NSDate::dateWithTimeIntervalSince1970(0);
    if (schedule.repeatCount >= 1) {
        screen->setEndTimeType(1);
        screen->countFld()->setText(std::to_string(schedule.repeatCount));
    } else if (schedule.repeatStopTime && schedule.repeatStopTime->timeIntervalSinceDate(epoch) != 0) {
        screen->setEndTimeType(2);
        screen->setEndTime(*schedule.repeatStopTime);
    } else {
        screen->setEndTimeType(0);
    }
    if (isWeekCode(schedule.repeatType)) {
        schedule.repeatType = getSpecialWeekRepeatType();
        screen->setRepeatType(schedule.repeatType);
        for (int i = 0; i < 7; ++i)
            screen->setWeekdayIdx(m_weekdayIdxs[static_cast<std::size_t>(i)] != 0, i);
    }
    if (schedule.repeatType == Schedule::kRepeatMonthly) {
        if (!schedule.repeatMonthDay.value_or("").empty())
            screen->setMonthRepeatType(0);
        else if (!schedule.repeatDay.value_or("").empty())
            screen->setMonthRepeatType(1);
    }
    screen->initForEdit();
    m_repeatScreen = screen;
    pushScreen(screen);
}

void AddViewController::confirmRepeatSettings()
{
    auto screen = m_repeatScreen.lock();
    if (!screen)
        return;
    Schedule& schedule = *m_schedule;
    const std::int32_t code = screen->repeatType();
    // 1. The kind, frequency, start and all-day flag.
    schedule.repeatType = code;
    schedule.repeatFrequency = std::atoi(screen->freqFld()->text().c_str());
    m_sTime = screen->startTime();
    schedule.startTime = m_sTime;
    schedule.allDayEvent = screen->isAllDay();
    // 2. The rule's day fields start over.
    schedule.repeatMonthDay.reset();
    schedule.repeatMonth.reset();
    schedule.repeatDay.reset();
    // 3. Alarms.
    for (int i = 0; i < 7; ++i)
        m_tmpAlarmIdxs[static_cast<std::size_t>(i)] = screen->getAlarmIdx(i) ? 1 : 0;
    // 4. How the repeat ends.
    const NSDate epoch = NSDate::dateWithTimeIntervalSince1970(0);
    switch (screen->endTimeType()) {
    case 2:
        schedule.repeatStopTime = getDatePart(screen->endTime()).dateByAddingTimeInterval(86399);
        schedule.repeatCount = 0;
        break;
    case 1:
        schedule.repeatStopTime = epoch;
        schedule.repeatCount = std::atoi(screen->countFld()->text().c_str());
        break;
    case 0:
        schedule.repeatStopTime = epoch;
        schedule.repeatCount = 0;
        break;
    default:
        break;
    }
    // 5.
    schedule.duration = 0;
    // 6. The rule by kind. Every kind but the lunar ones is Gregorian: a
    // rule changed from lunar must not keep "L".
    schedule.calendarType = "S";
    const auto start = NSCalendar::currentCalendar().components(NSMonthCalendarUnit | NSDayCalendarUnit, m_sTime);
    if (isWeekCode(code)) {
        std::string days;
        for (int i = 0; i < 7; ++i) {
            m_weekdayIdxs[static_cast<std::size_t>(i)] = screen->getWeekdayIdx(i) ? 1 : 0;
            if (screen->getWeekdayIdx(i))
                days += (days.empty() ? "" : ":") + std::string(kDayNames[static_cast<std::size_t>(i)]);
        }
        schedule.repeatDay = days;
        schedule.repeatType = getSpecialWeekRepeatType();
    } else if (code == Schedule::kRepeatMonthly) {
        if (screen->monthRepeatType() != 0) {
            schedule.repeatDay = std::to_string(dayOfWeekInMonth(m_sTime))
                + std::string(kDayNames[static_cast<std::size_t>(weekdayWithMondayFirst(m_sTime) - 1)]);
        } else {
            schedule.repeatMonthDay = std::to_string(start.day);
        }
    } else if (code == Schedule::kRepeatYearly) {
        schedule.repeatMonth = std::to_string(start.month - 1);
        schedule.repeatMonthDay = std::to_string(start.day);
    } else if (code == Schedule::kRepeatLunarMonthly || code == Schedule::kRepeatLunarYearly) {
        if (auto lunar = lunarOf(m_sTime)) {
            if (code == Schedule::kRepeatLunarYearly)
                schedule.repeatMonth = std::to_string(lunar->month - 1);
            schedule.repeatMonthDay = std::to_string(lunar->day);
        }
        schedule.calendarType = "L";
    } else if (code == Schedule::kRepeatSpan) {
        const NSDate from = schedule.allDayEvent ? getDatePart(screen->startTime()) : screen->startTime();
        const NSDate to = schedule.allDayEvent ? getDatePart(screen->endTime()) : screen->endTime();
        schedule.duration = static_cast<std::int32_t>(to.timeIntervalSinceDate(from));
    }
    // 7. A stored schedule is saved at once.
    showEditingButtons();
    if (m_isEdit)
        save();
    updateDateLables(m_sTime);
    reloadAlarmAndContactsVw();
}

}
