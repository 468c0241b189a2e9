/*
 * Drives the category screens of the feeds, from the tree of categories to the contents of one,
 * against a fake subscription server and with real touches on a headless window.
 * SubscriptionServer holds the tree, the follows and the contents pages that its routes answer
 * from; Subscriptions puts the screens on a navigation controller and offers the steps to open,
 * tap, pull and wait. A load runs on a worker thread and reaches the screen through the main loop,
 * so a test waits for the load and lets the world settle before it looks at rows. Tests set the
 * server's data under its mutex and before they open the screen that asks for it.
 */
#include "feeds/CategoryFeedViewController.h"
#include "feeds/FeedDetailedViewController.h"
#include "feeds/FeedViewController.h"
#include "feeds/SimpleWebViewController.h"
#include "feeds/TagViewController.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIWindow.h"
#include "shell/NavHeaderView.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/FakeWebContent.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/HangGuard.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include "platform/foundation/Localization.h"
#include "shell/LoadFailureLabel.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace daymark {
namespace {

// A category as the subscription server writes it.
struct FakeCategory {
    std::int64_t id { 0 };
    std::string name;
    // A leaf opens its contents when its row is tapped; a category that is no leaf opens the next
    // level of the tree.
    bool leaf { true };
};

// The subscription server: a category tree by parent, the signed-in user's
// followed ids, the recommended list, and category contents by page. Pages
// hold 30 entries, as the server's do.
class SubscriptionServer {
public:
    // The routes are all in place before start(). Each handler that reads the server's data takes
    // m_mutex first, because the tests change the same data under it.
    SubscriptionServer()
    {
        peer.route("/subscribe/listCategories.do", [this](const test::FakeRequest& r) {
            std::lock_guard lock(m_mutex);
            // Indexing the map creates an empty level for a parent that no test filled, so such a
            // request gets an empty list and not an error.
            return page(children[std::stoll(r.queryValue("parent_id").value_or("0"))], r);
        });
        peer.route("/subscribe/listCategoriesByUser.do", [this](const test::FakeRequest& r) {
            std::lock_guard lock(m_mutex);
            return page(followedList(), r);
        });
        peer.route("/subscribe/listRecommendAndUserCategories.do", [this](const test::FakeRequest&) {
            std::lock_guard lock(m_mutex);
            // Both lists go out whole, without paging, and the recommended one may still hold
            // followed categories. Taking those out is left to the screen.
            return test::FakeReply::json(R"({"user":)" + list(followedList()) + R"(,"recommend":)" + list(recommend) + "}");
        });
        for (const char* path : { "/subscribe/subscribe.do", "/subscribe/unsubscribe.do" }) {
            const bool adding = std::string(path) == "/subscribe/subscribe.do";
            peer.route(path, [this, adding](const test::FakeRequest& r) {
                std::lock_guard lock(m_mutex);
                // A refused change leaves the followed set as it was, so lists fetched later still
                // show the old state.
                if (failing)
                    return test::FakeReply::json("", 503);
                const std::int64_t id = std::stoll(r.queryValue("sub_category_id").value_or("0"));
                if (adding)
                    followed.insert(id);
                else
                    followed.erase(id);
                return test::FakeReply::json(R"({"result":true})");
            });
        }
        peer.route("/subscribe/listContentsByCategory.do", [this](const test::FakeRequest& r) {
            std::lock_guard lock(m_mutex);
            // Contents are found by page number alone, whatever category is asked for, so one
            // entry serves each category a test opens. A page that was not set answers with no
            // items and no "more".
            auto found = contents.find(std::stoi(r.queryValue("page").value_or("0")));
            return test::FakeReply::json(found == contents.end() ? R"({"content":[]})" : found->second);
        });
        test::serveStyledPage(peer, "/subscribe/user_submit.do", "发布");
        peer.start();
    }

    // count categories under a parent, ids parent * 1000 + 1 …
    void fill(std::int64_t parent, int count, bool leaf = true, const std::string& prefix = "分类")
    {
        // Under the root (parent 0) the ids are 1, 2, 3 and so on; under parent 2 they are 2001,
        // 2002 and on. Filling a level again replaces it, so entries added by hand must come after
        // the call.
        std::lock_guard lock(m_mutex);
        auto& level = children[parent];
        level.clear();
        for (int i = 1; i <= count; ++i)
            level.push_back({ parent * 1000 + i, prefix + std::to_string(i), leaf });
    }
    // A contents page of count items, numbered from first, with a "more"
    // member as written (empty: none).
    static std::string contentPage(int first, int count, const std::string& more)
    {
        // The "more" text goes in as raw JSON: R"("true")" becomes the string "true" and not a
        // boolean, and null stays a bare null. contentPage(11, 10, …) gives items 11 to 20, titled
        // 活动11 to 活动20, so it can follow a first page of ten.
        std::string items;
        for (int i = first; i < first + count; ++i) {
            items += (items.empty() ? "" : ",") + std::string(R"({"id":)") + std::to_string(i) + R"(,"title":"活动)"
                + std::to_string(i) + R"(","start_time":1368374400000,"end_time":1368460799000,"categories":[{"name":"戏剧"}]})";
        }
        return R"({"content":[)" + items + "]" + (more.empty() ? "" : R"(,"more":)" + more) + "}";
    }
    std::size_t requests(const char* path) const { return peer.requestsTo(path).size(); }
    std::vector<test::FakeRequest> requestsTo(const char* path) const { return peer.requestsTo(path); }

    // Guards the data members below it, from children to firstPageLength. The handlers hold it
    // while they build a reply.
    std::mutex m_mutex;
    std::map<std::int64_t, std::vector<FakeCategory>> children;
    std::set<std::int64_t> followed;
    std::vector<FakeCategory> recommend;
    std::map<int, std::string> contents;
    bool failing { false };
    // A short first page stands for a level whose server pages differ.
    std::size_t firstPageLength { 30 };
    // Declared last, so it is destroyed first, while the mutex and the maps that its handlers use
    // still exist.
    test::FakePeer peer;

private:
    // Called with m_mutex already held; it must not lock again, as the mutex is not recursive. It
    // walks the tree and picks the followed entries, so a followed id that is in no level is never
    // reported.
    std::vector<FakeCategory> followedList()
    {
        std::vector<FakeCategory> out;
        for (const auto& [parent, level] : children) {
            for (const auto& c : level) {
                if (followed.count(c.id))
                    out.push_back(c);
            }
        }
        return out;
    }
    // Whether an entry is subscribed is worked out from the followed set at the moment of the
    // reply, so the caller must hold m_mutex. Names are pasted in unescaped and must hold no
    // quotes.
    std::string list(const std::vector<FakeCategory>& categories)
    {
        std::string out;
        for (const auto& c : categories) {
            out += (out.empty() ? "" : ",") + std::string(R"({"id":)") + std::to_string(c.id) + R"(,"name":")" + c.name
                + R"(","is_leaf":)" + (c.leaf ? "true" : "false") + R"(,"is_subscribed":)"
                + (followed.count(c.id) ? "true" : "false") + R"(,"description":")" + c.name + "的介绍\"}";
        }
        return "[" + out + "]";
    }
    test::FakeReply page(const std::vector<FakeCategory>& all, const test::FakeRequest& r)
    {
        const std::size_t number = std::stoul(r.queryValue("page").value_or("1"));
        // Page 1 has firstPageLength entries and later pages 30 each. With firstPageLength 29 and
        // 39 entries, page 1 is entries 0 to 28 and page 2 starts at 29 + 0 * 30 = 29 and ends at
        // 39. Both ends are cut to the size of the level, so a page past the end is an empty list.
        const std::size_t from = number == 1 ? 0 : std::min(all.size(), firstPageLength + (number - 2) * 30);
        const std::size_t to = std::min(all.size(), number == 1 ? firstPageLength : from + 30);
        return test::FakeReply::json(list({ all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(to) }));
    }
};

// The category screens on a navigation controller whose first screen
// stands for the feeds home; signed in as "7 7" (a user id that must be
// encoded) in city 2, the subscription server a fake, the network up.
class Subscriptions {
public:
    explicit Subscriptions(int skin = 0) : skins({}, 1368403200)
    {
        // The skin has to be chosen before any screen is made, so that the first drawing already
        // uses it.
        skins.app->index = skin;
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value("7 7"), "userid");
        defaults.setObject(Value("0123456789abcdef0123456789abcdef"), "password");
        defaults.setInteger(2, "selected_city_id");
        // The server member was built and started before this body runs, so its host is known
        // here.
        m_host.emplace(ServerHosts::subscription, server.peer.host());
        Reachability::setSimulatedStatus(ReachableViaWiFi);
        // The tests and the screens make each other by class name through the registry, so a
        // screen that is not registered here could not be opened.
        TagViewController::registerScreen();
        CategoryFeedViewController::registerScreen();
        SimpleWebViewController::registerScreen();
        FeedDetailedViewController::registerScreen();
        navigation = std::make_shared<UINavigationController>(home);
        navigation->setNavigationBarHidden(true, false);
        skins.window().setRootViewController(navigation);
        skins.settle();
    }
    // Workers are waited for while the server and the navigation controller still exist. The
    // simulated network status is shared by the whole process, so it is cleared lest the next test
    // inherit it.
    ~Subscriptions()
    {
        joinTrackedThreads();
        Reachability::setSimulatedStatus(std::nullopt);
    }

    // The tree's root as the feeds home opens it, shown once both of its
    // loads have ended.
    TagViewController& openTree()
    {
        auto tree = std::dynamic_pointer_cast<TagViewController>(
            ViewControllerRegistry::shared().controllerWithClassName("TagViewController"));
        // Everything is set before the push, because the push is what starts the loads. Parent 0
        // with level 1 makes this the root.
        tree->setParentCategoryId(0);
        tree->setTitle(TagViewController::kRootTitle);
        tree->setCategoryLevel(1);
        tree->setFeedVwController(home);
        navigation->pushViewController(tree, false);
        return waitForTree();
    }
    TagViewController& waitForTree()
    {
        // The top screen is looked up anew on each turn, as a tap may have pushed another one.
        // When the time limit passes, the expectation fails but the test goes on; if the top is
        // then no tree, the cast to a reference below throws.
        EXPECT_TRUE(RunLoop::main().runUntil([this] {
            auto* top = dynamic_cast<TagViewController*>(navigation->topViewController().get());
            return top && top->hasLoaded();
        }, test::kHangGuard));
        skins.settle();
        return dynamic_cast<TagViewController&>(*navigation->topViewController());
    }
    CategoryFeedViewController& openContents(const CategoryItem& category, bool fromFollowed = false)
    {
        auto screen = std::dynamic_pointer_cast<CategoryFeedViewController>(
            ViewControllerRegistry::shared().controllerWithClassName("CategoryFeedViewController"));
        // The category goes in before the push, since the first request already carries its id and
        // the "from the followed list" mark.
        screen->setCategoryItem(category);
        screen->setIsFromFollowed(fromFollowed);
        screen->setFeedVwController(home);
        navigation->pushViewController(screen, false);
        return waitForContents();
    }
    CategoryFeedViewController& waitForContents()
    {
        // The spinner stands for the load here: the screen counts as ready once it is on top and
        // its indicator has stopped.
        EXPECT_TRUE(RunLoop::main().runUntil([this] {
            auto* top = dynamic_cast<CategoryFeedViewController*>(navigation->topViewController().get());
            return top && !top->activityIndicatorVw()->isAnimating();
        }, test::kHangGuard));
        skins.settle();
        return dynamic_cast<CategoryFeedViewController&>(*navigation->topViewController());
    }
    UIViewController* top() { return navigation->topViewController().get(); }
    void back()
    {
        navigation->popViewControllerAnimated(false);
        skins.settle();
    }
    // A grid's button by its title (the list's rows have labels of the
    // same names).
    std::shared_ptr<UIButton> gridButton(const std::string& title)
    {
        for (const auto& button : skins.host().findAll<UIButton>()) {
            // The width of 90 is what tells a grid's button from others with the same title.
            if (button->titleForState(UIControlStateNormal) == title && button->frame().size.width == 90)
                return button;
        }
        return nullptr;
    }
    void tap(const std::shared_ptr<UIView>& view)
    {
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(view);
        skins.host().tap(*view);
        skins.settle();
    }
    // Taps a row, scrolled into view first.
    void tapRow(UITableView& table, int section, int row)
    {
        const NSIndexPath path = NSIndexPath::indexPathForRow(row, section);
        // A row outside the visible part cannot be touched, so it is brought to the middle first.
        // Its place on the window is worked out only after settling, since the scroll moves it.
        table.scrollToRowAtIndexPath(path, UITableViewScrollPosition::Middle, false);
        skins.settle();
        const CGRect rect = table.convertRectToView(table.rectForRowAtIndexPath(path), nullptr);
        skins.host().tap(CGPointMake(rect.origin.x + 60, rect.origin.y + rect.size.height / 2));
        skins.settle();
    }
    // Scrolls the table to its end and drags its content up by that many
    // points more; `release` false keeps the finger down.
    void pull(UITableView& table, CGFloat points, bool release = true)
    {
        // The drag starts 20 points above the table's lower edge, with the table at its largest
        // offset, so the whole distance pulls past the end. Without release, the caller must end
        // the touch with lift(), or the next gesture would start with a finger still down.
        skins.settle();
        table.setContentOffset(table.maximumContentOffset(), false);
        skins.host().runUntilIdle();
        const CGRect frame = table.convertRectToView(table.bounds(), nullptr);
        const CGPoint from = CGPointMake(100, frame.origin.y + frame.size.height - 20);
        const CGPoint to = CGPointMake(100, from.y - points);
        if (release) {
            skins.host().drag(from, to);
            return;
        }
        // The same touches as a drag, without the lift.
        UIWindow& window = skins.window();
        window.touchBegan(from, World::current().clock().now());
        skins.host().runUntilIdle();
        // Eight moves of 25 ms each make a 0.2 s drag. For 20 points each step is 2.5 points, and
        // the last one lands exactly on the full distance.
        for (int i = 1; i <= 8; ++i) {
            skins.host().advanceClock(0.025);
            window.touchMoved(CGPointMake(from.x, from.y - points * i / 8), World::current().clock().now());
            skins.host().runUntilIdle();
        }
    }
    void lift(CGPoint at)
    {
        // Ends a touch that pull() left down. It moves nothing itself, so to let go elsewhere the
        // finger must first be moved there.
        skins.window().touchEnded(at, World::current().clock().now());
        skins.host().runUntilIdle();
    }
    std::vector<std::string> alertMessages()
    {
        std::vector<std::string> messages;
        for (const auto& alert : skins.host().findAll<UIAlertView>())
            messages.push_back(alert->message());
        return messages;
    }
    void dismissAlerts()
    {
        // Tests that run several cases in one world need this: an alert left open would be counted
        // again in the next case.
        for (const auto& alert : skins.host().findAll<UIAlertView>())
            alert->dismissWithClickedButtonIndex(0, false);
        skins.settle();
    }

    // Members are destroyed from the last to the first, so the host setting goes first and the
    // server last, after the screens that talk to it.
    SubscriptionServer server;
    test::SkinWorld skins;
    std::shared_ptr<UIViewController> home = std::make_shared<UIViewController>();
    std::shared_ptr<UINavigationController> navigation;

private:
    std::optional<test::ScopedServerHost> m_host;
};

CategoryItem category(std::int64_t id, bool subscribed = false)
{
    // This item is made by hand and need not be in the server's tree. Its subscribed mark is
    // therefore the test's choice, independent of the server's followed set.
    CategoryItem item;
    item.categoryId = id;
    item.name = "话剧";
    item.categoryDesc = "本市的话剧演出";
    item.isLeaf = true;
    item.isSubscribed = subscribed;
    return item;
}

int rows(UIViewController& screen, int section = 0)
{
    // Counts what the table would show, so headings, a placeholder or a pull-up row are included.
    // A screen of another kind makes the cast throw.
    auto& nav = dynamic_cast<UINavViewController&>(screen);
    return nav.navTableVw()->numberOfRowsInSection(section);
}

// Category contents ---------------------------------------------------------

TEST(CategoryContents, ThePullUpRowShowsOnlyWhenTheServerSaysMoreIsTrue)
{
    struct Case {
        const char* name;
        std::string more;
        bool row;
    };
    // Each page has three items, so a fourth row can only be the pull-up row. Only the text "true"
    // brings it; "false", null and a missing member are treated alike.
    const Case cases[] = {
        { "more true", R"("true")", true },
        { "more false", R"("false")", false },
        { "more null", "null", false },
        { "no more member", "", false },
    };
    Subscriptions world;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(world.server.m_mutex);
            world.server.contents[1] = SubscriptionServer::contentPage(1, 3, c.more);
        }
        auto& screen = world.openContents(category(41), true);
        EXPECT_EQ(screen.feedArray().size(), 3u);
        EXPECT_EQ(rows(screen), c.row ? 4 : 3);
        auto label = world.skins.host().findByText(FeedPullUpRow::kPullUpText);
        // A label may be absent or merely hidden; both count as not shown.
        EXPECT_EQ(label && HeadlessHost::isVisible(*label), c.row);
        world.back();
    }
    // Each open asked page 1 once, for the category, the city and "from the
    // followed list".
    const auto asked = world.server.requestsTo("/subscribe/listContentsByCategory.do");
    // One request for each of the four cases: reopening the screen loads again, and neither the
    // pull-up row nor its absence causes a load by itself.
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked.back().queryValue("sub_category_id"), "41");
    EXPECT_EQ(asked.back().queryValue("sub_city_id"), "2");
    EXPECT_EQ(asked.back().queryValue("page"), "1");
    EXPECT_EQ(asked.back().queryValue("f"), "1");
}

TEST(CategoryContents, PullingPastTheEndLoadsTheNextPageAndShowsItASecondLater)
{
    Subscriptions world;
    {
        std::lock_guard lock(world.server.m_mutex);
        world.server.contents[1] = SubscriptionServer::contentPage(1, 10, R"("true")");
        world.server.contents[2] = SubscriptionServer::contentPage(11, 10, R"("false")");
    }
    auto& screen = world.openContents(category(41));
    UITableView& table = *screen.navTableVw();
    struct Case {
        const char* name;
        CGFloat points;
        const char* text;
    };
    // The text changes somewhere above 20 and at or below 30 points. The finger stays down, so the
    // text seen is the one shown while holding.
    const Case held[] = {
        { "20 points", 20, FeedPullUpRow::kPullUpText },
        { "30 points", 30, FeedPullUpRow::kReleaseText },
    };
    for (const auto& c : held) {
        SCOPED_TRACE(c.name);
        world.pull(table, c.points, false);
        EXPECT_EQ(screen.pullUpLabel()->text(), c.text);
        // Let go with the finger back where it began: no load.
        const CGRect frame = table.convertRectToView(table.bounds(), nullptr);
        // The finger goes back to its starting point before the lift, so the table is no longer
        // pulled when the touch ends. Lifting it while still 30 points up would load, as the next
        // step does.
        world.skins.window().touchMoved(CGPointMake(100, frame.origin.y + frame.size.height - 20), World::current().clock().now());
        world.lift(CGPointMake(100, frame.origin.y + frame.size.height - 20));
        world.skins.settle();
        EXPECT_EQ(world.server.requests("/subscribe/listContentsByCategory.do"), 1u);
    }

    // This time the touch ends while pulled, which asks for page 2 at once. The reply is already
    // there, but the table keeps its loading text and takes no touches until the delay is over.
    world.pull(table, 30);
    const auto asked = world.server.requestsTo("/subscribe/listContentsByCategory.do");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked.back().queryValue("page"), "2");
    EXPECT_EQ(screen.pullUpLabel()->text(), FeedPullUpRow::kLoadingText);
    EXPECT_FALSE(table.isUserInteractionEnabled());
    // At 0.9 s the table still has ten items and the pull-up row, 11 in all. The further 0.2 s
    // crosses the one-second mark and brings the ten items of page 2.
    world.skins.host().advanceClock(0.9);
    EXPECT_EQ(rows(screen), 11);
    world.skins.host().advanceClock(0.2);
    // Page 2 said no more: the new rows and no pull-up row.
    EXPECT_EQ(rows(screen), 20);
    EXPECT_TRUE(table.isUserInteractionEnabled());
    // After pages 1 and 2 the counter stands at 3: it is one past the last page loaded, not the
    // number of pages held.
    EXPECT_EQ(screen.pageCount(), 3);
}

TEST(CategoryContents, WithoutItemsOrFurtherPagesADragChangesNothing)
{
    struct Case {
        const char* name;
        std::string page;
        int rows;
    };
    // The first case shows that "more" alone is not enough: without items there is no pull-up row
    // to pull.
    const Case cases[] = {
        { "no items though more is true", SubscriptionServer::contentPage(1, 0, R"("true")"), 0 },
        { "items without more", SubscriptionServer::contentPage(1, 10, R"("false")"), 10 },
    };
    Subscriptions world;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One world serves both cases, so the requests of the case before are dropped; the count
        // of 1 below is then the opening load alone.
        world.server.peer.clearRequests();
        {
            std::lock_guard lock(world.server.m_mutex);
            world.server.contents[1] = c.page;
        }
        auto& screen = world.openContents(category(41));
        // 40 points is more than the 30 that load a page in the test above, and 2 s is longer than
        // its delay, so a load or late rows would be seen.
        world.pull(*screen.navTableVw(), 40);
        world.skins.host().advanceClock(2);
        EXPECT_EQ(world.server.requests("/subscribe/listContentsByCategory.do"), 1u);
        EXPECT_EQ(rows(screen), c.rows);
        EXPECT_EQ(screen.pullUpLabel(), nullptr);
        world.back();
    }
}

TEST(CategoryContents, TheFollowButtonKeepsItsStateWhenTheServerFails)
{
    struct Case {
        const char* name;
        bool subscribed;
        bool failing;
        const char* title;
        const char* path;
    };
    // The title given is the one expected after the tap. A refused change keeps the title that was
    // there, and an accepted one turns it into its opposite.
    const Case cases[] = {
        { "unfollow refused", true, true, CategoryFeedViewController::kUnfollowTitle, "/subscribe/unsubscribe.do" },
        { "follow refused", false, true, CategoryFeedViewController::kFollowTitle, "/subscribe/subscribe.do" },
        { "unfollow", true, false, CategoryFeedViewController::kFollowTitle, "/subscribe/unsubscribe.do" },
        { "follow", false, false, CategoryFeedViewController::kUnfollowTitle, "/subscribe/subscribe.do" },
    };
    Subscriptions world;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.server.peer.clearRequests();
        {
            std::lock_guard lock(world.server.m_mutex);
            world.server.failing = c.failing;
        }
        auto& screen = world.openContents(category(41, c.subscribed));
        EXPECT_EQ(screen.categoryBtn()->titleForState(UIControlStateNormal),
            c.subscribed ? CategoryFeedViewController::kUnfollowTitle : CategoryFeedViewController::kFollowTitle);
        EXPECT_EQ(screen.categoryTitleLbl()->text(), "话剧");
        EXPECT_EQ(screen.categoryDescLbl()->text(), "本市的话剧演出");
        world.tap(screen.categoryBtn());
        EXPECT_EQ(world.server.requests(c.path), 1u);
        EXPECT_EQ(screen.categoryBtn()->titleForState(UIControlStateNormal), c.title);
        // For a refused change this reads subscribed != false, which is the old state; for an
        // accepted one it reads subscribed != true, the opposite state. Followed and accepted thus
        // gives not followed.
        EXPECT_EQ(screen.categoryItem().isSubscribed, c.subscribed != !c.failing);
        EXPECT_EQ(world.alertMessages(), c.failing ? std::vector<std::string> { "订阅失败" } : std::vector<std::string> {});
        world.dismissAlerts();
        world.back();
    }
}

TEST(CategoryContents, ARowOpensTheDetailPageAndBackToTopLeavesEveryScreenAboveTheHome)
{
    Subscriptions world;
    {
        std::lock_guard lock(world.server.m_mutex);
        world.server.contents[1] = SubscriptionServer::contentPage(1, 3, R"("false")");
    }
    // The tree is opened only to put one more screen between the home and the contents, so that
    // going back to the top has to leave more than one screen.
    TagViewController& tree = world.openTree();
    (void)tree;
    auto& screen = world.openContents(category(41));
    // Rows count from 0 and titles from 1, so row 1 is 活动2.
    world.tapRow(*screen.navTableVw(), 0, 1);
    auto* detail = dynamic_cast<FeedDetailedViewController*>(world.top());
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(detail->feedItem());
    EXPECT_EQ(detail->feedItem()->title, "活动2");
    world.back();
    world.tap(screen.backTopBtn());
    EXPECT_EQ(world.top(), world.home.get());
    // Looking at the top screen alone would not show leftovers; a stack of one proves that the
    // tree and the contents are both gone.
    EXPECT_EQ(world.navigation->viewControllers().size(), 1u);
}

// The workers only fetch: once they have ended, the lists and the tables
// are still as they were until the main loop runs the hand-over.
TEST(CategoryScreens, TheFirstPageReachesTheListOnlyOnTheMainThread)
{
    struct Case {
        const char* name;
        const char* screen;
        std::function<std::size_t(UIViewController&)> entries;
    };
    const Case cases[] = {
        { "category contents", "CategoryFeedViewController",
            [](UIViewController& c) { return dynamic_cast<CategoryFeedViewController&>(c).feedArray().size(); } },
        { "category tree", "TagViewController",
            [](UIViewController& c) { return dynamic_cast<TagViewController&>(c).categoryArray().size(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Subscriptions world;
        world.server.fill(0, 4);
        {
            std::lock_guard lock(world.server.m_mutex);
            world.server.contents[1] = SubscriptionServer::contentPage(1, 4, R"("false")");
        }
        auto screen = ViewControllerRegistry::shared().controllerWithClassName(c.screen);
        // Only the contents screen needs a category. The tree is left as it was made and loads the
        // root, which the server has filled.
        if (auto* contents = dynamic_cast<CategoryFeedViewController*>(screen.get()))
            contents->setCategoryItem(category(41));
        world.navigation->pushViewController(screen, false);
        // Waits for the workers without running the main loop. The data is fetched by now but not
        // handed over, so a worker that wrote to the list itself would show up as entries here.
        joinTrackedThreads();
        EXPECT_EQ(c.entries(*screen), 0u);
        EXPECT_EQ(dynamic_cast<UINavViewController&>(*screen).navTableVw()->numberOfRowsInSection(0), 0);
        world.skins.settle();
        // The tree has one entry more than the server's four, the placeholder in front. The screen
        // names are compared as strings because comparing the two pointers would not compare the
        // text.
        EXPECT_EQ(c.entries(*screen), c.screen == std::string("TagViewController") ? 5u : 4u);
    }
}

// Category tree ---------------------------------------------------------------

TEST(CategoryTree, TheRootShowsALoadMoreRowOnlyWhenItsEntriesFillWholePages)
{
    struct Case {
        const char* name;
        int categories;
        bool moreRow;
    };
    // The placeholder is counted too: 29 + 1 = 30 is one whole page and gives the row, while 30 +
    // 1 = 31 is not and gives none.
    const Case cases[] = {
        { "29 categories and the placeholder", 29, true },
        { "30 categories and the placeholder", 30, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Subscriptions world;
        world.server.fill(0, c.categories);
        {
            std::lock_guard lock(world.server.m_mutex);
            // Page 1 is made exactly as long as the case's number, and ten more entries wait
            // behind it. The second case therefore has more to load as well, and still must not
            // ask for it.
            world.server.firstPageLength = static_cast<std::size_t>(c.categories);
            for (int i = c.categories; i < c.categories + 10; ++i)
                world.server.children[0].push_back({ 900 + i, "第二页" + std::to_string(i), true });
        }
        TagViewController& tree = world.openTree();
        EXPECT_EQ(tree.categoryArray().size(), static_cast<std::size_t>(c.categories) + 1);
        EXPECT_EQ(tree.categoryArray().front().categoryId, TagViewController::placeholderId);
        EXPECT_EQ(rows(tree, TagViewController::CategorySection), c.categories + 1 + (c.moreRow ? 1 : 0));
        // The same pull in both cases, long enough to load, and then more than the one second
        // after which new rows appear.
        world.pull(*tree.navTableVw(), 30);
        world.skins.host().advanceClock(1.1);
        const auto asked = world.server.requestsTo("/subscribe/listCategories.do");
        ASSERT_EQ(asked.size(), c.moreRow ? 2u : 1u);
        // The value is the decoded one, so a space that arrives whole shows that the id was
        // encoded on the way out.
        EXPECT_EQ(asked.front().queryValue("user_id"), "7 7");
        EXPECT_EQ(asked.front().queryValue("parent_id"), "0");
        if (c.moreRow) {
            EXPECT_EQ(asked.back().queryValue("page"), "2");
            // Page 2 of 30 entries per page: the rest of the level.
            EXPECT_EQ(tree.categoryArray().size(), static_cast<std::size_t>(c.categories) + 1 + 10);
            // With 29 categories the added ones are numbered 29 to 38, so the last entry is 第二页38,
            // which is 29 + 9.
            EXPECT_EQ(tree.categoryArray().back().name, "第二页" + std::to_string(c.categories + 9));
        }
    }
}

TEST(CategoryTree, ADeeperLevelOfWholePagesHasNoRowButLoadsOnADrag)
{
    Subscriptions world;
    world.server.fill(0, 3, false, "大类");
    // The parent is category 2 of the level above, so these ids run from 2001 to 2045 and cannot
    // be mixed up with the ids at the root.
    world.server.fill(2, 45, true, "小类");
    TagViewController& root = world.openTree();
    // Row 0 of the section is the placeholder, so row 2 is the category with id 2, 大类2.
    world.tapRow(*root.navTableVw(), TagViewController::CategorySection, 2);
    TagViewController& level = world.waitForTree();
    // The wait is also satisfied by the old root, if the tap opened nothing, so the two must be
    // told apart before the checks go on.
    ASSERT_NE(&level, &root);
    EXPECT_EQ(level.categoryLevel(), 2);
    EXPECT_EQ(level.parentCategoryId(), 2);
    EXPECT_EQ(level.headerVw()->titleLbl()->text(), "大类2");
    // Thirty entries fill a whole page, which at the root would add a row; here the rows are the
    // entries and nothing else.
    EXPECT_EQ(rows(level), 30);

    world.pull(*level.navTableVw(), 25);
    auto asked = world.server.requestsTo("/subscribe/listCategories.do");
    // Three requests so far: the root, page 1 of this level, and page 2 after the drag.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked.back().queryValue("parent_id"), "2");
    EXPECT_EQ(asked.back().queryValue("page"), "2");
    world.skins.host().advanceClock(1.1);
    EXPECT_EQ(rows(level), 45);
    // 45 is no whole number of pages: no further load.
    world.pull(*level.navTableVw(), 40);
    EXPECT_EQ(world.server.requests("/subscribe/listCategories.do"), 3u);
}

TEST(CategoryTree, FollowedCategoriesLeaveTheRecommendedGrid)
{
    struct Case {
        const char* name;
        std::set<std::int64_t> followed;
        std::vector<std::string> recommended;
    };
    // Ids above 32 bits must match as a whole: this one agrees with
    // category 2 in its low 32 bits.
    const std::int64_t big = 4294967296LL + 2;
    // In the second case an id cut to 32 bits would take 大号 out along with 分类2; in the third it
    // would take out 分类2 along with 大号.
    const Case cases[] = {
        { "none followed", {}, { "分类1", "分类2", "大号" } },
        { "one followed", { 2 }, { "分类1", "大号" } },
        { "a big id followed", { big }, { "分类1", "分类2" } },
        { "all followed", { 1, 2, big }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Subscriptions world;
        world.server.fill(0, 2);
        {
            std::lock_guard lock(world.server.m_mutex);
            // The big category has to be in the tree as well, because the fake reports as followed
            // only ids that it finds there.
            world.server.children[0].push_back({ big, "大号", true });
            world.server.recommend = { { 1, "分类1", true }, { 2, "分类2", true }, { big, "大号", true } };
            world.server.followed = c.followed;
        }
        TagViewController& tree = world.openTree();
        std::vector<std::string> names;
        for (const auto& entry : tree.recommendCateArr())
            names.push_back(entry.name);
        EXPECT_EQ(names, c.recommended);
        // A grid section has two rows, the heading and one row that holds all the buttons; with
        // nothing to recommend it has none.
        EXPECT_EQ(rows(tree, TagViewController::RecommendSection), c.recommended.empty() ? 0 : 2);
        EXPECT_EQ(tree.myCateArr().size(), c.followed.size());
        EXPECT_EQ(world.skins.host().findByText(TagViewController::kRecommendHeading) != nullptr, !c.recommended.empty());
    }
}

TEST(CategoryTree, GridsGoThreeToALine)
{
    struct Case {
        std::size_t count;
        CGFloat height;
    };
    // The height is 30 for each started line of three, plus 5. Four buttons need two lines, 2 * 30
    // + 5 = 65, and seven need three, 95; with no buttons the 5 remain.
    const Case cases[] = { { 0, 5 }, { 1, 35 }, { 3, 35 }, { 4, 65 }, { 7, 95 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(TagViewController::gridHeight(c.count), c.height);
    }

    Subscriptions world;
    world.server.fill(0, 7);
    {
        std::lock_guard lock(world.server.m_mutex);
        world.server.followed = { 1, 2, 3, 4, 5, 6, 7 };
    }
    TagViewController& tree = world.openTree();
    UITableView& table = *tree.navTableVw();
    // Row 0 of the section is its heading, so the grid itself is row 1.
    EXPECT_EQ(table.rectForRowAtIndexPath(NSIndexPath::indexPathForRow(1, TagViewController::MySection)).size.height, 95);
    auto seventh = world.gridButton("分类7");
    ASSERT_TRUE(seventh);
    EXPECT_EQ(seventh->frame(), CGRectMake(5, 60, 90, 30));
    EXPECT_EQ(seventh->tag(), 6);
    auto fifth = world.gridButton("分类5");
    ASSERT_TRUE(fifth);
    EXPECT_EQ(fifth->frame(), CGRectMake(105, 30, 90, 30));

    // A "my" button opens the contents as from the followed list.
    world.tap(fifth);
    auto& contents = world.waitForContents();
    EXPECT_EQ(contents.categoryItem().categoryId, 5);
    EXPECT_TRUE(contents.isFromFollowed());
    EXPECT_EQ(world.server.requestsTo("/subscribe/listContentsByCategory.do").back().queryValue("f"), "1");
}

TEST(CategoryTree, FollowingFromTheListChangesTheButtonAtOnceAndTheGridOnComingBack)
{
    Subscriptions world;
    world.server.fill(0, 3);
    TagViewController& tree = world.openTree();
    EXPECT_TRUE(tree.myCateArr().empty());
    UITableView& table = *tree.navTableVw();
    // Row and index agree in this section: row 0 is the placeholder, row 2 is categoryArray()[2],
    // and its id is 2.
    auto cell = table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(2, TagViewController::CategorySection));
    ASSERT_TRUE(cell);
    std::shared_ptr<UIButton> follow;
    // The follow button is found by its type among the cell's views, since the other rows have
    // buttons with the same title.
    for (const auto& view : cell->contentView()->subviews()) {
        if (auto button = std::dynamic_pointer_cast<UIButton>(view))
            follow = button;
    }
    ASSERT_TRUE(follow);
    EXPECT_EQ(follow->titleForState(UIControlStateNormal), TagViewController::kFollowTitle);
    world.tap(follow);
    EXPECT_EQ(world.server.requestsTo("/subscribe/subscribe.do").at(0).queryValue("sub_category_id"), "2");
    EXPECT_TRUE(tree.categoryArray()[2].isSubscribed);
    // The cell is asked for again, as the table may have built a new one after the change.
    cell = table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(2, TagViewController::CategorySection));
    ASSERT_TRUE(cell);
    EXPECT_NE(world.skins.host().findByText(TagViewController::kUnfollowTitle), nullptr);
    // The grid waits for the next showing of the root.
    EXPECT_TRUE(tree.myCateArr().empty());

    // Opening any other screen would do: what matters is that the root is covered and then shown
    // again, which makes it fetch the followed list.
    world.tapRow(table, TagViewController::CategorySection, 1);
    ASSERT_NE(dynamic_cast<CategoryFeedViewController*>(world.top()), nullptr);
    world.back();
    // The followed list is fetched anew when the root comes back, so the grid has to be waited
    // for, with a limit.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !tree.myCateArr().empty(); }, test::kHangGuard));
    world.skins.settle();
    ASSERT_EQ(tree.myCateArr().size(), 1u);
    EXPECT_EQ(tree.myCateArr()[0].categoryId, 2);
    EXPECT_NE(world.gridButton("分类2"), nullptr);
}

TEST(CategoryTree, AFailedChangeSaysSoAndKeepsTheEntry)
{
    struct Case {
        const char* name;
        bool followed;
        const char* path;
    };
    const Case cases[] = {
        { "subscribe", false, "/subscribe/subscribe.do" },
        { "unsubscribe", true, "/subscribe/unsubscribe.do" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Subscriptions world;
        // With a single category there is only one button with the title looked for below, so the
        // text alone finds the right one.
        world.server.fill(0, 1);
        {
            std::lock_guard lock(world.server.m_mutex);
            if (c.followed)
                world.server.followed = { 1 };
            world.server.failing = true;
        }
        TagViewController& tree = world.openTree();
        world.tap(world.skins.host().findByText(c.followed ? TagViewController::kUnfollowTitle : TagViewController::kFollowTitle));
        EXPECT_EQ(world.server.requests(c.path), 1u);
        EXPECT_EQ(world.alertMessages(), std::vector<std::string> { "取消订阅失败" });
        // Index 0 is the placeholder, so the only category is at index 1. It must keep the state
        // it had before the tap.
        EXPECT_EQ(tree.categoryArray()[1].isSubscribed, c.followed);
    }
}

TEST(CategoryTree, HeadingRowsDoNothingAndRowsOpenTheirEntries)
{
    Subscriptions world;
    world.server.fill(0, 2);
    {
        std::lock_guard lock(world.server.m_mutex);
        // With a followed, a recommended and a listed category none of the three sections is
        // empty, so each has the heading that the cases below tap.
        world.server.children[0].push_back({ 3, "大类", false });
        world.server.followed = { 1 };
        world.server.recommend = { { 2, "分类2", true } };
    }
    TagViewController& tree = world.openTree();
    UITableView& table = *tree.navTableVw();
    struct Case {
        const char* name;
        int section;
        int row;
    };
    const Case headings[] = {
        { "my heading", TagViewController::MySection, 0 },
        { "recommended heading", TagViewController::RecommendSection, 0 },
        { "more heading", TagViewController::CategorySection, 0 },
    };
    for (const auto& c : headings) {
        SCOPED_TRACE(c.name);
        world.tapRow(table, c.section, c.row);
        EXPECT_EQ(world.top(), &tree);
    }

    // A branch opens the next level, titled by its name, with a way back
    // to the home.
    world.tapRow(table, TagViewController::CategorySection, 3);
    TagViewController& level = world.waitForTree();
    EXPECT_EQ(level.categoryLevel(), 2);
    EXPECT_EQ(level.headerVw()->titleLbl()->text(), "大类");
    EXPECT_FALSE(level.isFromFollowed());
    // Only a deeper level offers the button back to the top; the root has none.
    ASSERT_TRUE(level.backTopBtn());
    EXPECT_EQ(tree.backTopBtn(), nullptr);
    world.tap(level.backTopBtn());
    EXPECT_EQ(world.top(), world.home.get());
}

TEST(CategoryTree, ThePublishRowOpensTheInAppPageWithTheUserEncoded)
{
    Subscriptions world;
    // No category was filled in, so this also shows that the publish row is there when the tree is
    // empty.
    TagViewController& tree = world.openTree();
    world.tapRow(*tree.navTableVw(), TagViewController::PublishSection, 0);
    auto* page = dynamic_cast<SimpleWebViewController*>(world.top());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->titleStr(), "发布活动");
    // The address must hold the space as %20, while the server reads the decoded "7 7". Checking
    // both ends catches an id left unencoded as well as one encoded twice.
    EXPECT_EQ(page->urlStr(), world.server.peer.url("/subscribe/user_submit.do?user_id=7%207"));
    // The page is loaded after the screen is shown, so its request may not have arrived yet when
    // the tap returns.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return world.server.requests("/subscribe/user_submit.do") == 1; }, test::kHangGuard));
    EXPECT_EQ(world.server.requestsTo("/subscribe/user_submit.do")[0].queryValue("user_id"), "7 7");
}

TEST(CategoryTree, OfflineTheRootAsksNothingAndSaysWhy)
{
    Subscriptions world;
    // Has to follow the making of the world, whose constructor sets the network as up.
    Reachability::setSimulatedStatus(NotReachable);
    // openTree() is not used here because it waits for the loads to end, and this test expects
    // none to start.
    auto tree = std::dynamic_pointer_cast<TagViewController>(
        ViewControllerRegistry::shared().controllerWithClassName("TagViewController"));
    tree->setCategoryLevel(1);
    world.navigation->pushViewController(tree, false);
    world.skins.settle();
    // A count of zero is only worth something once any worker has ended and whatever it handed
    // over has run, hence the join and the second settling.
    joinTrackedThreads();
    world.skins.settle();
    EXPECT_EQ(world.server.requests("/subscribe/listCategories.do"), 0u);
    EXPECT_FALSE(tree->activityIndicatorVw()->isAnimating());
    EXPECT_TRUE(tree->failureLbl()->isShowingFailure());
    EXPECT_EQ(tree->failureLbl()->text(), NSLocalizedString("No available network connection", ""));
    // Not even the headings or the publish row are shown, so the reason is all the user sees.
    EXPECT_EQ(tree->navTableVw()->numberOfSections(), 0);
}

// Pictures --------------------------------------------------------------------

TEST(CategoryScreensPictures, TheTreeRootAContentsListWithItsPullUpRowAndAWebPageWithTheFollowUsBoxReadInEverySkin)
{
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        // A new world for each skin, so that no view drawn in the previous colours is carried
        // over.
        Subscriptions world(c.skin);
        world.server.fill(0, 6);
        {
            std::lock_guard lock(world.server.m_mutex);
            world.server.children[0].push_back({ 7, "亲子活动", false });
            world.server.followed = { 1, 2, 3, 4 };
            // Category 1 is followed too and so drops out of the recommended grid, which is left
            // with 5 and 6. The root then shows both grids, the list and a branch at once.
            world.server.recommend = { { 1, "分类1", true }, { 5, "分类5", true }, { 6, "分类6", true } };
            world.server.contents[1] = SubscriptionServer::contentPage(1, 4, R"("true")");
        }
        auto& tree = world.openTree();
        test::writeScreenshot(world.skins.host(), std::string("category_tree_root_") + c.name + ".png");
        // The least number of texts matters: without it, a screen that shows nothing would count
        // as readable.
        EXPECT_GE(test::expectAllTextReadable(world.skins.host(), *tree.view()), 6) << "headings and categories";
        auto& contents = world.openContents(category(41, true));
        // The pull-up row is the last one, so the list is scrolled to its end to bring it into the
        // picture.
        contents.navTableVw()->setContentOffset(contents.navTableVw()->maximumContentOffset());
        world.skins.settle();
        ASSERT_NE(world.skins.host().findByText(FeedPullUpRow::kPullUpText), nullptr);
        test::writeScreenshot(world.skins.host(), std::string("category_contents_") + c.name + ".png");
        EXPECT_GE(test::expectAllTextReadable(world.skins.host(), *contents.view()), 3) << "rows and the pull-up row";

        auto page = std::dynamic_pointer_cast<SimpleWebViewController>(
            ViewControllerRegistry::shared().controllerWithClassName("SimpleWebViewController"));
        page->setTitleStr("绑定微博");
        page->setUrlStr(world.server.peer.url("/subscribe/user_submit.do"));
        world.navigation->pushViewController(page, false);
        page->showFollowUsView();
        // The picture is taken only after the page has loaded; the follow-us box was already asked
        // for, so both are in it.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !page->webView()->isLoading(); }, test::kHangGuard));
        world.skins.settle();
        test::writeScreenshot(world.skins.host(), std::string("simple_web_page_follow_us_") + c.name + ".png");
        EXPECT_GE(test::expectAllTextReadable(world.skins.host(), *page->view()), 2) << "the title and the follow-us box";
    }
}

}
}
