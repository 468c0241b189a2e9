/*
 * Helpers that the calendar screens inherit for cutting a screen off from what calls it back,
 * recycling table cells and building the header and date picker. Header taps reach a subclass
 * through lambdas that call the virtual prev, next, today and more. A tapped plug-in row is found
 * by its index in m_pluginsArr, so that array must keep matching the rows on show.
 */
#include "views/CalendarScreen.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/SkinManager.h"
#include "shell/TimePickerView.h"

#include <utility>

namespace daymark {

void CalendarScreen::detachScreen()
{
    cancelPreviousPerformRequests(this);
    NSNotificationCenter::defaultCenter().removeObserver(this);
    // The table is shared and can outlive the screen, so its pointers back to the screen are
    // cleared. It is null when no table was made.
    if (m_mainTableVw) {
        m_mainTableVw->setDataSource(nullptr);
        m_mainTableVw->setDelegate(nullptr);
    }
}

void CalendarScreen::stopObserving(std::initializer_list<const char*> names)
{
    auto& center = NSNotificationCenter::defaultCenter();
    for (const char* name : names)
        center.removeObserver(this, name);
}

std::shared_ptr<UITableViewCell> CalendarScreen::emptyCell(
    UITableView& tableView, const char* identifier, UITableViewCellStyle style)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(identifier);
    if (!cell)
        cell = std::make_shared<UITableViewCell>(style, identifier);
    // The loop walks its own copy of the subview list, because removeFromSuperview changes the
    // view's list underway.
    for (auto content = cell->contentView()->subviews(); const auto& view : content)
        view->removeFromSuperview();
    return cell;
}

ValueArray CalendarScreen::pluginRowsOf(NSDate day) const
{
    const auto& sources = m_rows.sources();
    return sources.pluginRows ? sources.pluginRows(day) : ValueArray {};
}

void CalendarHeaderScreen::tapPlugin(std::int32_t tag)
{
    // With three rows, tags 0 to 2 pass, while -1 and 3 return.
    if (tag < 0 || static_cast<std::size_t>(tag) >= m_pluginsArr.size())
        return;
    // An entry that is not a dictionary is ignored.
    if (const ValueDictionary* row = m_pluginsArr[static_cast<std::size_t>(tag)].dictionary())
        m_rows.tapPlugin(*row);
}

std::shared_ptr<UIView> CalendarHeaderScreen::makeRootWithHeader(std::function<void()> title)
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 20, 320, screenHeight));
    m_header.build(*root, { .prev = [this] { prev(); }, .next = [this] { next(); }, .title = std::move(title),
        .today = [this] { today(); }, .more = [this] { more(); } });
    return root;
}

void CalendarHeaderScreen::showDatePicker(TimePickerHost& host, NSDate day)
{
    auto picker = TimePickerView::loadFromNib(view()->bounds());
    picker->setDelegate(&host);
    picker->setType(0);
    picker->customInit();
    picker->datePicker()->setDate(day);
    view()->addSubview(picker);
    picker->animationShowPicker();
}

void CalendarHeaderScreen::releaseDatePicker(const TimePickerHost& host)
{
    // Asking for view() would load it, as in UIKit, so a screen that never loaded stays that way.
    if (isViewLoaded())
        TimePickerView::releaseHost(*view(), &host);
}

std::shared_ptr<UIView> CalendarHeaderScreen::separatorLine(CGFloat y) const
{
    auto line = std::make_shared<UIView>(CGRectMake(0, y, 320, 1));
    line->setBackgroundColor(SkinManager::monthViewSepColor());
    return line;
}

}
