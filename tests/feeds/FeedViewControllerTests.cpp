/*
 * Drives the feeds home as a user would, by tapping buttons, headers and rows in a window, and
 * checks what it shows and what it asked the server for. The Home fixture joins a fixed clock, a
 * fake subscription server, a simulated network status and a navigation controller. Loading runs
 * in the background, so a test taps, waits until loading is over and only then reads the screen.
 * Tests steer the server through the fixture's content, failing and gated fields.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "feeds/FeedDetailedViewController.h"
#include "feeds/FeedManager.h"
#include "feeds/FeedViewCell.h"
#include "feeds/FeedViewController.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/World.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPageControl.h"
#include "platform/ui/UITableView.h"
#include "tests/fakes/FakePeer.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/Gate.h"
#include "tests/support/HangGuard.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace daymark {
namespace {

// Beijing midnight of a day of May 2013.
double may(int day) { return 1367337600.0 + (day - 1) * 86400.0; }
NSDate mayDate(int day, double hours = 0) { return NSDate::dateWithTimeIntervalSince1970(may(day) + hours * 3600); }

// Draws a test picture whose proportions decide how the home lays it out. The inner rectangle
// starts a quarter of the way in and covers half of each side: for 640 by 300 it lies at 160, 75
// and measures 320 by 150.
std::string pngOf(int width, int height)
{
    auto context = GraphicsContext::makeImageContext(CGSizeMake(width, height), 1, false);
    context->setRGBFillColor(0.2, 0.5, 0.8, 1);
    context->fillRect(CGRectMake(0, 0, width, height));
    context->setRGBFillColor(1, 0.9, 0.3, 1);
    context->fillRect(CGRectMake(width / 4.0, height / 4.0, width / 2.0, height / 2.0));
    Bytes bytes = UIImagePNGRepresentation(context->makeImage());
    return std::string(bytes.begin(), bytes.end());
}

// The feeds home pushed on a navigation controller in a window of its own,
// signed in as 77 in city 2, the subscription server a fake whose answers
// each case sets, the network reachable.
class Home {
public:
    // The order matters: the skin, the text measurer, the account, the server host and the network
    // status are all in place before any feed screen exists, because a screen starts loading once
    // it is opened. Registering the screens lets open() create the home by name.
    explicit Home(double start, int skin = 0) : skins({}, start)
    {
        skins.app->index = skin;
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value("77"), "userid");
        defaults.setObject(Value("0123456789abcdef0123456789abcdef"), "password");
        m_peer.route("/subscribe/listContentByUser3.do", [this](const test::FakeRequest& request) {
            const std::string start = request.queryValue("starttime").value_or("");
            // The wait comes before the lock. A held request that owned the mutex would also block
            // the answers to later requests, and the test of two quick steps needs those to
            // overtake it.
            if (gated == start)
                gate.pass();
            std::lock_guard lock(m_mutex);
            return test::FakeReply::json(failing ? "" : content(start), failing ? 503 : 200);
        });
        m_peer.route("/subscribe/listRecommendedContent.do", [this](const test::FakeRequest&) {
            std::lock_guard lock(m_mutex);
            return test::FakeReply::json(recommended);
        });
        m_peer.route("/img/wide.png", [](const test::FakeRequest&) { return pngImage(640, 300); });
        m_peer.route("/img/square.png", [](const test::FakeRequest&) { return pngImage(200, 200); });
        m_peer.start();
        m_host.emplace(ServerHosts::subscription, m_peer.host());
        Reachability::setSimulatedStatus(ReachableViaWiFi);
        FeedViewController::registerScreen();
        FeedDetailedViewController::registerScreen();
        m_navigation = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
        m_navigation->setNavigationBarHidden(true, false);
        skins.window().setRootViewController(m_navigation);
        skins.settle();
    }
    ~Home()
    {
        // The gate is opened first, since a thread still waiting for a held answer could otherwise
        // never be joined. The network status is reset after the threads have ended, so none of
        // them sees it change.
        gate.open();
        joinTrackedThreads();
        Reachability::setSimulatedStatus(std::nullopt);
    }

    static test::FakeReply pngImage(int width, int height)
    {
        test::FakeReply reply = test::FakeReply::text(pngOf(width, height), "image/png");
        return reply;
    }

    // Opens the home on a day by its name in the registry, as the calendar
    // views do, and waits for the first load.
    FeedViewController& open(std::optional<NSDate> day = std::nullopt)
    {
        // The day is set before the push so that the first load already asks for it. Without a
        // day, the home opens on today.
        auto screen = makeScreenWith<FeedScreen>("FeedViewController");
        if (day)
            dynamic_cast<FeedScreen&>(*screen).setCurrentDate(*day);
        m_navigation->pushViewController(screen, false);
        skins.settle();
        waitLoaded();
        return screen_();
    }
    // The cast throws if another screen, such as the detail page, is on top.
    FeedViewController& screen_() { return dynamic_cast<FeedViewController&>(*m_navigation->topViewController()); }
    // Runs the main loop until the home is on top and no longer loading, with the hang guard as
    // the limit. A failed assertion here leaves only this helper, so the calling test still goes
    // on. Recommended pictures are not waited for.
    void waitLoaded()
    {
        ASSERT_TRUE(RunLoop::main().runUntil([this] {
            auto* top = dynamic_cast<FeedViewController*>(m_navigation->topViewController().get());
            return top && !top->isLoadingData();
        }, test::kHangGuard));
        skins.settle();
    }
    void tap(const std::shared_ptr<UIView>& view)
    {
        ASSERT_TRUE(view);
        skins.host().tap(*view);
        skins.settle();
    }
    void tapText(const std::string& text) { tap(skins.host().findByText(text)); }
    std::size_t requests(const char* path) const { return m_peer.requestsTo(path).size(); }
    // Reads the most recent contents request only, and gives an empty string if none was made or
    // the key is absent.
    std::string lastContentQuery(const char* key) const
    {
        auto asked = m_peer.requestsTo("/subscribe/listContentByUser3.do");
        return asked.empty() ? std::string() : asked.back().queryValue(key).value_or("");
    }
    // The number makes each address different although the picture behind it is the same.
    std::string imageURL(const char* name, int n) const { return m_peer.url(std::string("/img/") + name + ".png?n=" + std::to_string(n)); }
    UINavigationController& navigation() { return *m_navigation; }

    // Builds the reply from picture addresses, with ids counting up from 900, so two pictures give
    // contents 900 and 901. An empty address still makes a content. Call it before open(), as the
    // home then asks for the list while loading.
    void setRecommended(std::vector<std::string> images)
    {
        std::string list = "[";
        for (std::size_t i = 0; i < images.size(); ++i)
            list += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(900 + i) + R"(,"title":"推荐","image":")" + images[i] + "\"}";
        std::lock_guard lock(m_mutex);
        recommended = list + "]";
    }

    // The members from here to the mutex are used by the server's handlers, so they are declared
    // before the peer and outlive it.
    test::SkinWorld skins;
    test::Gate gate;
    std::string gated;
    std::atomic<bool> failing { false };
    std::string recommended { "[]" };
    // The contents reply for a range start (milliseconds as sent); by
    // default two contents of the day in two tags, the first tag open.
    std::function<std::string(const std::string&)> content = [](const std::string& start) {
        return R"({"content":[{"id":1,"title":"话剧 )" + start + R"(","start_time":)" + start + R"(,"end_time":)" + start
            + R"(,"like_count":3,"tag":"演出","categories":[{"name":"戏剧"}]},{"id":2,"title":"画展","start_time":)" + start
            + R"(,"end_time":)" + start + R"(,"tag":"展览","categories":[{"name":"展览"}]}],)"
            + R"("tags":[{"tag":"演出","sortvalue":1,"isopen":true},{"tag":"展览","sortvalue":2,"isopen":false}]})";
    };

private:
    std::mutex m_mutex;
    test::FakePeer m_peer;
    std::optional<test::ScopedServerHost> m_host;
    std::shared_ptr<UINavigationController> m_navigation;
};

// Gives a date in the form the server receives it, for comparison with queries and titles.
std::string ms(NSDate date) { return std::to_string(toMilliSecond(date)); }

TEST(FeedHomeTitle, NamesTheDayOrTheRange)
{
    test::TestWorld world;
    struct Case {
        const char* name;
        std::int32_t range;
        NSDate current;
        NSDate today;
        std::string title;
    };
    // For a chosen date, the title depends on the gap to today's midnight in whole days, cut
    // towards zero. Tomorrow at 10:00 is 34 hours away, which gives 1 day and the word for
    // tomorrow. Yesterday at 10:00 is -14 hours, which gives 0 and not -1, so the weekday is
    // shown. On a Sunday the weekend is the one now ending; on a Monday it is the coming one.
    const Case cases[] = {
        { "today at 10:00 is not today's midnight", 3, mayDate(13, 10), mayDate(13), "05/13 星期一" },
        { "tomorrow at 10:00", 3, mayDate(14, 10), mayDate(13), "05/14 " + NSLocalizedString("Tomorrow", "") },
        { "yesterday at 10:00 truncates to 0 days", 3, mayDate(12, 10), mayDate(13), "05/12 星期日" },
        { "today's midnight", 0, mayDate(13), mayDate(13), "05/13 " + NSLocalizedString("Today", "") },
        { "weekend seen on a Sunday", 1, mayDate(12), mayDate(12), "周末 05/11~05/12" },
        { "weekend seen on a Monday", 1, mayDate(13), mayDate(13), "周末 05/18~05/19" },
        { "the week", 2, mayDate(13), mayDate(13), "一周 05/13~05/19" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FeedViewController::rangeTitle(c.range, c.current, c.today), c.title);
    }
}

TEST(FeedHome, TheRangeSheetAsksForTheWeekendOrTheWeekWithoutTheRecommendedRow)
{
    struct Case {
        const char* name;
        double start;
        const char* choice;
        NSDate first;
        NSDate last;
        const char* title;
    };
    const Case cases[] = {
        { "weekend on a Sunday", may(12) + 36000, "周末", mayDate(11), mayDate(12), "周末 05/11~05/12" },
        { "weekend on a Monday", may(13) + 36000, "周末", mayDate(18), mayDate(19), "周末 05/18~05/19" },
        { "the week", may(13) + 36000, "一周", mayDate(13), mayDate(19), "一周 05/13~05/19" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Home home(c.start);
        home.setRecommended({ home.imageURL("square", 1) });
        FeedViewController& screen = home.open();
        EXPECT_TRUE(screen.showHorizontalVw());
        // The count is taken after the first load, so that any further request caused by the range
        // change would show.
        const std::size_t recommendedAsked = home.requests("/subscribe/listRecommendedContent.do");

        home.tap(screen.dateBtn());
        home.tapText(c.choice);
        home.waitLoaded();
        EXPECT_EQ(screen.dateBtn()->currentTitle(), c.title);
        EXPECT_FALSE(screen.showHorizontalVw());
        EXPECT_TRUE(screen.prevBtn()->isHidden());
        EXPECT_EQ(home.requests("/subscribe/listRecommendedContent.do"), recommendedAsked);
        EXPECT_EQ(screen.rangeStartDate(), c.first);
        // The table has one section per tag and one more at the end, hence 2 + 1 = 3.
        EXPECT_EQ(screen.numberOfSectionsInTableView(*screen.navTableVw()), 3) << "two tags and the more row";
        if (c.start == may(13) + 36000 && std::string(c.choice) == "一周") {
            home.skins.settle();
            test::writeScreenshot(home.skins.host(), "feeds_home_week.png");
        }
        EXPECT_EQ(home.lastContentQuery("starttime"), ms(c.first));
        // The end of the range is sent as the midnight that begins the last day, not the one that
        // ends it.
        EXPECT_EQ(home.lastContentQuery("endtime"), ms(c.last));
    }
}

TEST(FeedHome, OnlyTheLatestOfTwoQuickStepsIsApplied)
{
    Home home(may(13) + 36000);
    FeedViewController& screen = home.open(mayDate(13));
    // Holds back the answer for 14 May only. The requests for the 13th and the 15th pass freely.
    home.gated = ms(mayDate(14));
    home.tap(screen.nextBtn());
    // Waits until the request for the 14th has reached the server. Without this the second tap
    // could come before it, and no late answer would be tested.
    home.gate.waitEntered();
    home.tap(screen.nextBtn());
    home.waitLoaded();
    EXPECT_EQ(screen.rangeStartDate(), mayDate(15));
    // Now the outdated answer is let through. Joining the threads makes sure it has been received,
    // and running the main loop until idle delivers whatever they posted there. Only after both
    // steps does an unchanged screen prove that the answer was dropped.
    home.gate.open();
    joinTrackedThreads();
    RunLoop::main().runUntilIdle();
    home.skins.settle();

    EXPECT_EQ(screen.rangeStartDate(), mayDate(15));
    ASSERT_EQ(screen.feedArray().size(), 2u);
    EXPECT_EQ(screen.feedArray()[0].title, "话剧 " + ms(mayDate(15)));
    EXPECT_EQ(screen.timeRangeIdx(), FeedViewController::ChosenDate);
}

TEST(FeedHome, TagsWithoutContentsAreClosedAndCountNothing)
{
    Home home(may(13) + 36000);
    // The tag arrives marked as open but has no contents, and the missing contents must win. The
    // reply is replaced before open(), so the first load already gets it.
    home.content = [](const std::string&) {
        return std::string(R"({"content":[],"tags":[{"tag":"演出","sortvalue":1,"isopen":true}]})");
    };
    FeedViewController& screen = home.open();
    UITableView& table = *screen.navTableVw();
    // One tag and the closing row give two sections.
    ASSERT_EQ(screen.numberOfSectionsInTableView(table), 2);
    EXPECT_FALSE(screen.isTagOpen(0));
    EXPECT_EQ(screen.tableViewNumberOfRowsInSection(table, 0), 0);
    auto header = screen.tableViewViewForHeaderInSection(table, 0);
    ASSERT_TRUE(header);
    // The header's count label is found by its view tag, 2.
    auto count = std::dynamic_pointer_cast<UILabel>(header->viewWithTag(2));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->text(), "0");
}

TEST(FeedHome, TappingATagFoldsItsSection)
{
    Home home(may(13) + 36000);
    FeedViewController& screen = home.open();
    UITableView& table = *screen.navTableVw();
    EXPECT_EQ(screen.tableViewNumberOfRowsInSection(table, 0), 1) << "演出 opens itself";
    EXPECT_EQ(screen.tableViewNumberOfRowsInSection(table, 1), 0);
    home.tap(table.headerViewForSection(1));
    EXPECT_TRUE(screen.isTagOpen(1));
    // The table itself is asked here, not the controller, which shows that the tap also refreshed
    // the section.
    EXPECT_EQ(table.numberOfRowsInSection(1), 1);
}

TEST(FeedHome, TheRecommendedRowPagesLandscapePicturesAndThreeSquaresAPage)
{
    struct Case {
        const char* name;
        int wide;
        int square;
        int missing;
        int pages;
        CGFloat width;
    };
    // The widths fit 320 for a landscape picture and 107 for a square one. Two and four give 2 *
    // 320 + 4 * 107 = 1068. Each landscape picture fills a page and squares go three to a page, so
    // the pages are 2 + 2 = 4. A content without an address takes a square's place: 2 * 107 = 214,
    // on one page.
    const Case cases[] = {
        { "two landscape and four square", 2, 4, 0, 4, 1068 },
        { "three square", 0, 3, 0, 1, 321 },
        { "a content without a picture address is still laid out", 0, 1, 1, 1, 214 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Home home(may(13) + 36000);
        std::vector<std::string> images;
        int n = 0;
        for (int i = 0; i < c.wide; ++i)
            images.push_back(home.imageURL("wide", ++n));
        for (int i = 0; i < c.square; ++i)
            images.push_back(home.imageURL("square", ++n));
        for (int i = 0; i < c.missing; ++i)
            images.push_back("");
        home.setRecommended(images);
        FeedViewController& screen = home.open();
        ASSERT_TRUE(screen.showHorizontalVw());
        // The pictures arrive after the contents, so the end of loading is not enough. The row is
        // ready once its scroll view exists and has a width.
        ASSERT_TRUE(RunLoop::main().runUntil([&] {
            return screen.hScrollView() && screen.hScrollView()->contentSize().width > 0;
        }, test::kHangGuard));
        home.skins.settle();
        EXPECT_EQ(screen.pageControl()->numberOfPages(), c.pages);
        EXPECT_EQ(screen.hScrollView()->contentSize().width, c.width);
        if (c.wide == 2)
            test::writeScreenshot(home.skins.host(), "feeds_home_today.png");
    }
}

TEST(FeedHome, AFailedLoadKeepsTheCacheAndOfflineShowsItsSections)
{
    Home home(may(13) + 36000);
    FeedViewController& screen = home.open(mayDate(13));
    ASSERT_EQ(screen.feedArray().size(), 2u);

    // From here on the server answers 503. The steps to the 14th and back ask for the 13th again,
    // and that request fails too.
    home.failing = true;
    home.tap(screen.nextBtn());
    home.tap(screen.prevBtn());
    home.waitLoaded();
    // With a network, a failed load leaves the list empty and does not fall back on the cache. The
    // cache is therefore read directly below.
    EXPECT_TRUE(screen.feedArray().empty());
    auto cached = FeedManager::loadRangeCache(mayDate(13), FeedViewController::ChosenDate);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->content.size(), 2u) << "the failure did not overwrite the day";

    // Without a network, the same two steps bring the 13th back from the cache, tags and their
    // grouping included. The second tag is closed but still holds its one content.
    Reachability::setSimulatedStatus(NotReachable);
    home.tap(screen.nextBtn());
    home.tap(screen.prevBtn());
    ASSERT_EQ(screen.tagArr().size(), 2u);
    EXPECT_EQ(screen.tagArr()[0].tagName, "演出");
    EXPECT_EQ(screen.tableViewNumberOfRowsInSection(*screen.navTableVw(), 0), 1);
    EXPECT_EQ(screen.tagedFeedArr()[1].size(), 1u);
}

TEST(FeedHome, ARowOpensTheDetailPageOnlyWithANetwork)
{
    struct Case {
        const char* name;
        NetworkStatus status;
        bool detail;
    };
    const Case cases[] = {
        { "reachable", ReachableViaWiFi, true },
        { "no network: the alert", NotReachable, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Home home(may(13) + 36000);
        home.open();
        // The status changes only after the home has loaded, so both cases have rows to tap and
        // the check made at the tap is what differs.
        Reachability::setSimulatedStatus(c.status);
        auto cells = home.skins.host().findAll<FeedViewCell>();
        ASSERT_FALSE(cells.empty());
        home.tap(cells.front());
        const bool pushed = dynamic_cast<FeedDetailedViewController*>(home.navigation().topViewController().get());
        // Exactly one of the two must happen: either the detail page is pushed, or the alert
        // appears and the home stays on top.
        EXPECT_EQ(pushed, c.detail);
        auto alerts = home.skins.host().findAll<UIAlertView>();
        EXPECT_EQ(!alerts.empty(), !c.detail);
        if (!alerts.empty()) {
            EXPECT_EQ(alerts.front()->title(), "设置网络");
            EXPECT_EQ(alerts.front()->message(), "网络错误，请检查网络设置");
        }
    }
}

TEST(FeedHome, TheChosenDayIsShownAndAsked)
{
    Home home(may(13) + 36000);
    FeedViewController& screen = home.open(mayDate(16));
    // The clock stands at 13 May, so the 16th is three days ahead and gets its weekday rather than
    // a word like tomorrow.
    EXPECT_EQ(screen.dateBtn()->currentTitle(), "05/16 星期四");
    EXPECT_EQ(screen.rangeStartDate(), mayDate(16));
    ASSERT_FALSE(screen.feedArray().empty());
    EXPECT_EQ(screen.feedArray()[0].title, "话剧 " + ms(mayDate(16)));
}

// The home with its recommended row, tags and rows in each skin: pictures
// written, and every text read.
TEST(FeedHome, ScreenshotsReadableInEverySkin)
{
    for (const auto& skin : test::kAllSkins) {
        SCOPED_TRACE(skin.name);
        // Each skin gets a home of its own, built with that skin from the start and torn down
        // before the next one.
        Home home(may(13) + 36000, skin.skin);
        home.setRecommended({ home.imageURL("wide", 1), home.imageURL("square", 2), home.imageURL("square", 3) });
        FeedViewController& screen = home.open();
        // Waiting for the recommended row keeps it from being missing in the picture and in the
        // text check.
        ASSERT_TRUE(RunLoop::main().runUntil([&] {
            return screen.hScrollView() && screen.hScrollView()->contentSize().width > 0;
        }, test::kHangGuard));
        home.skins.settle();
        EXPECT_FALSE(test::writeScreenshot(home.skins.host(), std::string("feeds_home_") + skin.name + ".png").empty());
        // The title, the date, two tags and the open tag's row.
        EXPECT_GE(test::expectAllTextReadable(home.skins.host(), *screen.view()), 5);
    }
}

}
}
