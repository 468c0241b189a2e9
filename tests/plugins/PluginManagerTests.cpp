/*
 * Tests how plug-ins get from a JSON registry to live objects and on to the screen. A registry
 * entry names a class, PluginClasses builds it, and the manager asks the enabled objects for bar
 * entries, calendar rows and launch updates. Most tests use a small registry written into a
 * temporary package, with two test classes registered under names the registry refers to. The
 * enabled list and the account live in the user defaults, so tests set those first and then call
 * the manager. The last tests load the shipped registry and malformed ones.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "accounts/AccountManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/kits/Analytics.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/framework/Plugin.h"
#include "plugins/framework/PluginCellView.h"
#include "plugins/framework/PluginManager.h"
#include "tests/plugins/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace daymark {
namespace {

// Kept outside the plug-in objects because the manager makes new ones on every call, so a counter
// inside them would be lost. The test that reads it resets it first.
std::atomic<int> launchUpdates { 0 };

// Gives one bar entry and one row named after its id for every date.
template<bool OnlyToday>
class RowsPlugin : public Plugin {
public:
    // Reads pluginId without a check, so these classes must be built from a registry entry that
    // sets it. The entry carries the plug-in itself, which lets a test trace an entry back to its
    // maker.
    std::optional<ValueArray> pluginBarInfoWithDate(NSDate) override
    {
        return ValueArray { Value(ValueDictionary { { "plugin", asValue() }, { "showIcon", Value(*pluginId) } }) };
    }
    std::optional<ValueArray> showOnCalendarInfoWithDate(NSDate) override
    {
        return ValueArray { Value(ValueDictionary { { "plugin", asValue() }, { "title", Value(*pluginId) } }) };
    }
    bool getShowOnListViewOnlyToday() override { return OnlyToday; }
    void updatePluginDataWhenLaunched() override { ++launchUpdates; }
};

class TestScreen : public UIViewController { };

// Keeps the order given; a plug-in without an id shows as "?" and so still takes a place in the
// comparison.
std::vector<std::string> idsOf(const std::vector<std::shared_ptr<Plugin>>& plugins)
{
    std::vector<std::string> ids;
    for (const auto& p : plugins)
        ids.push_back(p->pluginId.value_or("?"));
    return ids;
}

// The odd entries are deliberate: "ghost" names a class that is not registered, "nameless" names
// none, and "olympic2012" shares its class with "daily", so a difference between those two can
// come only from the id.
const char* const kRegistry = R"({
  "settings": {"pluginClass": "Plugin", "fullName": "设置", "viewControllerName": "PluginTestScreen",
               "iconName": "s.png", "sIconName": "ss.png", "description": "全部设置"},
  "today": {"pluginClass": "TestTodayPlugin", "fullName": "黄历"},
  "daily": {"pluginClass": "TestDailyPlugin", "fullName": "生日"},
  "olympic2012": {"pluginClass": "TestDailyPlugin"},
  "ghost": {"pluginClass": "NoSuchPlugin"},
  "nameless": {"fullName": "无类"}
})";

class PluginManagerTest : public ::testing::Test {
protected:
    // The body runs after all members are built, so the world exists when the analytics service is
    // put into it.
    PluginManagerTest()
    {
        PluginClasses::registerClass("TestTodayPlugin", [] { return std::make_shared<RowsPlugin<true>>(); });
        PluginClasses::registerClass("TestDailyPlugin", [] { return std::make_shared<RowsPlugin<false>>(); });
        ViewControllerRegistry::shared().registerClass("PluginTestScreen", [] { return std::make_shared<TestScreen>(); });
        world.world().setService<Analytics>(analytics);
    }

    // Asks for the default manager at each use and keeps no reference to it.
    PluginManager& manager() { return PluginManager::defaultManager(); }
    NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }
    void enable(const std::vector<std::string>& ids) { manager().saveEnabledPluginIds(ids); }
    static std::vector<std::string> titlesOf(const ValueArray& rows, const char* key = "title")
    {
        std::vector<std::string> titles;
        for (const Value& row : rows)
            titles.push_back(row[key].stringValue());
        return titles;
    }

    // Must stay declared before world, whose options read its path: members are built in
    // declaration order and destroyed in reverse, so the package also outlasts the world that uses
    // it.
    test::RegistryPackage package { kRegistry };
    test::TestWorld world { test::TestWorldOptions { .bundle = package.path() } };
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
};

TEST_F(PluginManagerTest, FirstStartStoresTheDefaultListAndUnknownIdsGiveNoObject)
{
    // Has to run before getEnabledPluginIds(), because that call stores the default list as a side
    // effect.
    ASSERT_FALSE(defaults().arrayForKey(PluginManager::kEnabledPluginsKey));
    EXPECT_EQ(manager().getEnabledPluginIds(), (std::vector<std::string> { "settings", "birthday", "festival" }));
    EXPECT_EQ(test::storedStrings(PluginManager::kEnabledPluginsKey), (std::vector<std::string> { "settings", "birthday", "festival" }));

    // Three of the six ids build no object: "missing" has no entry, "ghost" an unknown class and
    // "nameless" no class. The other three keep the order of the list.
    enable({ "daily", "missing", "ghost", "nameless", "settings", "today" });
    EXPECT_EQ(idsOf(manager().getEnabledPlugins()), (std::vector<std::string> { "daily", "settings", "today" }));
    EXPECT_EQ(manager().getEnabledPluginIds().size(), 6u) << "ids without objects stay in the list";

    auto settings = manager().getPluginsFromIds({ "settings" }).at(0);
    // typeid on a reference to a polymorphic object gives its actual class, so this demands Plugin
    // itself and would fail for a subclass.
    const auto& settingsPlugin = *settings;
    EXPECT_EQ(typeid(settingsPlugin), typeid(Plugin));
    EXPECT_EQ(settings->fullName, "设置");
    EXPECT_EQ(settings->viewControllerName, "PluginTestScreen");
    EXPECT_EQ(settings->iconName, "s.png");
    EXPECT_EQ(settings->sIconName, "ss.png");
    EXPECT_EQ(settings->description, "全部设置");
    EXPECT_NE(manager().getPluginsFromIds({ "settings" }).at(0), settings) << "every call makes new objects";
}

TEST_F(PluginManagerTest, EnablePluginAppendsAndPostsOnlyOnARealChange)
{
    int posted = 0;
    // The callback holds a reference to the local counter, so the observer is removed at the end
    // of the test before that counter goes away.
    NSNotificationCenter::defaultCenter().addObserver(this, PluginManager::kReloadRightSidePlugins, [&](const NSNotification&) { ++posted; });
    enable({ "settings", "daily" });
    struct Case {
        const char* name;
        const char* id;
        bool answer;
        std::vector<std::string> stored;
        int posts;
    };
    // The last number is the running total of posts, not the posts of that case: "new again" still
    // expects 1 because it adds none. An id that is already enabled answers true, one without a
    // registry entry false.
    const Case cases[] = {
        { "already enabled", "daily", true, { "settings", "daily" }, 0 },
        { "not in the registry", "eurocup", false, { "settings", "daily" }, 0 },
        { "new", "today", true, { "settings", "daily", "today" }, 1 },
        { "new again", "today", true, { "settings", "daily", "today" }, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager().enablePlugin(c.id), c.answer);
        EXPECT_EQ(test::storedStrings(PluginManager::kEnabledPluginsKey), c.stored);
        EXPECT_EQ(posted, c.posts);
    }
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(PluginManagerTest, ListRowsOfOnlyTodayPluginsAppearOnlyForTodaysMidnight)
{
    enable({ "today", "daily" });
    const NSDate now = NSDate::date();
    const NSDate today = getDatePart(now);
    struct Case {
        const char* name;
        NSDate date;
        double advance;
        std::vector<std::string> list;
    };
    // An only-today plug-in is listed just when the date equals today's midnight exactly; today at
    // a later hour does not match. The clock case must come last, since the advance is not undone:
    // the same date is then yesterday's midnight.
    const Case cases[] = {
        { "today 00:00", today, 0, { "today", "daily" } },
        { "tomorrow 00:00", today.dateByAddingTimeInterval(86400), 0, { "daily" } },
        { "today 10:00", now, 0, { "daily" } },
        { "yesterday's midnight once the clock is a day on", today, 86400, { "daily" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.clock().advance(c.advance);
        EXPECT_EQ(titlesOf(manager().getShowOnListViewData(c.date)), c.list);
        // Calendar rows ignore the only-today setting, so both plug-ins show for each of these
        // dates.
        EXPECT_EQ(titlesOf(manager().getShowOnCalendarData(c.date)), (std::vector<std::string> { "today", "daily" }));
    }
}

TEST_F(PluginManagerTest, BarPutsRecommendedEntriesFirstThenThePluginsInOrder)
{
    // Needs to come before the recommendation is stored, which would add an entry even without
    // plug-ins.
    EXPECT_TRUE(manager().getPluginsBarInfo({}, getDatePart(NSDate::date())).empty());
    defaults().setObject(Value(ValueArray { Value(test::item({ { "pkg", Value("a") }, { "clickCancel", Value("1") }, { "iOSImgUrl", Value("http://x/a.png") } })) }),
        "recommendPluginsAndAdvDataKey");
    enable({ "today", "settings", "daily" });
    ValueArray bar = manager().getPluginsBarInfo(manager().getEnabledPlugins(), NSDate::date());
    // The recommended entry supplies its image address as the icon. "settings" is enabled but adds
    // nothing, because the base Plugin class has no bar entry to give.
    EXPECT_EQ(titlesOf(bar, "showIcon"), (std::vector<std::string> { "http://x/a.png", "today", "daily" }));
    EXPECT_EQ(Plugin::fromValue(bar[1]["plugin"])->pluginId, "today") << "an entry carries the plug-in that made it";
}

TEST_F(PluginManagerTest, LaunchUpdateReachesOnlyEnabledListedPlugins)
{
    launchUpdates = 0;
    enable({ "daily", "today" });
    // Both enabled classes would count an update, so 0 shows that the manager did not call them:
    // being enabled is not enough.
    manager().updatePluginDataIfNeededWhenLaunched();
    EXPECT_EQ(launchUpdates, 0);
    enable({ "daily", "olympic2012" });
    manager().updatePluginDataIfNeededWhenLaunched();
    // "daily" was enabled in both rounds, so the single update comes from "olympic2012", which has
    // the same class. The manager picks by id, not by class.
    EXPECT_EQ(launchUpdates, 1);
}

TEST_F(PluginManagerTest, TokenAndLoginFollowTheStoredAccount)
{
    struct Case {
        const char* name;
        std::optional<std::string> userId, password;
        bool accountInit;
        std::optional<std::string> token;
        bool login;
    };
    // Token and login are decided separately. The token needs a user id and a password that is not
    // empty, whatever account_init says; login needs a user id and account_init off, whatever the
    // password. So the anonymous account has a token without a login, and the empty password a
    // login without a token.
    const Case cases[] = {
        { "signed in", "10086", "e10adc", false, "Basic MTAwODY6ZTEwYWRj", true },
        { "anonymous account", "10086", "e10adc", true, "Basic MTAwODY6ZTEwYWRj", false },
        { "no user id", std::nullopt, "e10adc", false, std::nullopt, false },
        { "empty password", "10086", "", false, std::nullopt, true },
        { "nothing stored", std::nullopt, std::nullopt, false, std::nullopt, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared first, as a nullopt in the table means the key is absent, and a value left by
        // the case before would otherwise stay.
        defaults().removeObjectForKey("userid");
        defaults().removeObjectForKey("password");
        if (c.userId)
            defaults().setObject(Value(*c.userId), "userid");
        if (c.password)
            defaults().setObject(Value(*c.password), "password");
        defaults().setObject(Value(c.accountInit), "account_init");
        EXPECT_EQ(manager().getToken("anything", "else"), c.token);
        EXPECT_EQ(manager().getToken("", ""), c.token) << "the arguments do not count";
        EXPECT_EQ(manager().isLogin(), c.login);
    }
    EXPECT_EQ(AccountManager::encodeAuthForBasicAuth("10086", "e10adc"), "Basic MTAwODY6ZTEwYWRj");
}

TEST_F(PluginManagerTest, DataClassMaps)
{
    struct Case {
        const char* name;
        std::optional<std::string> table, interface;
    };
    // Names are class names and case counts: "Birthday" maps and "birthday" does not. An unknown
    // name gives nullopt here, unlike databaseTabelNameForPlugin() in PluginDataManager, which
    // hands the name back.
    const Case cases[] = {
        { "CarInformation", "car", "carinfo" },
        { "SafePeriod", "safe_period", "period" },
        { "Constellation", "constellation", "stella" },
        { "Birthday", "birthday", "birthday" },
        { "birthday", std::nullopt, std::nullopt },
        { "Note", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PluginManager::pluginDatabaseTableNameForPluginName(c.name), c.table);
        EXPECT_EQ(PluginManager::pluginInterfaceNameForPluginName(c.name), c.interface);
    }
}

TEST_F(PluginManagerTest, BaseOpenLogsAndPushesOnlyOntoANavigationController)
{
    enable({ "settings" });
    auto plugin = manager().getEnabledPlugins().at(0);
    ValueDictionary params { { "plugin", plugin->asValue() } };
    auto root = std::make_shared<TestScreen>();
    // The navigation controller starts with root as its one screen, so the sizes checked below are
    // 1 before a push and 2 after it.
    auto navigation = UINavigationController::initWithRootViewController(root);

    // root sits inside the navigation controller, yet passing root itself pushes nothing: the
    // controller given must be the navigation controller.
    plugin->openPluginWithParams(params, root.get());
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << "a plain controller shows nothing";
    plugin->openPluginWithParams(params, navigation.get());
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    // The root is a TestScreen too, so this proves a push only together with the size check above
    // it. The new screen is built from the registry's viewControllerName.
    EXPECT_TRUE(std::dynamic_pointer_cast<TestScreen>(navigation->topViewController()));
    // Two events, though one call showed nothing: opening is logged whether or not a screen gets
    // pushed. The label is the full name, not the id.
    EXPECT_EQ(analytics->events(), (std::vector<RecordingAnalytics::Event> { { "OpenPlugin", "设置" }, { "OpenPlugin", "设置" } }));
}

TEST(PluginBase, DefaultsOrderingHooksAndCell)
{
    auto plugin = Plugin::defaultPlugin();
    EXPECT_FALSE(plugin->pluginId);
    EXPECT_FALSE(plugin->fullName);
    EXPECT_FALSE(plugin->viewControllerName);
    EXPECT_FALSE(plugin->pluginBarInfoWithDate(NSDate()));
    EXPECT_FALSE(plugin->showOnCalendarInfoWithDate(NSDate()));
    EXPECT_FALSE(plugin->getShowOnListViewOnlyToday());
    EXPECT_TRUE(plugin->getPluginDataOfDate(NSDate()).isMissing());

    Plugin birthday, festival;
    birthday.initWithDictionary({ { "pluginId", Value("birthday") } });
    festival.initWithDictionary({ { "pluginId", Value("festival") } });
    // compare() answers whether this plug-in sorts before the other, true for "birthday" against
    // "festival" and false the other way round, so it can serve as a less-than.
    EXPECT_TRUE(birthday.compare(festival));
    EXPECT_FALSE(festival.compare(birthday));
    EXPECT_FALSE(PluginClasses::pluginWithClassName("NoSuchPlugin"));
    EXPECT_TRUE(PluginClasses::pluginWithClassName("RecommendPlugin"));

    PluginCellView cell { Value("data") };
    EXPECT_EQ(cell.frame(), PluginCellView::pluginCellFrame);
}

// The shipped registry: every entry is whole and its icons are drawn into
// the package; of the classes known here, "settings" and "group" build.
TEST(ShippedRegistry, EntriesAreWholeAndTheirIconsExist)
{
    test::TestWorld world;
    PluginManager& manager = PluginManager::defaultManager();
    // Stops the test if the registry failed to load; the loop below would pass without checking
    // anything on an empty one.
    ASSERT_GE(manager.allPlugins().size(), 12u);
    for (const auto& [id, entry] : manager.allPlugins()) {
        SCOPED_TRACE(id);
        for (const char* key : { "pluginClass", "iconName", "sIconName", "fullName", "viewControllerName", "description" })
            EXPECT_FALSE(entry[key].stringValue().empty()) << key;
        for (const char* key : { "iconName", "sIconName" })
            EXPECT_TRUE(std::filesystem::exists(world.world().bundlePath() + "/" + entry[key].stringValue())) << key;
    }
    EXPECT_EQ(manager.allPlugins().at("settings")["viewControllerName"].stringValue(), "SettingsViewController");
    EXPECT_EQ(manager.allPlugins().at("note")["pluginClass"].stringValue(), "NotePlugin");
    EXPECT_EQ(manager.allPlugins().at("datecalc")["viewControllerName"].stringValue(), "DateCalcViewController");
    EXPECT_EQ(manager.allPlugins().at("datecalc")["pluginClass"].stringValue(), "Plugin");
    // An id that builds no object is left out without a gap, so "group" directly follows
    // "settings".
    EXPECT_EQ(idsOf(manager.getPluginsFromIds({ "settings", "birthday", "group" })), (std::vector<std::string> { "settings", "group" }));
}

TEST(PluginRegistryMissing, EmptyRegistryGivesNothing)
{
    // An empty text, a text that is not JSON, and valid JSON of the wrong shape, a list where an
    // object is needed. All three must act as an empty registry.
    for (const char* text : { "", "not json", "[1, 2]" }) {
        SCOPED_TRACE(text);
        test::RegistryPackage package { text };
        test::TestWorld world { test::TestWorldOptions { .bundle = package.path() } };
        PluginManager& manager = PluginManager::defaultManager();
        EXPECT_TRUE(manager.allPlugins().empty());
        EXPECT_FALSE(manager.enablePlugin("settings"));
        // Nothing is enabled by the test, so the default ids apply, but without registry entries
        // none of them becomes an object.
        EXPECT_TRUE(manager.getEnabledPlugins().empty());
    }
}

}
}
