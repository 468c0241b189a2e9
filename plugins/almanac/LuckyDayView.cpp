/*
 * Builds an almanac search form in code: a table of three condition rows, a count line and a table
 * of matches, with one object serving both tables and telling them apart by tag. loadFromNib() has
 * to run first, then customInit() for the colours and starting values. Taps on condition rows go
 * out to the delegate, new values come back through the setters, and doQuery() turns them into
 * m_resultArr, from which the result rows and the detail alert are made.
 */
#include "plugins/almanac/LuckyDayView.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "platform/foundation/Localization.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/SkinManager.h"
#include "shell/UIColorCategory.h"
#include "views/CalendarMonthViewDelegate.h"

#include <array>
#include <cstdio>

namespace daymark {

namespace {

const char* const kLuckyDayCellIdentifier = "Cell";

// The detail alert's lines: localised title, almanac field.
constexpr std::array<std::pair<const char*, const char*>, 7> kDetailLines { {
    { "Yi", "y" },
    { "Ji", "j" },
    { "Chong", "c" },
    { "Sa", "s" },
    { "Cheng", "ch" },
    { "Zheng Chong", "zc" },
    { "Tai Shen", "ts" },
} };

// Gives an empty string when the day has no lunar date, so callers can join the result without a
// test.
std::string lunarMonthDay(NSDate date)
{
    const std::optional<LunarDate> lunar = LunarCalendar().calcLunarDate(date);
    return lunar ? lunar->getLunarMonthDayString() : std::string();
}

// A localised format with one %d.
std::string formatCount(const std::string& format, int count)
{
    // The first call only measures: "%d Day after" with 5 gives 11. The buffer gets 12 characters
    // because snprintf also writes a closing zero, and is then cut back to 11. A size of 0 or
    // less, from an empty format or a failure, gives the format back unchanged.
    const int size = std::snprintf(nullptr, 0, format.c_str(), count);
    if (size <= 0)
        return format;
    std::string text(std::size_t(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), count);
    text.resize(std::size_t(size));
    return text;
}

}

// Laid out for the default 320 by 416 frame: the condition table ends at 10 + 3 * 50 = 160, the
// count line takes 166 to 186 and the results 192 to 406. The three rows fill their table exactly,
// so its scrolling is off. The result table must not be given the same tag.
std::shared_ptr<LuckyDayView> LuckyDayView::loadFromNib()
{
    auto view = std::make_shared<LuckyDayView>();
    view->setBackgroundColor(UIColor::clearColor());
    view->m_dateBtnsVw = std::make_shared<UITableView>(CGRectMake(10, 10, 300, 3 * kRowHeight));
    view->m_dateBtnsVw->setTag(kConditionTableTag);
    view->m_dateBtnsVw->setScrollEnabled(false);
    view->m_resultLbl = std::make_shared<UILabel>(CGRectMake(15, 166, 290, 20));
    view->m_resultLbl->setBackgroundColor(UIColor::clearColor());
    view->m_resultLbl->setFont(UIFont::systemFontOfSize(14));
    view->m_resultVw = std::make_shared<UITableView>(CGRectMake(10, 192, 300, 214));
    for (const auto& table : { view->m_dateBtnsVw, view->m_resultVw }) {
        table->setDataSource(view.get());
        table->setDelegate(view.get());
    }
    view->addSubview(view->m_dateBtnsVw);
    view->addSubview(view->m_resultLbl);
    view->addSubview(view->m_resultVw);
    return view;
}

LuckyDayView::LuckyDayView(const CGRect& frame)
    : UIView(frame)
{
}

// The tables hold plain pointers to this view and are shared, so one that outlives it must not
// call back. Both are null when the view came from the constructor alone.
LuckyDayView::~LuckyDayView()
{
    m_delegate = nullptr;
    for (const auto& table : { m_dateBtnsVw, m_resultVw }) {
        if (table) {
            table->setDataSource(nullptr);
            table->setDelegate(nullptr);
        }
    }
}

void LuckyDayView::customInit()
{
    m_resultLbl->setTextColor(readableTextColor(SkinManager::toolsContentTextColor()));
    m_resultLbl->setText("");
    for (const auto& table : { m_dateBtnsVw, m_resultVw }) {
        table->setBackgroundColor(UIColor::clearColor());
        table->setSeparatorColor(SkinManager::tableViewSepColor());
    }
    // The fields are set before the reloads because the rows are built from them.
    m_startDate = NSDate::date();
    m_endDate = m_startDate;
    m_resultArr.clear();
    m_conditionStr = "嫁娶";
    m_typeStr = "y";
    m_dateBtnsVw->reloadData();
    m_resultVw->reloadData();
}

void LuckyDayView::doQuery()
{
    // The condition rows are not reloaded here; they keep their old text until m_dateBtnsVw is
    // reloaded as well.
    m_resultArr = CalendarManager::defaultManager().luckyDaysArray(m_typeStr, m_conditionStr, m_startDate, m_endDate);
    // "宜：%@的日子共%d天" / "忌：%@的日子共%d天"
    const std::string line = std::string(m_typeStr == "y" ? "宜：" : "忌：") + m_conditionStr + "的日子共"
        + std::to_string(m_resultArr.size()) + "天";
    m_resultLbl->setText(line);
    m_resultVw->reloadData();
}

std::string LuckyDayView::dayLine(NSDate date)
{
    return fullStyleDate(date) + " " + lunarMonthDay(date) + " " + ChineseWeekdayStr(date);
}

std::string LuckyDayView::distanceText(NSDate day, NSDate today)
{
    // Calendar days, so that a day is "Tomorrow" whatever the hour of today.
    const int k = differenceInDaysTo(getDatePart(today), getDatePart(day));
    // k is positive for a day still to come: from the 10th to the 13th it is 3 and fills "%d Day
    // after"; the other way round it is -3, negated to fill "%d Day before".
    if (k == 0)
        return NSLocalizedString("Today", "");
    if (k == 1)
        return NSLocalizedString("Tomorrow", "");
    if (k > 1)
        return formatCount(NSLocalizedString("%d Day after", ""), k);
    if (k == -1)
        return NSLocalizedString("Yesterday", "");
    return formatCount(NSLocalizedString("%d Day before", ""), -k);
}

int LuckyDayView::tableViewNumberOfRowsInSection(UITableView& tableView, int)
{
    if (tableView.tag() == kConditionTableTag)
        return 3;
    return int(m_resultArr.size());
}

std::shared_ptr<UITableViewCell> LuckyDayView::styledCell(UITableView& tableView, int row)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(kLuckyDayCellIdentifier);
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, kLuckyDayCellIdentifier);
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(row));
    cell->textLabel()->setTextColor(SkinManager::mainTextColor());
    cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(16));
    cell->textLabel()->setBackgroundColor(UIColor::clearColor());
    cell->detailTextLabel()->setTextColor(readableTextColor(SkinManager::helperTextColor()));
    cell->detailTextLabel()->setFont(UIFont::boldSystemFontOfSize(14));
    cell->detailTextLabel()->setBackgroundColor(UIColor::clearColor());
    // A reused cell may carry the activity row's accessory image.
    const auto earlier = cell->contentView()->subviews();
    // Walks a copy of the subview list, since removing a view changes the list itself.
    for (const auto& view : earlier) {
        if (dynamic_cast<UIImageView*>(view.get()))
            view->removeFromSuperview();
    }
    return cell;
}

std::shared_ptr<UITableViewCell> LuckyDayView::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = styledCell(tableView, indexPath.row);
    if (tableView.tag() != kConditionTableTag) {
        // The conditional yields a copy of the entry, or an empty Value for a row past the end,
        // and the const reference keeps that temporary alive to the end of the block.
        const Value& day = indexPath.row < int(m_resultArr.size()) ? m_resultArr[std::size_t(indexPath.row)] : Value();
        const NSDate date = day["date"].date() ? *day["date"].date() : NSDate {};
        cell->textLabel()->setText(dayLine(date));
        cell->detailTextLabel()->setText(distanceText(date, NSDate::date()));
        return cell;
    }
    switch (indexPath.row) {
    case 0:
        cell->textLabel()->setText(dayLine(m_startDate));
        cell->detailTextLabel()->setText(NSLocalizedString("Start", ""));
        break;
    case 1:
        cell->textLabel()->setText(dayLine(m_endDate));
        cell->detailTextLabel()->setText(NSLocalizedString("End", ""));
        break;
    // The arrow is 20 high at y 15, which centres it in a 50-point row. styledCell() takes it off
    // again when the cell is reused.
    default: {
        cell->textLabel()->setText(
            NSLocalizedString(m_typeStr == "y" ? "Yi" : "Ji", "") + "（" + m_conditionStr + "）");
        cell->detailTextLabel()->setText("");
        auto accessory = std::make_shared<UIImageView>(CGRectMake(270, 15, 20, 20));
        accessory->setImage(SkinManager::tableDarkAccessoryImage());
        cell->contentView()->addSubview(accessory);
        break;
    }
    }
    return cell;
}

CGFloat LuckyDayView::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

void LuckyDayView::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    // A result row is checked against the current m_resultArr, so a tap on a row that is no longer
    // there does nothing.
    if (tableView.tag() == kConditionTableTag)
        conditionTapped(indexPath.row);
    else if (indexPath.row >= 0 && indexPath.row < int(m_resultArr.size()))
        showDetail(m_resultArr[std::size_t(indexPath.row)]);
}

// Rows 0 and 1 pass their own number as the picker type. Nothing is changed here: the new values
// have to come back through the setters.
void LuckyDayView::conditionTapped(int row)
{
    if (!m_delegate)
        return;
    if (row == 0)
        m_delegate->showPickerWithType(0, Value(m_startDate));
    else if (row == 1)
        m_delegate->showPickerWithType(1, Value(m_endDate));
    else
        m_delegate->showAlmanacPicker(Value(m_typeStr), Value(m_conditionStr));
}

void LuckyDayView::showDetail(const Value& day)
{
    const NSDate date = day["date"].date() ? *day["date"].date() : NSDate {};
    const DateInformation information = dateInformation(date);
    const std::string title = std::to_string(information.year) + "年" + std::to_string(information.month) + "月"
        + std::to_string(information.day) + "日 " + lunarMonthDay(date);
    std::string message;
    // The break goes before each line but the first, so seven lines get six breaks and none
    // trails.
    for (const auto& [titleKey, field] : kDetailLines) {
        if (!message.empty())
            message += "\n";
        message += NSLocalizedString(titleKey, "") + "：" + day[field].stringValue();
    }
    m_detailAlert = UIAlertView::initWithTitle(title, message, nullptr, NSLocalizedString("Confirm", ""));
    m_detailAlert->messageLabel()->setTextAlignment(UITextAlignment::Left);
    m_detailAlert->show();
}

}
