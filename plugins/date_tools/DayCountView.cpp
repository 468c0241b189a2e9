/*
 * Holds two dates, shows them as rows and turns them into a day and workday count on a query. A
 * tapped row passes its date to the delegate, which writes the pick back through the setters;
 * those neither reload the table nor check the order of the dates, so the caller does both.
 */
#include "plugins/date_tools/DayCountView.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UILabel.h"
#include "plugins/date_tools/DateCalculations.h"
#include "shell/SkinManager.h"
#include "shell/UIColorCategory.h"
#include "views/CalendarMonthViewDelegate.h"

namespace daymark {

std::shared_ptr<DayCountView> DayCountView::loadFromNib()
{
    return std::make_shared<DayCountView>();
}

DayCountView::DayCountView()
    : DateToolView(2)
{
}

void DayCountView::customInit()
{
    setUpTexts(NSLocalizedString("Calc days between two date", ""));
    // Cutting the time off gives both rows the same midnight, so a query before any pick counts 0
    // days and 0 workdays.
    m_startDate = getDatePart(NSDate::date());
    m_endDate = m_startDate;
    dateBtnsVw()->reloadData();
}

void DayCountView::calc()
{
    // The start's own day is not counted: Friday to the following Monday gives 3 days and 1
    // workday, the Monday.
    const DayCount count = countDays(m_startDate, m_endDate);
    resuleLbl()->setText(formatString(NSLocalizedString("Sep %d days %d workdays", ""), count.days, count.workdays));
}

std::string DayCountView::dateRowText(NSDate date)
{
    const std::optional<LunarDate> lunar = LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(date);
    // A date outside the lunar table leaves the middle part empty; the date and the weekday still
    // show.
    return formatString("%@ %@ %@", fullStyleDate(date), lunar ? lunar->getLunarMonthDayString() : std::string(),
        ChineseWeekdayStr(date));
}

std::shared_ptr<UITableViewCell> DayCountView::inputCell(int row)
{
    // The date, its lunar day and its weekday take the row's whole width;
    // what the row is for goes under them.
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, "Cell");
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(row));
    cell->textLabel()->setTextColor(SkinManager::mainTextColor());
    cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(16));
    cell->textLabel()->setBackgroundColor(UIColor::clearColor());
    cell->detailTextLabel()->setTextColor(readableTextColor(SkinManager::helperTextColor()));
    cell->detailTextLabel()->setFont(UIFont::systemFontOfSize(13));
    cell->detailTextLabel()->setBackgroundColor(UIColor::clearColor());
    cell->textLabel()->setText(dateRowText(row == 0 ? m_startDate : m_endDate));
    cell->detailTextLabel()->setText(NSLocalizedString(row == 0 ? "From date" : "To date", ""));
    return cell;
}

void DayCountView::inputRowTapped(int row)
{
    // The type comes back with the picked date in the host's applyPickedDate, where 1 means the
    // end and anything else the start.
    if (delegate())
        delegate()->showPickerWithType(row == 0 ? 0 : 1, Value(row == 0 ? m_startDate : m_endDate));
}

}
