/*
 * Drives the star sign plug-in and its fortune pages from stored people to loaded web pages. The
 * fixture puts a navigation controller over an empty root, sets a virtual clock to 1 May 2013,
 * 10:00, and sends page loads to a local peer. A test stores people, opens the plug-in and waits
 * for the page; then it reads the title, page control and scroll offset, and the peer's log shows
 * what was asked. People have to be stored before opening, since with none the people list covers
 * the pages. Pages are 320 points wide.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"
#include "platform/kits/Analytics.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPageControl.h"
#include "shell/SkinManager.h"
#include "plugins/constellation/ConstellationLuckToldViewController.h"
#include "plugins/constellation/ConstellationPlugin.h"
#include "plugins/constellation/ConstellationViewController.h"
#include "plugins/data/StarSign.h"
#include "plugins/framework/PluginRows.h"
#include "tests/fakes/FakeWebContent.h"
#include "tests/plugins/PluginServerFixture.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/Dates.h"
#include "tests/support/HangGuard.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace daymark {
namespace {

using Pages = ConstellationLuckToldViewController;

// A limit for a hang only: the wait ends as soon as its condition holds.
constexpr double kPatience = test::kHangGuard;

// A stored day fortune of the sign on the day, as the month fetch stores it.
std::string fortuneJson(const char* sign, NSDate day)
{
    // xzID counts from 1, so baiyang at index 0 is written as 1. The key has to be a known one, as
    // the lookup gives null for others.
    return formatString("{\"time\":%lld,\"xzID\":%d,\"moodfortuneScore\":4,\"lovefortuneScore\":3,"
                        "\"wealthfortuneScore\":5,\"workfortuneScore\":2,\"healthfortuneScore\":4,"
                        "\"luckycolor\":\"红色\",\"luckystuff\":\"钥匙\"}",
        static_cast<long long>(toMilliSecond(day)), StarSign::withKey(sign)->index + 1);
}

// The fortune pages over a root screen in a skinned world on the virtual
// clock, with the content server a loopback fake that records every
// request and the network reachable.
class ConstellationPages : public ::testing::Test {
protected:
    explicit ConstellationPages(NSDate start = test::localTime(2013, 5, 1, 10))
        : skins({}, start.timeIntervalSince1970())
    {
        Reachability::setSimulatedStatus(ReachableViaWiFi);
        NSUserDefaults::standardUserDefaults().setObject(Value("1001"), "userid");
        World::current().setService<Analytics>(analytics);
        ConstellationPlugin::registerPlugin();
        test::serveStyledPage(peer, Pages::kWebPagePath, "今日运势");
        navigation = UINavigationController::initWithRootViewController(root);
        navigation->setNavigationBarHidden(true, false);
        skins.window().setRootViewController(navigation);
        settle();
    }

    void settle()
    {
        // Two rounds, because the end of the first can start new work, such as another screen
        // coming in, that needs a round of its own.
        skins.settle();
        skins.settle();
    }
    PluginDataManager& data() { return PluginDataManager::defaultManager(); }
    std::shared_ptr<Constellation> stored(const char* name, const char* sign, bool show = true)
    {
        auto person = std::make_shared<Constellation>();
        person->name = name;
        person->xingzuo = sign;
        person->show = show;
        // An EXPECT, since an ASSERT can't be used in a function that returns a value. The order
        // in which people are stored is the order of their icons and pages.
        EXPECT_TRUE(data().createConstellation(*person)) << name;
        return person;
    }
    void storeFortunes(const std::vector<std::pair<const char*, NSDate>>& fortunes)
    {
        ASSERT_TRUE(data().copyShowOnCalendarDBIfNeeded());
        std::string json = "[";
        // Before the first fortune the string holds just the opening bracket, so its length of 1
        // leaves out the comma there.
        for (const auto& [sign, day] : fortunes)
            json += (json.size() > 1 ? "," : "") + fortuneJson(sign, day);
        data().saveShowOnCalendarData(*Value::fromJson(json + "]")->array());
    }

    // Opens the plug-in as the bar does, with that entry.
    std::shared_ptr<Pages> open(const ValueDictionary& entry = {})
    {
        plugin->openPluginWithParams(entry, navigation.get());
        settle();
        // Searches the whole stack, not just its top, because without people the list stands in
        // front of the pages. The first match is returned, so pages from an earlier opening have
        // to be popped before opening again.
        for (const auto& screen : navigation->viewControllers()) {
            if (auto pages = std::dynamic_pointer_cast<Pages>(screen))
                return pages;
        }
        return nullptr;
    }
    void waitForPage(const Pages& pages)
    {
        // The page comes over a loopback connection, which the virtual clock doesn't govern, so
        // the main loop runs until the web view is idle. A failed load ends the wait too.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !pages.webVw()->isLoading(); }, kPatience));
        settle();
    }
    // The fortune pages asked of the content server, in order.
    std::vector<test::FakeRequest> pageRequests() const
    {
        std::vector<test::FakeRequest> found;
        // Requests for other paths on the same peer are left out, so the counts stand for page
        // loads alone.
        for (const auto& request : peer.requests()) {
            if (request.path == Pages::kWebPagePath)
                found.push_back(request);
        }
        return found;
    }
    void tap(const UIView& view)
    {
        skins.host().tap(view);
        settle();
    }

    test::SkinWorld skins;
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    test::StartedPeer peer;
    // Has to be declared after the peer, whose host it reads while being built; it is also
    // destroyed before the peer.
    test::ScopedServerHost contentHost { ServerHosts::content, peer.host() };
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<ConstellationPlugin> plugin = std::make_shared<ConstellationPlugin>();
};

TEST_F(ConstellationPages, BarEntriesForEveryoneRowsForShownPeopleWithAFortune)
{
    stored("心心", "baiyang");
    stored("牛牛", "jinniu", false);
    stored("鱼鱼", "shuangyu");
    const NSDate first = test::localTime(2013, 5, 1);
    const NSDate second = test::localTime(2013, 5, 2);
    storeFortunes({ { "baiyang", first }, { "jinniu", first }, { "baiyang", second } });

    // 3 May has no stored fortune, and jinniu is not shown; the bar leaves out neither. The index
    // in an entry is the person's place in the list, which opening uses to choose the page.
    const auto bar = plugin->pluginBarInfoWithDate(test::localTime(2013, 5, 3, 9));
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->size(), 3u) << "every person has an icon, with a fortune or without, shown or not";
    const char* icons[] = { "constellation_baiyang.png", "constellation_jinniu.png", "constellation_shuangyu.png" };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*bar)[i][PluginRowKey::showIcon], Value(icons[i]));
        EXPECT_EQ((*bar)[i][PluginRowKey::index].longLongValue(), i);
        EXPECT_EQ((*bar)[i][PluginRowKey::date], Value(test::localTime(2013, 5, 3, 9)));
        EXPECT_EQ(Plugin::fromValue((*bar)[i][PluginRowKey::plugin]), plugin);
    }
    EXPECT_FALSE(plugin->pluginBarInfoWithDate(std::optional<NSDate>()));

    const ValueArray rows = *plugin->showOnCalendarInfoWithDate(test::localTime(2013, 5, 1, 18));
    ASSERT_EQ(rows.size(), 1u) << "jinniu has a fortune but is not shown; shuangyu has none";
    EXPECT_EQ(rows[0][PluginRowKey::title], Value("白羊座今日运势—心4 爱3 财5 工2 健4"));
    EXPECT_EQ(rows[0][PluginRowKey::htmlColor], Value("ea282f"));
    EXPECT_EQ(rows[0][PluginRowKey::index].longLongValue(), 0);
    EXPECT_FALSE(rows[0][PluginRowKey::text].isNil());

    // Through the plug-in manager: the list shows the rows on today only.
    PluginManager::defaultManager().saveEnabledPluginIds({ "constellation" });
    struct Case {
        const char* name;
        NSDate day;
        std::size_t list;
        std::size_t calendar;
    };
    const Case cases[] = {
        { "today", first, 1, 1 },
        { "tomorrow with a fortune", second, 0, 1 },
        { "a day without fortunes", test::localTime(2013, 5, 3), 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock stands at 1 May, so 2 May is tomorrow: its fortune appears in the calendar but
        // not in the list.
        EXPECT_EQ(PluginManager::defaultManager().getShowOnListViewData(c.day).size(), c.list);
        EXPECT_EQ(PluginManager::defaultManager().getShowOnCalendarData(c.day).size(), c.calendar);
    }
}

TEST_F(ConstellationPages, TheThirdIconOpensTheThirdPage)
{
    stored("心心", "baiyang");
    stored("牛牛", "jinniu");
    stored("鱼鱼", "shuangyu");
    const auto bar = plugin->pluginBarInfoWithDate(NSDate::date());
    ASSERT_TRUE(bar && bar->size() == 3);
    // Hands over the bar's own entry unchanged, so the index written there is what selects the
    // page: 2 * 320 = 640.
    auto pages = open(*(*bar)[2].dictionary());
    ASSERT_TRUE(pages);
    EXPECT_EQ(navigation->topViewController(), pages);
    waitForPage(*pages);
    EXPECT_EQ(pages->pageControl()->currentPage(), 2);
    EXPECT_EQ(pages->scrollView()->contentOffset().x, 640);
    EXPECT_EQ(pages->titleText(), "鱼鱼的星座运势");
    EXPECT_EQ(pages->webVw()->frame().origin.x, 640) << "the page moves to the page in view";
    ASSERT_FALSE(pageRequests().empty());
    // The server knows the sign by its English name, so the stored key shuangyu becomes pisces.
    // The time sent is the start of the day, not the present 10:00.
    EXPECT_EQ(pageRequests().back().queryValue("name"), "pisces");
    EXPECT_EQ(pageRequests().back().queryValue("type"), "1");
    EXPECT_EQ(pageRequests().back().queryValue("time"), std::to_string(toMilliSecond(test::localTime(2013, 5, 1))));
    EXPECT_FALSE(pages->activityVw()->isAnimating());
    EXPECT_EQ(analytics->events().back(), (RecordingAnalytics::Event { "OpenPlugin", "每日星运" }));
}

// The tab and the present time decide the query. Tabs 0 and 1 are type 1 and send the start of
// today or tomorrow. Tab 2 is type 2 and sends the Sunday that begins the week, so Saturday 11 May
// gives 5 May and Sunday 12 May gives itself. Tab 3 is type 3 and sends the month counted from 0,
// 11 for December, without a year.
TEST(ConstellationPageAddress, TheTabsAskTheirPeriods)
{
    test::TestWorld world;
    struct Case {
        const char* name;
        NSDate now;
        int tab;
        std::string expected;
    };
    auto ms = [](NSDate day) { return std::to_string(toMilliSecond(day)); };
    const Case cases[] = {
        { "today", test::localTime(2013, 5, 11, 23), 0, "type=1&name=aries&time=" + ms(test::localTime(2013, 5, 11)) },
        { "tomorrow", test::localTime(2013, 5, 11, 1), 1, "type=1&name=aries&time=" + ms(test::localTime(2013, 5, 12)) },
        { "week on a Sunday", test::localTime(2013, 5, 12, 15), 2,
            "type=2&name=aries&time=" + ms(test::localTime(2013, 5, 12)) },
        { "week on a Saturday", test::localTime(2013, 5, 11, 15), 2,
            "type=2&name=aries&time=" + ms(test::localTime(2013, 5, 5)) },
        { "month in December", test::localTime(2013, 12, 31, 23), 3, "type=3&name=aries&time=11" },
        { "month in January", test::localTime(2014, 1, 1, 0), 3, "type=3&name=aries&time=0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pages::webPagePath("aries", c.tab, c.now), std::string(Pages::kWebPagePath) + "?" + c.expected);
    }
}

TEST_F(ConstellationPages, TabsLoadTheirPeriodOnceAndRaiseTheSelectedTab)
{
    stored("心心", "baiyang");
    auto pages = open();
    ASSERT_TRUE(pages);
    waitForPage(*pages);
    EXPECT_TRUE(pages->pageControl()->isHidden() || pages->pageControl()->dotRects().empty())
        << "one page: no dots";
    const std::size_t before = pageRequests().size();
    ASSERT_EQ(before, 1u);

    // A scroll that comes to rest on the only page loads nothing new.
    pages->scrollViewDidEndDecelerating(*pages->scrollView());
    // With the same page still in view no load starts, so the wait ends at once and the count must
    // stay.
    waitForPage(*pages);
    EXPECT_EQ(pageRequests().size(), before);

    // The selected tab loads nothing; the week tab loads the week.
    tap(*pages->tabButton(0));
    EXPECT_EQ(pageRequests().size(), before);
    // Taken while the tab is unselected. The tabs share one resting height, so the same value also
    // checks tab 0 after it drops.
    const CGFloat rest = pages->tabButton(2)->frame().origin.y;
    tap(*pages->tabButton(2));
    waitForPage(*pages);
    ASSERT_EQ(pageRequests().size(), before + 1);
    EXPECT_EQ(pageRequests().back().queryValue("type"), "2");
    // 1 May 2013 is a Wednesday, so its week began on Sunday 28 April.
    EXPECT_EQ(pageRequests().back().queryValue("time"), std::to_string(toMilliSecond(test::localTime(2013, 4, 28))));
    EXPECT_EQ(pages->selectedBottomSeg(), 2);
    EXPECT_EQ(pages->tabButton(2)->frame().origin.y, rest - Pages::kTabRaise);
    EXPECT_EQ(pages->tabButton(0)->frame().origin.y, rest) << "the previous tab goes back down";
    EXPECT_TRUE(pages->tabButton(2)->backgroundImageForState(UIControlStateNormal));
    EXPECT_FALSE(pages->tabButton(0)->backgroundImageForState(UIControlStateNormal));
}

TEST_F(ConstellationPages, WithoutPeopleTheListComesFirstAndBackReturnsToTheRoot)
{
    auto pages = open();
    ASSERT_TRUE(pages);
    auto list = std::dynamic_pointer_cast<ConstellationViewController>(navigation->topViewController());
    ASSERT_TRUE(list) << "the people list is in front at once";
    EXPECT_TRUE(pageRequests().empty());
    // Going back from the list passes over the pages, which have no one to show, and ends at the
    // root.
    list->back();
    settle();
    EXPECT_EQ(navigation->topViewController(), root);
}

TEST_F(ConstellationPages, AfterTheEditorSavesThePagesStartAgainOnTheFirstPage)
{
    stored("心心", "baiyang");
    stored("牛牛", "jinniu");
    auto pages = open(ValueDictionary { { PluginRowKey::index, Value(1) } });
    ASSERT_TRUE(pages);
    waitForPage(*pages);
    ASSERT_EQ(pages->pageControl()->currentPage(), 1);
    EXPECT_FALSE(pages->pageControl()->isHidden());

    // The editor adds a person, marks the pages and goes back.
    navigation->pushViewController(std::make_shared<UIViewController>(), false);
    settle();
    stored("鱼鱼", "shuangyu");
    // Set before the pop, as the pages act on it when they appear again. Reloading builds three
    // pages, 3 * 320 = 960 wide, and gives up the old position 1 for page 0.
    pages->setShouldReload(true);
    navigation->popViewControllerAnimated(false);
    settle();
    waitForPage(*pages);
    EXPECT_EQ(pages->constellationArr().size(), 3u);
    EXPECT_EQ(pages->pageControl()->currentPage(), 0);
    EXPECT_EQ(pages->pageControl()->numberOfPages(), 3);
    EXPECT_EQ(pages->scrollView()->contentOffset().x, 0);
    EXPECT_EQ(pages->scrollView()->contentSize().width, 960);
    EXPECT_EQ(pages->titleText(), "心心的星座运势");
    EXPECT_EQ(pageRequests().back().queryValue("name"), "aries");
}

TEST_F(ConstellationPages, NoNetworkShowsTheAlertAndAsksNothing)
{
    stored("心心", "baiyang");
    // Changed before opening, because opening is what starts the first load.
    Reachability::setSimulatedStatus(NotReachable);
    auto pages = open();
    ASSERT_TRUE(pages);
    ASSERT_TRUE(pages->shownAlert());
    EXPECT_EQ(pages->shownAlert()->message(), NSLocalizedString("No available network connection", ""));
    EXPECT_TRUE(pageRequests().empty());
    EXPECT_FALSE(pages->activityVw()->isAnimating());
}

TEST_F(ConstellationPages, AFailedPageLeavesTheViewEmptyAtTheCurrentPage)
{
    stored("心心", "baiyang");
    stored("牛牛", "jinniu");
    // A port nobody listens on: the page fails.
    test::StartedPeer closed;
    // The host is read while the peer still runs; then the peer is stopped, so that connections to
    // it fail.
    const std::string host = closed.host();
    closed.stop();
    test::ScopedServerHost gone { ServerHosts::content, host };
    auto pages = open(ValueDictionary { { PluginRowKey::index, Value(1) } });
    ASSERT_TRUE(pages);
    waitForPage(*pages);
    EXPECT_EQ(pages->webVw()->frame().origin.x, 320);
    EXPECT_FALSE(pages->activityVw()->isAnimating());
    EXPECT_TRUE(pages->webVw()->page().blocks.empty());
}

TEST_F(ConstellationPages, ScrollingToAPageRetitlesAndLoadsIt)
{
    stored("心心", "baiyang");
    stored("牛牛", "jinniu");
    stored("鱼鱼", "shuangyu");
    auto pages = open();
    ASSERT_TRUE(pages);
    waitForPage(*pages);
    struct Case {
        const char* name;
        // The page is the offset divided by 320, rounded: 150 / 320 = 0.47 stays at 0, 170 / 320 =
        // 0.53 becomes 1.
        CGFloat offset;
        int page;
    };
    const Case cases[] = {
        { "less than half way stays", 150, 0 },
        { "past half way turns", 170, 1 },
        { "the right end is the last page", 640, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pages->scrollView()->setContentOffset(CGPointMake(c.offset, 0));
        EXPECT_EQ(pages->pageControl()->currentPage(), c.page);
    }
    // Counted after the offsets have changed, so the one new request comes from the scroll coming
    // to rest, not from passing over the pages.
    const std::size_t before = pageRequests().size();
    pages->scrollViewDidEndDecelerating(*pages->scrollView());
    waitForPage(*pages);
    EXPECT_EQ(pages->titleText(), "鱼鱼的星座运势");
    ASSERT_EQ(pageRequests().size(), before + 1);
    EXPECT_EQ(pageRequests().back().queryValue("name"), "pisces");
}

TEST_F(ConstellationPages, ClearingAllEmptiesThePeopleAndShowsTheList)
{
    stored("心心", "baiyang");
    auto pages = open();
    ASSERT_TRUE(pages);
    waitForPage(*pages);
    struct Case {
        const char* name;
        int button;
        std::size_t people;
    };
    // The sheet: destructive 0, cancel 1.
    const Case cases[] = { { "cancel keeps everyone", 1, 1 }, { "confirm clears", 0, 0 } };
    // Cancel has to come first, since confirming leaves no one to keep.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pages->selectedMenuAtIndex(1);
        ASSERT_TRUE(pages->shownSheet());
        EXPECT_EQ(pages->shownSheet()->title(), Pages::kClearAllTitle);
        pages->actionSheetClickedButtonAtIndex(*pages->shownSheet(), c.button);
        settle();
        EXPECT_EQ(data().listAllConstellations().size(), c.people);
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<ConstellationViewController>(navigation->topViewController()));
    // The pages stay beneath the list with a person who has been deleted, so they are marked to
    // rebuild when they come back into view.
    EXPECT_TRUE(pages->shouldReload());
}

TEST_F(ConstellationPages, ScreenshotsAndContrast)
{
    stored("心心", "baiyang");
    stored("牛牛", "jinniu");
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        // The skin is chosen before opening, so the pages are built with it from the start.
        skins.app->index = c.skin;
        auto pages = open();
        ASSERT_TRUE(pages);
        waitForPage(*pages);
        // The title, "更多" and the four tabs read on what is drawn behind.
        EXPECT_GE(test::expectAllTextReadable(skins.host(), *pages->view()), 6);
        EXPECT_FALSE(pages->pageControl()->dotRects().empty());
        EXPECT_EQ(navigation->topViewController(), pages);
        EXPECT_EQ(pages->titleText(), "心心的星座运势");
        EXPECT_FALSE(
            test::writeScreenshot(skins.host(), std::string("constellation_fortunes_") + c.name + ".png").empty());
        // Takes the pages off the stack; otherwise the next open() would find these, built under
        // the previous skin, instead of its own.
        navigation->popToRootViewControllerAnimated(false);
        settle();
    }
}

}
}
