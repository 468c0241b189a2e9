#include "tests/support/ClockMover.h"
#include "tests/support/DateZones.h"
#include "tests/support/DeviceCalendarFiles.h"
#include "tests/support/GeneratedCalendars.h"
#include "tests/support/HangGuard.h"
#include "accounts/LocalCalendarManager.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/EventKit.h"
#include "platform/kits/ReaderProcess.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TimeZoneChanges.h"
#include "tests/views/CalendarViewsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace daymark {
namespace {

// A calendar file of one type with one timed event on 2012-05-15 09:00
// (Beijing) and one that began the evening before and runs into the day.
std::string calendarText(const char* title, const char* type, const char* uid)
{
    return std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:") + title + "\r\nX-DAYMARK-CALENDAR-TYPE:" + type
        + "\r\nBEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + title + "的事\r\n"
        + "DTSTART;TZID=Asia/Shanghai:20120515T090000\r\nDTEND;TZID=Asia/Shanghai:20120515T100000\r\nEND:VEVENT\r\n"
        + "BEGIN:VEVENT\r\nUID:" + uid + "-night\r\nSUMMARY:夜班\r\n"
        + "DTSTART;TZID=Asia/Shanghai:20120514T220000\r\nDTEND;TZID=Asia/Shanghai:20120515T060000\r\nEND:VEVENT\r\n"
        + "END:VCALENDAR\r\n";
}

class DeviceCalendars : public ::testing::Test {
protected:
    DeviceCalendars()
    {
        auto source = std::make_shared<MemoryCalendarSource>();
        source->set("a.ics", calendarText("Home", "caldav", "home"));
        source->set("b.ics", calendarText("alpha", "caldav", "alpha"));
        source->set("c.ics", calendarText("节假日", "subscription", "holiday"));
        source->set("d.ics", calendarText("本机", "local", "local"));
        world.world().setService<CalendarSource>(source);
    }
    std::vector<std::string> titlesOn15th(const LocalCalendarManager& manager)
    {
        std::vector<std::string> titles;
        NSDate day = dateFromCFGregorianDate(test::gregorian(2012, 5, 15));
        for (const auto& event : manager.loadEventsFrom(day, day.dateByAddingTimeInterval(86400)))
            titles.push_back(event->iOSEvent->title);
        return titles;
    }

    test::CalendarWorld world { test::may15th2012 };
};

TEST_F(DeviceCalendars, GroupsAreSortedAndLocalCalendarsLeftOut)
{
    LocalCalendarManager manager;
    std::vector<std::string> rows;
    for (const auto& row : manager.calendars())
        rows.push_back(row->type == LocalCalendarData::kTypeHeader ? "# " + row->title
                                                                   : row->iOSCalendar->title + " " + std::to_string(row->index));
    EXPECT_EQ(rows, (std::vector<std::string> { "# CalDAV", "alpha 0", "Home 1", "# 订阅", "节假日 0" }));
    EXPECT_FALSE(manager.isLocalCalendarEnabled());
}

TEST_F(DeviceCalendars, OnlyVisibleCalendarsReachTheViewsWhileTheSwitchIsOn)
{
    struct Case {
        const char* name;
        bool master;
        std::vector<const char*> visible;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        { "switch off", false, { "Home" }, {} },
        { "switch on, nothing visible", true, {}, {} },
        { "one calendar", true, { "Home" }, { "Home的事" } },
        { "two calendars", true, { "Home", "节假日" }, { "Home的事", "节假日的事" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalCalendarManager manager;
        manager.updateVisibilityOfLocalCalendars(c.master);
        for (const auto& row : manager.calendars()) {
            if (!row->iOSCalendar)
                continue;
            bool on = std::find(c.visible.begin(), c.visible.end(), row->iOSCalendar->title) != c.visible.end();
            manager.updateVisibility(on, row->iOSCalendar);
        }
        EXPECT_EQ(titlesOn15th(manager), c.titles);
        // The switches are stored, so a new manager starts with them.
        EXPECT_EQ(titlesOn15th(LocalCalendarManager()), c.titles);
        EXPECT_EQ(NSUserDefaults::standardUserDefaults().boolForKey("Home:1"), !c.visible.empty());
    }
}

// The views never read a calendar file on their own thread, however small:
// it is read apart and parsed on the worker, the views wait at most their
// second (the world's clock, moved here to the moment they wait for) and are told
// once it is read. A reader that never answers is ended at its deadline,
// its calendar gets its word, and the next start neither reads it on the
// main thread nor at all, until the file changes.
TEST_F(DeviceCalendars, TheViewsNeverReadAFileOnTheirThread)
{
    NSUserDefaults::standardUserDefaults().setBool(true, "local_calendar");
    NSUserDefaults::standardUserDefaults().setBool(true, "Home:1");
    auto& clock = static_cast<VirtualClock&>(world.world().clock());
    auto loadMoving = [&](const std::function<std::vector<std::string>()>& load) {
        return test::whileMovingToAwaitedMoments(clock, load);
    };
    bool told = false;
    NSNotificationCenter::defaultCenter().addObserver(
        this, EKEventStoreChangedNotification, [&](const NSNotification&) { told = true; });

    // The worker held: the month's load answers without the file, having
    // read nothing itself.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    {
        LocalCalendarManager manager;
        ASSERT_TRUE(world.world().service<CalendarFileReader>().async([opened] { opened.wait(); }));
        // A file changed since the manager listed it.
        static_cast<MemoryCalendarSource&>(world.world().service<CalendarSource>()).set("a.ics", calendarText("Home", "caldav", "home") + "\r\n");
        const std::size_t started = readersStarted();
        EXPECT_EQ(loadMoving([&] { return titlesOn15th(manager); }), std::vector<std::string> {});
        EXPECT_EQ(readersStarted(), started) << "nothing is read on the view's thread";
        gate.set_value();
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return told; }, test::kHangGuard));
        EXPECT_EQ(titlesOn15th(manager), std::vector<std::string> { "Home的事" });
    }

    // A reader that never answers: ended at its deadline, with its word.
    setHeldReaders("ics");
    static_cast<MemoryCalendarSource&>(world.world().service<CalendarSource>()).set("a.ics", calendarText("Home", "caldav", "home") + "\r\n\r\n");
    told = false;
    {
        // The start lists the calendars, waiting its second for the reader.
        std::unique_ptr<LocalCalendarManager> started;
        loadMoving([&] {
            started = std::make_unique<LocalCalendarManager>();
            return std::vector<std::string> {};
        });
        LocalCalendarManager& manager = *started;
        EXPECT_EQ(loadMoving([&] { return titlesOn15th(manager); }), std::vector<std::string> {});
        // The word of the read before may still be on its way: what counts
        // is this reader's end, marked so that no later start reads it.
        EXPECT_TRUE(RunLoop::main().runUntil(
            [&] {
                clock.advance(1);
                return told
                    && NSUserDefaults::standardUserDefaults().stringForKey("unreadable_calendar_file:a.ics");
            },
            300));
    }
    setHeldReaders("");
    // The next start, of this file alone (each start reads the others
    // afresh): it starts no reader.
    auto alone = std::make_shared<MemoryCalendarSource>();
    alone->set("a.ics", calendarText("Home", "caldav", "home") + "\r\n\r\n");
    world.world().setService<CalendarSource>(alone);
    // What the worker still had queued for the stores before (a reader
    // started while held, ended at its deadline) is done first.
    std::atomic<bool> drained { false };
    ASSERT_TRUE(world.world().service<CalendarFileReader>().async([&drained] { drained = true; }));
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            clock.advance(1);
            return drained.load();
        },
        300));
    const std::size_t started = readersStarted();
    LocalCalendarManager next;
    auto row = std::find_if(next.calendars().begin(), next.calendars().end(),
        [](const auto& row) { return row->iOSCalendar && row->iOSCalendar->title == "Home"; });
    ASSERT_NE(row, next.calendars().end());
    EXPECT_EQ(LocalCalendarManager::damageText(*(*row)->iOSCalendar), "读取超时，只读");
    EXPECT_EQ(titlesOn15th(next), std::vector<std::string> {});
    EXPECT_EQ(readersStarted(), started) << "the next start does not read it";
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

// Calendars whose rules froze the window (a daily rule less a never-matching
// exclusion by the second; a generated calendar of every rule kind, its seed
// kept) are loaded through the views' loader on the main thread, whose
// timer goes on firing between the loads: each month is answered, and a
// later start (a manager made anew) answers again.
TEST_F(DeviceCalendars, CalendarsWhoseRulesFrozeTheWindowAreLoadedAtEveryStart)
{
    NSUserDefaults::standardUserDefaults().setBool(true, "local_calendar");
    NSUserDefaults::standardUserDefaults().setBool(true, "Home:1");
    int fired = 0;
    RunLoop::main().addTimer(0.5, true, [&fired] { ++fired; });
    const std::string head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nX-DAYMARK-CALENDAR-TYPE:caldav\r\n";
    std::mt19937 random(1850);
    std::string generated = test::randomCalendar(random, 30 + int(random() % 30));
    ASSERT_TRUE(generated.starts_with(head));
    struct Case {
        const char* name;
        std::string events; // the calendar's text after its own lines
        std::optional<std::size_t> december; // the month's occurrences, where the row knows them
    };
    const Case cases[] = {
        { "a daily rule less a never-matching exclusion by the second",
            test::icsEvent("e", "晨会",
                test::beijing("DTSTART", 2012, 12, 1, 9) + test::beijing("DTEND", 2012, 12, 1, 10)
                    + "RRULE:FREQ=DAILY\r\nEXRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30\r\n")
                + "END:VCALENDAR\r\n",
            31 },
        { "generated, seed 1850", generated.substr(head.size()), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        static_cast<MemoryCalendarSource&>(world.world().service<CalendarSource>())
            .set("a.ics", head + "X-WR-CALNAME:Home\r\n" + c.events);
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            // The world's clock stands: the views wait for the reading and
            // the walks, which only their own bounds end.
            auto manager = std::make_unique<LocalCalendarManager>();
            for (const auto& [from, to] : { std::pair { test::gregorian(2012, 12, 1), test::gregorian(2013, 1, 1) },
                     std::pair { test::gregorian(1500, 3, 1), test::gregorian(1500, 4, 1) } }) {
                const int before = fired;
                const NSDate first = dateFromCFGregorianDate(from);
                const NSDate last = dateFromCFGregorianDate(to);
                std::size_t home = 0;
                for (const auto& event : manager->loadEventsFrom(first, last)) {
                    if (event->iOSEvent && event->iOSEvent->calendar
                        && event->iOSEvent->calendar->calendarIdentifier == "a.ics")
                        ++home;
                }
                if (c.december && from.year == 2012)
                    EXPECT_EQ(home, *c.december);
                RunLoop::main().advanceBy(0.5);
                EXPECT_TRUE(RunLoop::main().runUntil([&] { return fired > before; }, test::kHangGuard));
            }
        }
    }
}

TEST_F(DeviceCalendars, AnEventIsFoundByItsIdentifierUntilItIsGone)
{
    LocalCalendarManager manager;
    manager.updateVisibilityOfLocalCalendars(true);
    manager.updateVisibility(true, manager.calendars()[1]->iOSCalendar);
    auto events = manager.loadEventsFrom(dateFromCFGregorianDate(test::gregorian(2012, 5, 15)),
        dateFromCFGregorianDate(test::gregorian(2012, 5, 16)));
    ASSERT_EQ(events.size(), 1u);
    auto found = manager.loadEvent(events.front()->iOSEvent->eventIdentifier);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, "alpha的事");
    ASSERT_TRUE(manager.eventStore()->removeEvent(found, EKSpanThisEvent));
    EXPECT_FALSE(manager.loadEvent(events.front()->iOSEvent->eventIdentifier));
    EXPECT_FALSE(manager.loadEvent(""));
}

}
}

namespace daymark {
namespace {

std::string veventText(const std::string& uid, const std::string& times, const std::string& summary = "")
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + (summary.empty() ? uid : summary) + "\r\n" + times + "END:VEVENT\r\n";
}

std::string calendarOf(const std::string& title, const std::string& type, const std::string& events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:" + title + "\r\nX-DAYMARK-CALENDAR-TYPE:" + type + "\r\n" + events
        + "END:VCALENDAR\r\n";
}

// The manager with the master switch and every listed calendar on.
void showEverything(LocalCalendarManager& manager)
{
    manager.updateVisibilityOfLocalCalendars(true);
    for (const auto& row : manager.calendars()) {
        if (row->iOSCalendar)
            manager.updateVisibility(true, row->iOSCalendar);
    }
}

class DeviceCalendarEdges : public ::testing::Test {
protected:
    DeviceCalendarEdges() { world.world().setService<CalendarSource>(source); }

    std::vector<std::string> titlesFrom(const LocalCalendarManager& manager, NSDate from, double seconds)
    {
        std::vector<std::string> titles;
        for (const auto& event : manager.loadEventsFrom(from, from.dateByAddingTimeInterval(seconds))) {
            EXPECT_EQ(event->type, UnifiedEvent::kTypeDeviceEvent);
            EXPECT_EQ(event->ID, 0u);
            EXPECT_EQ(event->duration, 0);
            EXPECT_EQ(event->startTime, event->iOSEvent->startDate);
            EXPECT_EQ(event->allDayEvent, event->iOSEvent->allDay);
            titles.push_back(event->iOSEvent->title);
        }
        return titles;
    }

    test::CalendarWorld world { test::may15th2012 };
    std::shared_ptr<MemoryCalendarSource> source = std::make_shared<MemoryCalendarSource>();
    const NSDate may15th = dateFromCFGregorianDate(test::gregorian(2012, 5, 15));
};

TEST_F(DeviceCalendarEdges, CalendarsKeptOnlyOnTheDeviceNeverShow)
{
    const std::string times = "DTSTART;TZID=Asia/Shanghai:20120515T090000\r\nDTEND;TZID=Asia/Shanghai:20120515T100000\r\n";
    source->set("a.ics", calendarOf("本机", "local", veventText("a", times)));
    source->set("b.ics", calendarOf("其他", "0", veventText("b", times)));
    NSUserDefaults::standardUserDefaults().setBool(true, "local_calendar");
    NSUserDefaults::standardUserDefaults().setBool(true, "本机:0");
    LocalCalendarManager manager;
    EXPECT_TRUE(manager.calendars().empty());
    EXPECT_FALSE(manager.isLocalCalendarEnabled());
    EXPECT_TRUE(manager.visibleCalendarDict().empty());
    manager.updateVisibilityOfLocalCalendars(true);
    EXPECT_TRUE(titlesFrom(manager, may15th, 86400).empty());
}

TEST_F(DeviceCalendarEdges, TwoCalendarsOfOneTitleAndTypeShareOneSwitch)
{
    const std::string times = "DTSTART;TZID=Asia/Shanghai:20120515T090000\r\nDTEND;TZID=Asia/Shanghai:20120515T100000\r\n";
    source->set("a.ics", calendarOf("Home", "caldav", veventText("first", times)));
    source->set("b.ics", calendarOf("Home", "caldav", veventText("second", times)));
    LocalCalendarManager manager;
    std::vector<std::shared_ptr<EKCalendar>> homes;
    for (const auto& row : manager.calendars()) {
        if (row->iOSCalendar)
            homes.push_back(row->iOSCalendar);
    }
    ASSERT_EQ(homes.size(), 2u);
    EXPECT_EQ(LocalCalendarManager::visibilityKey(*homes[0]), "Home:1");
    EXPECT_EQ(LocalCalendarManager::visibilityKey(*homes[1]), "Home:1");
    showEverything(manager);
    EXPECT_EQ(manager.visibleCalendarDict().size(), 1u);
    // The one switched on last is the one shown.
    EXPECT_EQ(manager.visibleCalendarDict().at("Home:1"), homes[1]);
    EXPECT_EQ(titlesFrom(manager, may15th, 86400), (std::vector<std::string> { "second" }));
    // A new manager finds the one stored switch on and shows one of them.
    LocalCalendarManager again;
    EXPECT_EQ(again.visibleCalendarDict().size(), 1u);
    EXPECT_EQ(titlesFrom(again, may15th, 86400).size(), 1u);
}

TEST_F(DeviceCalendarEdges, EventsAtTheRangeStartAreReturnedAndThoseRunningIntoItAreNot)
{
    std::string events = veventText("all day at the start", "DTSTART;VALUE=DATE:20120515\r\nDTEND;VALUE=DATE:20120516\r\n")
        + veventText("all day the day before", "DTSTART;VALUE=DATE:20120514\r\nDTEND;VALUE=DATE:20120515\r\n")
        + veventText("ends at the start", "DTSTART;TZID=Asia/Shanghai:20120514T220000\r\nDTEND;TZID=Asia/Shanghai:20120515T000000\r\n")
        + veventText("runs into the range", "DTSTART;TZID=Asia/Shanghai:20120514T220000\r\nDTEND;TZID=Asia/Shanghai:20120515T010000\r\n")
        + veventText("inside", "DTSTART;TZID=Asia/Shanghai:20120515T090000\r\nDTEND;TZID=Asia/Shanghai:20120515T100000\r\n")
        + veventText("next day", "DTSTART;TZID=Asia/Shanghai:20120516T090000\r\nDTEND;TZID=Asia/Shanghai:20120516T100000\r\n");
    source->set("a.ics", calendarOf("Work", "exchange", events));
    // In every zone: a timed event keeps its instant (Beijing's 15 May, as
    // instants, holds the same ones), an all-day event its date (the
    // device's own 15 May holds it).
    const NSDate beijingDay = may15th;
    for (const char* zone : test::kDateZones) {
        SCOPED_TRACE(zone);
        setDeviceTimeZone(*NSTimeZone::timeZoneWithName(zone));
        LocalCalendarManager manager;
        showEverything(manager);
        auto of = [&](NSDate from, bool allDay) {
            std::vector<std::string> titles;
            for (const auto& event : manager.loadEventsFrom(from, from.dateByAddingTimeInterval(86400))) {
                if (event->allDayEvent == allDay)
                    titles.push_back(event->iOSEvent->title);
            }
            std::sort(titles.begin(), titles.end());
            return titles;
        };
        EXPECT_EQ(of(beijingDay, false), (std::vector<std::string> { "ends at the start", "inside" }));
        EXPECT_EQ(of(dateFromCFGregorianDate(test::gregorian(2012, 5, 15)), true),
            std::vector<std::string> { "all day at the start" });
    }
}

TEST_F(DeviceCalendarEdges, TimeLabelsAreTwoDigitTwentyFourHourOrAllDay)
{
    struct Case {
        const char* name;
        const char* times;
        const char* label;
    };
    const Case cases[] = {
        { "five past nine", "DTSTART;TZID=Asia/Shanghai:20120515T090500\r\nDTEND;TZID=Asia/Shanghai:20120515T100000\r\n", "09:05" },
        { "afternoon", "DTSTART;TZID=Asia/Shanghai:20120515T174000\r\nDTEND;TZID=Asia/Shanghai:20120515T180000\r\n", "17:40" },
        { "midnight", "DTSTART;TZID=Asia/Shanghai:20120515T000000\r\nDTEND;TZID=Asia/Shanghai:20120515T003000\r\n", "00:00" },
        { "all day", "DTSTART;VALUE=DATE:20120515\r\nDTEND;VALUE=DATE:20120516\r\n", "全天" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        source->set("a.ics", calendarOf("Work", "caldav", veventText("e", c.times)));
        EKEventStore store;
        auto events = store.eventsMatchingPredicate(store.predicateForEventsWithStartDate(
            may15th, may15th.dateByAddingTimeInterval(86400), store.calendars()));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(LocalCalendarManager::getTimeLabelText(*events.front()), c.label);
    }
}

// A view's loader thread loads while the user flips the switches on the
// main thread: the loader reads a copy of the visible set, so neither side
// sees the other half-way (the sanitizers watch the rest).
TEST_F(DeviceCalendarEdges, LoadingWhileTheSwitchesChange)
{
    const std::string times = "DTSTART;TZID=Asia/Shanghai:20120515T090000\r\nDTEND;TZID=Asia/Shanghai:20120515T100000\r\n";
    source->set("a.ics", calendarOf("Home", "caldav", veventText("home", times)));
    source->set("b.ics", calendarOf("Work", "exchange", veventText("work", times)));
    LocalCalendarManager manager;
    manager.updateVisibilityOfLocalCalendars(true);
    std::shared_ptr<EKCalendar> home, work;
    for (const auto& row : manager.calendars()) {
        if (row->iOSCalendar)
            (row->iOSCalendar->title == "Home" ? home : work) = row->iOSCalendar;
    }
    ASSERT_TRUE(home && work);
    std::atomic<bool> stop { false };
    std::atomic<int> loads { 0 };
    std::atomic<std::size_t> most { 0 };
    std::thread loader([&] {
        while (!stop.load()) {
            auto events = manager.loadEventsFrom(may15th, may15th.dateByAddingTimeInterval(86400));
            most = std::max(most.load(), events.size());
            ++loads;
        }
    });
    for (int i = 0; i < 1000; ++i) {
        manager.updateVisibility(i % 2 == 0, i % 4 < 2 ? home : work);
        if (i % 100 == 99)
            manager.updateVisibilityOfLocalCalendars(i % 200 != 199);
    }
    // At least one load overlaps the switching or follows it.
    while (loads.load() == 0) {
        std::this_thread::yield();
    }
    stop = true;
    loader.join();
    EXPECT_LE(most.load(), 2u);
    // Only the two switches were ever stored.
    EXPECT_EQ(manager.visibleCalendarDict().size(), 0u);
    manager.updateVisibilityOfLocalCalendars(true);
    manager.updateVisibility(true, home);
    manager.updateVisibility(false, work);
    EXPECT_EQ(titlesFrom(manager, may15th, 86400), (std::vector<std::string> { "home" }));
}

}
}
