// The list screen's table: row heights, the month ranges and today's
// position that scrolling compares against, and the building of a day row.

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/WebImage.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIPageControl.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/SkinManager.h"
#include "views/CalendarViewsAppDelegate.h"
#include "views/ListScheduleButton.h"
#include "views/ListViewCellView.h"
#include "views/ListViewController.h"
#include "shell/UIColorCategory.h"
#include "views/PluginScrollView.h"

#include <cmath>

namespace daymark {

namespace {

// The separate reuse identifiers keep the pull-up row, whose cell hosts views owned by the screen,
// from being handed back as a day cell.
constexpr const char* kDayCellIdentifier = "List View Cell";
constexpr const char* kPullUpCellIdentifier = "pullupcell";

// 5 March 2024 gives "2024-03". The month bands and the month ranges both use this text, so the
// two show a month the same way.
std::string yearMonthText(NSDate day)
{
    DateInformation info = dateInformation(day);
    return formatString("%04d-%02d", info.year, info.month);
}

// 5 March 2024 gives "20240305", the form in which the day picture dictionary is keyed. Changing
// the padding would make each lookup by day miss.
std::string compactDayText(NSDate day)
{
    DateInformation info = dateInformation(day);
    return formatString("%04d%02d%02d", info.year, info.month, info.day);
}

// Steps by calendar day, so that midnight stays midnight across a clock change. Adding 86,400
// seconds would drift by an hour there and break comparisons with day dates.
NSDate nextDay(NSDate midnight)
{
    NSDateComponents step;
    step.day = 1;
    return NSCalendar::currentCalendar().dateByAddingComponents(step, midnight);
}

std::string dayPictureURL(const std::string& pictureId)
{
    return ServerHosts::shared().url(ServerHosts::subscription, "/day/" + pictureId + "/xhdpi");
}

// Returns an empty string when there is no app delegate, no entry for the day, or a nil entry. The
// cell builder takes empty to mean that the day has no picture.
std::string pictureIdOf(NSDate day)
{
    auto* app = currentCalendarViewsAppDelegate();
    if (!app)
        return {};
    ValueDictionary icons = app->dayFeedIconDict();
    auto found = icons.find(compactDayText(day));
    if (found == icons.end() || found->second.isNil())
        return {};
    return found->second.stringValue();
}

}

// ---- Heights and ranges ------------------------------------------------------

bool ListViewController::isTodayRecord(int row) const
{
    // The match is exact, so a record counts as today only if its date was cut to the day as
    // getDatePart does it. The clock is read at each call, and the answer moves to another row
    // after midnight. Rows out of range, the pull-up row among them, are not today.
    return row >= 0 && row < static_cast<int>(m_schedulesAry.size())
        && m_schedulesAry[static_cast<std::size_t>(row)].date == getDatePart(NSDate::date());
}

// Decides where a month caption goes. The full list puts it on the 1st; the filtered list may have
// no row for the 1st, so it goes on the first row and wherever the month changes. Filtered rows
// for 28 March, 2 April and 9 April get bands at rows 0 and 1. Height, cell building and late
// pictures all ask here, which keeps their layouts in step.
bool ListViewController::hasYearMonthBand(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_schedulesAry.size()))
        return false;
    const NSDate day = m_schedulesAry[static_cast<std::size_t>(row)].date;
    if (!m_onlyShowDaysHasSchedule)
        return dateInformation(day).day == 1;
    if (row == 0)
        return true;
    // Only the month number is compared: the same month of adjacent years
    // in adjacent rows shares one band.
    return dateInformation(day).month != dateInformation(m_schedulesAry[static_cast<std::size_t>(row - 1)].date).month;
}

// Adds up the parts that tableViewCellForRowAtIndexPath stacks in the cell, so a part added or
// resized there must be changed here too. In the full list, the 1st of a month with three events
// and two plugin items, when it is not today, measures kHeaderHeight + 5 * kItemHeight +
// kBandHeight. An index outside the records gives 0.
CGFloat ListViewController::heightForRowAtIndex(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_schedulesAry.size()))
        return 0;
    const auto& record = m_schedulesAry[static_cast<std::size_t>(row)];
    CGFloat h = kHeaderHeight + kItemHeight * static_cast<CGFloat>(record.schedule->size());
    if (hasYearMonthBand(row))
        h += kBandHeight;
    // The plugin array runs parallel to the records by index but may be shorter; rows past its end
    // simply have no plugin items.
    if (!m_pluginsArr.empty() && row < static_cast<int>(m_pluginsArr.size()))
        h += kItemHeight * static_cast<CGFloat>(m_pluginsArr[static_cast<std::size_t>(row)].size());
    // Only today's row carries notes and the plugins bar. Both conditions mirror those in
    // addTodayRows.
    if (isTodayRecord(row)) {
        if (m_notesCount > 0)
            h += kItemHeight * static_cast<CGFloat>(m_importantNotesArr.size());
        MasterViewController* host = master();
        if (host && host->shouldShowPluginsBar())
            h += kPluginsBarHeight;
    }
    return h;
}

// Callers append from top to bottom and start each range where the previous one ended, so the
// ranges leave no gap.
void ListViewController::addMonthOffsetDict(NSDate date, int start, int end)
{
    m_monthOffset.push_back(ValueDictionary { { "date", yearMonthText(date) }, { "start", start }, { "end", end } });
}

// Rebuilds the ranges from the current row heights, so it has to run again after anything that
// changes a height. With no rows the list is left empty.
void ListViewController::calcMonthOffset()
{
    m_monthOffset.clear();
    const int count = static_cast<int>(m_schedulesAry.size());
    if (!m_onlyShowDaysHasSchedule) {
        // One row a day: a month's range ends where a row of the 1st of
        // another month begins.
        if (m_oldestDate > m_newestDate || count == 0)
            return;
        int start = 0;
        int row = 0;
        // The day and the row index advance together from the oldest date. This relies on the
        // records holding one row for each day from there on, without gaps.
        NSDate day = m_oldestDate;
        do {
            const int month = dateInformation(day).month;
            const NSDate label = day;
            int end = start;
            // The month test lets a range that begins on its own 1st get past that day. Starting
            // on 15 March, the loop consumes the rows up to 31 March and stops at 1 April, which
            // then opens the next range. Each outer pass consumes at least one day, so the outer
            // loop advances.
            while (day <= m_newestDate && row < count
                && !(dateInformation(day).day == 1 && dateInformation(day).month != month)) {
                end = static_cast<int>(end + heightForRowAtIndex(row));
                day = nextDay(day);
                ++row;
            }
            addMonthOffsetDict(label, start, end);
            start = end;
            if (row >= count)
                break;
        } while (day <= m_newestDate);
        return;
    }
    if (count == 0)
        return;
    // Holds the date that opened the current range. It changes only when the month does, as the
    // comparison needs nothing but its month.
    NSDate previous = m_schedulesAry[0].date;
    int start = 0;
    int end = static_cast<int>(heightForRowAtIndex(0));
    for (int i = 1; i < count; ++i) {
        const NSDate day = m_schedulesAry[static_cast<std::size_t>(i)].date;
        // The range is closed before row i is added, so the new month's first row falls into the
        // next range. Heights 60, 90 and 60 for March, March and April give March 0 to 150 and
        // April 150 to 210, the last one being added after the loop.
        if (dateInformation(day).month != dateInformation(previous).month) {
            addMonthOffsetDict(m_schedulesAry[static_cast<std::size_t>(i - 1)].date, start, end);
            start = end;
            previous = day;
        }
        end = static_cast<int>(end + heightForRowAtIndex(i));
    }
    // A single row makes no range.
    if (count > 1)
        addMonthOffsetDict(m_schedulesAry.back().date, start, end);
}

// The offset is the sum of the heights above today's row: with today at index 2 below rows of 60
// and 90 it is 150. A negative index gives 0 for both values. An index past the records gives
// height 0 and the offset of the list's end.
void ListViewController::calcTodayHeightAndOffset()
{
    m_todayHeight = heightForRowAtIndex(m_todayIndex);
    CGFloat offset = 0;
    for (int row = 0; row < m_todayIndex && row < static_cast<int>(m_schedulesAry.size()); ++row)
        offset += heightForRowAtIndex(row);
    m_todayOffset = offset;
}

// ---- Table -----------------------------------------------------------------

int ListViewController::numberOfSectionsInTableView(UITableView&) { return 1; }

// The extra row is the pull-up row, whose index equals the number of records. It is there even
// when no day is loaded.
int ListViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    return static_cast<int>(m_schedulesAry.size()) + 1;
}

CGFloat ListViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath)
{
    if (indexPath.row >= static_cast<int>(m_schedulesAry.size()))
        return kPullUpRowHeight;
    return heightForRowAtIndex(indexPath.row);
}

void ListViewController::tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPath&) { }

std::shared_ptr<UIView> ListViewController::separatorLine(CGFloat y) const
{
    auto line = std::make_shared<UIView>(CGRectMake(0, y, 320, 1));
    line->setBackgroundColor(SkinManager::listViewSepColor());
    return line;
}

// The label, the spinner and the newest-date label belong to the screen, not to the cell. A view
// has one superview, so adding them to a new cell takes them out of the old one; views already in
// this cell are left alone.
std::shared_ptr<UITableViewCell> ListViewController::pullUpCell(UITableView& tableView)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(kPullUpCellIdentifier);
    if (!cell) {
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kPullUpCellIdentifier);
        cell->setFrame(CGRectMake(0, 0, 320, kPullUpRowHeight));
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    }
    UIView& content = *cell->contentView();
    for (const std::shared_ptr<UIView>& view : { std::static_pointer_cast<UIView>(m_pullUpLabel),
             std::static_pointer_cast<UIView>(m_pullUpActivityView), std::static_pointer_cast<UIView>(m_loadedNewestDateLbl) }) {
        if (view && view->superview() != &content)
            content.addSubview(view);
    }
    return cell;
}

// Builds the header at the top of the cell; the caller moves it down when the row has a month
// band. Besides returning the view, it records today's index path as a side effect.
std::shared_ptr<ListViewCellView> ListViewController::makeDayHeader(int row, const ListDayRecord& record)
{
    auto header = std::make_shared<ListViewCellView>(CGRectMake(0, 0, 320, kHeaderHeight));
    const NSDate day = record.date;
    // The flag may hold no number, hence the type test before reading it. Days with neither 1 nor
    // 2 get no flag image.
    Value flag = holidayFlagOfDate(getGregorianDate(day));
    if (flag.isNumber() && flag.intValue() == 2)
        header->setHolidayFlagImg(UIImage::imageNamed("workday_flag_left.png"));
    else if (flag.isNumber() && flag.intValue() == 1)
        header->setHolidayFlagImg(UIImage::imageNamed("holiday_flag_left.png"));
    header->setDay(formatString("%d", dateInformation(day).day));
    if (day == getDatePart(NSDate::date())) {
        header->setIsDayHighlighted(true);
        m_todayIdxPath = NSIndexPath::indexPathForRow(row, 0);
    }
    // Calendar days, not seconds over 86,400: a 23-hour day in between
    // would make tomorrow "today".
    header->setDayCount(CalendarDayRows::distanceFromToday(day));
    header->setWeekday(ChineseWeekdayStr(day));
    // When the lunar date can't be calculated, the header is left without lunar text.
    if (auto lunar = LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(day))
        header->setLunarStr(lunar->getLunarMonthDayString());
    header->setFestivals(record.festival);
    if (!record.term.empty())
        header->setTermStr(record.term);
    header->setTag(row);
    // The handler holds the screen weakly, so a row does not keep the screen alive and a late tap
    // finds nothing to call. It captures the row index and not the date, so it acts on the record
    // at that index when tapped.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    header->addTarget(
        header.get(),
        [weak, row](UIControl&) {
            if (auto screen = std::dynamic_pointer_cast<ListViewController>(weak.lock()))
                screen->add(row);
        },
        UIControlEventTouchUpInside);
    return header;
}

// The band covers the top kBandHeight of the cell, and the caller has to shift the header and the
// rows below it by the same amount.
void ListViewController::addYearMonthSectionForCell(UITableViewCell& cell, NSDate date)
{
    auto band = std::make_shared<UIView>(CGRectMake(0, 0, 320, kBandHeight));
    band->setBackgroundColor(SkinManager::listViewMonthSepColor());
    auto label = std::make_shared<UILabel>(SkinManager::yearMonthLblFrame());
    label->setBackgroundColor(UIColor::clearColor());
    // White where the band is deep enough; the Pink band shares the header's
    // light pink and takes a darker caption.
    label->setTextColor(readableTextColor(UIColor::whiteColor(), *band->backgroundColor()));
    label->setFont(UIFont::boldSystemFontOfSize(10));
    label->setText(yearMonthText(date));
    band->addSubview(label);
    cell.contentView()->addSubview(band);
}

// Lines the picture up with the day header, below the band if there is one. The cell builder asks
// for no placeholder, while loadFeedDayIcons asks for one because its row may already be on
// screen.
void ListViewController::addDayPictureButton(
    UIView& content, int row, const std::string& pictureId, bool withBand, bool placeholder)
{
    auto button = std::make_shared<UIButton>(CGRectMake(260, withBand ? kBandHeight : 0, 60, 59));
    // Offset from the plain row number that the header uses as its tag. loadFeedDayIcons finds the
    // button again by this value, so both must compute it alike.
    button->setTag(row + kDayPictureTagBase);
    std::shared_ptr<UIImage> feedImage = placeholder ? SkinManager::skinImage("Feed/feed_btn.png") : nullptr;
    if (feedImage)
        button->setImage(feedImage, UIControlStateNormal);
    setImageWithURL(*button, dayPictureURL(pictureId), feedImage);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    button->addTarget(
        button.get(),
        [weak, row](UIControl&) {
            if (auto screen = std::dynamic_pointer_cast<ListViewController>(weak.lock()))
                screen->feed(row);
        },
        UIControlEventTouchUpInside);
    content.addSubview(button);
}

// Adds one button for each event and returns the y below the last one, where the plugin rows go
// on. It also removes stale events from the record itself, so the row may come out shorter than it
// was measured.
CGFloat ListViewController::addEventRows(UIView& content, int row, CGFloat y)
{
    auto& events = *m_schedulesAry[static_cast<std::size_t>(row)].schedule;
    const auto& sources = m_rows.sources();
    const bool notesBelow = isTodayRecord(row) && m_notesCount > 0;
    bool dropped = false;
    for (std::size_t i = 0; i < events.size();) {
        auto event = events[i];
        // The schedule found below is attached to this copy, leaving the event stored in the
        // record as it was.
        UnifiedEvent shown = *event;
        if (event->type == UnifiedEvent::kTypeSchedule) {
            auto schedule = sources.scheduleForId ? sources.scheduleForId(event->ID) : nullptr;
            if (!schedule) {
                // Deleted elsewhere since the day was loaded.
                if (sources.removeInstances)
                    sources.removeInstances(event->ID);
                // The next event moves into slot i, so the loop continues without advancing. With
                // events A, B and C and B gone, C is handled next, still at index 1.
                events.erase(events.begin() + static_cast<std::ptrdiff_t>(i));
                dropped = true;
                continue;
            }
            shown.schedule = schedule;
        }
        ++i;
        // Compares after the increment, so it is true for the final event. Notes below today's
        // events take the last-row style away from it, since the list goes on. Plugin rows don't
        // affect this choice.
        const bool last = i == events.size();
        auto button = std::make_shared<ListScheduleButton>(CGRectMake(0, y, 320, kItemHeight));
        m_rows.fillWithItem(*button, shown,
            last && !notesBelow ? ListScheduleButton::kListLastRow : ListScheduleButton::kListRow);
        content.addSubview(button);
        y += kItemHeight;
    }
    if (dropped) {
        // The row was measured with the dropped events: measure and build
        // it again once this build is over.
        std::weak_ptr<UIViewController> weak = weak_from_this();
        dispatchMainAsync([weak, row] {
            auto screen = std::dynamic_pointer_cast<ListViewController>(weak.lock());
            // By the time this runs the screen may be gone, a load may be under way or the list
            // may have become shorter, so each is checked again before the row is touched.
            if (!screen || screen->m_isLoadingSchedule || row >= static_cast<int>(screen->m_schedulesAry.size()))
                return;
            screen->m_mainTableVw->reloadRowsAtIndexPaths({ NSIndexPath::indexPathForRow(row, 0) }, UITableViewRowAnimation::None);
            // The month ranges and today's offset were summed from the old height, so they are
            // refreshed along with the row.
            screen->calcMonthOffset();
            screen->calcTodayHeightAndOffset();
        });
    }
    return y;
}

// Continues at the y left by addEventRows and returns the y below its own rows.
CGFloat ListViewController::addPluginRows(UIView& content, int row, CGFloat y)
{
    if (row >= static_cast<int>(m_pluginsArr.size()))
        return y;
    const ValueArray& plugins = m_pluginsArr[static_cast<std::size_t>(row)];
    for (std::size_t k = 0; k < plugins.size(); ++k) {
        auto button = std::make_shared<ListScheduleButton>(CGRectMake(0, y, 320, kItemHeight));
        // An item that isn't a dictionary still gets a button, filled from an empty one, because
        // heightForRowAtIndex has counted its height.
        const ValueDictionary* item = plugins[k].dictionary();
        m_rows.fillWithPluginRow(*button, item ? *item : ValueDictionary {}, static_cast<std::int32_t>(k),
            ListScheduleButton::kListRow);
        button->setRowAtIndexPath(row);
        content.addSubview(button);
        y += kItemHeight;
    }
    return y;
}

// Stacks the notes first, then the plugins bar, and ends the row with a separator line.
void ListViewController::addTodayRows(UIView& content, CGFloat y)
{
    if (m_notesCount > 0) {
        for (const auto& note : m_importantNotesArr) {
            auto button = std::make_shared<ListScheduleButton>(CGRectMake(0, y, 320, kItemHeight));
            m_rows.fillWithNote(*button, note, ListScheduleButton::kListRow, CGPointMake(18, 29));
            content.addSubview(button);
            y += kItemHeight;
        }
    }
    MasterViewController* host = master();
    if (host && host->shouldShowPluginsBar()) {
        auto bar = std::make_shared<UIView>(CGRectMake(0, y, 320, kPluginsBarHeight));
        bar->setBackgroundColor(SkinManager::listScheduleButtonBgColor());
        // The host owns one bar and one page control, which are placed here only while it lends
        // them to this screen. Otherwise the background still fills the space that the row height
        // reserves.
        if (host->lendsPluginsBarTo(*this)) {
            if (host->pluginsBar())
                bar->addSubview(host->pluginsBar());
            if (host->pageControl())
                bar->addSubview(host->pageControl());
        }
        content.addSubview(bar);
        content.addSubview(separatorLine(y + kPluginsBarHeight - 1));
    } else {
        // Without the bar, the line takes the last unit of what has already been drawn, so it adds
        // no height.
        content.addSubview(separatorLine(y - 1));
    }
}

// Builds a day row from top to bottom: band, header, picture, events, plugin items, then today's
// extras. Each step hands its y to the next, so their order is the order on screen.
std::shared_ptr<UITableViewCell> ListViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    const int row = indexPath.row;
    if (row < 0 || row >= static_cast<int>(m_schedulesAry.size()))
        return pullUpCell(tableView);

    auto cell = emptyCell(tableView, kDayCellIdentifier, UITableViewCellStyle::Default);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    UIView& content = *cell->contentView();
    const ListDayRecord& record = m_schedulesAry[static_cast<std::size_t>(row)];

    auto header = makeDayHeader(row, record);
    const bool band = hasYearMonthBand(row);
    if (band) {
        addYearMonthSectionForCell(*cell, record.date);
        CGRect frame = header->frame();
        frame.origin.y = kBandHeight;
        header->setFrame(frame);
    }
    content.addSubview(header);

    // The tag check avoids a second button if the content view already has one for this row.
    if (std::string picture = pictureIdOf(record.date); !picture.empty() && !content.viewWithTag(row + kDayPictureTagBase))
        addDayPictureButton(content, row, picture, band, false);

    CGFloat y = band ? kHeaderHeight + kBandHeight : kHeaderHeight;
    y = addEventRows(content, row, y);
    y = addPluginRows(content, row, y);

    // Read after addEventRows, so events that were just dropped no longer count towards the
    // indicator.
    const bool hasPlugins = row < static_cast<int>(m_pluginsArr.size()) && !m_pluginsArr[static_cast<std::size_t>(row)].empty();
    if (!record.schedule->empty() || hasPlugins) {
        auto indicator = std::make_shared<UIImageView>(CGRectMake(31, 52, 11, 8));
        indicator->setImage(SkinManager::skinImage("Background/list_view_day_indicator.png"));
        header->addSubview(indicator);
    }
    if (isTodayRecord(row))
        addTodayRows(content, y);
    if (row == 0)
        content.addSubview(separatorLine(0));
    return cell;
}

// ---- Day pictures and actions ----------------------------------------------

void ListViewController::loadFeedDayIcons()
{
    // Brings pictures that arrived late to rows already built. Each dictionary key is matched
    // against the records' compact day text.
    auto* app = currentCalendarViewsAppDelegate();
    if (!app || !isViewLoaded())
        return;
    ValueDictionary icons = app->dayFeedIconDict();
    for (const auto& [key, value] : icons) {
        if (value.isNil())
            continue;
        for (int row = 0; row < static_cast<int>(m_schedulesAry.size()); ++row) {
            if (compactDayText(m_schedulesAry[static_cast<std::size_t>(row)].date) != key)
                continue;
            auto cell = m_mainTableVw->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
            // A row that is off screen has no cell. It gets its picture through pictureIdOf when
            // it is next built.
            if (!cell)
                break;
            UIView& content = *cell->contentView();
            // An existing button only receives the new image, so repeated calls don't pile up
            // buttons on the same row.
            if (auto existing = std::dynamic_pointer_cast<UIButton>(content.viewWithTag(row + kDayPictureTagBase)))
                setImageWithURL(*existing, dayPictureURL(value.stringValue()), SkinManager::skinImage("Feed/feed_btn.png"));
            else
                addDayPictureButton(content, row, value.stringValue(), hasYearMonthBand(row), true);
            break;
        }
    }
}

// Called from a header tap with the index captured when the row was built, so the range is checked
// against the current records.
void ListViewController::add(int row)
{
    if (row >= 0 && row < static_cast<int>(m_schedulesAry.size()))
        m_rows.addSchedule(m_schedulesAry[static_cast<std::size_t>(row)].date);
}

// The day picture's counterpart to add, with the same check for an index that has gone stale.
void ListViewController::feed(int row)
{
    if (row >= 0 && row < static_cast<int>(m_schedulesAry.size()))
        m_rows.openFeed(m_schedulesAry[static_cast<std::size_t>(row)].date);
}

}
