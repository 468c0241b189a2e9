/*
 * Follows recommended items through their life: a download is merged into the stored list, the
 * items due on a day become bar entries, and a tap on an entry marks its item and opens its web
 * page. PluginDataManager holds the list, and both the tap and the merge rewrite it, so the tests
 * read it back after each step. RecommendPlugin turns due items into entries that carry the
 * plug-in and the item, and openPluginWithParams takes such an entry back. Downloads and pages
 * come from a fake peer on the loopback address, and the screen tests run in a skinned window.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/HttpTransfer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/kits/Analytics.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/framework/PluginManager.h"
#include "plugins/framework/RecommendPlugin.h"
#include "plugins/framework/RecommendViewController.h"
#include "shell/NavHeaderView.h"
#include "tests/fakes/FakePeer.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/HangGuard.h"
#include "tests/support/Screenshots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace daymark {
namespace {

// Upper limit for a wait on the run loop; a passing test leaves the wait as soon as its condition
// holds.
constexpr double kPatience = test::kHangGuard;
constexpr const char* kListPath = PluginDataManager::kRecommendListPath;

// Callers dereference array() on the returned temporary within the same statement, while the
// temporary still lives. The pointer must not be kept beyond that.
Value list(std::initializer_list<ValueDictionary> items)
{
    ValueArray out;
    for (const auto& i : items)
        out.push_back(Value(i));
    return Value(out);
}

// A list that was never stored reads as an empty one, so it can be counted and compared at any
// time.
Value stored() { return Value(PluginDataManager::getLocalRecommendPlginsAndAdvData().value_or(ValueArray {})); }

// Takes bar entries, not stored items: the item sits one level down, under "recommendDict".
std::vector<std::string> pkgsOf(const ValueArray& entries)
{
    std::vector<std::string> pkgs;
    for (const Value& e : entries)
        pkgs.push_back(e["recommendDict"]["pkg"].stringValue());
    return pkgs;
}

class RecommendTest : public test::WorldTest {
protected:
    // The member below is initialised before this body runs, so the recorder is in place before a
    // test can tap anything.
    RecommendTest() { world().setService<Analytics>(analytics); }
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
};

using test::item;

}

TEST_F(RecommendTest, DueItemsFollowTheirDatesAndTapOnceItemsTheirTap)
{
    // "nostart" and "short" appear in no expected result: an empty start and the incomplete
    // "2013-5" both keep an item off the bar, even though their end dates are fine.
    PluginDataManager::setLocalRecommendPlginsAndAdvData(*list({
        item({ { "pkg", Value("timed") }, { "start", Value("2013-05-01 08:00") }, { "end", Value("2013-05-03") }, { "iOSImgUrl", Value("http://img/t.png") } }),
        item({ { "pkg", Value("once") }, { "clickCancel", Value("1") }, { "start", Value("2013-05-01") }, { "end", Value("2013-05-01") } }),
        item({ { "pkg", Value("nostart") }, { "start", Value("") }, { "end", Value("2013-05-03") } }),
        item({ { "pkg", Value("short") }, { "start", Value("2013-5") }, { "end", Value("2013-05-03") } }),
    }).array());
    auto day = [](const char* text) { return *dateFromDescriptionString(text); };
    struct Case {
        const char* name;
        NSDate date;
        bool tapOnceFirst;
        std::vector<std::string> due;
    };
    // "timed" starts at 08:00, so midnight of 1 May is too early, and its end day still counts at
    // midnight of 3 May. The rows share one stored list and a tap's mark stays in it, so the row
    // that taps has to come last.
    const Case cases[] = {
        { "1 May 00:00 is before 08:00", day("2013-05-01"), false, { "once" } },
        { "2 May", day("2013-05-02"), false, { "timed", "once" } },
        { "3 May without a time is still due", day("2013-05-03"), false, { "timed", "once" } },
        { "4 May: only the tap-once item, outside its dates", day("2013-05-04"), false, { "once" } },
        { "after the tap the tap-once item is gone", day("2013-05-02"), true, { "timed" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plugin = RecommendPlugin::defaultPlugin();
        if (c.tapOnceFirst) {
            // On 4 May "once" is the only item due, so entries[0] is certain to be the one to tap.
            ValueArray entries = *plugin->pluginBarInfoWithDate(day("2013-05-04"));
            ASSERT_EQ(entries.size(), 1u);
            // Without a navigation controller there is nothing to show the page on; the mark in
            // the stored list is what counts here.
            plugin->openPluginWithParams(*entries[0].dictionary(), nullptr);
        }
        ValueArray entries = *plugin->pluginBarInfoWithDate(c.date);
        EXPECT_EQ(pkgsOf(entries), c.due);
        // Asked for the same day, the manager must give as many entries as the plug-in alone.
        EXPECT_EQ(PluginManager::defaultManager().getPluginsBarInfo({}, c.date).size(), c.due.size());
        for (const Value& e : entries) {
            EXPECT_EQ(Plugin::fromValue(e["plugin"]), plugin);
            EXPECT_EQ(e["showIcon"], e["recommendDict"]["iOSImgUrl"]);
        }
    }
    // With "once" taken from second place and added again behind the others, the fourth place is
    // now its own.
    EXPECT_EQ(stored()[3]["hasClicked"].stringValue(), "true") << "the marked copy goes to the end";
    EXPECT_EQ(stored()[3]["pkg"].stringValue(), "once");
}

TEST_F(RecommendTest, TappingAnItemWithoutClickCancelLeavesTheListAlone)
{
    Value items = list({ item({ { "pkg", Value("a") }, { "start", Value("2013-05-01") }, { "end", Value("2013-05-03") } }) });
    PluginDataManager::setLocalRecommendPlginsAndAdvData(*items.array());
    auto plugin = RecommendPlugin::defaultPlugin();
    // The parameters are put together by hand in the shape of a bar entry, so the test does not
    // depend on which day the item is due.
    plugin->openPluginWithParams({ { "plugin", plugin->asValue() }, { "recommendDict", items[0] } }, nullptr);
    EXPECT_EQ(stored(), items);
    // The tap is reported once even though nothing in the list changes.
    EXPECT_EQ(analytics->events(), (std::vector<RecordingAnalytics::Event> { { "OpenPlugin", "推荐" } }));
}

class RecommendDownloadTest : public RecommendTest {
protected:
    RecommendDownloadTest()
    {
        // The peer is started before its host is read, which is why the redirection is made in the
        // body and held in an optional.
        peer.start();
        host.emplace(ServerHosts::download, peer.host());
    }
    test::FakePeer peer;
    // Declared after the peer and so destroyed before it: the redirection ends while the peer it
    // names still exists.
    std::optional<test::ScopedServerHost> host;
};

TEST_F(RecommendDownloadTest, MergeKeepsTapOnceItemsAndMovesChangedOnesToTheEnd)
{
    // A login is stored so that the missing Authorization header checked below says something
    // about the download and not about absent credentials.
    NSUserDefaults::standardUserDefaults().setObject(Value("10086"), "userid");
    NSUserDefaults::standardUserDefaults().setObject(Value("e10adc"), "password");
    // The reply carries the same item with the picture "new" and no mark. The stored copy must win
    // as a whole, so "old" stays along with the mark.
    const Value tapped = Value(item({ { "pkg", Value("t") }, { "clickCancel", Value("1") }, { "hasClicked", Value("true") }, { "iOSImgUrl", Value("old") } }));
    PluginDataManager::setLocalRecommendPlginsAndAdvData(*list({
        item({ { "pkg", Value("gone") } }),
        *tapped.dictionary(),
        item({ { "pkg", Value("c") }, { "start", Value("2013-01-01") } }),
        item({ { "pkg", Value("s") } }),
    }).array());
    // Traced from the stored gone, t, c, s: "gone" is not in the reply and drops out, "t" and "s"
    // keep their places, "c" has a new start and moves behind them, and the unknown "n" is added
    // last.
    const Value merged = list({
        *tapped.dictionary(),
        item({ { "pkg", Value("s") } }),
        item({ { "pkg", Value("c") }, { "start", Value("2013-06-01") } }),
        item({ { "pkg", Value("n") } }),
    });
    // One reply is used up per download, in this order, so the replies have to line up with the
    // rows of cases.
    peer.route(kListPath, std::vector<test::FakeReply> {
        test::FakeReply::json(R"([{"pkg":"s"},{"pkg":"c","start":"2013-06-01"},{"pkg":"t","clickCancel":"1","iOSImgUrl":"new"},{"pkg":"n"}])"),
        test::FakeReply::json(R"({"state":"failed"})"),
        test::FakeReply::json(R"([{"pkg":"x"}, 3])"),
        test::FakeReply::json(""),
    });
    struct Case {
        const char* name;
        bool merged;
    };
    const Case cases[] = {
        { "a list of items is merged", true },
        { "an error object changes nothing", false },
        { "a list with a non-item changes nothing", false },
        { "an empty reply changes nothing", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(PluginDataManager::downloadRecommandPluginsAndAdvData(), c.merged);
        // The same list is expected in every row: the first download produces it and the refused
        // ones must leave it as it is.
        EXPECT_EQ(stored().toJson(), merged.toJson());
        // A merged reply logs nothing, and a refused one leaves at least one line.
        EXPECT_EQ(log.lines().empty(), c.merged);
    }
    auto requests = peer.requestsTo(kListPath);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_FALSE(requests[0].header("Authorization")) << "the download carries no login";

    // With the peer stopped the transfer itself fails, which must keep the stored list just as a
    // bad reply does.
    peer.stop();
    LogCapture log;
    EXPECT_FALSE(PluginDataManager::downloadRecommandPluginsAndAdvData());
    EXPECT_TRUE(log.contains("error:"));
    EXPECT_EQ(stored().toJson(), merged.toJson());
}

TEST_F(RecommendDownloadTest, BackgroundDownloadStoresTheList)
{
    peer.route(kListPath, test::FakeReply::json(R"([{"pkg":"n"}])"));
    PluginDataManager::getRemoteRecommandPluginsAndAdvData();
    // The call returns no result to check, so the main run loop is turned until the item shows up
    // in the stored list.
    ASSERT_TRUE(RunLoop::main().runUntil([] { return stored().count() == 1; }, kPatience));
    EXPECT_EQ(stored()[0]["pkg"].stringValue(), "n");
}

// A tap's mark and a download's merge each rewrite the stored list; neither
// may lose the other's change, whichever runs first.
TEST_F(RecommendTest, TapDuringMergeKeepsItsMark)
{
    const Value once = Value(item({ { "pkg", Value("once") }, { "clickCancel", Value("1") } }));
    ValueArray remote;
    for (int i = 0; i < 40; ++i)
        remote.push_back(Value(item({ { "pkg", Value("p" + std::to_string(i)) } })));
    // The reply's copy carries no mark, so a merge that preferred it to the stored one would undo
    // the tap.
    remote.push_back(once);
    // Which side runs first is up to the thread scheduler, so the race is repeated, each round
    // from a fresh unmarked list.
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        PluginDataManager::setLocalRecommendPlginsAndAdvData(ValueArray { once });
        auto plugin = RecommendPlugin::defaultPlugin();
        std::thread merge([&] { PluginDataManager::parseRemoteData(remote); });
        plugin->openPluginWithParams({ { "recommendDict", once } }, nullptr);
        // The list is read only after both writers are done. The join also comes before the
        // assertions, since leaving the round with the thread still joinable would end the
        // process.
        merge.join();
        ValueArray result = *stored().array();
        auto found = std::find_if(result.begin(), result.end(), [](const Value& v) { return v["pkg"].stringValue() == "once"; });
        ASSERT_NE(found, result.end());
        EXPECT_EQ((*found)["hasClicked"].stringValue(), "true");
        // 40 new items and "once" make 41. A lost merge would leave fewer, and a marked copy added
        // beside the unmarked one would leave more.
        EXPECT_EQ(result.size(), 41u);
    }
}

// The web page screen as a tap on a bar entry opens it, in the build's
// package; the picture stays in the build tree.
TEST(RecommendScreen, TapOpensThePageAndMarksTheItem)
{
    test::FakePeer peer;
    peer.route("/activity.html", test::FakeReply::text("<html><body><h1>端午节活动</h1><p>下载插件领取粽子礼包。</p></body></html>", "text/html; charset=utf-8"));
    peer.start();
    test::SkinWorld skins;
    // The page's address comes from the server's data: the fake stands for
    // a page on the Internet.
    HttpTransfer::countLoopbackEndpointAsPublic("127.0.0.1", peer.port());
    // The item has no dates. Being tap-once and not yet tapped it is due on any day, which the
    // calls with today's date below depend on.
    PluginDataManager::setLocalRecommendPlginsAndAdvData(*list({ item({ { "pkg", Value("duanwu") }, { "clickCancel", Value("1") },
        { "title", Value("端午活动") }, { "webUrl", Value(peer.url("/activity.html")) }, { "iOSImgUrl", Value("http://img/d.png") } }) }).array());

    auto root = std::make_shared<UIViewController>();
    auto navigation = UINavigationController::initWithRootViewController(root);
    // As under the master screen, whose stack shows no navigation bar.
    navigation->setNavigationBarHidden(true, false);
    skins.window().setRootViewController(navigation);
    ValueArray bar = PluginManager::defaultManager().getPluginsBarInfo({}, getDatePart(NSDate::date()));
    ASSERT_EQ(bar.size(), 1u);
    auto button = std::make_shared<UIButton>(CGRectMake(8, 60, 44, 40));
    const ValueDictionary entry = *bar[0].dictionary();
    // The handler holds the entry and the navigation controller by reference, so both have to stay
    // alive for as long as the button can be tapped.
    button->addTarget(root.get(), [&entry, &navigation](UIControl&) {
        Plugin::fromValue(entry.at("plugin"))->openPluginWithParams(entry, navigation.get());
    }, UIControlEventTouchUpInside);
    root->view()->addSubview(button);
    skins.settle();

    skins.host().tap(*button);
    skins.settle();
    auto screen = std::dynamic_pointer_cast<RecommendViewController>(navigation->topViewController());
    ASSERT_TRUE(screen);
    // The title, the request count and the indicator are looked at only once loading has ended.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !screen->webVw()->isLoading(); }, kPatience));
    skins.settle();
    EXPECT_EQ(screen->headerVw()->titleLbl()->text(), "端午活动");
    EXPECT_EQ(peer.requestsTo("/activity.html").size(), 1u);
    EXPECT_FALSE(screen->aiVw()->isAnimating());
    EXPECT_TRUE(screen->shareBtn());
    EXPECT_EQ(stored()[0]["hasClicked"].stringValue(), "true");
    // The mark takes the item off the bar on the very day it was shown.
    EXPECT_TRUE(PluginManager::defaultManager().getPluginsBarInfo({}, getDatePart(NSDate::date())).empty());

    EXPECT_FALSE(test::writeScreenshot(skins.host(), "recommend_screen.png").empty());
}

}

namespace daymark {
namespace {

// The indicator runs while the page loads and stops when it has loaded or
// failed; the share button wears the skin's images.
TEST(RecommendScreen, IndicatorRunsFromStartToFinishOrFailure)
{
    test::FakePeer peer;
    test::FakeReply slow = test::FakeReply::text("<p>活动</p>", "text/html");
    // The delay keeps the page loading long enough for the running indicator to be seen below.
    slow.delay = std::chrono::milliseconds(300);
    peer.route("/slow.html", slow);
    peer.start();
    const std::string unreachable = "http://127.0.0.1:1/none.html";
    struct Case {
        const char* name;
        std::string url;
        bool loaded;
    };
    const Case cases[] = {
        { "a page that loads", peer.url("/slow.html"), true },
        { "a page that fails", unreachable, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::SkinWorld skins;
        HttpTransfer::countLoopbackEndpointAsPublic("127.0.0.1", peer.port());
        auto screen = std::make_shared<RecommendViewController>();
        // The parameters are set before the screen goes into the window, because the load is
        // already expected to be running right after that.
        screen->setParamsDict(Value(ValueDictionary { { "title", Value("活动") }, { "webUrl", Value(c.url) } }));
        auto navigation = UINavigationController::initWithRootViewController(screen);
        skins.window().setRootViewController(navigation);
        // Checked for the slow page only: a refused connection may have failed already, with the
        // indicator stopped again.
        if (c.loaded) {
            EXPECT_TRUE(screen->aiVw()->isAnimating()) << "started with the load";
        }
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !screen->webVw()->isLoading(); }, kPatience));
        EXPECT_FALSE(screen->aiVw()->isAnimating());
        // Blocks are present exactly when the page was loaded; a failed load leaves the page
        // empty.
        EXPECT_EQ(screen->webVw()->page().blocks.empty(), !c.loaded);
        // The same picture as the skin's file (the cache may hand out a new
        // object for it).
        auto samePicture = [](const std::shared_ptr<const UIImage>& shown, const std::shared_ptr<UIImage>& skin) {
            // A failed ASSERT leaves just this lambda, so the remaining checks of the row still
            // run.
            ASSERT_TRUE(shown);
            ASSERT_TRUE(skin);
            EXPECT_EQ(shown->size(), skin->size());
            CGSize size = skin->size();
            // Compares every fifth pixel along the diagonal, using x for both coordinates, so the
            // picture has to be at least as high as it is wide.
            for (int x = 0; x < int(size.width); x += 5)
                EXPECT_EQ(test::rgbOf(shown->colorAtPixel(x, x)), test::rgbOf(skin->colorAtPixel(x, x)));
        };
        samePicture(screen->shareBtn()->imageForState(UIControlStateNormal), SkinManager::feedRetweetBtnImage());
        samePicture(screen->shareBtn()->imageForState(UIControlStateHighlighted), SkinManager::feedRetweetBtnHighlightedImage());
        // The two skin images must differ at this pixel; if they were alike, the checks above
        // could not tell a mix-up of the button's states.
        EXPECT_NE(test::rgbOf(SkinManager::feedRetweetBtnImage()->colorAtPixel(30, 30)),
            test::rgbOf(SkinManager::feedRetweetBtnHighlightedImage()->colorAtPixel(30, 30)));
    }
}

}
}
