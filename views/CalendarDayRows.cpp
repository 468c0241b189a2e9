/*
 * Turns a day's schedules, device events, notes and plug-in rows into list buttons, and opens the
 * matching screen when one is tapped. Data comes through the callbacks in m_sources, each tested
 * before it is called. A fill method stores an id or a row in a closure, attach ties that closure
 * to the host's lifetime, and the tap method uses it to find what to show. Modal screens end in
 * presented, which puts the host's view back in place. The plug-ins bar finishes in a callback,
 * where a counter lets the newest build alone take effect.
 */
#include "views/CalendarDayRows.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/Schedule.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Text.h"
#include "platform/kits/EventKit.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/framework/Plugin.h"
#include "views/CustomEKEventViewController.h"
#include "views/ListScheduleButton.h"
#include "views/MasterViewController.h"
#include "views/ScheduleEditorScreen.h"

#include <algorithm>
#include <utility>

namespace daymark {

namespace {

constexpr const char* kRecentNoteDaysKey = "recent_note_days";
constexpr std::int32_t kDefaultRecentNoteDays = 3;

// The local midnight that ends the day of `moment`; by the calendar, so a
// day of 23 or 25 hours ends at its own midnight.
NSDate nextMidnight(NSDate moment)
{
    NSDateComponents oneDay;
    oneDay.day = 1;
    return NSCalendar::currentCalendar().dateByAddingComponents(oneDay, getDatePart(moment));
}

}

CalendarNoteSettings CalendarNoteSettings::read()
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    CalendarNoteSettings settings;
    settings.days = static_cast<std::int32_t>(defaults.integerForKey(kRecentNoteDaysKey));
    if (settings.days == 0) {
        settings.days = kDefaultRecentNoteDays;
        defaults.setInteger(settings.days, kRecentNoteDaysKey);
        defaults.synchronize();
    }
    // The stored switches say "disable" and a missing key reads as false, so both kinds of note
    // are shown until one is turned off.
    settings.important = !defaults.boolForKey("disable_important_note");
    settings.recent = !defaults.boolForKey("disable_recent_note");
    return settings;
}

// ---- The day's items -------------------------------------------------------

CalendarDayRows::DayItems CalendarDayRows::itemsOfDay(
    const ScheduleWithOnlyDateList& instances, const UnifiedEventList& events, NSDate day) const
{
    // The day is a half-open range: an occurrence at exactly 00:00 belongs to it, one at the
    // following 00:00 to the next day.
    day = getDatePart(day);
    const NSDate end = nextMidnight(day);
    DayItems result;
    // The instances are ordered by start; the day's are found by its two
    // midnights rather than by working out each instance's own day.
    std::vector<const ScheduleWithOnlyDate*> ofDay;
    // ids[i] belongs to ofDay[i]; the loop that builds the items relies on both lists, and on the
    // schedules fetched for them, keeping one order.
    std::vector<std::uint64_t> ids;
    for (const auto& instance : instances) {
        if (!instance || !instance->startTime || *instance->startTime < day)
            continue;
        // Stopping here rests on the start order. The test above only skips, because null, undated
        // or earlier instances may still be followed by ones of this day.
        if (!(*instance->startTime < end))
            break;
        ofDay.push_back(instance.get());
        ids.push_back(instance->ID);
    }
    std::vector<std::shared_ptr<const Schedule>> schedules;
    // One call for all the ids is preferred. The fallback asks for them one by one and stores null
    // for each when no lookup is set.
    if (m_sources.schedulesForIds) {
        schedules = m_sources.schedulesForIds(ids);
    } else {
        schedules.reserve(ids.size());
        for (std::uint64_t id : ids)
            schedules.push_back(m_sources.scheduleForId ? m_sources.scheduleForId(id) : nullptr);
    }
    result.items.reserve(ofDay.size());
    for (std::size_t i = 0; i < ofDay.size(); ++i) {
        // The answer must follow the order of ids, with null for a schedule that has gone. A short
        // answer counts as missing at its end: with three ids and two results, the third instance
        // is treated as gone and its stored instances are removed.
        std::shared_ptr<const Schedule> schedule = i < schedules.size() ? std::move(schedules[i]) : nullptr;
        if (!schedule) {
            // The schedule went since its instances were made.
            if (m_sources.removeInstances)
                m_sources.removeInstances(ofDay[i]->ID);
            // Set even without a removeInstances callback, so the caller learns that the instance
            // list it passed in is out of date.
            result.dropped = true;
            continue;
        }
        // The row shows the schedule but sorts by this day's occurrence: a
        // repeating schedule's own start is its first occurrence.
        auto item = UnifiedEvent::eventFromSchedule(schedule);
        item->startTime = ofDay[i]->startTime;
        result.items.push_back(std::move(item));
    }
    // Device events aren't assumed to be ordered, so the whole list is scanned. The start alone
    // decides: an event that began the evening before isn't added to this day.
    for (const auto& event : events) {
        if (event && event->startTime && !(*event->startTime < day) && *event->startTime < end)
            result.items.push_back(event);
    }
    // Stable, so items that compare as equal stay in the order they were added, schedules before
    // device events.
    std::stable_sort(result.items.begin(), result.items.end(),
        [](const auto& a, const auto& b) { return a->compare(*b) == NSOrderedAscending; });
    return result;
}

NoteList CalendarDayRows::loadNotes() const
{
    // Read afresh on each call, so a changed setting takes effect at the next load.
    CalendarNoteSettings settings = CalendarNoteSettings::read();
    return m_sources.showOnCalendarNotes
        ? m_sources.showOnCalendarNotes(settings.important, settings.recent, settings.days)
        : NoteList {};
}

// ---- Row buttons -----------------------------------------------------------

void CalendarDayRows::attach(ListScheduleButton& button, std::function<void(CalendarDayRows&)> action)
{
    // The rows live in the host's views, the host owns this: while the
    // host lives, so does this.
    std::weak_ptr<UIViewController> host = m_host.weak_from_this();
    // `this` is a bare pointer and may be used only once host.lock() has succeeded. `alive` then
    // holds the host, and with it these rows, until the action returns.
    button.addTarget(
        &button,
        [host, this, action = std::move(action)](UIControl&) {
            if (auto alive = host.lock())
                action(*this);
        },
        UIControlEventTouchUpInside);
}

void CalendarDayRows::fillWithItem(ListScheduleButton& button, const UnifiedEvent& item, std::int32_t showType)
{
    // A schedule item whose schedule is null falls through to the device event test. An item with
    // neither is laid out but gets no content and no action here.
    if (item.type == UnifiedEvent::kTypeSchedule && item.schedule) {
        button.fillWithSchedule(*item.schedule);
        // The closure keeps the id rather than the schedule, so the tap looks the schedule up at
        // that moment.
        attach(button, [id = item.schedule->ID](CalendarDayRows& rows) { rows.tapSchedule(id); });
    } else if (item.iOSEvent) {
        button.fillWithDeviceEvent(*item.iOSEvent);
        attach(button, [identifier = item.iOSEvent->eventIdentifier](CalendarDayRows& rows) { rows.tapEvent(identifier); });
    }
    button.setShowType(showType);
    button.adjustSubviewsByType();
}

void CalendarDayRows::fillWithNote(
    ListScheduleButton& button, const std::shared_ptr<Note>& note, std::int32_t showType, CGPoint iconOrigin)
{
    // A null note leaves the button as it was, with whatever content and action it already had.
    if (!note)
        return;
    button.fillWithNote(*note);
    attach(button, [id = note->ID](CalendarDayRows& rows) { rows.tapNote(id); });
    button.setShowType(showType);
    button.adjustSubviewsByType();
    button.addNoteImages(*note, iconOrigin);
}

void CalendarDayRows::fillWithPluginRow(
    ListScheduleButton& button, const ValueDictionary& row, std::int32_t index, std::int32_t showType)
{
    button.fillWithPluginItem(row, index);
    // The whole row is copied into the closure: tapPlugin hands all of it to the plug-in, and the
    // caller's dictionary may be gone by then.
    attach(button, [row](CalendarDayRows& rows) { rows.tapPlugin(row); });
    button.setShowType(showType);
    button.adjustSubviewsByType();
}

// ---- Actions ---------------------------------------------------------------

bool CalendarDayRows::crossesDays(const Schedule& schedule)
{
    if (!schedule.startTime)
        return false;
    // The duration is in seconds. A start at 23:00 with 7200 ends at 01:00 and crosses; a start at
    // 22:00 with 7200 ends exactly at midnight and doesn't, because the comparison is strict.
    NSDate end = schedule.startTime->dateByAddingTimeInterval(schedule.duration);
    return end > nextMidnight(*schedule.startTime);
}

void CalendarDayRows::tapSchedule(std::uint64_t scheduleId)
{
    auto schedule = m_sources.findSchedule ? m_sources.findSchedule(scheduleId) : nullptr;
    auto editor = makeScheduleEditorScreen();
    if (!schedule || !editor)
        return;
    // The flag is raised before the editor receives the schedule. It isn't cleared here for a
    // schedule that stays within its day.
    if (crossesDays(*schedule))
        schedule->setIsCrossDate(true);
    // A cast to a reference: a registered screen of another type throws std::bad_cast rather than
    // giving null.
    dynamic_cast<ScheduleEditorScreen&>(*editor).setSchedule(schedule);
    presentEditor(editor);
}

void CalendarDayRows::tapEvent(const std::string& eventIdentifier)
{
    auto event = m_sources.loadEvent ? m_sources.loadEvent(eventIdentifier) : nullptr;
    // An event deleted on the device since the rows were loaded opens
    // nothing; the next load drops its row.
    if (!event)
        return;
    auto screen = std::make_shared<CustomEKEventViewController>();
    screen->setEvent(event);
    presentEditor(screen);
}

void CalendarDayRows::tapPlugin(const ValueDictionary& row)
{
    auto found = row.find("plugin");
    auto plugin = found == row.end() ? nullptr : Plugin::fromValue(found->second);
    if (!plugin)
        return;
    // Without a master screen the plug-in is still called, with a null navigation controller.
    MasterViewController* host = master();
    plugin->openPluginWithParams(row, host ? host->navigationController() : nullptr);
}

void CalendarDayRows::tapNote(std::uint64_t noteId)
{
    auto note = m_sources.findNote ? m_sources.findNote(noteId) : nullptr;
    auto editor = makeScreenWith<NoteEditorScreen>("AddNoteViewController");
    if (!note || !editor)
        return;
    dynamic_cast<NoteEditorScreen&>(*editor).setNote(note);
    // Presented bare, without the navigation controller that presentEditor wraps around a screen,
    // so presented has to be called here as well.
    m_host.presentModalViewController(editor, true);
    presented();
}

void CalendarDayRows::addSchedule(NSDate day)
{
    auto editor = makeScheduleEditorScreen();
    if (!editor)
        return;
    // The wall time of now on that day, in whole seconds: on a day of 23
    // or 25 hours the seconds since midnight would give another time.
    NSCalendar calendar = NSCalendar::currentCalendar();
    NSDateComponents time = calendar.components(NSHourCalendarUnit | NSMinuteCalendarUnit | NSSecondCalendarUnit, NSDate::date());
    // The date fields come from `day` and the time fields from now: at 14:05:30, adding on 10
    // March starts the schedule at 14:05:30 on 10 March.
    NSDateComponents start = calendar.components(NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit, day);
    start.hour = time.hour;
    start.minute = time.minute;
    start.second = time.second;
    dynamic_cast<ScheduleEditorScreen&>(*editor).setSTime(calendar.dateFromComponents(start));
    presentEditor(editor);
}

void CalendarDayRows::openFeed(NSDate day)
{
    auto screen = makeScreenWith<FeedScreen>("FeedViewController");
    if (!screen)
        return;
    dynamic_cast<FeedScreen&>(*screen).setCurrentDate(day);
    // The app's navigation controller is preferred and the host's is the fallback. With neither,
    // the screen is dropped unshown.
    UINavigationController* navigation = nullptr;
    if (auto* app = DaymarkAppDelegate::shared())
        navigation = app->navigationController().get();
    if (!navigation)
        navigation = m_host.navigationController();
    if (navigation)
        navigation->pushViewController(screen, true);
}

void CalendarDayRows::presentEditor(const std::shared_ptr<UIViewController>& editor)
{
    m_host.presentModalViewController(UINavigationController::initWithRootViewController(editor), true);
    presented();
}

void CalendarDayRows::presented()
{
    if (!m_host.isViewLoaded())
        return;
    CGRect frame = m_host.view()->frame();
    frame.origin.y = 0;
    m_host.view()->setFrame(frame);
}

MasterViewController* CalendarDayRows::master() const
{
    // A master screen that is the host's direct parent wins over the app's. The result can be
    // null, so callers must test it.
    if (auto* parent = dynamic_cast<MasterViewController*>(m_host.parentViewController()))
        return parent;
    auto* app = DaymarkAppDelegate::shared();
    return app ? app->masterVCtrl() : nullptr;
}

void CalendarDayRows::buildPluginsBar(NSDate day, std::vector<std::shared_ptr<UIView>> shut, std::function<void()> ready)
{
    MasterViewController* host = master();
    // Out of sight, the screen's rows still change; its bar is built for
    // its day once it shows.
    if (!host || !host->pluginsBar() || !host->lendsPluginsBarTo(m_host)) {
        ready();
        return;
    }
    for (const auto& view : shut)
        view->setUserInteractionEnabled(false);
    // Each build takes its own number, and the callback compares it with the latest. If build 4 is
    // running when build 5 starts, 4 finds the counter at 5 and returns without running `ready` or
    // opening its views.
    const std::uint64_t build = ++m_pluginsBarBuild;
    // The rows live as long as their host.
    std::weak_ptr<UIViewController> weak = m_host.weak_from_this();
    host->loadPluginsBar(day, [this, weak, build, shut = std::move(shut), ready = std::move(ready)] {
        auto screen = weak.lock();
        if (!screen || !screen->isViewLoaded() || build != m_pluginsBarBuild)
            return;
        // `ready` runs while the views are still shut, so no touch on them can come before its
        // work is done.
        ready();
        for (const auto& view : shut)
            view->setUserInteractionEnabled(true);
    });
}

// ---- Texts -----------------------------------------------------------------

std::string CalendarDayRows::distanceFromToday(NSDate day)
{
    // Both moments are cut to their dates first, so 23:50 to 00:10 counts as one day. The result
    // is negative for the past: from the 10th to the 7th it is -3, shown as 3 by the negation
    // below.
    int d = differenceInDaysTo(getDatePart(NSDate::date()), getDatePart(day));
    if (d == 0)
        return NSLocalizedString("Today", "");
    if (d == -1)
        return NSLocalizedString("Yesterday", "");
    if (d < 0)
        return formatString(NSLocalizedString("%d Day before", ""), -d);
    if (d == 1)
        return NSLocalizedString("Tomorrow", "");
    return formatString(NSLocalizedString("%d Day after", ""), d);
}

}
