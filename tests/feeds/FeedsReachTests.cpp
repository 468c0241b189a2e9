#include "Library/CalendarLib/DateHelpers.h"
#include "feeds/FeedViewController.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITableView.h"
#include "shell/UINavViewController.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/Screenshots.h"
#include "views/MasterViewController.h"
#include "views/DayViewController.h"
#include "views/MonthViewController.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

// Launched with the month screen's hint already seen.
class FeedsFromTheFirstScreen : public test::LaunchedAppTest {
protected:
    FeedsFromTheFirstScreen()
        : LaunchedAppTest([] { NSUserDefaults::standardUserDefaults().setBool(true, "month_view_show_hint"); })
    {
    }
};

// From the month screen: the menu button opens the side menu, whose day
// button shows the day screen, whose all-day row opens the feeds home on
// that day; offline it shows what was stored, at least the more row.
TEST_F(FeedsFromTheFirstScreen, TheDayScreensAllDayRowOpensTheFeedsHome)
{
    // The launch picture fades first.
    host().advanceClock(5);
    host().runUntilIdle();
    host().tap(CGPointMake(298, 44));
    host().advanceClock(1);
    host().runUntilIdle();
    // The side menu's first view button, "日".
    host().tap(CGPointMake(121, 102));
    host().advanceClock(1);
    host().runUntilIdle();
    host().window().layoutIfNeeded();

    auto& day = dynamic_cast<DayViewController&>(*app().masterVCtrl()->viewControllers()[2]);
    UITableView& table = *day.mainTableVw();
    const CGRect row = table.convertRectToView(
        table.rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, DayViewController::kAllDaySection)), nullptr);
    host().tap(CGPointMake(row.origin.x + 40, row.origin.y + row.size.height / 2));
    host().advanceClock(1);
    host().runUntilIdle();

    auto* feed = dynamic_cast<FeedViewController*>(app().navigationController()->topViewController().get());
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(getDatePart(feed->currentDate()), getDatePart(NSDate::date()));
    EXPECT_NE(host().findByText(FeedViewController::moreTitle), nullptr);
    test::writeScreenshot(host(), "feeds_reach_home.png");
}

}
}
