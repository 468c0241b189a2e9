#include "accounts/LocalCalendarManager.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/EventKit.h"
#include "tests/views/CalendarViewsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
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
