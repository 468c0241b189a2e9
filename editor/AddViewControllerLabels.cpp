// The schedule editor's date labels and information block: texts computed
// from the editor's state and the schedule, never written to the store.

#include "editor/AddViewController.h"
#include "editor/ScheduleTimeForm.h"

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
#include "shell/UIColorCategory.h"

#include <array>

namespace daymark {

namespace {

}

// ---- Date labels ---------------------------------------------------------------

void AddViewController::updateDateLables(NSDate date)
{
    // The date text is optional: without one the date label keeps what it showed before, while the
    // week and lunar label is rewritten on every call.
    const auto labels = time_form::dateLabels(*m_schedule, date, m_weekdayIdxs);
    if (labels.date)
        m_dateLbl->setText(*labels.date);
    m_weekLunarLbl->setText(labels.weekLunar);
}

std::int32_t AddViewController::getSpecialWeekRepeatType() const
{
    return time_form::specialWeekRepeatType(*m_schedule);
}

// ---- Information block ---------------------------------------------------------

std::string AddViewController::getLocationStr() const
{
    // A schedule with no location and one with an empty location both give an empty string, which
    // getScheduleInfoStr takes as no line at all.
    std::string location = m_schedule->location.value_or("");
    return location.empty() ? "" : formatString("地　点:  　　%@", location);
}

std::string AddViewController::getAlarmStr() const
{
    // The order is a contract: slot i here describes flag i of m_tmpAlarmIdxs, the same index
    // editedAlarms passes to getBeforeMinuteByIndex when saving. Reordering one side alone would
    // show a different reminder from the one stored. With flags 1 and 4 set, the line lists the 5
    // minute and the 1 hour text, in that order.
    const std::array<std::string, 7> texts { L("On time"), formatString("5%@", L("Minute")),
        formatString("10%@", L("Minute")), formatString("30%@", L("Minute")), formatString("1%@", L("Hour")),
        formatString("1%@", L("Days")), formatString("3%@", L("Days")) };
    std::vector<std::string> chosen;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (m_tmpAlarmIdxs[i])
            chosen.push_back(texts[i]);
    }
    return chosen.empty() ? "" : formatString("提　醒:  %@", componentsJoinedByString(chosen, "，"));
}

std::string AddViewController::getContactsStr() const
{
    if (m_scheduleShareArray.empty())
        return "";
    std::vector<std::string> names;
    // A contact or friend entry whose object is absent still adds an empty name, so the list keeps
    // one place per recipient: three recipients with the second unresolved join as "A，，C".
    for (const auto& recipient : m_scheduleShareArray) {
        if (recipient->objectType == ShareToObject::kContact)
            names.push_back(recipient->contactObject() ? recipient->contactObject()->fullname : "");
        else if (recipient->objectType == ShareToObject::kFriend)
            names.push_back(recipient->friendObject() ? recipient->friendObject()->showName : "");
        else
            names.push_back(recipient->showTitle);
    }
    return formatString("参与人:  %@", componentsJoinedByString(names, "，"));
}

std::string AddViewController::getCalendarStr() const
{
    auto* app = DaymarkAppDelegate::shared();
    if (!app || !app->calendarManager())
        return "";
    for (const auto& calendar : app->calendarManager()->listAllCalendars()) {
        // The first calendar with the editor's ID decides. One without a title still returns the
        // heading with nothing after it; the empty string means that no calendar matched.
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
    // Lines are put together with a leading newline each, so the text begins with an empty line
    // and the location, when there is one, comes directly below it.
    std::string info;
    std::string location = getLocationStr();
    if (!location.empty())
        info += "\n" + location;
    // Building the text also switches the location button, which keeps it in step with the
    // location line and is why this method is not const.
    if (m_locationBtn)
        m_locationBtn->setHidden(location.empty());
    std::string alarm = getAlarmStr();
    // Chosen reminders are not enough for this line: m_isAlarmOn must be set too, which
    // savingThread does after a successful store with at least one flag on.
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
    // The loop runs over a copy because removeFromSuperview changes the view's own list. The
    // location button is spared, as it is reused across reloads while the label is rebuilt.
    for (auto subview : std::vector<std::shared_ptr<UIView>>(m_alarmAndContactVw->subviews())) {
        if (subview != m_locationBtn)
            subview->removeFromSuperview();
    }
    auto font = UIFont::boldSystemFontOfSize(12);
    // Measured on the unescaped text, 280 wide and at most 2000 high. This height, not the fitted
    // label's, is what the caller gets back.
    CGFloat t = sizeWithFont(text, *font, CGSizeMake(280, 2000)).height;
    m_alarmAndContactLbl = std::make_shared<UIRichTextLabel>(CGRectMake(0, 5, 300, t + 10));
    m_alarmAndContactLbl->setBackgroundColor(UIColor::clearColor());
    m_alarmAndContactLbl->setFont(font);
    // The skins' accent on the text view's paper, deepened where it is too
    // pale to read there.
    const auto ground = m_mainTextVw->backgroundColor() ? m_mainTextVw->backgroundColor() : UIColor::whiteColor();
    m_alarmAndContactLbl->setTextColor(readableShadeOf(SkinManager::alarmTextColor(), *ground));
    m_alarmAndContactLbl->setLineHeight(20);
    // The label reads markup, so characters of the user's own text that would count as markup are
    // escaped first.
    m_alarmAndContactLbl->setText(richTextEscape(text));
    // Fitting comes after font, line height and text are set, and before the container takes its
    // height from the label; the 5 added there matches the label's top offset.
    m_alarmAndContactLbl->resizeToFit();
    m_alarmAndContactVw->addSubview(m_alarmAndContactLbl);
    CGRect frame = m_alarmAndContactVw->frame();
    frame.size.height = m_alarmAndContactLbl->frame().size.height + 5;
    m_alarmAndContactVw->setFrame(frame);
    // The label was added last and would otherwise lie over the button.
    if (m_locationBtn)
        m_alarmAndContactVw->bringSubviewToFront(m_locationBtn.get());
    return t;
}

void AddViewController::reloadAlarmAndContactsVw()
{
    CGFloat t = loadAlarmAndContactsVw(getScheduleInfoStr());
    m_alarmAndContactVw->setHidden(false);
    CGRect frame = m_alarmAndContactVw->frame();
    // This replaces the container height set during loading with one based on the measured text: a
    // t of 60 gives 70, and with the view at y 100 the content height becomes 170.
    frame.size.height = t + 10;
    m_alarmAndContactVw->setFrame(frame);
    setContentHeight(frame.origin.y + frame.size.height);
}

}
