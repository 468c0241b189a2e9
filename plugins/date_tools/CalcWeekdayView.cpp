/*
 * Shows which week, weekday and day of the year a chosen date falls on. The date starts as today
 * and can be replaced through setCurrentDate(); the input row shows it, and calc() turns it into
 * the result line.
 */
#include "plugins/date_tools/CalcWeekdayView.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UILabel.h"
#include "plugins/date_tools/DateCalculations.h"
#include "views/CalendarMonthViewDelegate.h"

namespace daymark {

std::shared_ptr<CalcWeekdayView> CalcWeekdayView::loadFromNib()
{
    return std::make_shared<CalcWeekdayView>();
}

CalcWeekdayView::CalcWeekdayView()
    : DateToolView(1)
{
}

// The date is set before the reload, so the row is filled from today rather than from an older
// date.
void CalcWeekdayView::customInit()
{
    setUpTexts(NSLocalizedString("Type date to get weekday", ""));
    m_currentDate = NSDate::date();
    dateBtnsVw()->reloadData();
}

void CalcWeekdayView::calc()
{
    // A preference that was never stored reads as 0, so weeks start on Monday by default.
    const bool mondayFirst = NSUserDefaults::standardUserDefaults().integerForKey("first_weekday") == 0;
    const WeekOfYear week = weekOfYear(m_currentDate, mondayFirst);
    // The two text arguments are the localized word for week and then the weekday's name, so their
    // order has to follow the format.
    resuleLbl()->setText(formatString("%d年第%d%@%@  第%d天", week.year, week.week, NSLocalizedString("Week", ""),
        ChineseWeekdayStr(m_currentDate), week.dayOfYear));
}

std::shared_ptr<UITableViewCell> CalcWeekdayView::inputCell(int row)
{
    auto cell = inputRowCell(row);
    cell->textLabel()->setText(calcDateText(m_currentDate));
    return cell;
}

void CalcWeekdayView::inputRowTapped(int)
{
    if (delegate())
        delegate()->showPickerWithType(0, Value(m_currentDate));
}

}
