/*
 * Checks the controller that holds the four calendar screens, together with its plug-in bar,
 * badges, page dots and side menu. MasterTest swaps the real screens for fakes in the shared
 * registry, lets MasterViewController install itself in a test window and waits for the bar's
 * background build. Bar tests hand the controller a source of entries, load the bar, wait again
 * and then inspect or tap the resulting PluginButtons; the wait matters because the bar is hidden
 * and incomplete until the build ends. Badge images and page arithmetic are tested without a
 * controller.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/HttpLimits.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/ImageCache.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPageControl.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/TlsPeer.h"
#include "tests/support/HangGuard.h"
#include "tests/support/Screenshots.h"
#include "tests/views/CalendarViewsTestSupport.h"
#include "views/MasterViewController.h"
#include "plugins/framework/Plugin.h"
#include "views/PluginButton.h"
#include "views/PluginScrollView.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

// A calendar screen that shows a fixed day and counts refreshes of the
// bar's row.
class FakeCalendarScreen : public UIViewController, public PluginsBarScreen {
public:
    // The controller compares this day with the bar's own to decide between a rebuild and a row
    // refresh.
    NSDate pluginsBarDay() const override { return day; }
    void reloadPluginsBarRow() override { ++rowReloads; }
    void viewWillAppear(bool) override { ++appearances; }

    // Starts as the current time, so a screen agrees with a bar built for today until a test moves
    // its day.
    NSDate day { NSDate::date() };
    int rowReloads { 0 };
    int appearances { 0 };
};

// The order is that of the controller's indexes: month 0, list 1, day 2, week 3. The tests use the
// same numbers for selectedIndex and for screen().
const char* const screenNames[] = { "MonthViewController", "ListViewController", "DayViewController", "WeekViewController" };

// Registers fakes under the real class names, so the controller under test builds them by its
// normal route, and keeps hold of them so that tests can set their day and read their counters.
class MasterTest : public ::testing::Test {
protected:
    MasterTest()
    {
        // The current builders are saved before any fake is registered, since registering under
        // the same name replaces them.
        for (const char* name : screenNames)
            realBuilders.emplace_back(name, ViewControllerRegistry::shared().builderOf(name));
        realBuilders.emplace_back("RightSideViewController", ViewControllerRegistry::shared().builderOf("RightSideViewController"));
        for (const char* name : screenNames) {
            ViewControllerRegistry::shared().registerClass(name, [this] {
                auto screen = std::make_shared<FakeCalendarScreen>();
                // The fixture shares ownership with the controller, in the order the screens are
                // built, which is what makes screen(index) match the controller's index.
                screens.push_back(screen);
                return screen;
            });
        }
        ViewControllerRegistry::shared().registerClass("RightSideViewController", [] { return std::make_shared<UIViewController>(); });
    }
    ~MasterTest() override
    {
        // The registry outlives the test: the real screens come back for
        // the tests that follow, and no builder keeps this one.
        for (auto& [name, builder] : realBuilders) {
            // An empty builder means the name had no class when the fixture started, so it is
            // taken out again rather than registered with nothing to call.
            if (builder)
                ViewControllerRegistry::shared().registerClass(name, std::move(builder));
            else
                ViewControllerRegistry::shared().unregisterClass(name);
        }
    }
    // Names with the builders found at the start; an entry's builder may be empty.
    std::vector<std::pair<std::string, ViewControllerRegistry::Builder>> realBuilders;

    std::shared_ptr<MasterViewController> makeMaster()
    {
        // The window gets a side-menu container, whose root is a navigation controller, whose top
        // screen is the controller under test. The casts walk down that chain.
        auto container = MasterViewController::installInWindow(world.window());
        auto navigation = std::dynamic_pointer_cast<UINavigationController>(container->rootViewController());
        auto master = std::dynamic_pointer_cast<MasterViewController>(navigation->topViewController());
        waitForBar(*master);
        return master;
    }
    // The bar gathers its entries on a background queue.
    void waitForBar(MasterViewController& master)
    {
        // The spinner stops when the entries have been gathered; settle() then lets the remaining
        // work on the main loop finish. The guard bounds the wait if the spinner never stops.
        RunLoop::main().runUntil([&] { return !master.pluginsBar()->loadingVw()->isAnimating(); }, test::kHangGuard);
        world.settle();
    }
    // at() throws for a screen that hasn't been built, where plain indexing would be undefined.
    FakeCalendarScreen& screen(int index) { return *screens.at(index); }

    test::CalendarWorld world { test::august10th2015 };
    std::vector<std::shared_ptr<FakeCalendarScreen>> screens;
};

TEST_F(MasterTest, ShowsTheScreenOfTheStoredIndex)
{
    struct Case {
        const char* name;
        std::optional<int> stored;
        int shown;
    };
    // The case with nothing stored has to stay first: the later ones write last_selected_idx and
    // nothing in the loop removes it.
    const Case cases[] = {
        { "nothing stored", std::nullopt, 0 },
        { "day screen", 2, 2 },
        { "week screen", 3, 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Another controller is made for each case and its four fakes are appended, so the old
        // ones go first to keep indexes 0 to 3 valid.
        screens.clear();
        if (c.stored)
            NSUserDefaults::standardUserDefaults().setInteger(*c.stored, "last_selected_idx");
        auto master = makeMaster();
        ASSERT_TRUE(master);
        ASSERT_EQ(master->viewControllers().size(), 4u);
        EXPECT_EQ(master->selectedIndex(), c.shown);
        const auto& shown = master->viewControllers()[c.shown]->view();
        EXPECT_EQ(shown->superview(), master->view().get());
        EXPECT_EQ(shown->tag(), MasterViewController::shownScreenTag);
        EXPECT_EQ(shown->frame(), master->view()->bounds());
        // Counts the screens whose view sits in the controller's view; exactly one may, so a
        // screen that isn't selected must not be left underneath.
        int inMaster = 0;
        for (const auto& screen : master->viewControllers())
            inMaster += screen->view()->superview() == master->view().get();
        EXPECT_EQ(inMaster, 1);
    }
}

TEST_F(MasterTest, TheEmptyPluginsBarIsLaidOutAndRebuiltByDay)
{
    auto master = makeMaster();
    auto bar = master->pluginsBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->frame(), CGRectMake(0, 0, 320, 70));
    EXPECT_TRUE(bar->isPagingEnabled());
    EXPECT_FALSE(bar->showsHorizontalScrollIndicator());
    // The controller builds the bar but doesn't place it in a view itself.
    EXPECT_FALSE(bar->superview());
    EXPECT_EQ(master->pageControl()->frame(), CGRectMake(0, 48, 320, 12));
    EXPECT_TRUE(master->pageControl()->hidesForSinglePage());
    EXPECT_FALSE(master->shouldShowPluginsBar());
    EXPECT_EQ(bar->alpha(), 1);
    const NSDate today = getDatePart(NSDate::date());
    EXPECT_EQ(*bar->currentDate(), today);

    // The cases run in order on one controller and build on each other: the bar's day goes from
    // today to tomorrow in the week case and to yesterday in the month case. listRowReloads is the
    // list's running total, which is why it stays at 1 after the second case.
    struct Case {
        const char* name;
        int index;
        double screenDayOffset;
        bool rebuilds;
        int listRowReloads;
    };
    const Case cases[] = {
        { "day screen never rebuilds", 2, 86400 * 3, false, 0 },
        { "list on the bar's day refreshes its row", 1, 0, false, 1 },
        { "week on another day rebuilds for that day", 3, 86400, true, 1 },
        { "month on another day rebuilds", 0, -86400, true, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The day has to be set before the switch, because selecting the screen is what makes the
        // controller compare the days.
        screen(c.index).day = today.dateByAddingTimeInterval(c.screenDayOffset);
        const NSDate before = *bar->currentDate();
        master->setSelectedIndex(c.index);
        // Checked before the wait, since a finished build has already brought the alpha back to 1.
        EXPECT_EQ(bar->alpha() == 0, c.rebuilds) << "a build hides the bar until it is done";
        waitForBar(*master);
        EXPECT_EQ(*bar->currentDate(), c.rebuilds ? getDatePart(screen(c.index).day) : before);
        EXPECT_EQ(screen(1).rowReloads, c.listRowReloads);
        EXPECT_EQ(bar->alpha(), 1);
        EXPECT_FALSE(master->shouldShowPluginsBar());
    }

    // The notification rebuilds the bar for the day it already shows.
    const NSDate shown = *bar->currentDate();
    NSNotificationCenter::defaultCenter().postNotificationName("reloadPluginsScrollVw");
    // The bar is hidden as soon as the post returns, so the observer runs within the call and the
    // rebuild has begun.
    EXPECT_EQ(bar->alpha(), 0);
    waitForBar(*master);
    EXPECT_EQ(*bar->currentDate(), shown);
}

// A plug-in that remembers the entry it was opened with.
class BarPlugin : public Plugin {
public:
    void openPluginWithParams(const ValueDictionary& params, UIViewController* controller) override
    {
        // at() throws if the entry lacks showIcon, so an entry handed over incomplete can't pass
        // unnoticed.
        opened = params.at("showIcon").stringValue();
        openedOn = controller;
    }
    std::string opened;
    // Not owned; kept just to compare with the navigation controller.
    UIViewController* openedOn { nullptr };
};

TEST_F(MasterTest, TheBarLaysOutItsEntriesSixToAPageAndOpensTheirPlugins)
{
    struct Case {
        const char* name;
        int entries;
        bool shown;
        int pages;
    };
    const Case cases[] = {
        { "seven entries", 7, true, 2 },
        { "six entries", 6, true, 1 },
        { "none", 0, false, 1 },
    };
    auto master = makeMaster();
    auto plugin = std::make_shared<BarPlugin>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The source reads c by reference and may run on the background queue, so the wait below
        // has to end before the loop moves to the next case.
        master->setPluginsBarSource([&, plugin](NSDate) {
            ValueArray entries;
            // The count equals the position, so button 0 must have no badge and button 1 a badge
            // reading "1".
            for (int i = 0; i < c.entries; ++i)
                entries.push_back(Value(ValueDictionary { { "plugin", plugin->asValue() },
                    { "showIcon", Value("plugin_icon_" + std::to_string(i) + ".png") }, { "count", Value(i) } }));
            return entries;
        });
        master->loadPluginsBar(NSDate::date());
        waitForBar(*master);
        EXPECT_EQ(master->shouldShowPluginsBar(), c.shown);
        std::vector<std::shared_ptr<PluginButton>> buttons;
        for (const auto& view : master->pluginsBar()->subviews())
            if (auto button = std::dynamic_pointer_cast<PluginButton>(view))
                buttons.push_back(button);
        ASSERT_EQ(static_cast<int>(buttons.size()), c.entries);
        // Without entries there are no buttons for the checks below to index.
        if (!c.shown)
            continue;
        EXPECT_EQ(master->pluginsBar()->contentSize().width, 320 * c.pages);
        EXPECT_EQ(master->pageControl()->numberOfPages(), c.pages);
        // Buttons stand 52 points apart from 8 onwards: the sixth is at 8 + 5 * 52 = 268, and the
        // seventh opens the second page at 320 + 8 = 328.
        EXPECT_EQ(buttons.back()->frame(), c.entries == 7 ? CGRectMake(328, 10, 44, 40) : CGRectMake(268, 10, 44, 40));
        EXPECT_FALSE(buttons.front()->badge()) << "a count of 0 shows no badge";
        ASSERT_TRUE(buttons[1]->badge());
        EXPECT_EQ(buttons[1]->badge()->titleForState(UIControlStateNormal), "1");
        buttons[1]->sendActionsForControlEvents(UIControlEventTouchUpInside);
        EXPECT_EQ(plugin->opened, "plugin_icon_1.png");
        EXPECT_EQ(plugin->openedOn, master->navigationController());
    }
}

// The bar in the shown screen's view, where a calendar screen puts it, with
// a badge on its second button: taps on the badge and on the button open
// the same entry.
TEST_F(MasterTest, ABadgeTapOpensThePluginLikeAButtonTap)
{
    auto master = makeMaster();
    auto plugin = std::make_shared<BarPlugin>();
    const char* const icons[] = { "plugin_birthday_icon.png", "plugin_festival_icon.png", "plugin_almanac_icon.png",
        "plugin_constellation_icon.png", "plugin_note_icon.png", "plugin_search_icon.png", "plugin_feed_icon.png" };
    // Just the second entry gets a count, 12, whose two digits call for the second badge image.
    master->setPluginsBarSource([&](NSDate) {
        ValueArray entries;
        int count = 0;
        for (const char* icon : icons)
            entries.push_back(Value(ValueDictionary { { "plugin", plugin->asValue() }, { "showIcon", Value(icon) },
                { "count", Value(count++ == 1 ? 12 : 0) } }));
        return entries;
    });
    master->loadPluginsBar(NSDate::date());
    waitForBar(*master);
    auto& shown = *master->viewControllers()[master->selectedIndex()]->view();
    master->pluginsBar()->setFrame(CGRectMake(0, 60, 320, 70));
    shown.addSubview(master->pluginsBar());
    // The dots keep their place 48 points below the bar's top, as in the controller's own layout,
    // so they move down by the same 60.
    master->pageControl()->setFrame(CGRectMake(0, 60 + 48, 320, 12));
    shown.addSubview(master->pageControl());
    world.settle();

    std::vector<std::shared_ptr<PluginButton>> buttons;
    for (const auto& view : master->pluginsBar()->subviews())
        if (auto button = std::dynamic_pointer_cast<PluginButton>(view))
            buttons.push_back(button);
    ASSERT_EQ(buttons.size(), 7u);
    auto badge = buttons[1]->badge();
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->currentBackgroundImage(), UIImage::imageNamed("plugins_bar_badge_2.png"));
    EXPECT_EQ(badge->titleForState(UIControlStateNormal), "12");

    // With a null target view the point is converted to window coordinates, as in UIKit, which is
    // where the host's tap lands.
    world.host().tap(badge->convertPointToView(CGPointMake(badge->bounds().size.width / 2, 12), nullptr));
    EXPECT_EQ(plugin->opened, "plugin_festival_icon.png");
    EXPECT_EQ(plugin->openedOn, master->navigationController());
    // Cleared so that the second tap has to set it again; otherwise the first result would satisfy
    // the check.
    plugin->opened.clear();
    // Half way across the 44-point button and low in its 40 points, away from the badge at the top
    // right.
    world.host().tap(buttons[1]->convertPointToView(CGPointMake(22, 30), nullptr));
    EXPECT_EQ(plugin->opened, "plugin_festival_icon.png");

    EXPECT_FALSE(test::writeScreenshot(world.host(), "plugins_bar_badge_white.png").empty());
}

// An icon named by a URL comes from the web, over https as over http (the
// configured hosts are all https); any other name is the package's image.
TEST_F(MasterTest, BarIconsComeFromTheirURLsOrFromThePackage)
{
    // The served picture is 6 points wide at scale 1, so its width shows whether the button got
    // the downloaded image.
    auto context = GraphicsContext::makeImageContext(CGSizeMake(6, 3), 1, true);
    context->fillRect(CGRectMake(0, 0, 6, 3));
    Bytes png = UIImagePNGRepresentation(context->makeImage());
    const std::string picture(png.begin(), png.end());
    test::TlsPeer secure;
    secure.route("/icon.png", picture);
    // The server's certificate is written to a file and its path stored under the key for the HTTP
    // client's CA file, so that the client can verify the loopback server.
    const std::string authority = world.world().temporaryPath() + "/loopback-ca.pem";
    secure.writeCertificate(authority);
    NSUserDefaults::standardUserDefaults().setObject(Value(authority), kHttpCaFileKey);
    test::FakePeer plain;
    plain.route("/icon.png", test::FakeReply::text(picture, "image/png"));
    plain.start();
    // The icons' servers are ones the package names, reachable here.
    test::ScopedServerHost secureHost(ServerHosts::content, "https://127.0.0.1:" + std::to_string(secure.port()));
    test::ScopedServerHost plainHost(ServerHosts::pluginData, plain.host());

    struct Case {
        const char* name;
        std::string icon;
        CGFloat width; // of the image the button shows
    };
    auto master = makeMaster();
    auto packaged = UIImage::imageNamed("plugin_birthday_icon.png");
    ASSERT_TRUE(packaged);
    const Case cases[] = {
        { "https", secure.url("/icon.png"), 6 },
        { "http", plain.url("/icon.png"), 6 },
        { "the package's image", "plugin_birthday_icon.png", packaged->size().width },
    };
    auto plugin = std::make_shared<BarPlugin>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Memory and disk are both emptied, because a picture left by an earlier run would be
        // shown without a request and the count of hits at the end would be wrong.
        ImageCache::shared().clearMemory();
        ImageCache::shared().clearDisk();
        master->setPluginsBarSource([&](NSDate) {
            return ValueArray { Value(ValueDictionary { { "plugin", plugin->asValue() }, { "showIcon", Value(c.icon) } }) };
        });
        master->loadPluginsBar(NSDate::date());
        waitForBar(*master);
        std::shared_ptr<PluginButton> button;
        for (const auto& view : master->pluginsBar()->subviews())
            if (auto found = std::dynamic_pointer_cast<PluginButton>(view))
                button = found;
        ASSERT_TRUE(button);
        // A finished bar doesn't mean a finished download: the icon arrives later, so the button
        // is watched separately.
        RunLoop::main().runUntil([&] { return button->imageForState(UIControlStateNormal) != nullptr; }, test::kHangGuard);
        auto image = button->imageForState(UIControlStateNormal);
        ASSERT_TRUE(image) << "the button stays blank";
        EXPECT_EQ(image->size().width, c.width);
    }
    // Shows that the https icon really came from the TLS server, and that it was fetched once.
    EXPECT_EQ(secure.hits("/icon.png"), 1);
}

TEST(PluginButtonBadge, ImageByNumberAndKeptUntilRemoved)
{
    test::TestWorld world;
    struct Case {
        std::int32_t number;
        const char* image;
    };
    // The number of digits picks the image: 9 takes the first, 10 to 99 the second, 100 to 999 the
    // third. From 1000 there is none and the badge is sized by its text.
    const Case cases[] = {
        { 9, "plugins_bar_badge_1.png" },
        { 10, "plugins_bar_badge_2.png" },
        { 99, "plugins_bar_badge_2.png" },
        { 100, "plugins_bar_badge_3.png" },
        { 999, "plugins_bar_badge_3.png" },
        { 1000, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        PluginButton button(CGRectMake(8, 10, 44, 40));
        button.setBadgeNum(c.number);
        auto badge = button.badge();
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->tag(), PluginButton::badgeTag);
        EXPECT_EQ(badge->superview(), &button);
        EXPECT_EQ(badge->titleForState(UIControlStateNormal), std::to_string(c.number));
        // The centre is in the button's own coordinates, so the button's origin of (8, 10) plays
        // no part.
        EXPECT_EQ(badge->center(), CGPointMake(34, 5));
        auto image = c.image ? UIImage::imageNamed(c.image) : nullptr;
        EXPECT_EQ(badge->currentBackgroundImage(), image);
        if (image) {
            EXPECT_EQ(badge->bounds().size, image->size()) << "fitted to its image";
        } else {
            EXPECT_GT(badge->bounds().size.width, 0) << "fitted to its number";
        }

        // Another number above 0 leaves the badge as it is; 0 removes it.
        button.setBadgeNum(c.number + 1);
        EXPECT_EQ(button.badge(), badge);
        EXPECT_EQ(badge->titleForState(UIControlStateNormal), std::to_string(c.number));
        // The stored number moves on although the title doesn't: after 9 and then 10, badgeNum()
        // is 10 while the badge still reads "9".
        EXPECT_EQ(button.badgeNum(), c.number + 1);
        button.setBadgeNum(0);
        EXPECT_FALSE(button.badge());
        // The local pointer keeps the removed badge alive, which lets the test see that it has
        // left its button.
        EXPECT_FALSE(badge->superview());
        // A negative number counts like 0 and must not bring up a badge.
        button.setBadgeNum(-3);
        EXPECT_FALSE(button.badge());
    }
}

TEST(MasterPageDots, PageFollowsTheBarsOffset)
{
    struct Case {
        CGFloat offset;
        CGFloat contentWidth;
        int pages;
        int page;
    };
    // The page changes half way across a 320-point page: 159 is still page 0 and 160 is page 1,
    // then 479 is page 1 and 480 is page 2.
    const Case cases[] = {
        { 0, 960, 3, 0 },
        { 159, 960, 3, 0 },
        { 160, 960, 3, 1 },
        { 479, 960, 3, 1 },
        { 480, 960, 3, 2 },
        { 640, 960, 3, 2 },
        { 320, 640, 2, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(MasterViewController::pageOfOffset(c.offset, 320, c.contentWidth, 320, c.pages), c.page);
    }
}

TEST_F(MasterTest, TheSideMenuDimsTheScreen)
{
    auto master = makeMaster();
    // A borrowed pointer; the window keeps the container alive for the length of the test.
    auto* container = dynamic_cast<RevealSideViewController*>(world.window().rootViewController().get());
    ASSERT_TRUE(container);
    master->revealRightSidebar();
    world.settle();
    EXPECT_EQ(container->sideDirectionOpened(), RevealSide::Right);
    EXPECT_EQ(container->sideViewController(), master->rightSidebarViewController());
    auto cover = master->coverBtn();
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->superview(), master->view().get());
    EXPECT_DOUBLE_EQ(cover->alpha(), 0.5);

    struct Case {
        CGFloat visible;
        CGFloat alpha;
    };
    // The cover's alpha falls in a straight line from 0.5 at 90 visible points to 0 at 320: at 205
    // it is 0.5 * (320 - 205) / 230 = 0.25. Below 90 it stays at 0.5, as the case of 40 shows.
    for (const Case& c : { Case { 205, 0.25 }, Case { 320, 0 }, Case { 90, 0.5 }, Case { 40, 0.5 } }) {
        SCOPED_TRACE(c.visible);
        master->didPanCentre(*container, c.visible);
        EXPECT_NEAR(cover->alpha(), c.alpha, 1e-9);
    }

    master->coverBtnTapped();
    world.settle();
    EXPECT_EQ(container->sideDirectionOpened(), RevealSide::None);
    // The controller lets go of the cover when the menu closes; the test's own pointer still holds
    // it, so its removal from the view can be checked as well.
    EXPECT_FALSE(master->coverBtn());
    EXPECT_FALSE(cover->superview());
}

}
}
