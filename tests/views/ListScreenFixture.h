/*
 * Runs the list screen against real stores, so a test can add data, show the screen, cause a
 * reload and read back what the rows hold. Schedules go through the calendar store and its
 * expander, while device events are collected as iCalendar text and served through an in-memory
 * calendar source. Showing the screen joins the two: the store's sources are taken and their
 * device-event loaders replaced with ones backed by a local calendar manager. Loading may still be
 * running after the screen is shown, so a test waits for it before reading records, titles or
 * cells.
 */
#pragma once

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/ExpandRepeatSchedule.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "accounts/LocalCalendarManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/EventKit.h"
#include "platform/ui/UITableViewCell.h"
#include "tests/support/HangGuard.h"
#include "tests/views/CalendarViewsTestSupport.h"
#include "views/ListScheduleButton.h"
#include "views/ListViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace daymark::test {

// A wall time in the world's zone.
inline NSDate wall(int year, int month, int day, int hour = 0, int minute = 0)
{
    CFGregorianDate date = gregorian(year, month, day);
    date.hour = static_cast<std::int8_t>(hour);
    date.minute = static_cast<std::int8_t>(minute);
    return dateFromCFGregorianDate(date);
}

// The list screen over the world's own stores: the calendar store with one
// displayed calendar, the note store, and a device calendar read from an
// .ics file of the test's events.
class ListWorld {
public:
    // The member initialisers have run before this body, so the in-memory source already exists
    // when it is registered as the service.
    explicit ListWorld(double now, const char* zone = "Asia/Shanghai")
        : world(now, 0, zone)
    {
        world.world().setService<CalendarSource>(m_files);
        Calendar calendar;
        calendar.title = "工作";
        calendar.display = true;
        EXPECT_TRUE(CalendarManager::defaultManager().createCalendar(calendar));
        // Taken after the create call, since nothing here gives the calendar an ID beforehand.
        calendarId = calendar.ID;
        // Written even with no events, so that the device calendar itself exists to be listed and
        // switched on.
        m_files->set("device.ics", icsText());
    }

    // A schedule of the displayed calendar, stored and expanded as the
    // editor does.
    std::shared_ptr<Schedule> addSchedule(const char* title, NSDate start, std::int32_t repeatType = 0, bool allDay = false)
    {
        auto s = std::make_shared<Schedule>();
        s->title = title;
        s->calendarId = calendarId;
        s->startTime = start;
        // One hour in seconds, also for an all-day schedule.
        s->duration = 3600;
        s->allDayEvent = allDay;
        s->repeatType = repeatType;
        s->repeatFrequency = 1;
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function has to return the schedule.
        EXPECT_TRUE(CalendarManager::defaultManager().createSchedule(*s));
        EXPECT_TRUE(ScheduleRepeatExpandV2::getDefaultExpander().expandSchedule(*s, ExpandRepeatSchedule::kExpandCreate));
        return s;
    }
    // A timed event of one hour, given as "20150810T080000" in Beijing time.
    void addDeviceEvent(const std::string& uid, const std::string& title, const std::string& start, const std::string& end)
    {
        // The zone is fixed whatever zone the world was given: "20150810T080000" is 00:00 UTC on
        // 10 August, which equals wall(2015, 8, 10, 8) only where the world's zone is eight hours
        // ahead of UTC.
        m_events += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + title + "\r\nDTSTART;TZID=Asia/Shanghai:" + start
            + "\r\nDTEND;TZID=Asia/Shanghai:" + end + "\r\nEND:VEVENT\r\n";
        m_files->set("device.ics", icsText());
    }

    CalendarViewSources sources()
    {
        m_devices = std::make_shared<LocalCalendarManager>();
        // Both the master switch and the calendar's own switch must be on for its events to load.
        // Header rows carry no calendar and are passed over.
        m_devices->updateVisibilityOfLocalCalendars(true);
        for (const auto& row : m_devices->calendars())
            if (row->iOSCalendar)
                m_devices->updateVisibility(true, row->iOSCalendar);
        CalendarViewSources s = CalendarViewSources::store();
        // The loaders hold the manager by shared pointer, so sources handed out earlier keep
        // working after a later call replaces m_devices.
        s.deviceEvents = [devices = m_devices](NSDate from, NSDate to) { return devices->loadEventsFrom(from, to); };
        s.loadEvent = [devices = m_devices](const std::string& id) { return devices->loadEvent(id); };
        return s;
    }

    void show() { show(sources()); }
    void show(CalendarViewSources s)
    {
        screen = std::make_shared<ListViewController>();
        screen->setSources(std::move(s));
        world.window().setRootViewController(screen);
        world.settle(0);
    }
    // Runs the main thread until the running load has handed its rows over.
    void waitForLoad()
    {
        // A fatal failure here leaves only this function; the calling test goes on unless it
        // checks for it.
        ASSERT_TRUE(RunLoop::main().runUntil([this] { return !screen->isLoadingSchedule(); }, test::kHangGuard));
        world.settle(0);
    }
    void fullReload()
    {
        app().setShouldReloadListView(true);
        screen->reloadListView();
        waitForLoad();
    }
    void post(const std::shared_ptr<Schedule>& schedule, const char* action)
    {
        app().setShouldReloadListViewCell(true);
        NSNotificationCenter::defaultCenter().postNotificationName("refreshPartListView", nullptr,
            Value(ValueDictionary { { "schedule", Value::object(schedule) }, { "action", action } }));
    }

    FakeCalendarApp& app() { return *world.app; }
    // The record of a day, or nullptr.
    const ListDayRecord* record(NSDate day) const
    {
        // Dates are compared as exact instants, so a day given with a different hour finds
        // nothing. The result points into the screen's own records and should not be kept across a
        // reload.
        for (const auto& r : screen->schedulesAry())
            if (r.date == day)
                return &r;
        return nullptr;
    }
    // The titles a day's record holds, schedules by the store's record.
    std::vector<std::string> titles(NSDate day) const
    {
        std::vector<std::string> out;
        const ListDayRecord* r = record(day);
        // A marker instead of an empty list, so that a missing row differs from a day without
        // events.
        if (!r)
            return { "<no row>" };
        for (const auto& e : *r->schedule) {
            if (e->iOSEvent)
                out.push_back(e->iOSEvent->title);
            else if (auto s = CalendarManager::defaultManager().findSchedule(e->ID))
                out.push_back(s->title.value_or(""));
            else
                out.push_back("<gone>");
        }
        return out;
    }
    // The built cell of a row, scrolled into view.
    std::shared_ptr<UITableViewCell> cell(int row)
    {
        auto& table = *screen->tableView();
        table.scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0), UITableViewScrollPosition::Top, false);
        // Layout is forced after the scroll so that the row's cell is built before it is asked
        // for.
        world.window().layoutIfNeeded();
        return table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
    }
    std::vector<std::shared_ptr<ListScheduleButton>> buttons(int row)
    {
        std::vector<std::shared_ptr<ListScheduleButton>> out;
        if (auto c = cell(row))
            for (const auto& view : c->contentView()->subviews())
                if (auto button = std::dynamic_pointer_cast<ListScheduleButton>(view))
                    out.push_back(button);
        return out;
    }

    // Declared first, so it is built before the screen and the sources and destroyed after them.
    CalendarWorld world;
    std::uint64_t calendarId { 0 };
    std::shared_ptr<ListViewController> screen;

private:
    std::string icsText() const
    {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:Home\r\nX-DAYMARK-CALENDAR-TYPE:caldav\r\n" + m_events
            + "END:VCALENDAR\r\n";
    }

    std::shared_ptr<MemoryCalendarSource> m_files { std::make_shared<MemoryCalendarSource>() };
    std::string m_events;
    std::shared_ptr<LocalCalendarManager> m_devices;
};

}
