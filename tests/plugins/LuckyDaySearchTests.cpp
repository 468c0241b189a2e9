/*
 * Drives the lucky-day search through a headless host and reads back what the user would see. A
 * table of almanac days is loaded into a test world, the search tab's view is laid over its root,
 * and a test then either sets the conditions directly or taps the condition rows and their
 * pickers. The query turns those conditions into a list of found days, which the tests read as
 * sorted day codes, as table rows and as the count line. Animations and queued work have to settle
 * between an action and the checks, except where a test times the animation itself.
 */
#include "platform/host/HeadlessHost.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UISegmentedControl.h"
#include "plugins/almanac/AlmanacHosts.h"
#include "plugins/almanac/AlmanacPickerView.h"
#include "plugins/almanac/LuckyDayView.h"
#include "shell/TimePickerView.h"
#include "tests/plugins/AlmanacTestSupport.h"
#include "tests/support/NamedSkins.h"
#include "platform/graphics/TextMeasurer.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"
#include "views/CalendarMonthViewDelegate.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace daymark {
namespace {

using test::localTime;

// Around the clock's day, Friday 2012-12-21.
const std::vector<test::AlmanacDay> kDays {
    { 20121219, "出行", "嫁娶" },
    { 20121220, "出行 祭祀", "诸事不宜" },
    { 20121221, "嫁娶 出行", "动土", "狗", "南", "定", "庚戌", "厨灶栖 外正东" },
    { 20121222, "祭祀 出行", "嫁娶 安葬" },
    { 20121223, "嫁娶 出行", "开市" },
    { 20121225, "嫁娶 祭祀", "出行" },
    { 20121230, "沐浴", "嫁娶" },
};

// Packs a date into decimal digits so that numeric order is date order: 2012, 12, 21 gives
// 20121221, the form the days in kDays are written in.
int dayCode(int year, int month, int day)
{
    return year * 10000 + month * 100 + day;
}
// Uses the calendar fields alone, so two times on the same day give the same code.
int dayCode(NSDate date)
{
    const DateInformation day = dateInformation(date);
    return dayCode(day.year, day.month, day.day);
}

class LuckyDaySearch {
public:
    explicit LuckyDaySearch(int skin = SkinManager::White)
        : world(kDays, skin)
    {
        world.root->addSubview(host->view());
        view = host->search();
        world.settle();
    }

    HeadlessHost& ui() { return world.skins.host(); }
    // Sets the conditions straight on the view, without the pickers, and runs the query. Type "y"
    // looks in the suits text (宜) and "j" in the avoids text (忌). Both ends of the range belong to
    // it, so passing the same day twice searches that one day.
    void search(NSDate start, NSDate end, const char* activity = "嫁娶", const char* type = "y")
    {
        view->setStartDate(start);
        view->setEndDate(end);
        view->setConditionStr(activity);
        view->setTypeStr(type);
        // The condition rows are reloaded so that a test reading their cells sees this search's
        // dates and activity.
        view->dateBtnsVw()->reloadData();
        view->doQuery();
        world.settle();
    }
    // The days found, as yyyymmdd.
    std::vector<int> found() const
    {
        std::vector<int> days;
        // A result without a date falls back to a default NSDate instead of dereferencing an empty
        // optional, so it shows up as a wrong code in the comparison.
        for (const auto& day : view->resultArr())
            days.push_back(dayCode(day["date"].date() ? *day["date"].date() : NSDate {}));
        // Sorted so that the expectations do not depend on the order in which the list shows the
        // days.
        std::sort(days.begin(), days.end());
        return days;
    }
    std::shared_ptr<UITableViewCell> row(UITableView& table, int index)
    {
        return table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(index, 0));
    }
    // Picks a date in the picker that a condition row opened, and confirms.
    void pickDate(int conditionRow, NSDate date)
    {
        // Row 0 holds the start and row 1 the end; the picker carries the same number as its type,
        // which is how the check below tells that it opened for the tapped row.
        world.tapRow(*view->dateBtnsVw(), conditionRow);
        world.settle();
        auto picker = host->datePicker();
        // A failed assert returns from this method alone; the calling test goes on to its own
        // checks.
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->type(), conditionRow);
        picker->datePicker()->setDate(date);
        ui().tap(*ui().findByText("确定"));
        world.settle();
        EXPECT_FALSE(picker->superview()) << "the picker leaves after a confirm";
    }

    // Declared before the host, so it is built first and destroyed last: the controller lives
    // wholly inside this world.
    test::AlmanacWorld world;
    // The search tab's host, over the root as over the almanac home.
    std::shared_ptr<LuckyDayViewController> host = std::make_shared<LuckyDayViewController>();
    std::shared_ptr<LuckyDayView> view;
};

// Before a search the count line is empty, which differs from a search that found nothing: that
// one says 共0天.
TEST(LuckyDaySearch, OpensOnTodayAndTheWeddingWithoutSearching)
{
    LuckyDaySearch s;
    EXPECT_TRUE(s.view->resultArr().empty());
    EXPECT_EQ(s.view->resultVw()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(s.view->resultLbl()->text(), "");
    EXPECT_TRUE(isSameDay(s.view->startDate(), localTime(2012, 12, 21)));
    // The start is compared by calendar day, but the end has to equal the start exactly, hours
    // included.
    EXPECT_EQ(s.view->endDate(), s.view->startDate());
    EXPECT_EQ(s.view->conditionStr(), "嫁娶");
    EXPECT_EQ(s.view->typeStr(), "y");
    struct Case {
        int row;
        const char* text;
        const char* detail;
    };
    const Case cases[] = {
        { 0, "2012-12-21 十一月初九 星期五", "开始" },
        { 1, "2012-12-21 十一月初九 星期五", "结束" },
        { 2, "宜（嫁娶）", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        auto cell = s.row(*s.view->dateBtnsVw(), c.row);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->textLabel()->text(), c.text);
        EXPECT_EQ(cell->detailTextLabel()->text(), c.detail);
        EXPECT_EQ(s.view->dateBtnsVw()->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(c.row, 0)).size.height, 50);
    }
}

TEST(LuckyDaySearch, ARangeOfOneDayFindsThatDayOrNothing)
{
    struct Case {
        const char* name;
        NSDate day;
        const char* type;
        const char* line;
        std::size_t rows;
    };
    // The 22nd lists 嫁娶 under avoids, so the same day gives 0 rows for "y" and 1 for "j", even at
    // 23:59. The 24th has no almanac row at all and still gets a count line with 0.
    const Case cases[] = {
        { "suits the wedding", localTime(2012, 12, 21, 10), "y", "宜：嫁娶的日子共1天", 1 },
        { "does not", localTime(2012, 12, 22, 10), "y", "宜：嫁娶的日子共0天", 0 },
        { "avoids it", localTime(2012, 12, 22, 23, 59), "j", "忌：嫁娶的日子共1天", 1 },
        { "no almanac that day", localTime(2012, 12, 24), "y", "宜：嫁娶的日子共0天", 0 },
    };
    // One view serves all the cases, so a search has to replace the result before it: the second
    // case goes from one row to none.
    LuckyDaySearch s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.search(c.day, c.day, "嫁娶", c.type);
        EXPECT_EQ(s.view->resultLbl()->text(), c.line);
        EXPECT_EQ(s.view->resultVw()->numberOfRowsInSection(0), int(c.rows));
    }
}

TEST(LuckyDaySearch, PickedDatesKeepTheRangeInOrder)
{
    LuckyDaySearch s;
    // An end before the start becomes the start, and that one day is searched.
    s.search(localTime(2012, 12, 23), localTime(2012, 12, 30));
    // Within the 23rd to the 30th the wedding suits the 23rd and the 25th; the 30th lists it under
    // avoids.
    EXPECT_EQ(s.found(), (std::vector<int> { dayCode(2012, 12, 23), dayCode(2012, 12, 25) }));
    s.pickDate(1, localTime(2012, 12, 21));
    EXPECT_TRUE(isSameDay(s.view->endDate(), localTime(2012, 12, 23)));
    EXPECT_EQ(s.found(), std::vector<int> { dayCode(2012, 12, 23) });
    EXPECT_EQ(s.view->resultLbl()->text(), "宜：嫁娶的日子共1天");
    EXPECT_EQ(s.row(*s.view->dateBtnsVw(), 1)->textLabel()->text(), "2012-12-23 十一月十一 星期日");

    // A start after the end becomes the end; the list stays as it was.
    s.search(localTime(2012, 12, 21), localTime(2012, 12, 22));
    EXPECT_EQ(s.found(), std::vector<int> { dayCode(2012, 12, 21) });
    s.pickDate(0, localTime(2012, 12, 25));
    EXPECT_TRUE(isSameDay(s.view->startDate(), localTime(2012, 12, 22)));
    // The range is now the 22nd alone, which does not suit the wedding. A search would have
    // emptied the list, so the 21st still being there shows that picking a start does not run one.
    EXPECT_EQ(s.found(), std::vector<int> { dayCode(2012, 12, 21) });
    EXPECT_EQ(s.view->resultLbl()->text(), "宜：嫁娶的日子共1天");
    EXPECT_EQ(s.row(*s.view->dateBtnsVw(), 0)->textLabel()->text(), "2012-12-22 十一月初十 星期六");

    // A start within the range is taken as picked, still without a search.
    s.pickDate(0, localTime(2012, 12, 19));
    EXPECT_TRUE(isSameDay(s.view->startDate(), localTime(2012, 12, 19)));
    EXPECT_EQ(s.found(), std::vector<int> { dayCode(2012, 12, 21) });
}

TEST(LuckyDaySearch, TheActivityPickerOpensOnTheConditionAndSwitchesToAvoid)
{
    struct Case {
        const char* name;
        const char* type;
        const char* activity;
        int segment;
        int row;
    };
    // The segment is 0 for suits and 1 for avoids; the row is the activity's place in the picker's
    // list, whose last row is 15.
    const Case cases[] = {
        { "as opened", "y", "嫁娶", 0, 0 },
        { "avoid, travel", "j", "出行", 1, 7 },
        { "suits, sweeping", "y", "扫舍", 0, 15 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so no picker from the case before is left over the screen.
        LuckyDaySearch s;
        s.search(localTime(2012, 12, 19), localTime(2012, 12, 31), c.activity, c.type);
        s.world.tapRow(*s.view->dateBtnsVw(), 2);
        s.world.settle();
        auto picker = s.host->almanacPicker();
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->yjSeg->selectedSegmentIndex(), c.segment);
        EXPECT_EQ(picker->almanacPicker->selectedRowInComponent(0), c.row);
        EXPECT_EQ(picker->almanacPicker->numberOfRowsInComponent(0), 16);
        // Finding the activity at position 0 is a starts-with test; the explanation may follow it
        // in the title.
        EXPECT_EQ(picker->pickerViewTitleForRowForComponent(*picker->almanacPicker, c.row, 0).rfind(c.activity, 0), 0u);
        EXPECT_EQ(picker->pickDateBBItm->title(), "请选择事项") << "it picks an activity";
        // Every explanation shows whole in its row: two lines at the most.
        for (int row = 0; row < 16; ++row) {
            auto label = std::dynamic_pointer_cast<UILabel>(picker->almanacPicker->viewForRow(row, 0));
            ASSERT_TRUE(label) << row;
            // Measured at the label's own width with ample height, so the result is the height the
            // wrapped text needs, which then has to fit the frame.
            const CGSize text = measureText(label->text(), *label->font(),
                CGSizeMake(label->frame().size.width, 1000), UILineBreakMode::WordWrap, 0);
            EXPECT_LE(text.height, label->frame().size.height) << label->text();
            EXPECT_GE(label->numberOfLines(), 2) << label->text();
        }
        // Up over 0.3 s: the panel ends at the bottom of the screen.
        EXPECT_DOUBLE_EQ(picker->maskBtn->alpha(), 0.5);
        EXPECT_EQ(CGRectGetMaxY(picker->pickerVw->frame()), 460);
    }

    // Avoid the wedding: the days whose avoid text holds the word.
    LuckyDaySearch s;
    s.search(localTime(2012, 12, 19), localTime(2012, 12, 31));
    s.world.tapRow(*s.view->dateBtnsVw(), 2);
    s.world.settle();
    auto picker = s.host->almanacPicker();
    ASSERT_TRUE(picker);
    // Converted to window coordinates so that the tap lands on the drawn segment and passes
    // through touch handling, rather than setting the index directly.
    const CGRect avoid = picker->yjSeg->convertRectToView(picker->yjSeg->rectForSegment(1), nullptr);
    s.ui().tap(CGPointMake(CGRectGetMidX(avoid), CGRectGetMidY(avoid)));
    EXPECT_EQ(picker->yjSeg->selectedSegmentIndex(), 1);
    // No settle follows, because the removal timed below counts from this confirm; the new
    // conditions and results must already be there.
    s.ui().tap(*s.ui().findByText("确定"));
    EXPECT_EQ(s.view->typeStr(), "j");
    EXPECT_EQ(s.view->conditionStr(), "嫁娶");
    // The same range searched for "y" would give the 21st, 23rd and 25th, so these days come from
    // the avoids text.
    EXPECT_EQ(s.found(), (std::vector<int> { dayCode(2012, 12, 19), dayCode(2012, 12, 22), dayCode(2012, 12, 30) }));
    EXPECT_EQ(s.view->resultLbl()->text(), "忌：嫁娶的日子共3天");
    EXPECT_EQ(s.row(*s.view->dateBtnsVw(), 2)->textLabel()->text(), "忌（嫁娶）");
    // Removed 0.4 s after the host's cancel.
    s.ui().advanceClock(0.39);
    s.ui().runUntilIdle();
    // Just before the removal the mask has already faded out, yet the picker is still attached to
    // the root.
    EXPECT_EQ(picker->superview(), s.world.root.get());
    EXPECT_DOUBLE_EQ(picker->maskBtn->alpha(), 0);
    s.ui().advanceClock(0.02);
    s.ui().runUntilIdle();
    EXPECT_FALSE(picker->superview());
}

TEST(LuckyDaySearch, FoundDaysSayHowFarTheyAreFromToday)
{
    LuckyDaySearch s;
    s.search(localTime(2012, 12, 19), localTime(2012, 12, 23), "出行");
    ASSERT_EQ(s.found().size(), 5u);
    std::map<int, std::string> details;
    for (int index = 0; index < 5; ++index) {
        auto cell = s.row(*s.view->resultVw(), index);
        ASSERT_TRUE(cell);
        // A table row and the result with the same index describe the same day. Collecting the
        // texts by day code keeps the check free of the list's order.
        const Value& day = s.view->resultArr()[std::size_t(index)];
        details[dayCode(*day["date"].date())] = cell->detailTextLabel()->text();
    }
    const std::map<int, std::string> expected {
        { dayCode(2012, 12, 19), "2天前" },
        { dayCode(2012, 12, 20), "昨天" },
        { dayCode(2012, 12, 21), "今天" },
        { dayCode(2012, 12, 22), "明天" },
        { dayCode(2012, 12, 23), "2天后" },
    };
    EXPECT_EQ(details, expected);

    // Calendar days, whatever the hours.
    struct Case {
        const char* name;
        NSDate day;
        NSDate now;
        const char* text;
    };
    // The first pair is one minute apart and still reads as tomorrow; the second is one second
    // past midnight and stays today; the third is 7 days and 10 hours and counts as 7.
    const Case cases[] = {
        { "tomorrow, late tonight", localTime(2012, 12, 22), localTime(2012, 12, 21, 23, 59), "明天" },
        { "today at midnight", localTime(2012, 12, 21), localTime(2012, 12, 21, 0, 0, 1), "今天" },
        { "a week ago", localTime(2012, 12, 14), localTime(2012, 12, 21, 10), "7天前" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LuckyDayView::distanceText(c.day, c.now), c.text);
    }
}

TEST(LuckyDaySearch, AFoundDayOpensItsAlmanacLeftAligned)
{
    LuckyDaySearch s;
    s.search(localTime(2012, 12, 21), localTime(2012, 12, 21));
    s.world.tapRow(*s.view->resultVw(), 0);
    s.world.settle();
    EXPECT_FALSE(s.view->resultVw()->indexPathForSelectedRow());
    auto alerts = s.ui().findAll<UIAlertView>();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "2012年12月21日 十一月初九");
    // The lines follow the fields of the 21st in kDays, one labelled line for each field after the
    // date.
    EXPECT_EQ(alerts[0]->message(), "宜：嫁娶 出行\n忌：动土\n冲：狗\n煞：南\n成：定\n正冲：庚戌\n胎神：厨灶栖 外正东");
    EXPECT_EQ(alerts[0]->messageLabel()->textAlignment(), UITextAlignment::Left);
    EXPECT_TRUE(s.ui().findByText("确定"));
}

// The range, the activity, the count line and the found days read on what
// is drawn behind them in each skin.
TEST(LuckyDaySearch, ScreenshotsAndContrast)
{
    for (const auto& skin : test::kAllSkins) {
        SCOPED_TRACE(skin.name);
        LuckyDaySearch s(skin.skin);
        s.search(localTime(2012, 12, 19), localTime(2012, 12, 31), "出行");
        // The lower bound keeps the check from passing on a screen that drew hardly any text.
        EXPECT_GE(test::expectAllTextReadable(s.ui(), *s.view), 8);
        EXPECT_FALSE(test::writeScreenshot(s.ui(), std::string("lucky_day_search_") + skin.name + ".png").empty());
    }
}

}
}
