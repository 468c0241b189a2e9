/*
 * Sets up a small app for the safe-period tests: a navigation controller over an empty root
 * screen, with a chosen skin, clock and time zone. Tests push a screen, tap its views and then
 * read what came out: the stored settings, the navigation stack, the alerts, and the two lists
 * that the notification observers fill. Pushes and taps settle before they return, so a test can
 * look at the result at once. Both lists start empty with a new object and grow until it goes.
 */
#pragma once

#include "Library/CalendarLib/PluginRecords.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/data/SafePeriodNote.h"
#include "plugins/framework/PluginMessage.h"
#include "shell/SkinManager.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/Dates.h"
#include "views/CalendarViewsAppDelegate.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark::test {

// The skins delegate that also carries the calendar views' reloads.
class SafePeriodApp : public FakeSkinApp, public CalendarViewsAppDelegate {
public:
    ValueDictionary holidayFlagDict() const override { return {}; }
};

// The safe-period screens over a root screen on 15 July 2012 at 10:00, in a
// temporary home (plugins.sqlite, safeperiod.sqlite), with the plug-in bus
// and the plug-in refreshes recorded.
class SafePeriodScreens {
public:
    // The order matters: a test compares the posted names with this array element by element.
    static constexpr const char* kRefreshes[] = { "refreshListViewPlugins", "refreshMonthViewPlugins",
        "refreshDayViewPlugins", "refreshWeekViewPlugins" };

    // `zone` and `start` for a case of another zone (the start then an
    // instant, as the default zone's wall clock means nothing there).
    explicit SafePeriodScreens(int skin = SkinManager::White, const std::string& zone = TestWorldOptions {}.timeZone,
        std::optional<double> start = std::nullopt)
        : skins({}, start ? *start : localTime(2012, 7, 15, 10).timeIntervalSince1970(), zone)
    {
        // The skin index and the delegate are in place before the window gets its root controller,
        // so the first screen already comes up under the chosen skin.
        app->index = skin;
        skins.app = app;
        UIApplication::sharedApplication().setDelegate(app);
        navigation = UINavigationController::initWithRootViewController(root);
        navigation->setNavigationBarHidden(true, false);
        skins.window().setRootViewController(navigation);
        auto& center = NSNotificationCenter::defaultCenter();
        for (const char* name : kRefreshes)
            center.addObserver(this, name, [this](const NSNotification& n) { refreshes.push_back(n.name); });
        center.addObserver(this, PluginNotificationCenter::kNotificationName, [this](const NSNotification& n) {
            if (auto message = PluginNotificationCenter::messageOf(n.userInfo))
                bus.push_back(message);
        });
        settle();
    }
    // The observers hold a bare pointer to this object, so they must go before the lists they
    // write to.
    ~SafePeriodScreens() { NSNotificationCenter::defaultCenter().removeObserver(this); }

    void settle()
    {
        skins.settle();
        skins.settle();
    }
    void tap(const UIView& view)
    {
        skins.host().tap(view);
        settle();
    }
    // Takes and returns the concrete type, so a test can make and push a screen in one expression
    // and still reach that screen's own members.
    template<class Screen> std::shared_ptr<Screen> push(std::shared_ptr<Screen> screen)
    {
        navigation->pushViewController(screen, false);
        settle();
        return screen;
    }
    std::shared_ptr<UIViewController> top() const { return navigation->topViewController(); }

    // A failed assertion here leaves only this helper, not the calling test, which runs on and is
    // reported as failed.
    static void storeSettings(int cycle, int days, NSDate last)
    {
        SafePeriod settings;
        settings.daysOfMenstrualCycle = cycle;
        settings.daysOfMenstrualPeriod = days;
        settings.lastMenstrualDate = last;
        settings.showInCalendar = true;
        ASSERT_TRUE(PluginDataManager().createSafePeriod(settings));
    }
    static std::shared_ptr<SafePeriod> stored() { return PluginDataManager().getSafePeriod(); }

    std::shared_ptr<UIAlertView> shownAlert()
    {
        auto alerts = skins.host().findAll<UIAlertView>();
        return alerts.empty() ? nullptr : alerts.back();
    }
    // The (event type, plug-in name) pairs posted on the bus.
    std::vector<std::pair<int, std::string>> messages() const
    {
        std::vector<std::pair<int, std::string>> seen;
        for (const auto& message : bus)
            seen.emplace_back(message->eventType, message->pluginName.value_or(""));
        return seen;
    }

    // Declared first, so it is built before the app and the controllers and destroyed after them.
    SkinWorld skins;
    std::shared_ptr<SafePeriodApp> app = std::make_shared<SafePeriodApp>();
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    std::shared_ptr<UINavigationController> navigation;
    std::vector<std::string> refreshes;
    std::vector<std::shared_ptr<PluginMessage>> bus;
};

}
