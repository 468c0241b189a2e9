#pragma once

#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/UIApplication.h"
#include "platform/host/UIScreen.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIWindow.h"
#include "shell/SkinAppDelegate.h"
#include "tests/support/Gate.h"
#include "tests/support/TestWorld.h"
#include "views/CalendarViewsAppDelegate.h"
#include "views/MasterViewController.h"

#include <functional>
#include <iterator>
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

// The master screen's children for a test that installs the master screen:
// the child at `index` built by `make`, plain screens for the others and
// the side menu, and `index` as the last selected child. The registry
// outlives the test: the builders are forgotten again when this goes, so
// that none keeps the test.
class MasterChildren {
public:
    MasterChildren(int index, std::function<std::shared_ptr<UIViewController>()> make)
    {
        auto& registry = ViewControllerRegistry::shared();
        registry.registerClass(kNames[index], std::move(make));
        for (int other = 0; other < static_cast<int>(std::size(kNames)); ++other) {
            if (other != index)
                registry.registerClass(kNames[other], [] { return std::make_shared<UIViewController>(); });
        }
        NSUserDefaults::standardUserDefaults().setInteger(index, "last_selected_idx");
    }
    ~MasterChildren()
    {
        for (const char* name : kNames)
            ViewControllerRegistry::shared().unregisterClass(name);
    }
    MasterChildren(const MasterChildren&) = delete;
    MasterChildren& operator=(const MasterChildren&) = delete;

    struct Installed {
        std::shared_ptr<UINavigationController> navigation;
        std::shared_ptr<MasterViewController> master;
    };
    // Installs the master screen in the window, as the app does.
    static Installed install(UIWindow& window)
    {
        auto container = MasterViewController::installInWindow(window);
        auto navigation = std::dynamic_pointer_cast<UINavigationController>(container->rootViewController());
        return { navigation, std::dynamic_pointer_cast<MasterViewController>(navigation->topViewController()) };
    }

private:
    // By the master screen's child indexes, then the side menu.
    static constexpr const char* kNames[] = { "MonthViewController", "ListViewController", "DayViewController",
        "WeekViewController", "RightSideViewController" };
};

// The first view of type `View` in a cell's content; none without a cell.
template<class View>
std::shared_ptr<View> firstInCell(const std::shared_ptr<UITableViewCell>& cell)
{
    if (!cell)
        return nullptr;
    for (const auto& view : cell->contentView()->subviews())
        if (auto match = std::dynamic_pointer_cast<View>(view))
            return match;
    return nullptr;
}

// Opens `gate`, which holds a worker, and waits until the worker has posted
// to the main thread; the post is left for the caller to run.
inline void openUntilPosted(Gate& gate)
{
    Gate posted;
    RunLoop::main().setWakeHandler([&] { posted.open(); });
    gate.open();
    posted.waitOpen();
    RunLoop::main().setWakeHandler(nullptr);
}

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
