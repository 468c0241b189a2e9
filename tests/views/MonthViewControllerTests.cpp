#include "views/MonthViewController.h"

#include "platform/host/HeadlessHost.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"
#include "tests/views/CalendarViewsTestSupport.h"
#include "views/CalendarMonthView.h"
#include "views/MonthTileView.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

std::string labelText(UIView& root, int tag)
{
    auto* label = dynamic_cast<UILabel*>(root.viewWithTag(tag).get());
    return label ? label->text() : std::string("<no label>");
}

TEST(MonthViewController, ShowsTheMonthFollowsTapsAndSwipesAndReturnsToToday)
{
    test::CalendarWorld world(test::may15th2012);
    auto screen = std::make_shared<MonthViewController>();
    world.window().setRootViewController(screen);
    world.settle();
    UIView& root = *screen->view();
    EXPECT_EQ(labelText(root, 101), "2012年5月");
    EXPECT_EQ(labelText(root, 103), "2012年05月15日 星期二");
    EXPECT_NE(labelText(root, 104).find("农历"), std::string::npos);

    // 21 May 2012 is the first day of the leap fourth month.
    auto tile = screen->monthView()->tileOfDay(21);
    ASSERT_TRUE(tile);
    world.host().tap(*tile);
    world.settle();
    EXPECT_EQ(labelText(root, 103), "2012年05月21日 星期一");
    EXPECT_NE(labelText(root, 104).find("闰四月初一"), std::string::npos) << labelText(root, 104);

    world.host().swipe(CGPointMake(160, 150), SwipeDirection::Left);
    world.settle();
    EXPECT_EQ(labelText(root, 101), "2012年6月");

    auto* today = dynamic_cast<UIButton*>(root.viewWithTag(102).get());
    ASSERT_TRUE(today);
    world.host().tap(*today);
    world.settle();
    EXPECT_EQ(labelText(root, 101), "2012年5月");
    EXPECT_EQ(labelText(root, 103), "2012年05月15日 星期二");
}

TEST(MonthViewController, IsMadeByNameForTheMasterScreen)
{
    test::CalendarWorld world(test::may15th2012);
    MonthViewController::registerScreen();
    EXPECT_TRUE(dynamic_cast<MonthViewController*>(
        ViewControllerRegistry::shared().controllerWithClassName("MonthViewController").get()));
}

}
}
