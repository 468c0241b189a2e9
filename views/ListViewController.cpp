/*
 * Fills and maintains a scrolling list of days around today, kept as day records and plug-in rows
 * in two arrays that share their indexes. Days are built by functions that use only their
 * arguments, so reloads and pulls can build them off the main thread and hand finished batches
 * back to it, where the arrays, the edges of the window and the table are changed. One loading
 * flag admits a single load or partial update at a time; a request that finds it taken is dropped,
 * refused or deferred. After the rows change, the month offsets and today's position are
 * calculated again.
 */
#include "views/ListViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LightScheduleRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/kits/Analytics.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/SkinManager.h"
#include "views/CalendarViewsAppDelegate.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

namespace daymark {

namespace {

constexpr const char* kOnlyShowDaysHasScheduleKey = "listViewOnlyShowDaysHasSchedule";
constexpr CGFloat kScreenHeight = 460;
constexpr CGFloat kTopBarHeight = 48;

// The local midnight `days` calendar days after `midnight`: a day across a
// daylight-saving change has 23 or 25 hours, so days never step by
// 86,400 s.
NSDate daysAfter(NSDate midnight, int days)
{
    NSDateComponents step;
    step.day = days;
    return NSCalendar::currentCalendar().dateByAddingComponents(step, midnight);
}

// Just past the end of the last day: the next midnight and one second, so
// that the store's range of whole days and the device range cover it.
NSDate pastLastDay(NSDate last) { return daysAfter(last, 1).dateByAddingTimeInterval(1); }

std::string yearMonthOf(NSDate day)
{
    DateInformation info = dateInformation(day);
    return formatString("%04d-%02d", info.year, info.month);
}

// The sort is stable, so events that compare as equal keep the order in which they were added.
void sortUnified(UnifiedEventList& events)
{
    std::stable_sort(events.begin(), events.end(),
        [](const auto& a, const auto& b) { return a->compare(*b) == NSOrderedAscending; });
}

}

ListViewController::ListViewController() = default;

ListViewController::~ListViewController() { detachScreen(); }

void ListViewController::registerScreen() { registerScreenAs<ListViewController>("ListViewController"); }

void ListViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 20, 320, kScreenHeight));
    root->setBackgroundColor(SkinManager::contentViewBgColor());
    // The header bar above the table: the month in view, the way back to
    // today and the side menu.
    auto bar = std::make_shared<UIView>(CGRectMake(0, 0, 320, kTopBarHeight));
    root->addSubview(bar);
    m_monthLbl = std::make_shared<UILabel>(CGRectMake(12, 9, 150, 30));
    m_monthLbl->setBackgroundColor(UIColor::clearColor());
    m_monthLbl->setFont(UIFont::boldSystemFontOfSize(20));
    bar->addSubview(m_monthLbl);
    m_todayButton = std::make_shared<UIButton>(CGRectMake(206, 9, 70, 30));
    m_todayButton->titleLabel()->setFont(UIFont::boldSystemFontOfSize(13));
    bar->addSubview(m_todayButton);
    m_menuBtn = std::make_shared<UIButton>(CGRectMake(278, 4, 40, 40));
    bar->addSubview(m_menuBtn);
    m_weatherView = makeWeatherStrip();
    bar->addSubview(m_weatherView);
    // The buttons hold the screen weakly: their actions do not keep it alive, and a tap after it
    // is gone does nothing.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto action = [weak](void (ListViewController::*run)()) {
        return [weak, run](UIControl&) {
            if (auto screen = std::dynamic_pointer_cast<ListViewController>(weak.lock()))
                (screen.get()->*run)();
        };
    };
    m_todayButton->addTarget(m_todayButton.get(), action(&ListViewController::todayButtonTapped), UIControlEventTouchUpInside);
    m_menuBtn->addTarget(m_menuBtn.get(), action(&ListViewController::more), UIControlEventTouchUpInside);

    m_mainTableVw = std::make_shared<UITableView>(
        CGRectMake(0, kTopBarHeight, 320, kScreenHeight - kTopBarHeight), UITableViewStyle::Plain);
    m_mainTableVw->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    m_mainTableVw->setBackgroundColor(SkinManager::contentViewBgColor());
    root->addSubview(m_mainTableVw);
    setView(root);
}

void ListViewController::viewDidLoad()
{
    setTitle("日程");
    view()->setBackgroundColor(SkinManager::mainBgColor());
    readOnlyShowDaysHasSchedule();
    m_monthLbl->setText(yearMonthOf(NSDate::date()));
    m_monthLbl->setTextColor(SkinManager::mainTextColor());
    m_menuBtn->setImage(SkinManager::navMoreBtnImage(), UIControlStateNormal);
    m_todayButton->setTitle(NSLocalizedString("Back to today", ""), UIControlStateNormal);
    applyTodayButtonSkin();

    m_mainTableVw->setDataSource(this);
    m_mainTableVw->setDelegate(this);
    // A fresh window around today; the first load below fills it.
    m_oldestDate = daysAfter(getDatePart(NSDate::date()), -kWindowDaysBefore);
    // Both edges belong to the window, hence the minus one: seven days starting on the 1st would
    // end on the 7th.
    m_newestDate = daysAfter(m_oldestDate, kWindowDays - 1);
    addPullDownAndUpView();
    // With a row for each day, today's index equals the number of days before it. The first load
    // corrects this when the filter has left days out.
    m_todayIndex = kWindowDaysBefore;
    m_todayButton->setHidden(true);
    m_schedulesAry.clear();
    m_monthOffset.clear();
    m_isLoadingSchedule = false;

    auto& center = NSNotificationCenter::defaultCenter();
    // Clearing earlier registrations first keeps a view that is loaded again from handling each
    // notification twice.
    center.removeObserver(this);
    // These first two handlers capture the bare pointer, so their registrations must not outlive
    // the screen. Both methods check the thread themselves, unlike the two further down, which are
    // wrapped.
    center.addObserver(this, "refreshListView", [this](const NSNotification&) { reloadListView(); });
    center.addObserver(this, "refreshPartListView", [this](const NSNotification& n) { reloadPartListView(n); });
    // Notes and plug-ins change on other threads too (sync, the bus); the
    // table is only touched on the main thread.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto onMain = [weak](void (ListViewController::*handler)()) {
        return [weak, handler](const NSNotification&) {
            performOnMainThread(
                [weak, handler] {
                    if (auto screen = std::dynamic_pointer_cast<ListViewController>(weak.lock()))
                        (screen.get()->*handler)();
                },
                false);
        };
    };
    center.addObserver(this, "refreshListViewNotes", onMain(&ListViewController::reloadNotes));
    center.addObserver(this, "refreshListViewPlugins", onMain(&ListViewController::refreshListViewPlugins));

    // The list is still empty, so this updates the notes and their count without reloading a row.
    // It comes before the table is filled so that today's row is built with the notes at hand.
    reloadNotes();
    loadFirstWindow();
    m_mainTableVw->reloadData();
    // Scrolls to today's row. The offset was calculated at the end of the first load, and the
    // table has to have its rows before it can be scrolled to them.
    m_mainTableVw->setContentOffset(CGPointMake(0, m_todayOffset));

    // The line belongs to the view and not to the table, so it stays under the bar while the days
    // scroll.
    m_singleLineView = std::make_shared<UIView>(CGRectMake(0, kTopBarHeight, 320, 1));
    m_singleLineView->setBackgroundColor(SkinManager::listViewSepColor());
    view()->addSubview(m_singleLineView);
    m_hasLoadedView = true;
    refreshWeather();
    Analytics::shared().event("Calendar", "List");
}

void ListViewController::viewDidUnload()
{
    // A later viewDidLoad registers the handlers again.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    m_hasLoadedView = false;
}

bool ListViewController::readOnlyShowDaysHasSchedule()
{
    // The setting is cached in a member so that a load can take a copy of it on the main thread
    // and use that one value throughout its work.
    m_onlyShowDaysHasSchedule = NSUserDefaults::standardUserDefaults().boolForKey(kOnlyShowDaysHasScheduleKey);
    return m_onlyShowDaysHasSchedule;
}

void ListViewController::handOver(std::function<void(ListViewController&)> step)
{
    // Runs the step later on the main thread without waiting for it, and skips it if the screen
    // has gone by then.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    performOnMainThread(
        [weak, step = std::move(step)] {
            if (auto screen = std::dynamic_pointer_cast<ListViewController>(weak.lock()))
                step(*screen);
        },
        false);
}

// ---- Loading ---------------------------------------------------------------

ListViewController::ScheduleDictionary ListViewController::loadDataForDateRange(
    const CalendarViewSources& sources, NSDate first, NSDate last)
{
    // A day without events still gets an empty list, so the result has an entry for each date of
    // the range.
    ScheduleDictionary days;
    // The midnights that start the days, ascending, and the one after the
    // last: an event belongs to the day whose span holds its start. Placing
    // by these spans asks the calendar once a day, not once an event.
    std::vector<std::pair<NSDate, std::shared_ptr<UnifiedEventList>>> spans;
    NSDate day = first;
    // The last day is included. For the 1st to the 3rd this makes three spans and leaves the day
    // variable at the midnight of the 4th, which becomes the end of the spans.
    for (; day <= last; day = daysAfter(day, 1)) {
        auto events = std::make_shared<UnifiedEventList>();
        days.emplace(day, events);
        spans.emplace_back(day, std::move(events));
    }
    const NSDate spansEnd = day;
    const NSDate end = pastLastDay(last);
    auto place = [&spans, first, spansEnd](const UnifiedEventList& events) {
        for (const auto& event : events) {
            if (!event || !event->startTime)
                continue;
            const NSDate start = *event->startTime;
            // The sources are asked for one second past the final midnight, so they may return an
            // event that starts exactly at that midnight; this keeps it out of the last day. An
            // event that began before the first day is left out too. The lower bound also
            // guarantees that the search below has a span to step back to.
            if (start < first || !(start < spansEnd))
                continue;
            // Finds the first span that begins after the start and steps back one. With spans on
            // the 1st, 2nd and 3rd, a start on the 2nd at 15:00 finds the 3rd and lands on the
            // 2nd; a start at the very midnight of the 2nd does the same.
            auto after = std::upper_bound(spans.begin(), spans.end(), start,
                [](NSDate moment, const auto& span) { return moment < span.first; });
            std::prev(after)->second->push_back(event);
        }
    };
    // A source that is not set simply contributes no events.
    if (sources.instanceEvents)
        place(sources.instanceEvents(first, end));
    if (sources.deviceEvents)
        place(sources.deviceEvents(first, end));
    // Every load shows a day in one order: all-day events first, then by
    // start, whichever source an event came from.
    for (auto& [midnight, events] : days)
        sortUnified(*events);
    return days;
}

// Turns a range of days into rows without touching the screen, which is what lets it run on a
// background queue. One record and one plug-in list are appended together for each day kept, so
// the same index reads both arrays.
ListViewController::DayBatch ListViewController::buildDays(
    const CalendarViewSources& sources, NSDate first, NSDate last, bool onlyShowDaysHasSchedule)
{
    DayBatch batch;
    ScheduleDictionary days = loadDataForDateRange(sources, first, last);
    const NSDate today = getDatePart(NSDate::date());
    for (auto& [day, events] : days) {
        ValueArray rows = sources.listPluginRows ? sources.listPluginRows(day) : ValueArray {};
        // Today is kept even when it is empty and the filter is on, since the screen scrolls to
        // it. Its index counts the rows kept so far: if two of three earlier days were dropped,
        // today is row 1.
        if (day == today)
            batch.today = static_cast<std::int32_t>(batch.records.size());
        else if (onlyShowDaysHasSchedule && events->empty() && rows.empty())
            continue;
        ListDayRecord record;
        record.date = day;
        // The record shares the list itself, so a partial update can later change a day's events
        // in place.
        record.schedule = events;
        if (sources.festivals)
            record.festival = sources.festivals(day);
        if (sources.solarTerm)
            record.term = sources.solarTerm(day);
        batch.records.push_back(std::move(record));
        batch.plugins.push_back(std::move(rows));
    }
    return batch;
}

// Loads synchronously on the calling thread, so the rows are ready when it returns. The window is
// worked out afresh from the current date.
void ListViewController::loadFirstWindow()
{
    readOnlyShowDaysHasSchedule();
    m_oldestDate = daysAfter(getDatePart(NSDate::date()), -kWindowDaysBefore);
    m_newestDate = daysAfter(m_oldestDate, kWindowDays - 1);
    m_todayIndex = kWindowDaysBefore;
    m_isLoadingSchedule = false;
    DayBatch batch = buildDays(m_rows.sources(), m_oldestDate, m_newestDate, m_onlyShowDaysHasSchedule);
    m_schedulesAry = std::move(batch.records);
    m_pluginsArr = std::move(batch.plugins);
    // If the batch does not contain today, the index assumed above stays.
    if (batch.today)
        m_todayIndex = *batch.today;
    calcMonthOffset();
    calcTodayHeightAndOffset();
}

void ListViewController::reloadListView()
{
    // The members read below belong to the main thread, so a call from another thread is posted
    // there and starts over.
    if (!isMainThread()) {
        handOver([](ListViewController& screen) { screen.reloadListView(); });
        return;
    }
    // A reload has to be requested through the delegate's flag first; without that the call does
    // nothing.
    auto* app = currentCalendarViewsAppDelegate();
    if (!isViewLoaded() || !app || !app->shouldReloadListView())
        return;
    bool idle = false;
    // Takes the loading flag in one atomic step. If a load already holds it, this call ends here
    // and the reload request stays set in the delegate.
    if (!m_isLoadingSchedule.compare_exchange_strong(idle, true))
        return;
    readOnlyShowDaysHasSchedule();
    reloadLoadedDateLabel();
    // Touches stay disabled until the new rows are in place, so no one can tap a row that is about
    // to be replaced.
    m_mainTableVw->setUserInteractionEnabled(false);

    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The sources, the edges and the filter are copied into the task here on the main thread, so
    // the worker reads no member of the screen while it builds.
    dispatchGlobalAsync(DispatchQueuePriority::High,
        [weak, sources = m_rows.sources(), lock = m_loadingScheduleCondition, first = m_oldestDate,
            last = m_newestDate, only = m_onlyShowDaysHasSchedule] {
            auto batch = std::make_shared<DayBatch>();
            {
                // Held just for the build and released before the result is posted, so the main
                // thread never waits for it on this path.
                std::lock_guard guard(*lock);
                *batch = buildDays(sources, first, last, only);
            }
            performOnMainThread(
                [weak, batch] {
                    auto screen = std::dynamic_pointer_cast<ListViewController>(weak.lock());
                    if (!screen)
                        return;
                    // Both arrays are replaced before the table reloads; in between, their indexes
                    // would not match.
                    screen->m_schedulesAry = std::move(batch->records);
                    screen->m_pluginsArr = std::move(batch->plugins);
                    if (batch->today)
                        screen->m_todayIndex = *batch->today;
                    screen->m_mainTableVw->reloadData();
                    screen->m_mainTableVw->setUserInteractionEnabled(true);
                    screen->calcMonthOffset();
                    screen->calcTodayHeightAndOffset();
                    // The request is cleared and the loading flag released before the deferred
                    // refresh runs. That refresh may request a reload of its own: in the opposite
                    // order it would be deferred again, or its request would be wiped out.
                    if (auto* delegate = currentCalendarViewsAppDelegate())
                        delegate->setShouldReloadListView(false);
                    screen->m_isLoadingSchedule = false;
                    screen->runDeferredPluginsRefresh();
                },
                false);
        });
}

// Extends the list by kPullDays days before the window. A result of false means another load was
// running; nothing was started and the callback will not be called.
bool ListViewController::loadPastSchedules(std::function<void()> done) { return startPullLoad(true, std::move(done)); }

bool ListViewController::loadFutureSchedules(std::function<void()> done) { return startPullLoad(false, std::move(done)); }

bool ListViewController::startPullLoad(bool past, std::function<void()> done)
{
    bool idle = false;
    if (!m_isLoadingSchedule.compare_exchange_strong(idle, true))
        return false;
    // The window's edges change only under the loading flag, which this
    // load now holds.
    const NSDate first = past ? daysAfter(m_oldestDate, -kPullDays) : daysAfter(m_newestDate, 1);
    // With a window from the 10th to the 20th and a pull of 7 days, the past load covers the 3rd
    // to the 9th and the future load the 21st to the 27th, so no day is loaded twice.
    const NSDate last = past ? daysAfter(m_oldestDate, -1) : daysAfter(m_newestDate, kPullDays);
    const bool only = m_onlyShowDaysHasSchedule;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto work = [weak, sources = m_rows.sources(), first, last, only, past, done = std::move(done)] {
        auto batch = std::make_shared<DayBatch>(buildDays(sources, first, last, only));
        // The new edge is the far end of the loaded range: its first day for the past, its last
        // for the future. The batch travels behind a shared pointer so that its contents can be
        // moved out when the posted step runs.
        performOnMainThread(
            [weak, batch, past, edge = past ? first : last, done] {
                if (auto screen = std::dynamic_pointer_cast<ListViewController>(weak.lock()))
                    screen->finishPullLoad(past, std::move(*batch), edge, done);
            },
            false);
    };
    // On the main thread the build is sent to a background queue. Any other thread builds right
    // here, and only the result is posted to the main thread.
    if (isMainThread()) {
        m_currentOffset = past ? 0 : m_currentOffset;
        dispatchGlobalAsync(DispatchQueuePriority::Default, std::move(work));
    } else {
        work();
    }
    return true;
}

void ListViewController::finishPullLoad(bool past, DayBatch batch, NSDate newEdge, const std::function<void()>& done)
{
    // Counts rows and not days: with the filter on, a pull may add fewer rows than kPullDays, or
    // none. The edge still moves by the full range, so the empty days are not asked for again.
    const auto added = static_cast<std::int32_t>(batch.records.size());
    if (past) {
        m_schedulesAry.insert(m_schedulesAry.begin(), std::make_move_iterator(batch.records.begin()),
            std::make_move_iterator(batch.records.end()));
        m_pluginsArr.insert(m_pluginsArr.begin(), std::make_move_iterator(batch.plugins.begin()),
            std::make_move_iterator(batch.plugins.end()));
        // Rows added in front push today down: index 30 becomes 42 after 12 new rows. If today
        // itself is in the batch, its index there is already right, as the batch starts at row 0.
        m_todayIndex = batch.today ? *batch.today : m_todayIndex + added;
        // Adds up the heights of the new rows, which is how far the rows loaded earlier have moved
        // down. The arrays must already hold the new rows, because the heights are looked up by
        // row index.
        m_currentOffset = 0;
        for (int row = 0; row < added; ++row)
            m_currentOffset += heightForRowAtIndex(row);
        m_oldestDate = newEdge;
    } else {
        // Taken before the insertion, since an index within the batch counts from the old end of
        // the list.
        const auto before = static_cast<std::int32_t>(m_schedulesAry.size());
        m_schedulesAry.insert(m_schedulesAry.end(), std::make_move_iterator(batch.records.begin()),
            std::make_move_iterator(batch.records.end()));
        m_pluginsArr.insert(m_pluginsArr.end(), std::make_move_iterator(batch.plugins.begin()),
            std::make_move_iterator(batch.plugins.end()));
        if (batch.today)
            m_todayIndex = before + *batch.today;
        m_newestDate = newEdge;
    }
    if (isViewLoaded())
        m_mainTableVw->reloadData();
    calcMonthOffset();
    calcTodayHeightAndOffset();
    // Released before the deferred refresh and the callback, so that neither finds this finished
    // load still marked as running.
    m_isLoadingSchedule = false;
    runDeferredPluginsRefresh();
    if (done)
        done();
}

// ---- Partial update ----------------------------------------------------------

void ListViewController::reloadPartListView(const NSNotification& notification)
{
    // The dictionary is copied out because the update may run after this notification has been
    // handled; a notification without one gives a nil value.
    Value userInfo = notification.userInfo.value_or(Value());
    if (!isMainThread()) {
        // The editor posts from its save thread; the lists and the table
        // are the main thread's.
        handOver([userInfo](ListViewController& screen) { screen.applyPartialUpdate(userInfo); });
        return;
    }
    applyPartialUpdate(userInfo);
}

// Applies one added, edited or deleted schedule to the loaded days and reloads just the rows it
// touched. An edit is a removal followed by an addition. It runs from start to end on the main
// thread, holding the loading flag so that no background load replaces the lists meanwhile.
void ListViewController::applyPartialUpdate(const Value& userInfo)
{
    auto* app = currentCalendarViewsAppDelegate();
    if (!isViewLoaded() || !app || !app->shouldReloadListViewCell())
        return;
    bool idle = false;
    if (!m_isLoadingSchedule.compare_exchange_strong(idle, true))
        return;
    auto schedule = userInfo["schedule"].object<Schedule>();
    const std::string action = userInfo["action"].stringValue();
    const auto& sources = m_rows.sources();
    // A set, so a row that loses an old occurrence and gains a new one is reloaded once.
    std::set<int> changed;
    if (schedule) {
        if (sources.scheduleShareCount)
            schedule->scheduleShareCount = sources.scheduleShareCount(*schedule);
        // All rows are searched, because an edit may have moved the schedule and its old
        // occurrences can lie on days other than the new ones.
        if (action == "delete" || action == "edit") {
            for (std::size_t row = 0; row < m_schedulesAry.size(); ++row) {
                auto& events = *m_schedulesAry[row].schedule;
                // Device events carry no schedule id; only schedule rows match.
                auto gone = std::remove_if(events.begin(), events.end(), [&](const auto& event) {
                    return event->type == UnifiedEvent::kTypeSchedule && event->ID == schedule->ID;
                });
                if (gone != events.end()) {
                    events.erase(gone, events.end());
                    changed.insert(static_cast<int>(row));
                }
            }
        }
        // The occurrences are asked for over the whole loaded window, up to the end of its last
        // day, so an edited repeat rule is expanded anew.
        if (action == "add" || action == "edit") {
            ScheduleWithOnlyDateList instances = sources.instancesOfSchedule
                ? sources.instancesOfSchedule(schedule->ID, m_oldestDate, pastLastDay(m_newestDate))
                : ScheduleWithOnlyDateList {};
            // The new event is appended at the end, so the day is sorted again to bring it back
            // into the order a full load gives.
            auto addTo = [&](std::size_t row, const ScheduleWithOnlyDate& instance) {
                auto& events = *m_schedulesAry[row].schedule;
                events.push_back(UnifiedEvent::eventFromScheduleWithOnlyDate(instance, schedule->allDayEvent));
                sortUnified(events);
                changed.insert(static_cast<int>(row));
            };
            // A repeating schedule, or one that spans several days, can have occurrences in many
            // rows, so each row is compared with each occurrence by its local day. A simple
            // schedule has a single day: its first occurrence is enough and the search stops at
            // the matching row.
            if (schedule->repeatType != 0 || schedule->isCrossDate || CalendarDayRows::crossesDays(*schedule)) {
                for (std::size_t row = 0; row < m_schedulesAry.size(); ++row) {
                    for (const auto& instance : instances) {
                        if (instance && instance->startTime
                            && getDatePart(*instance->startTime) == m_schedulesAry[row].date)
                            addTo(row, *instance);
                    }
                }
            } else if (!instances.empty() && instances.front() && instances.front()->startTime) {
                // The occurrence's day here (an all-day schedule's stored
                // start is a wall time of its own zone).
                const NSDate day = getDatePart(*instances.front()->startTime);
                for (std::size_t row = 0; row < m_schedulesAry.size(); ++row) {
                    if (m_schedulesAry[row].date == day) {
                        addTo(row, *instances.front());
                        break;
                    }
                }
            }
        }
    }
    std::vector<NSIndexPath> rows;
    for (int row : changed)
        rows.push_back(NSIndexPath::indexPathForRow(row, 0));
    if (!rows.empty())
        m_mainTableVw->reloadRowsAtIndexPaths(rows, UITableViewRowAnimation::None);
    // Done after the row reload, because added or removed events can change the heights of the
    // days and with them the positions further down.
    calcTodayHeightAndOffset();
    calcMonthOffset();
    app->setShouldReloadListViewCell(false);
    m_isLoadingSchedule = false;
}

// ---- Notes and plug-ins ----------------------------------------------------

void ListViewController::reloadNotes()
{
    const auto& sources = m_rows.sources();
    // Reads (and when needed writes back) "recent_note_days" too.
    m_importantNotesArr = m_rows.loadNotes();
    m_notesCount = sources.noteCount ? sources.noteCount() : 0;
    // The notes are stored before this test. While a load is running no row is reloaded here,
    // since that load ends by reloading the whole table.
    if (m_notesCount < 1 || m_isLoadingSchedule || !isViewLoaded())
        return;
    // By today's index, which the pull-down loads keep current; the path
    // kept when today's row was last built may be older than that.
    if (m_todayIndex >= 0 && m_todayIndex < static_cast<std::int32_t>(m_schedulesAry.size()))
        m_mainTableVw->reloadRowsAtIndexPaths({ NSIndexPath::indexPathForRow(m_todayIndex, 0) }, UITableViewRowAnimation::None);
    calcMonthOffset();
    calcTodayHeightAndOffset();
}

void ListViewController::refreshListViewPlugins()
{
    // The running load would replace the rows it reads; the refresh follows
    // it instead of being lost.
    if (m_isLoadingSchedule) {
        // A flag and not a counter: several refreshes during one load become a single one
        // afterwards.
        m_pluginsRefreshDeferred = true;
        return;
    }
    MasterViewController* host = master();
    // With the filter on, new plug-in rows can make days appear or vanish, so refreshing the
    // existing rows is not enough and the whole window is rebuilt. The request flag is set first
    // because reloadListView returns at once without it.
    if (m_onlyShowDaysHasSchedule) {
        // The plug-in rows decide which days have rows.
        if (host)
            host->loadPluginsBar(std::nullopt);
        if (auto* app = currentCalendarViewsAppDelegate())
            app->setShouldReloadListView(true);
        reloadListView();
        return;
    }
    const auto& sources = m_rows.sources();
    // Without the filter the days stay the same. One list is built per record, empty ones
    // included, which keeps the indexes in step with the day records when the array is replaced.
    std::vector<ValueArray> plugins;
    for (const auto& record : m_schedulesAry)
        plugins.push_back(sources.listPluginRows ? sources.listPluginRows(record.date) : ValueArray {});
    m_pluginsArr = std::move(plugins);
    if (host)
        host->loadPluginsBar(std::nullopt);
    if (!isViewLoaded())
        return;
    m_mainTableVw->reloadData();
    calcMonthOffset();
    calcTodayHeightAndOffset();
}

void ListViewController::runDeferredPluginsRefresh()
{
    // The mark is cleared before the call, so a refresh that has to be deferred once more can set
    // it again without losing it.
    if (std::exchange(m_pluginsRefreshDeferred, false))
        refreshListViewPlugins();
}

// In this view the bar belongs to today, whichever days are scrolled into sight.
NSDate ListViewController::pluginsBarDay() const { return getDatePart(NSDate::date()); }

void ListViewController::reloadPluginsBarRow()
{
    if (!isViewLoaded() || m_isLoadingSchedule)
        return;
    // The index is checked because it is set to an assumed value before any day is loaded and
    // could then point past an empty list.
    if (m_todayIndex >= 0 && m_todayIndex < static_cast<std::int32_t>(m_schedulesAry.size()))
        m_mainTableVw->reloadRowsAtIndexPaths({ NSIndexPath::indexPathForRow(m_todayIndex, 0) }, UITableViewRowAnimation::None);
    // The reloaded row may have a new height, which shifts the days below it.
    calcMonthOffset();
    calcTodayHeightAndOffset();
}

}
