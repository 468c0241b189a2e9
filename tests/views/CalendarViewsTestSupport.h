#pragma once

#include "platform/foundation/NSUserDefaults.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/UIApplication.h"
#include "platform/host/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "shell/SkinAppDelegate.h"
#include "tests/support/TestWorld.h"
#include "views/CalendarViewsAppDelegate.h"

#include <memory>
#include <string>

namespace daymark::test {

// The application delegate as far as the skins and the calendar views read it.
class FakeCalendarApp : public UIApplicationDelegate, public SkinAppDelegate, public CalendarViewsAppDelegate {
public:
    int skinIndex() const override { return skin; }
    bool shouldReloadThemeNavView() const override { return false; }
    void setShouldReloadThemeNavView(bool) override { }
    ValueDictionary holidayFlagDict() const override { return holidayFlags; }
    ValueDictionary dayFeedIconDict() const override { return dayFeedIcons; }

    int skin { 0 };
    ValueDictionary holidayFlags;
    ValueDictionary dayFeedIcons;
};

// A world whose clock starts at `start` (seconds since 1970) in the time
// zone given, the build's package, a key window, the headless host and the
// delegate above; the first-launch guide and the month and list hints
// count as shown.
class CalendarWorld {
public:
    explicit CalendarWorld(double start, int firstWeekday = 0, std::string timeZone = "Asia/Shanghai")
        : m_world(TestWorldOptions { .timeZone = std::move(timeZone), .start = start })
    {
        NSUserDefaults::standardUserDefaults().setInteger(firstWeekday, "first_weekday");
        // The one-time hints would cover the screens; the hint test clears it.
        NSUserDefaults::standardUserDefaults().setBool(true, "month_view_show_hint");
        NSUserDefaults::standardUserDefaults().setBool(true, "list_view_show_hint");
        NSUserDefaults::standardUserDefaults().setBool(true, "has_show_new_guide");
        m_window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
        m_window->makeKeyAndVisible();
        UIApplication::sharedApplication().setDelegate(app);
    }
    ~CalendarWorld() { UIApplication::sharedApplication().setDelegate(nullptr); }

    World& world() { return m_world.world(); }
    UIWindow& window() { return *m_window; }
    HeadlessHost& host() { return m_host; }
    void settle(double seconds = 1)
    {
        m_host.advanceClock(seconds);
        m_host.runUntilIdle();
        m_window->layoutIfNeeded();
    }

    std::shared_ptr<FakeCalendarApp> app = std::make_shared<FakeCalendarApp>();

private:
    TestWorld m_world;
    std::shared_ptr<UIWindow> m_window;
    HeadlessHost m_host;
};

// 2015-08-10 10:00 and 2012-05-15 10:00 in Beijing.
constexpr double august10th2015 = 1439172000.0;
constexpr double may15th2012 = 1337047200.0;

inline CFGregorianDate gregorian(int year, int month, int day)
{
    CFGregorianDate date;
    date.year = year;
    date.month = static_cast<std::int8_t>(month);
    date.day = static_cast<std::int8_t>(day);
    return date;
}

}
