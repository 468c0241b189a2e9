/*
 * Shows a strip of seven day tiles above a table with the selected day's items, the notes when
 * that day is today, plug-in rows and the plug-ins bar. The week's schedules and events stay in
 * two caches, and loadDataForDay cuts one day out of them, so choosing another day of the same
 * week needs no new load. reloadWeekView refills the caches in one go, while a move of the strip
 * refills them step by step through the loader started in beforeWeekChange. Notifications and
 * flags on the app delegate ask for reloads, which run on the main thread.
 */
#include "views/WeekViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/kits/Analytics.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPageControl.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/SkinManager.h"
#include "shell/ViewSnapshot.h"
#include "views/CalendarViewsAppDelegate.h"
#include "views/ListScheduleButton.h"
#include "views/PluginScrollView.h"
#include "views/WeakScreenCall.h"

#include <algorithm>
#include <utility>

namespace daymark {

namespace {

constexpr const char* kWeekCellIdentifier = "Week View Cell";

void moveBy(UIView& view, CGFloat dx)
{
    CGRect frame = view.frame();
    frame.origin.x += dx;
    view.setFrame(frame);
}

int countOf(std::size_t n) { return static_cast<int>(n); }

// Days are compared by equality in this screen, so both sides must first be cut to midnight.
NSDate todayMidnight() { return getDatePart(NSDate::date()); }

}

WeekViewController::WeekViewController() = default;

// The loader's steps and the strip's delegate both point back at this screen, so both ties are cut
// before the members go. The strip exists only once loadView has run, hence the test.
WeekViewController::~WeekViewController()
{
    detachScreen();
    m_loader.cancel();
    if (m_weekVw)
        m_weekVw->setDelegate(nullptr);
    releaseDatePicker(*this);
}

void WeekViewController::registerScreen() { registerScreenAs<WeekViewController>("WeekViewController"); }

// Stacks the views from the top down, with y as the running top edge: header, info line, one-point
// rule, strip, then the table in what is left of the screen height. A change to one height moves
// everything below it.
void WeekViewController::loadView()
{
    auto root = makeRootWithHeader([this] { date(); });
    m_header.titleBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(17));

    CGFloat y = CalendarScreenHeader::height;
    m_infoLbl = std::make_shared<UILabel>(CGRectMake(10, y, 260, infoHeight));
    m_infoLbl->setBackgroundColor(UIColor::clearColor());
    m_infoLbl->setFont(UIFont::boldSystemFontOfSize(12));
    m_infoLbl->setAdjustsFontSizeToFitWidth(true);
    root->addSubview(m_infoLbl);
    m_addBtn = calendarActionButton(CGRectMake(274, y, 41, infoHeight), [this] { add(); });
    root->addSubview(m_addBtn);
    y += infoHeight;
    m_headerLineVw = std::make_shared<UIView>(CGRectMake(0, y, 320, 1));
    root->addSubview(m_headerLineVw);
    y += 1;
    m_weekVw = CalendarWeekView::initWithCoder(CGRectMake(0, y, 320, CalendarWeekView::stripHeight));
    root->addSubview(m_weekVw);
    y += CalendarWeekView::stripHeight;
    m_mainTableVw = std::make_shared<UITableView>(CGRectMake(0, y, 320, screenHeight - y), UITableViewStyle::Plain);
    root->addSubview(m_mainTableVw);
    // The strip's old week slides out over the header and the table.
    root->setClipsToBounds(true);
    setView(root);
}

void WeekViewController::viewDidLoad()
{
    m_schedulesAry.clear();
    // Hidden until reloadTodayBtn decides, by comparing the shown day with today.
    m_header.todayBtn->setHidden(true);
    m_header.todayBtn->setTitle(NSLocalizedString("Back to today", ""), UIControlStateNormal);
    // animationSwitchDateButtonTitle slides the old and new titles a full button width sideways;
    // clipping keeps them from being drawn outside the container.
    m_header.titleContainerVw->setClipsToBounds(true);
    m_mainTableVw->setDataSource(this);
    m_mainTableVw->setDelegate(this);
    // Goes before the first load because it also makes this screen the strip's delegate.
    reloadTheme();
    reloadWeekView();

    auto& center = NSNotificationCenter::defaultCenter();
    // Clears earlier registrations first, so that loading the view a second time does not leave
    // two observers for one name.
    center.removeObserver(this);
    // A full reload finds the main thread by itself; notes and plug-ins
    // change on other threads too (sync, the bus), and the table is only
    // touched on the main thread.
    center.addObserver(this, "refreshWeekView", [this](const NSNotification&) { reloadWeekView(); });
    center.addObserver(this, "refreshWeekViewNotes", mainThreadObserver(*this, &WeekViewController::reloadNotes));
    center.addObserver(this, "refreshWeekViewPlugins", mainThreadObserver(*this, &WeekViewController::refreshWeekViewPlugins));
    Analytics::shared().event("Calendar", "Week");
}

void WeekViewController::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(true, false);
    // Other screens leave these flags while this one is out of sight. Each is cleared once its
    // reload has been asked for, so the next appearance does not repeat the work.
    if (auto* app = currentCalendarViewsAppDelegate()) {
        if (app->shouldReloadWeekView()) {
            reloadWeekView();
            app->setShouldReloadWeekView(false);
        }
        if (app->shouldReloadThemeWeekView()) {
            reloadTheme();
            app->setShouldReloadThemeWeekView(false);
        }
    }
    // Notes have no flag of their own, so they are read again on every appearance.
    reloadNotes();
}

// The names must match those registered in viewDidLoad; one left out here would not be stopped by
// this call.
void WeekViewController::viewDidUnload() { stopObserving({ "refreshWeekView", "refreshWeekViewNotes", "refreshWeekViewPlugins" }); }

// ---- Loading -----------------------------------------------------------------

CalendarRangeLoader::Range WeekViewController::weekRange() const
{
    const NSDate first = m_weekVw->startDate();
    // The eighth birthday day lies beyond the strip; its mark is dropped.
    // The store's range includes the next week's first midnight, which
    // falls on no column.
    return { .first = first, .end = CalendarWeekView::dayAfter(first, 7), .birthdayDays = 8, .markedDays = 7 };
}

// Reloads the whole week synchronously, from the strip's dates and marks through both caches to
// the table. The selected day is kept, and the rows are cut for it at the end.
void WeekViewController::reloadWeekView()
{
    // The thread test comes first, so the view is only looked at on the main thread. A call that
    // arrives before the view is loaded is dropped, as viewDidLoad does a reload itself.
    if (handedToMainThread(*this, &WeekViewController::reloadWeekView) || !isViewLoaded())
        return;
    // A call made from inside a running reload is dropped. While the loader is busy with a strip
    // move, the reload is handed to it as a weak call, so that the two do not fill the caches at
    // once.
    if (m_isRefreshingData || m_loader.deferWhileLoading(weakScreenCall(*this, &WeekViewController::reloadWeekView)))
        return;
    m_isRefreshingData = true;
    // Remembers whether this reload answers the one queued by loadDataForDay and clears the queue
    // mark. Without this, items that are dropped again after a fresh load would queue reload after
    // reload without end.
    m_reloadingForStale = std::exchange(m_staleReloadQueued, false);
    reloadInfoLblAndFeedBtn();
    m_weekVw->clearAllDayFlag();
    // The weekday setting must be in place before the start date is worked out, and the title and
    // weekRange() below both read that start date.
    m_weekVw->setFirstWeekday(static_cast<std::int32_t>(NSUserDefaults::standardUserDefaults().integerForKey("first_weekday")));
    m_weekVw->loadStartDate();
    m_header.titleBtn->setTitle(calcWeekNum(m_weekVw->startDate()), UIControlStateNormal);

    auto data = m_loader.loadNow(m_rows.sources(), weekRange());
    for (int d : data.birthdayDays)
        m_weekVw->setDayFlag(d, 1);
    // The exchange puts the new list into the cache first and only then hands the old one to
    // release, so the cache does not point at released items at any moment.
    CalendarRangeLoader::release(std::exchange(m_scheduleWeekCache, std::move(data.instances)));
    CalendarRangeLoader::release(std::exchange(m_eventWeekCache, std::move(data.events)));
    for (const auto* days : { &data.instanceDays, &data.eventDays }) {
        for (int d : *days)
            m_weekVw->setDayFlag(d, 1);
    }
    m_weekVw->reloadTileViews();
    m_weekVw->reloadTileHolidayFlag();
    m_weekVw->setNeedsDisplay();
    // Runs after both caches are replaced, since the rows are cut from them, and before
    // m_reloadingForStale is cleared, since loadDataForDay reads it.
    refreshSelectedDateSchedule(m_weekVw->selectedDate());
    m_reloadingForStale = false;
    m_isRefreshingData = false;
    ++m_fullReloads;
    m_mainTableVw->reloadData();
}

// Only adds marks and never clears any, because birthdays, schedules and events report their days
// separately and may mark the same day. Clearing is left to the start of a load.
void WeekViewController::markDays(const std::vector<int>& days)
{
    for (int d : days)
        m_weekVw->setDayFlag(d, 1);
    m_weekVw->reloadTileMarks();
}

void WeekViewController::refreshWeekViewMask4Birthday(const std::vector<int>& days) { markDays(days); }

void WeekViewController::refreshWeekViewMask(const std::vector<int>& days) { markDays(days); }

void WeekViewController::refreshWeekViewMask4LocalEvents(const std::vector<int>& days) { markDays(days); }

// Starts the stepwise load for a strip move. The old marks go at once, and each step adds its own
// when its data is there. willto only decides the today button here; the range to load comes from
// the strip's start date at the time of this call.
void WeekViewController::beforeWeekChange(CalendarWeekView& view, NSDate willto)
{
    (void)view;
    m_weekVw->clearAllDayFlag();
    reloadTodayBtn(willto);
    // The steps hold a bare this. The loader is given weak_from_this() along with them, and the
    // destructor cancels it.
    CalendarRangeLoader::Steps steps;
    steps.birthdays = [this](const std::vector<int>& days) { refreshWeekViewMask4Birthday(days); };
    // The loader has found the marked days off the main thread.
    steps.instances = [this](ScheduleWithOnlyDateList instances, const std::vector<int>& days) {
        // The cache is replaced before the marks are drawn, but the table waits for the finished
        // step, when both caches belong to the new week.
        CalendarRangeLoader::release(std::exchange(m_scheduleWeekCache, std::move(instances)));
        refreshWeekViewMask(days);
    };
    steps.events = [this](UnifiedEventList events, const std::vector<int>& days) {
        CalendarRangeLoader::release(std::exchange(m_eventWeekCache, std::move(events)));
        refreshWeekViewMask4LocalEvents(days);
    };
    // A day tapped while the loader ran is the one to show.
    steps.finished = [this] {
        const NSDate day = m_weekVw->selectedDate();
        refreshSelectedDateSchedule(day);
        reloadInfoLblAndFeedBtn();
        reloadTodayBtn(day);
        // Ends the lock that prev() and next() put on both buttons.
        enablePrevNextBtns();
    };
    m_loader.start(weak_from_this(), m_rows.sources(), weekRange(), std::move(steps));
}

void WeekViewController::selectDateChanged(NSDate date)
{
    // The strip has moved; the table follows when the load ends.
    if (isRefreshingData())
        return;
    // The day's data must be replaced before the section is reloaded, as the table then asks for
    // its row count and cells from those arrays.
    loadDataForDay(date);
    reloadInfoLblAndFeedBtn();
    m_mainTableVw->reloadSections({ 0 }, UITableViewRowAnimation::Automatic);
    reloadTodayBtn(date);
    reloadPluginsBar(date);
}

void WeekViewController::refreshSelectedDateSchedule(NSDate day)
{
    loadDataForDay(day);
    m_mainTableVw->reloadSections({ 0 }, UITableViewRowAnimation::Automatic);
}

// Cuts the day's items out of the week caches and looks up its plug-in rows, without touching the
// table; callers reload it afterwards. When the cut reports dropped items, the caches no longer
// match the store's data, and one full reload is queued.
void WeekViewController::loadDataForDay(NSDate day)
{
    day = getDatePart(day);
    auto cut = m_rows.itemsOfDay(m_scheduleWeekCache, m_eventWeekCache, day);
    CalendarRangeLoader::release(std::exchange(m_schedulesAry, std::move(cut.items)));
    m_pluginsArr = pluginRowsOf(day);
    // Nothing more is queued when this load is already the answer to dropped items, or when a
    // reload is still waiting.
    if (!cut.dropped || m_reloadingForStale || m_staleReloadQueued)
        return;
    if (auto* app = currentCalendarViewsAppDelegate())
        app->setShouldReloadMonthView(true);
    // Posted from the main queue once this load is over: its observers
    // (this screen among them) reload then.
    m_staleReloadQueued = true;
    dispatchMainAsync([] { NSNotificationCenter::defaultCenter().postNotificationName("refreshWeekView"); });
}

void WeekViewController::enablePrevNextBtns()
{
    m_header.prevBtn->setEnabled(true);
    m_header.nextBtn->setEnabled(true);
}

// ---- Header ------------------------------------------------------------------

std::string WeekViewController::calcWeekNum(NSDate first)
{
    // Numbers weeks so that 1 January is always in week 1, however few days that week has. The
    // year is that of the week's first day, so a week running over New Year counts with the old
    // year: the Monday-first week of 30 December 2024 is week 53 of 2024.
    const CFGregorianDate day = getGregorianDate(first);
    CFGregorianDate january = day;
    january.month = 1;
    january.day = 1;
    january.hour = 0;
    january.minute = 0;
    january.second = 0;
    const NSDate newYear = dateFromCFGregorianDate(january);
    const int b = weekday(newYear);
    // Counts from 1, so 1 January itself is day 1.
    const int d = CalendarWeekView::daysBetween(newYear, first) + 1;
    const bool mondayFirst = NSUserDefaults::standardUserDefaults().integerForKey("first_weekday") == 0;
    // The number of days in week 1 that still belong to the old year; weekday() gives 1 for
    // Sunday. With 1 January on a Wednesday, b is 4 and leadIn is 2 for Monday-first weeks, 3 for
    // Sunday-first ones.
    const int leadIn = mondayFirst ? (b == 1 ? 6 : b - 2) : b - 1;
    // With leadIn 2, Monday 6 January has d = 6, and (2 + 6 - 1) / 7 + 1 gives week 2; Sunday 5
    // January gives 6 / 7 + 1, still week 1.
    const int n = (leadIn + d - 1) / 7 + 1;
    return formatString("%d年第%d%@", static_cast<int>(day.year), n, NSLocalizedString("Week", "").c_str());
}

// Writes the label only: month and day, distance from today and the lunar date. The app's own
// lunar calendar is preferred, with the default instance when there is none. If no lunar date can
// be found, the label simply ends after the distance.
void WeekViewController::reloadInfoLblAndFeedBtn()
{
    const NSDate day = m_weekVw->selectedDate();
    const DateInformation info = dateInformation(day);
    std::string lunar;
    auto* app = DaymarkAppDelegate::shared();
    const LunarCalendar& calendar = app && app->lunarCalendar() ? *app->lunarCalendar() : LunarCalendar::defaultLunarCalendarInstance();
    if (auto date = calendar.calcLunarDate(day))
        lunar = formatString("农历%@", date->getLunarMonthDayString().c_str());
    m_infoLbl->setText(formatString("%d月%d日 %@ %@", info.month, info.day, CalendarDayRows::distanceFromToday(day).c_str(),
        lunar.c_str()));
}

// The day may carry a time, so it is cut to midnight before it is compared.
void WeekViewController::reloadTodayBtn(NSDate day) { m_header.reloadTodayBtn(getDatePart(day) == todayMidnight()); }

void WeekViewController::animationSwitchDateButtonTitle(int direction)
{
    auto button = m_header.titleBtn;
    auto container = m_header.titleContainerVw;
    auto snapshot = std::make_shared<UIImageView>(button->frame());
    // The picture shows the title as it reads at this moment, so a new title has to be set after
    // this call for the old one to slide out.
    snapshot->setImage(exportToImage(*container));
    container->addSubview(snapshot);
    // Direction 0 brings the title in from the left, other values from the right. With a button
    // 180 points wide and direction 0, dx is -180: the button starts 180 points left of home and
    // returns, while the picture leaves 180 points to the right.
    const CGFloat dx = (direction == 0 ? -1 : 1) * static_cast<CGFloat>(static_cast<int>(button->frame().size.width));
    const CGRect home = button->frame();
    button->setHidden(true);
    moveBy(*button, dx);
    button->setHidden(false);
    // The blocks hold the button and the picture themselves, so both last until the animation is
    // over; the picture is then taken out of the container.
    UIView::animateWithDuration(
        0.4,
        [button, snapshot, home, dx] {
            button->setFrame(home);
            moveBy(*snapshot, -dx);
        },
        [snapshot](bool) { snapshot->removeFromSuperview(); });
}

void WeekViewController::weekChanged()
{
    m_header.titleBtn->setTitle(calcWeekNum(m_weekVw->startDate()), UIControlStateNormal);
    reloadInfoLblAndFeedBtn();
    reloadPluginsBar(m_weekVw->selectedDate());
}

// Both buttons stay off until the load for the new week has finished, so quick taps cannot start a
// second move on top of the first.
void WeekViewController::prev()
{
    m_header.prevBtn->setEnabled(false);
    m_header.nextBtn->setEnabled(false);
    m_weekVw->movePrevWeek();
}

void WeekViewController::next()
{
    m_header.prevBtn->setEnabled(false);
    m_header.nextBtn->setEnabled(false);
    m_weekVw->moveNextWeek();
}

void WeekViewController::date() { showDatePicker(*this, m_weekVw->selectedDate()); }

void WeekViewController::confirmDatePicker(TimePickerView& picker)
{
    // The day is set before reloadWeekView, which loads the week and cuts the rows by the strip's
    // selected day.
    m_weekVw->setSelectedDate(getDatePart(picker.datePicker()->date()));
    reloadTodayBtn(m_weekVw->selectedDate());
    reloadWeekView();
    picker.cancel();
    reloadPluginsBar(m_weekVw->selectedDate());
}

void WeekViewController::today()
{
    m_weekVw->setSelectedDate(todayMidnight());
    reloadTodayBtn(m_weekVw->selectedDate());
    reloadWeekView();
    reloadPluginsBar(m_weekVw->selectedDate());
    // Comes last, after the reload has had its chance to bring today's week and tiles into the
    // strip.
    m_weekVw->animationFlashTodayTileView();
}

void WeekViewController::more()
{
    if (MasterViewController* host = master())
        host->revealRightSidebar();
}

void WeekViewController::reloadTheme()
{
    m_header.applySkin();
    m_header.titleBtn->setTitleColor(SkinManager::mainTextColor(), UIControlStateHighlighted);
    view()->setBackgroundColor(SkinManager::mainBgColor());
    m_infoLbl->setTextColor(SkinManager::helperTextColor());
    m_addBtn->setImage(SkinManager::skinImage("Button/add_btn.png"), UIControlStateNormal);
    m_headerLineVw->setBackgroundColor(SkinManager::monthViewSepColor());
    m_mainTableVw->setSeparatorColor(SkinManager::monthViewSepColor());
    // viewDidLoad relies on this line to connect the strip; without it, day taps and week moves
    // would not reach this screen.
    m_weekVw->setDelegate(this);
    m_weekVw->setNeedsDisplay();
    m_mainTableVw->reloadData();
    m_weekVw->reloadTheme();
}

// ---- Notes, plug-ins, adding ---------------------------------------------------

void WeekViewController::reloadNotes()
{
    // The table does not exist before loadView, and a notification or an appearance may not assume
    // it.
    if (!isViewLoaded())
        return;
    m_importantNotesArr = m_rows.loadNotes();
    m_mainTableVw->reloadData();
}

void WeekViewController::refreshWeekViewPlugins()
{
    if (!isViewLoaded())
        return;
    const NSDate day = getDatePart(m_weekVw->selectedDate());
    // Changes the number of rows, so the table has to be reloaded too; that is done by the block
    // reloadPluginsBar passes on.
    m_pluginsArr = pluginRowsOf(day);
    reloadPluginsBar(day);
}

void WeekViewController::reloadPluginsBar(NSDate date)
{
    m_rows.buildPluginsBar(getDatePart(date), { m_weekVw, m_header.menuBtn }, [this] { m_mainTableVw->reloadData(); });
}

// Falls back to today while the strip has not been made yet.
NSDate WeekViewController::pluginsBarDay() const { return m_weekVw ? m_weekVw->selectedDate() : todayMidnight(); }

void WeekViewController::reloadPluginsBarRow()
{
    if (isViewLoaded())
        m_mainTableVw->reloadData();
}

void WeekViewController::add() { m_rows.addSchedule(m_weekVw->selectedDate()); }

void WeekViewController::feed() { m_rows.openFeed(m_weekVw->selectedDate()); }

// ---- Table -------------------------------------------------------------------

bool WeekViewController::todayIsSelected() const { return getDatePart(m_weekVw->selectedDate()) == todayMidnight(); }

bool WeekViewController::showsPluginsBar() const
{
    MasterViewController* host = master();
    return host && host->shouldShowPluginsBar();
}

int WeekViewController::numberOfSectionsInTableView(UITableView&) { return 1; }

// Rows run in a fixed order: items, notes if today is selected, plug-in rows, then the bar. The
// height and cell methods must follow the same order. With 3 items, 2 notes, 1 plug-in row and the
// bar there are 7 rows, and row 6 is the bar.
int WeekViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    int rows = countOf(m_schedulesAry.size()) + countOf(m_pluginsArr.size());
    if (todayIsSelected())
        rows += countOf(m_importantNotesArr.size());
    if (showsPluginsBar())
        ++rows;
    // Kept so that the height and cell methods can tell the last row without counting again.
    m_tableRowCount = rows;
    return rows;
}

CGFloat WeekViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath)
{
    // The row test first: the table asks for every row's height, and
    // finding the host screen costs more than the comparison.
    if (indexPath.row + 1 == m_tableRowCount && showsPluginsBar())
        return pluginsBarRowHeight;
    return rowHeight;
}

std::shared_ptr<UITableViewCell> WeekViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = emptyCell(tableView, kWeekCellIdentifier);
    cell->contentView()->setBackgroundColor(UIColor::clearColor());
    const int row = indexPath.row;
    const bool last = row + 1 == m_tableRowCount;
    if (last)
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    else if (row + 2 == m_tableRowCount)
        cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    UIView& content = *cell->contentView();

    MasterViewController* host = master();
    if (last && host && host->shouldShowPluginsBar()) {
        // The host has a single bar and page control, and adding a view to this cell takes it away
        // from its former parent. When the host does not lend them, the row keeps its height and
        // line but stays empty.
        if (host->lendsPluginsBarTo(*this)) {
            content.addSubview(host->pluginsBar());
            content.addSubview(host->pageControl());
        }
        content.addSubview(separatorLine(pluginsBarRowHeight));
        return cell;
    }

    const int items = countOf(m_schedulesAry.size());
    // The notes array stays filled on other days, so its size counts only while today is selected.
    // With 3 items and 2 notes, row 3 is note 0 and row 5 is plug-in row 0.
    const int notes = todayIsSelected() ? countOf(m_importantNotesArr.size()) : 0;
    auto button = std::make_shared<ListScheduleButton>(CGRectMake(0, 0, 320, rowHeight));
    bool filled = true;
    if (row < items) {
        m_rows.fillWithItem(*button, *m_schedulesAry[static_cast<std::size_t>(row)], ListScheduleButton::kMonthWeekRow);
    } else if (row < items + notes) {
        m_rows.fillWithNote(*button, m_importantNotesArr[static_cast<std::size_t>(row - items)],
            ListScheduleButton::kMonthWeekRow, CGPointMake(9, 26));
    } else if (auto index = static_cast<std::size_t>(row - items - notes); index < m_pluginsArr.size()) {
        // An entry that is not a dictionary is drawn from an empty one, so the row count still
        // holds.
        const ValueDictionary* item = m_pluginsArr[index].dictionary();
        m_rows.fillWithPluginRow(*button, item ? *item : ValueDictionary {}, static_cast<std::int32_t>(index),
            ListScheduleButton::kMonthWeekRow);
    } else {
        // Reached when the arrays have shrunk or the bar has been switched off since the rows were
        // counted; the cell is then left blank instead of reading past the end.
        filled = false;
    }
    if (filled)
        content.addSubview(button);
    // Only a last row without the bar gets here, as the bar's row returned earlier with its own
    // line.
    if (last)
        content.addSubview(separatorLine(44));
    return cell;
}

void WeekViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    if (indexPath.row + 1 == m_tableRowCount)
        add();
    else if (indexPath.row + 2 == m_tableRowCount)
        feed();
    tableView.deselectRowAtIndexPath(indexPath, true);
}

}
