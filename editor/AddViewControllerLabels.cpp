// The schedule editor's date labels and information block: texts computed
// from the editor's state and the schedule, never written to the store.

#include "editor/AddViewController.h"

#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/Schedule.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIRichTextLabel.h"
#include "shell/SkinManager.h"
#include "shell/TextViewWithPlaceholder.h"

#include <array>

namespace daymark {

namespace {

std::string L(std::string_view key) { return NSLocalizedString(key, ""); }

std::string joined(const std::vector<std::string>& items, std::string_view separator)
{
    std::string out;
    for (const auto& item : items) {
        if (!out.empty())
            out += separator;
        out += item;
    }
    return out;
}

NSDateComponents componentsOf(NSDate date)
{
    return NSCalendar::currentCalendar().components(NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit
            | NSHourCalendarUnit | NSMinuteCalendarUnit,
        date);
}

std::optional<LunarDate> lunarOf(NSDate date)
{
    auto* app = DaymarkAppDelegate::shared();
    const LunarCalendar& calendar
        = app && app->lunarCalendar() ? *app->lunarCalendar() : LunarCalendar::defaultLunarCalendarInstance();
    return calendar.calcLunarDate(date);
}

}

// ---- Date labels ---------------------------------------------------------------

void AddViewController::updateDateLables(NSDate date)
{
    const Schedule& schedule = *m_schedule;
    if (schedule.repeatType == Schedule::kRepeatNone) {
        auto lunar = lunarOf(date);
        NSDateComponents time = componentsOf(date);
        std::string monthDay = lunar ? lunar->getLunarMonthDayString() : "";
        if (schedule.calendarType.value_or("") == "L") {
            int year = lunar ? lunar->year : 0;
            m_dateLbl->setText(schedule.allDayEvent
                    ? formatString("%@ %d%@ %@ %@", L("Lunar"), year, L("Year"), monthDay, L("All day"))
                    : formatString(
                        "%@ %d%@ %@ %02d:%02d", L("Lunar"), year, L("Year"), monthDay, time.hour, time.minute));
            m_weekLunarLbl->setText(formatString("%@ %@", ChineseWeekdayStr(date), fullStyleDate(date)));
        } else {
            m_dateLbl->setText(schedule.allDayEvent
                    ? formatString("%@ %@", fullStyleDate(date), L("All day"))
                    : formatString("%@ %02d:%02d", fullStyleDate(date), time.hour, time.minute));
            m_weekLunarLbl->setText(formatString("%@ %@", ChineseWeekdayStr(date), monthDay));
        }
        return;
    }

    std::string description = repeatDescription();
    if (!description.empty())
        m_dateLbl->setText(description);

    if (schedule.repeatType == Schedule::kRepeatSpan) {
        NSDate end = m_sTime.dateByAddingTimeInterval(schedule.duration);
        auto D = [&](NSDate day) { return schedule.allDayEvent ? fullStyleDate(day) : fullStyleDateTime(day); };
        m_weekLunarLbl->setText(formatString(L("From %@ begin"), D(m_sTime)) + formatString(L("To %@ end"), D(end)));
        return;
    }
    if (!schedule.allDayEvent) {
        NSDateComponents time = componentsOf(m_sTime);
        m_dateLbl->setText(m_dateLbl->text() + formatString("%02d:%02d", time.hour, time.minute));
    }
    std::string range = formatString(L("From %@ begin"), fullStyleDate(m_sTime));
    if (schedule.repeatStopTime && *schedule.repeatStopTime > NSDate::dateWithTimeIntervalSince1970(0))
        range += formatString(L("To %@ end"), fullStyleDate(*schedule.repeatStopTime));
    else if (schedule.repeatCount >= 1)
        range += formatString(L("Occur %d times to end"), schedule.repeatCount);
    m_weekLunarLbl->setText(range);
}

// The repeat rule in words; empty where the label keeps its text.
std::string AddViewController::repeatDescription() const
{
    const Schedule& schedule = *m_schedule;
    std::string F = schedule.repeatFrequency < 2 ? "" : formatString(L("Every %d"), schedule.repeatFrequency);
    NSDateComponents start = componentsOf(m_sTime);
    switch (schedule.repeatType) {
    case Schedule::kRepeatDaily:
        return formatString(L("Every %@ day"), F);
    case Schedule::kRepeatWeekly: {
        static constexpr std::array<const char*, 7> names { "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
            "Saturday", "Sunday" };
        std::vector<std::string> days;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (m_weekdayIdxs[i])
                days.push_back(L(names[i]));
        }
        return formatString(L("Every %@ week %@"), F, joined(days, " "));
    }
    case Schedule::kRepeatTueThu:
        return L("Every Tuesday Thursday");
    case Schedule::kRepeatMonWedFri:
        return L("Every Monday Wednesday Friday");
    case Schedule::kRepeatWorkdays:
        return L("Every workday");
    case Schedule::kRepeatMonthly:
        if (!schedule.repeatMonthDay.value_or("").empty())
            return formatString(L("Every %@ month at %d day"), F, start.day);
        if (!schedule.repeatDay.value_or("").empty())
            return formatString(
                L("Every %@ month at %d weekday %@"), F, dayOfWeekInMonth(m_sTime), ChineseWeekdayStr(m_sTime));
        return "";
    case Schedule::kRepeatYearly:
        return formatString(L("Every %@ year %d month %d day"), F, start.month, start.day);
    case Schedule::kRepeatLunarMonthly: {
        auto lunar = lunarOf(m_sTime);
        return formatString(L("Lunar every %@ month %@"), F, lunar ? lunar->getLunarDayDisplay() : "");
    }
    case Schedule::kRepeatLunarYearly: {
        auto lunar = lunarOf(m_sTime);
        return formatString(L("Lunar every %@ year %@"), F, lunar ? lunar->getLunarMonthDayString() : "");
    }
    case Schedule::kRepeatSpan:
        return L("Stage schedule");
    default:
        return "";
    }
}

std::int32_t AddViewController::getSpecialWeekRepeatType() const
{
    if (m_schedule->repeatFrequency != 1)
        return Schedule::kRepeatWeekly;
    std::string days = m_schedule->repeatDay.value_or("");
    if (days == "MON:TUE:WED:THU:FRI")
        return Schedule::kRepeatWorkdays;
    if (days == "MON:WED:FRI")
        return Schedule::kRepeatMonWedFri;
    if (days == "TUE:THU")
        return Schedule::kRepeatTueThu;
    return Schedule::kRepeatWeekly;
}

// ---- Information block ---------------------------------------------------------

std::string AddViewController::getLocationStr() const
{
    std::string location = m_schedule->location.value_or("");
    return location.empty() ? "" : formatString("地　点:  　　%@", location);
}

std::string AddViewController::getAlarmStr() const
{
    const std::array<std::string, 7> texts { L("On time"), formatString("5%@", L("Minute")),
        formatString("10%@", L("Minute")), formatString("30%@", L("Minute")), formatString("1%@", L("Hour")),
        formatString("1%@", L("Days")), formatString("3%@", L("Days")) };
    std::vector<std::string> chosen;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (m_tmpAlarmIdxs[i])
            chosen.push_back(texts[i]);
    }
    return chosen.empty() ? "" : formatString("提　醒:  %@", joined(chosen, "，"));
}

std::string AddViewController::getContactsStr() const
{
    if (m_scheduleShareArray.empty())
        return "";
    std::vector<std::string> names;
    for (const auto& recipient : m_scheduleShareArray) {
        if (recipient->objectType == ShareToObject::kContact)
            names.push_back(recipient->contactObject() ? recipient->contactObject()->fullname : "");
        else if (recipient->objectType == ShareToObject::kFriend)
            names.push_back(recipient->friendObject() ? recipient->friendObject()->showName : "");
        else
            names.push_back(recipient->showTitle);
    }
    return formatString("参与人:  %@", joined(names, "，"));
}

std::string AddViewController::getCalendarStr() const
{
    auto* app = DaymarkAppDelegate::shared();
    if (!app || !app->calendarManager())
        return "";
    for (const auto& calendar : app->calendarManager()->listAllCalendars()) {
        if (static_cast<std::int64_t>(calendar->ID) == m_calId)
            return formatString("日　历:  %@", calendar->title.value_or(""));
    }
    return "";
}

std::string AddViewController::getDescriptionStr() const
{
    std::string description = m_schedule->description.value_or("");
    return description.empty() ? "" : formatString("备　注:  %@", description);
}

std::string AddViewController::getScheduleInfoStr()
{
    std::string info;
    std::string location = getLocationStr();
    if (!location.empty())
        info += "\n" + location;
    if (m_locationBtn)
        m_locationBtn->setHidden(location.empty());
    std::string alarm = getAlarmStr();
    if (m_isAlarmOn && !alarm.empty())
        info += "\n" + alarm;
    if (!m_scheduleShareArray.empty())
        info += "\n" + getContactsStr();
    info += "\n" + getCalendarStr();
    std::string description = getDescriptionStr();
    if (!description.empty())
        info += "\n" + description;
    return info;
}

CGFloat AddViewController::loadAlarmAndContactsVw(const std::string& text)
{
    for (auto subview : std::vector<std::shared_ptr<UIView>>(m_alarmAndContactVw->subviews())) {
        if (subview != m_locationBtn)
            subview->removeFromSuperview();
    }
    auto font = UIFont::boldSystemFontOfSize(12);
    CGFloat t = sizeWithFont(text, *font, CGSizeMake(280, 2000)).height;
    m_alarmAndContactLbl = std::make_shared<UIRichTextLabel>(CGRectMake(0, 5, 300, t + 10));
    m_alarmAndContactLbl->setBackgroundColor(UIColor::clearColor());
    m_alarmAndContactLbl->setFont(font);
    m_alarmAndContactLbl->setTextColor(SkinManager::alarmTextColor());
    m_alarmAndContactLbl->setLineHeight(20);
    m_alarmAndContactLbl->setText(richTextEscape(text));
    m_alarmAndContactLbl->resizeToFit();
    m_alarmAndContactVw->addSubview(m_alarmAndContactLbl);
    CGRect frame = m_alarmAndContactVw->frame();
    frame.size.height = m_alarmAndContactLbl->frame().size.height + 5;
    m_alarmAndContactVw->setFrame(frame);
    if (m_locationBtn)
        m_alarmAndContactVw->bringSubviewToFront(m_locationBtn.get());
    return t;
}

void AddViewController::reloadAlarmAndContactsVw()
{
    CGFloat t = loadAlarmAndContactsVw(getScheduleInfoStr());
    m_alarmAndContactVw->setHidden(false);
    CGRect frame = m_alarmAndContactVw->frame();
    frame.size.height = t + 10;
    m_alarmAndContactVw->setFrame(frame);
    setContentHeight(frame.origin.y + frame.size.height);
}

}
