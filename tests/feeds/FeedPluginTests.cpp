/*
 * Checks the feed plugin at both ends: the single entry it hands out for a day, and the home
 * screen it opens when that entry is passed back. The entry carries the date from the first call
 * to the second. The opening cases each build a world of their own with a fixed clock, a recording
 * analytics service and a simulated lack of network.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "feeds/FeedPlugin.h"
#include "feeds/FeedViewController.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/World.h"
#include "platform/kits/Analytics.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/framework/PluginRows.h"
#include "tests/shell/SkinTestSupport.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

// 2013-05-13 15:20 Beijing time.
constexpr double kAfternoon = 1368429600.0;

std::shared_ptr<FeedPlugin> feedPlugin()
{
    auto plugin = std::make_shared<FeedPlugin>();
    plugin->iconName = "plugin_feed_icon.png";
    plugin->fullName = "精选";
    return plugin;
}

TEST(FeedPlugin, OffersItsIconOnEveryDay)
{
    test::SkinWorld skins({}, kAfternoon);
    struct Case {
        const char* name;
        NSDate date;
    };
    const Case cases[] = {
        { "1901-03-01", dateFromMilliSecond(-2172787200000) },
        { "today", NSDate::date() },
    };
    auto plugin = feedPlugin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entries = plugin->pluginBarInfoWithDate(c.date);
        ASSERT_TRUE(entries);
        ASSERT_EQ(entries->size(), 1u);
        const Value& entry = (*entries)[0];
        EXPECT_EQ(Plugin::fromValue(entry[PluginRowKey::plugin]), plugin);
        ASSERT_TRUE(entry[PluginRowKey::date].date());
        // The date comes back exactly as it went in, time of day included. It is cut to midnight
        // only later, on opening.
        EXPECT_EQ(*entry[PluginRowKey::date].date(), c.date);
        EXPECT_EQ(entry[PluginRowKey::showIcon].stringValue(), "plugin_feed_icon.png");
    }
}

TEST(FeedPlugin, OpensTheHomeAtTheEntrysMidnight)
{
    struct Case {
        const char* name;
        bool fromNavigation;
    };
    const Case cases[] = { { "from a navigation controller", true }, { "from another screen", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case gives the second one an empty navigation stack and no screen
        // left from the first.
        test::SkinWorld skins({}, kAfternoon);
        auto analytics = std::make_shared<RecordingAnalytics>();
        World::current().setService<Analytics>(analytics);
        Reachability::setSimulatedStatus(NotReachable);
        FeedViewController::registerScreen();
        auto root = std::make_shared<UIViewController>();
        auto navigation = std::make_shared<UINavigationController>(root);
        skins.window().setRootViewController(navigation);
        skins.settle();

        auto plugin = feedPlugin();
        auto entries = plugin->pluginBarInfoWithDate(NSDate::date());
        ASSERT_TRUE(entries && (*entries)[0].dictionary());
        plugin->openPluginWithParams(*(*entries)[0].dictionary(),
            c.fromNavigation ? static_cast<UIViewController*>(navigation.get()) : root.get());
        skins.settle();

        // The event is recorded in both cases, even when the plugin is opened from the plain root
        // controller and pushes nothing.
        EXPECT_EQ(analytics->events(), (std::vector<RecordingAnalytics::Event> { { "OpenPlugin", "精选" } }));
        auto* home = dynamic_cast<FeedViewController*>(navigation->topViewController().get());
        EXPECT_EQ(home != nullptr, c.fromNavigation);
        if (home) {
            // The entry was made at 15:20, which is 55200 seconds into the day: 1368429600 - 55200
            // = 1368374400, midnight in Beijing.
            EXPECT_EQ(home->currentDate(), dateFromMilliSecond(1368374400000));
        }
        // Background threads are joined while the simulated status and this case's world still
        // exist.
        joinTrackedThreads();
        Reachability::setSimulatedStatus(std::nullopt);
    }
}

}
}
