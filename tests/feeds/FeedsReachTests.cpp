/*
 * Walks the launched app by taps and clock steps from the month screen to the feeds home, and from
 * there through the category tree and back. openFeedsHome makes the walk both tests share; the
 * offline test stops there, while the online fixture first points the servers at a fake peer,
 * whose request counts tell a reload from a mere return. Screens are recognised by casting the
 * navigation controller's top view controller, so the clock, the main loop and the layout have to
 * settle before the next tap or cast.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "feeds/CategoryFeedViewController.h"
#include "feeds/FeedViewController.h"
#include "feeds/TagViewController.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITableView.h"
#include "shell/UINavViewController.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIWindow.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/Screenshots.h"
#include "views/MasterViewController.h"
#include "views/DayViewController.h"
#include "views/MonthViewController.h"
#include "shell/NavHeaderView.h"
#include "platform/ui/UILabel.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

// Launched with the month screen's hint already seen.
class FeedsFromTheFirstScreen : public test::LaunchedAppTest {
protected:
    // The flag goes in through the callback given to the base class, because this constructor's
    // body would run only after the base constructor has finished.
    FeedsFromTheFirstScreen()
        : LaunchedAppTest([] { NSUserDefaults::standardUserDefaults().setBool(true, "month_view_show_hint"); })
    {
    }
};

// From the month screen: the menu button opens the side menu, whose day
// button shows the day screen, whose all-day row opens the feeds home.
void openFeedsHome(HeadlessHost& host, DaymarkAppDelegate& app)
{
    // The launch picture fades first.
    host.advanceClock(5);
    host.runUntilIdle();
    // This tap and the side menu's use fixed points, so moving either button means changing the
    // numbers here too.
    host.tap(CGPointMake(298, 44));
    host.advanceClock(1);
    host.runUntilIdle();
    // The side menu's first view button, "日".
    host.tap(CGPointMake(121, 102));
    host.advanceClock(1);
    host.runUntilIdle();
    // The row's rectangle is read next, so the table has to be laid out first.
    host.window().layoutIfNeeded();

    // The cast to a reference throws std::bad_cast if the controller at index 2 is of another
    // type, so a changed order of screens fails here and not at a wrong tap.
    auto& day = dynamic_cast<DayViewController&>(*app.masterVCtrl()->viewControllers()[2]);
    UITableView& table = *day.mainTableVw();
    // A null target view asks for window coordinates, the same ones the fixed taps above use.
    const CGRect row = table.convertRectToView(
        table.rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, DayViewController::kAllDaySection)), nullptr);
    // 40 points in from the left and halfway down: a row at (0, 100) with height 44 is tapped at
    // (40, 122).
    host.tap(CGPointMake(row.origin.x + 40, row.origin.y + row.size.height / 2));
    host.advanceClock(1);
    host.runUntilIdle();
}

// Offline the feeds home shows what was stored, at least the more row.
TEST_F(FeedsFromTheFirstScreen, TheDayScreensAllDayRowOpensTheFeedsHome)
{
    openFeedsHome(host(), app());

    auto* feed = dynamic_cast<FeedViewController*>(app().navigationController()->topViewController().get());
    ASSERT_NE(feed, nullptr);
    // Only the date parts are compared, since the two times of day need not agree.
    EXPECT_EQ(getDatePart(feed->currentDate()), getDatePart(NSDate::date()));
    EXPECT_NE(host().findByText(FeedViewController::moreTitle), nullptr);
    test::writeScreenshot(host(), "feeds_reach_home.png");
}


// Online, signed in, every server the launch talks to a fake: the home's
// more row opens the category tree, a leaf its contents; following there
// marks the home for a reload, and back-to-top returns to the home, which
// loads again.
class CategoriesFromTheFirstScreen : public FeedsFromTheFirstScreen {
protected:
    CategoriesFromTheFirstScreen()
    {
        peer.route("/subscribe/listContentByUser3.do", test::FakeReply::json(R"({"content":[]})"));
        peer.route("/subscribe/listRecommendedContent.do", test::FakeReply::json("[]"));
        // The only category served, and a leaf, so the tap on its name leads to contents and not
        // to a further level.
        peer.route("/subscribe/listCategories.do",
            test::FakeReply::json(R"([{"id":5,"name":"话剧","is_leaf":true,"description":"本市的话剧演出"}])"));
        peer.route("/subscribe/listRecommendAndUserCategories.do", test::FakeReply::json(R"({"user":[],"recommend":[]})"));
        peer.route("/subscribe/listContentsByCategory.do", test::FakeReply::json(R"({"content":[]})"));
        peer.route("/subscribe/subscribe.do", test::FakeReply::json(R"({"result":true})"));
        peer.start();
        // Each ScopedServerHost is kept in m_hosts so that its redirect lasts for the whole test
        // and not just for one turn of this loop.
        for (const char* name : { ServerHosts::subscription, ServerHosts::web, ServerHosts::api, ServerHosts::pluginData,
                 ServerHosts::changePoll, ServerHosts::content })
            m_hosts.emplace_back(std::make_unique<test::ScopedServerHost>(name, peer.host()));
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value("5"), "userid");
        defaults.setObject(Value("0123456789abcdef0123456789abcdef"), "password");
        Reachability::setSimulatedStatus(ReachableViaWiFi);
    }
    ~CategoriesFromTheFirstScreen() override
    {
        // Threads are joined before the members go, since a worker still running could be using
        // the peer or a redirected host. The simulated status belongs to no fixture, so it is put
        // back by hand.
        joinTrackedThreads();
        Reachability::setSimulatedStatus(std::nullopt);
    }
    // The first clock step carries on what the last tap began, the second what the awaited result
    // began, and the layout at the end puts views where the next tap expects them. A condition not
    // met within kHangGuard is recorded as a failure, but the test goes on.
    void settleUntil(const std::function<bool()>& done)
    {
        host().advanceClock(1);
        EXPECT_TRUE(RunLoop::main().runUntil(done, test::kHangGuard));
        host().advanceClock(1);
        host().runUntilIdle();
        host().window().layoutIfNeeded();
    }
    UIViewController* top() { return app().navigationController()->topViewController().get(); }

    test::FakePeer peer;

private:
    // Declared after peer, so the redirects are undone before the peer they point to is destroyed.
    std::vector<std::unique_ptr<test::ScopedServerHost>> m_hosts;
};

TEST_F(CategoriesFromTheFirstScreen, TheMoreRowOpensTheTreeAndFollowingThereReloadsTheHome)
{
    openFeedsHome(host(), app());
    auto* home = dynamic_cast<FeedViewController*>(top());
    ASSERT_NE(home, nullptr);
    settleUntil([&] { return !home->isLoadingData(); });
    // Taken once the home is idle, so that its first load is not counted as the reload checked at
    // the end.
    const std::size_t homeLoads = peer.requestsTo("/subscribe/listContentByUser3.do").size();

    auto more = host().findByText(FeedViewController::moreTitle);
    ASSERT_TRUE(more);
    host().tap(*more);
    settleUntil([&] {
        auto* tree = dynamic_cast<TagViewController*>(top());
        return tree && tree->hasLoaded();
    });
    auto* tree = dynamic_cast<TagViewController*>(top());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->headerVw()->titleLbl()->text(), "关注");
    EXPECT_EQ(tree->feedVwController().get(), home);

    auto leaf = host().findByText("话剧");
    ASSERT_TRUE(leaf);
    host().tap(*leaf);
    // Waits for both the new screen and its request, since the push alone does not show that the
    // contents were asked for.
    settleUntil([&] {
        auto* contents = dynamic_cast<CategoryFeedViewController*>(top());
        return contents && !peer.requestsTo("/subscribe/listContentsByCategory.do").empty();
    });
    auto* contents = dynamic_cast<CategoryFeedViewController*>(top());
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(contents->categoryTitleLbl()->text(), "话剧");

    host().tap(*contents->categoryBtn());
    host().advanceClock(1);
    host().runUntilIdle();
    EXPECT_EQ(peer.requestsTo("/subscribe/subscribe.do").size(), 1u);
    // Following only sets the mark; the home acts on it and clears it when it is shown again.
    EXPECT_TRUE(app().shouldReloadFeedView());
    test::writeScreenshot(host(), "feeds_reach_category_contents.png");

    host().tap(*contents->backTopBtn());
    settleUntil([&] { return top() == home && !home->isLoadingData(); });
    EXPECT_EQ(top(), home);
    // The cleared mark shows that the home took notice, and the higher count that it asked the
    // server: after one load before, at least two are wanted now.
    EXPECT_FALSE(app().shouldReloadFeedView());
    EXPECT_GT(peer.requestsTo("/subscribe/listContentByUser3.do").size(), homeLoads);
}

}
}
