#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPageControl.h"
#include "tests/views/CalendarViewsTestSupport.h"
#include "views/MasterViewController.h"
#include "views/PluginScrollView.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

// A calendar screen that shows a fixed day and counts refreshes of the
// bar's row.
class FakeCalendarScreen : public UIViewController, public PluginsBarScreen {
public:
    NSDate pluginsBarDay() const override { return day; }
    void reloadPluginsBarRow() override { ++rowReloads; }
    void viewWillAppear(bool) override { ++appearances; }

    NSDate day { NSDate::date() };
    int rowReloads { 0 };
    int appearances { 0 };
};

const char* const screenNames[] = { "MonthViewController", "ListViewController", "DayViewController", "WeekViewController" };

class MasterTest : public ::testing::Test {
protected:
    MasterTest()
    {
        for (const char* name : screenNames) {
            ViewControllerRegistry::shared().registerClass(name, [this] {
                auto screen = std::make_shared<FakeCalendarScreen>();
                screens.push_back(screen);
                return screen;
            });
        }
        ViewControllerRegistry::shared().registerClass("RightSideViewController", [] { return std::make_shared<UIViewController>(); });
    }
    ~MasterTest() override
    {
        // The registry outlives the test: its builders must not keep this one.
        for (const char* name : screenNames)
            ViewControllerRegistry::shared().registerClass(name, [] { return std::shared_ptr<UIViewController>(); });
    }

    std::shared_ptr<MasterViewController> makeMaster()
    {
        auto container = MasterViewController::installInWindow(world.window());
        world.settle();
        auto navigation = std::dynamic_pointer_cast<UINavigationController>(container->rootViewController());
        return std::dynamic_pointer_cast<MasterViewController>(navigation->topViewController());
    }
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
    const Case cases[] = {
        { "nothing stored", std::nullopt, 0 },
        { "day screen", 2, 2 },
        { "week screen", 3, 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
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
    EXPECT_FALSE(bar->superview());
    EXPECT_EQ(master->pageControl()->frame(), CGRectMake(0, 48, 320, 12));
    EXPECT_TRUE(master->pageControl()->hidesForSinglePage());
    EXPECT_FALSE(master->shouldShowPluginsBar());
    EXPECT_EQ(bar->alpha(), 1);
    const NSDate today = getDatePart(NSDate::date());
    EXPECT_EQ(*bar->currentDate(), today);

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
        screen(c.index).day = today.dateByAddingTimeInterval(c.screenDayOffset);
        const NSDate before = *bar->currentDate();
        master->setSelectedIndex(c.index);
        EXPECT_EQ(bar->alpha() == 0, c.rebuilds) << "a build hides the bar until it is done";
        world.settle();
        EXPECT_EQ(*bar->currentDate(), c.rebuilds ? getDatePart(screen(c.index).day) : before);
        EXPECT_EQ(screen(1).rowReloads, c.listRowReloads);
        EXPECT_EQ(bar->alpha(), 1);
        EXPECT_FALSE(master->shouldShowPluginsBar());
    }

    // The notification rebuilds the bar for the day it already shows.
    const NSDate shown = *bar->currentDate();
    NSNotificationCenter::defaultCenter().postNotificationName("reloadPluginsScrollVw");
    EXPECT_EQ(bar->alpha(), 0);
    world.settle();
    EXPECT_EQ(*bar->currentDate(), shown);
}

TEST(MasterPageDots, PageFollowsTheBarsOffset)
{
    struct Case {
        CGFloat offset;
        CGFloat contentWidth;
        int pages;
        int page;
    };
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
    for (const Case& c : { Case { 205, 0.25 }, Case { 320, 0 }, Case { 90, 0.5 }, Case { 40, 0.5 } }) {
        SCOPED_TRACE(c.visible);
        master->didPanCentre(*container, c.visible);
        EXPECT_NEAR(cover->alpha(), c.alpha, 1e-9);
    }

    master->coverBtnTapped();
    world.settle();
    EXPECT_EQ(container->sideDirectionOpened(), RevealSide::None);
    EXPECT_FALSE(master->coverBtn());
    EXPECT_FALSE(cover->superview());
}

}
}
