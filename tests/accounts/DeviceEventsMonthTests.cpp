/*
 * Launches the application over two calendars held in memory and checks which days of December
 * 2012 carry a flag in the month view. The fixture's constructor writes the calendars and the user
 * defaults first and launches afterwards, since the launched screen works from both. The test then
 * moves the host's clock until the month has finished refreshing, and only then reads the flags
 * and takes a picture.
 */
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/UIApplication.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/EventKit.h"
#include "platform/kits/Reachability.h"
#include "tests/support/HangGuard.h"
#include "tests/support/Screenshots.h"
#include "tests/support/StartupTestSupport.h"
#include "views/CalendarMonthView.h"
#include "views/MasterViewController.h"
#include "views/MonthViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace daymark {
namespace {

// `events` goes in as it stands, so it must be whole VEVENT blocks, each ending in its own line
// break, as event() returns them.
std::string calendarText(const std::string& title, const std::string& type, const std::string& events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:" + title + "\r\nX-DAYMARK-CALENDAR-TYPE:" + type + "\r\n" + events
        + "END:VCALENDAR\r\n";
}

std::string event(const std::string& uid, const std::string& title, const std::string& times)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + title + "\r\n" + times + "END:VEVENT\r\n";
}

// The application launched over device calendars whose switches were left
// on (Home) and off (Work): the month screen of December 2012 shows Home's
// events beside the schedules.
class DeviceEventsInTheMonth : public ::testing::Test {
protected:
    DeviceEventsInTheMonth()
    {
        auto source = std::make_shared<MemoryCalendarSource>();
        // The weekly class starts on the 5th and ends after three, so it falls on 5, 12 and 19;
        // the flight is on the 21st and the all-day event on the 28th. These are the five days the
        // test wants flagged.
        source->set("home.ics", calendarText("Home", "caldav",
            event("flight", "航班 CA1831", "DTSTART;TZID=Asia/Shanghai:20121221T073000\r\nDTEND;TZID=Asia/Shanghai:20121221T100000\r\n")
                + event("yoga", "瑜伽课", "DTSTART;TZID=Asia/Shanghai:20121205T190000\r\nDTEND;TZID=Asia/Shanghai:20121205T200000\r\n"
                                          "RRULE:FREQ=WEEKLY;COUNT=3\r\n")
                + event("trip", "年会", "DTSTART;VALUE=DATE:20121228\r\nDTEND;VALUE=DATE:20121229\r\n")));
        source->set("work.ics", calendarText("Work", "exchange",
            event("review", "评审", "DTSTART;TZID=Asia/Shanghai:20121208T100000\r\nDTEND;TZID=Asia/Shanghai:20121208T110000\r\n")));
        m_world.world().setService<CalendarSource>(source);
        auto& defaults = NSUserDefaults::standardUserDefaults();
        // Only Home gets a switch of its own here; nothing is written for Work, whose single event
        // is on the 8th.
        defaults.setBool(true, "local_calendar");
        defaults.setBool(true, "Home:1");
        defaults.setBool(true, "month_view_show_hint");
        Reachability::setSimulatedStatus(NotReachable);
        UIApplication::sharedApplication().setDelegate(m_delegate);
        UIApplication::sharedApplication().launch();
        m_host.runUntilIdle();
    }

    // Declared first, so it is built before the delegate and the host and destroyed after them.
    test::StartupWorld m_world;
    std::shared_ptr<DaymarkAppDelegate> m_delegate { std::make_shared<DaymarkAppDelegate>() };
    HeadlessHost m_host;
};

TEST_F(DeviceEventsInTheMonth, VisibleCalendarsMarkTheirDaysAndListTodaysEvents)
{
    auto* master = m_delegate->masterVCtrl();
    ASSERT_TRUE(master && !master->viewControllers().empty());
    auto* month = dynamic_cast<MonthViewController*>(master->viewControllers().front().get());
    ASSERT_TRUE(month);
    auto todayHasTheFlight = [&] {
        const auto& rows = month->schedulesAry();
        return std::any_of(rows.begin(), rows.end(), [](const auto& row) {
            return row && row->iOSEvent && row->iOSEvent->title == "航班 CA1831";
        });
    };
    // Each failed look moves the host's clock by 0.1 s, so work waiting on a timer can come due;
    // the guard ends the wait if the flight never appears.
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        if (!month->isRefreshingData() && todayHasTheFlight())
            return true;
        m_host.advanceClock(0.1);
        return false;
    }, test::kHangGuard));
    for (int day : { 5, 12, 19, 21, 28 })
        EXPECT_NE(month->monthVw()->getDayFlag(day), 0) << day;
    // Work is switched off, and the weekly event stops after three.
    for (int day : { 8, 26 })
        EXPECT_EQ(month->monthVw()->getDayFlag(day), 0) << day;
    m_host.advanceClock(1);
    EXPECT_FALSE(test::writeScreenshot(m_host, "month_device_events_white.png").empty());
}

}
}
