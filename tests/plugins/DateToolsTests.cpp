/*
 * Runs four date tools (day count, date offset, weekday with week number, solar-lunar conversion)
 * inside their hosts. ToolScreen builds the world, host and tool for one skin, and its helpers tap
 * rows, confirm pickers and press the query as a user would. Tests of the sums set the inputs,
 * query, and compare the result line with its exact text; a changed input must leave that line
 * alone until the next query. Other tests go through the skins and check layout, the keyboard,
 * text contrast and screenshots.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIPickerView.h"
#include "plugins/date_tools/CalcDateView.h"
#include "plugins/date_tools/CalcSLView.h"
#include "plugins/date_tools/CalcWeekdayView.h"
#include "plugins/date_tools/DateToolHosts.h"
#include "plugins/date_tools/DayCountView.h"
#include "plugins/date_tools/LunarPickerView.h"
#include "shell/CustomSwitch.h"
#include "shell/TimePickerView.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/Dates.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

using test::localTime;

// The date-calculator home's tab host of each tool.
template<class Tool> struct HostOf;
// The primary template has no body, so a ToolScreen of a tool without a specialisation here does
// not compile.
template<> struct HostOf<DayCountView> { using type = DayCountViewController; };
template<> struct HostOf<CalcDateView> { using type = CalcDateViewController; };
template<> struct HostOf<CalcWeekdayView> { using type = CalcWeekdayViewController; };
template<> struct HostOf<CalcSLView> { using type = CalcSLViewController; };

// One tool in the skins world at 2012-12-21 10:00 (a Friday), under the
// home's header where its host places it.
template<class Tool>
class ToolScreen {
public:
    // The members are already built at this point, in their declared order. The skin is chosen
    // before the background colour is read and the host's view is asked for, and the tool is taken
    // from the host after its view.
    explicit ToolScreen(int skin = SkinManager::White)
    {
        skins.app->index = skin;
        root->setBackgroundColor(SkinManager::contentViewBgColor());
        root->addSubview(host->view());
        tool = host->tool();
        settle();
    }

    HeadlessHost& ui() { return skins.host(); }
    void settle()
    {
        skins.settle();
        ui().snapshot();
    }
    // Section comes first here but row first in NSIndexPath. Section 0 holds the input rows and
    // section 1 the query row.
    std::shared_ptr<UITableViewCell> cell(int section, int row)
    {
        return tool->dateBtnsVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, section));
    }
    std::string rowText(int row) { return cell(0, row)->textLabel()->text(); }
    // A failing ASSERT leaves this helper only; the test that called it goes on with its next
    // line.
    void tapRow(int section, int row)
    {
        auto found = cell(section, row);
        ASSERT_TRUE(found);
        ui().tap(*found);
        settle();
    }
    void query() { tapRow(1, 0); }
    std::string result() const { return tool->resuleLbl()->text(); }
    // Picks a Gregorian date in the picker that the row opens.
    void pickDate(int row, NSDate date)
    {
        // The tap makes the host open its picker, so it has to come before datePicker() is asked
        // for.
        tapRow(0, row);
        auto picker = host->datePicker();
        ASSERT_TRUE(picker);
        lastPicker = picker;
        picker->datePicker()->setDate(date);
        ui().tap(*ui().findByText("确定"));
        settle();
    }

    // Declared first because root's initialiser needs its window. Members are destroyed in reverse
    // order, so the world also outlasts this object's hold on the view, host and tool.
    test::SkinWorld skins;
    // Starts at y 20 and is 460 points high, so its bottom edge is at 480 in the window, the limit
    // that the keyboard test holds the result line to.
    std::shared_ptr<UIView> root = [this] {
        auto view = std::make_shared<UIView>(CGRectMake(0, 20, 320, 460));
        skins.window().addSubview(view);
        return view;
    }();
    // The tab's host over the root, as over the home.
    std::shared_ptr<typename HostOf<Tool>::type> host = std::make_shared<typename HostOf<Tool>::type>();
    std::shared_ptr<Tool> tool;
    // The date picker of the last pickDate, kept after it has closed.
    std::shared_ptr<TimePickerView> lastPicker;
};

// The start day is left out and the end day counted, whichever way the dates run. Friday 21 to
// Monday 24 counts Saturday, Sunday and Monday: 3 days, 1 workday. Sunday 23 back to Friday 21
// counts Saturday and Friday: 2 days, 1 workday.
TEST(DayCount, CountsCalendarDaysAndTheWorkdaysAmongThem)
{
    struct Case {
        const char* name;
        NSDate start;
        NSDate end;
        const char* line;
    };
    // 2012-12-17 is a Monday.
    const Case cases[] = {
        { "same day", localTime(2012, 12, 17), localTime(2012, 12, 17), "相隔0天，其中0个工作日" },
        { "Monday to next Monday", localTime(2012, 12, 17), localTime(2012, 12, 24), "相隔7天，其中5个工作日" },
        { "and swapped", localTime(2012, 12, 24), localTime(2012, 12, 17), "相隔7天，其中5个工作日" },
        { "Friday to Saturday", localTime(2012, 12, 21), localTime(2012, 12, 22), "相隔1天，其中0个工作日" },
        { "Friday to Monday", localTime(2012, 12, 21), localTime(2012, 12, 24), "相隔3天，其中1个工作日" },
        { "Monday back to Friday", localTime(2012, 12, 24), localTime(2012, 12, 21), "相隔3天，其中1个工作日" },
        { "Saturday to Saturday", localTime(2012, 12, 22), localTime(2012, 12, 29), "相隔7天，其中5个工作日" },
        { "Sunday to Monday", localTime(2012, 12, 23), localTime(2012, 12, 24), "相隔1天，其中1个工作日" },
        { "Sunday back to Friday", localTime(2012, 12, 23), localTime(2012, 12, 21), "相隔2天，其中1个工作日" },
        { "a century", localTime(1901, 1, 1), localTime(2001, 1, 1), "相隔36525天，其中26089个工作日" },
        // Clocks went forward on 1988-04-10: a day of 23 hours is still a day.
        { "over daylight saving", localTime(1988, 1, 1), localTime(1988, 6, 1), "相隔152天，其中108个工作日" },
    };
    ToolScreen<DayCountView> s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The setters take the dates as given, an end before the start too; it is picking in the
        // rows that keeps them in order, as the next test shows. In the 1988 case elapsed time
        // divided by 24 hours and rounded down would give 151 days instead of 152.
        s.tool->setStartDate(c.start);
        s.tool->setEndDate(c.end);
        s.query();
        EXPECT_EQ(s.result(), c.line);
    }
}

TEST(DayCount, RowsShowTheDatesAndOnlyAQueryChangesTheResult)
{
    ToolScreen<DayCountView> s;
    EXPECT_EQ(s.result(), "");
    EXPECT_EQ(s.rowText(0), "2012-12-21 十一月初九 星期五");
    EXPECT_EQ(s.cell(0, 1)->detailTextLabel()->text(), "截止日期");
    s.pickDate(1, localTime(2012, 12, 24, 15));
    // Type 1 belongs to the picker of the end row, and type 0, checked further down, to that of
    // the start row.
    EXPECT_EQ(s.lastPicker->type(), 1);
    EXPECT_EQ(s.rowText(1), "2012-12-24 十一月十二 星期一");
    EXPECT_EQ(s.result(), "");
    s.query();
    EXPECT_EQ(s.result(), "相隔3天，其中1个工作日");

    // An end before the start becomes the start; a start after the end
    // becomes the end.
    s.pickDate(1, localTime(2012, 12, 1));
    EXPECT_TRUE(isSameDay(s.tool->endDate(), localTime(2012, 12, 21)));
    s.query();
    EXPECT_EQ(s.result(), "相隔0天，其中0个工作日");
    // The end moves to the 28th first, so that 5 January lies past it and the start has to stop at
    // the 28th.
    s.pickDate(1, localTime(2012, 12, 28));
    s.pickDate(0, localTime(2013, 1, 5));
    EXPECT_EQ(s.lastPicker->type(), 0);
    EXPECT_TRUE(isSameDay(s.tool->startDate(), localTime(2012, 12, 28)));
}

TEST(CalcDate, MovesByDaysOrWorkdays)
{
    struct Case {
        const char* name;
        NSDate base;
        const char* days;
        int segment; // 0 before, 1 after
        bool workdays;
        const char* line;
    };
    // 2012-12-17 is a Monday.
    const Case cases[] = {
        { "empty field", localTime(2012, 12, 21, 10), "", 1, true, "2012年12月21日" },
        { "no number", localTime(2012, 12, 21, 10), "x", 0, false, "2012年12月21日" },
        { "Fri +1 wd", localTime(2012, 12, 21, 10), "1", 1, true, "2012年12月24日" },
        { "Mon -1 wd", localTime(2012, 12, 24, 10), "1", 0, true, "2012年12月21日" },
        { "Mon +5 wd", localTime(2012, 12, 17, 10), "5", 1, true, "2012年12月24日" },
        { "Wed +4 wd", localTime(2012, 12, 19, 10), "4", 1, true, "2012年12月25日" },
        { "Sat +1 wd", localTime(2012, 12, 22, 10), "1", 1, true, "2012年12月24日" },
        { "Sun -1 wd", localTime(2012, 12, 23, 10), "1", 0, true, "2012年12月21日" },
        { "Mon +11 wd", localTime(2012, 12, 17, 10), "11", 1, true, "2013年01月01日" },
        // A negative count steps the other way, workdays too.
        { "Mon -1 wd after", localTime(2012, 12, 24, 10), "-1", 1, true, "2012年12月21日" },
        { "-3 days before", localTime(2012, 12, 21, 10), "-3", 0, false, "2012年12月24日" },
        { "switch off, Mon +7", localTime(2012, 12, 17, 10), "7", 1, false, "2012年12月24日" },
        { "999999 days", localTime(2012, 12, 21, 10), "999999", 1, false, "4750年11月17日" },
        { "999999 wd", localTime(2012, 12, 21, 10), "999999", 1, true, "5846年01月15日" },
        // Over the spring-forward of 1991-04-14 and back, from midnight.
        { "over daylight saving", localTime(1991, 4, 1), "30", 1, false, "1991年05月01日" },
        { "back over it", localTime(1991, 5, 1), "30", 0, false, "1991年04月01日" },
    };
    ToolScreen<CalcDateView> s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The step has to go by calendar days. Thirty times 24 hours back from midnight on 1 May
        // 1991 would reach 23:00 on 31 March, because one day in between has 23 hours.
        s.tool->setStartDate(c.base);
        s.tool->numFld()->setText(c.days);
        s.tool->cSeg()->setSelectedIdx(c.segment);
        s.tool->cSwitch()->setOn(c.workdays);
        s.query();
        EXPECT_EQ(s.result(), c.line);
    }
}

TEST(CalcDate, TheFieldTakesSixCharactersAndAPickedBaseWaitsForTheQuery)
{
    ToolScreen<CalcDateView> s;
    EXPECT_FALSE(s.tool->cSwitch()->isOn());
    EXPECT_EQ(s.tool->cSeg()->getSelectedIdx(), 0);
    EXPECT_EQ(s.rowText(2), "除去周六周日");
    s.ui().tap(*s.tool->numFld());
    // The characters go in one by one and the seventh is refused. Deleting one makes room again,
    // so 12345 then takes the 9.
    for (const char* typed : { "1", "2", "3", "4", "5", "6", "7" })
        s.tool->numFld()->insertText(typed);
    EXPECT_EQ(s.tool->numFld()->text(), "123456");
    s.tool->numFld()->deleteBackward();
    s.tool->numFld()->insertText("9");
    EXPECT_EQ(s.tool->numFld()->text(), "123459");

    s.tool->numFld()->setText("3");
    s.pickDate(0, localTime(2013, 1, 31));
    EXPECT_EQ(s.rowText(0), "2013年01月31日");
    EXPECT_EQ(s.result(), "");
    // The segment still stands at 0, before, and the switch is off, so 3 calendar days are taken
    // off: 31 January becomes 28 January.
    s.query();
    EXPECT_EQ(s.result(), "2013年01月28日");
}

// Week 1 is the one holding 1 January, however short, and a new week starts on each first weekday.
// In 2012 with Monday first, week 1 is Sunday 1 January alone; days 2 to 365 fill weeks 2 to 53,
// so day 366 falls in week 54.
TEST(CalcWeekday, WeeksHold1JanuaryAndStartOnTheUsersFirstWeekday)
{
    struct Case {
        const char* name;
        NSDate date;
        int firstWeekday; // 0 Monday, else Sunday
        const char* line;
    };
    const Case cases[] = {
        { "1 January", localTime(2012, 1, 1, 23, 30), 0, "2012年第1周星期日  第1天" },
        { "1 January, Sunday first", localTime(2012, 1, 1), 1, "2012年第1周星期日  第1天" },
        // 2012-01-01 is a Sunday.
        { "2 January, Monday first", localTime(2012, 1, 2), 0, "2012年第2周星期一  第2天" },
        { "2 January, Sunday first", localTime(2012, 1, 2), 1, "2012年第1周星期一  第2天" },
        // 2014-01-01 is a Wednesday.
        { "5 January, Monday first", localTime(2014, 1, 5), 0, "2014年第1周星期日  第5天" },
        { "5 January, Sunday first", localTime(2014, 1, 5), 1, "2014年第2周星期日  第5天" },
        { "31 December, leap year", localTime(2012, 12, 31, 23, 59), 0, "2012年第54周星期一  第366天" },
        { "31 December", localTime(2013, 12, 31), 1, "2013年第53周星期二  第365天" },
        { "after the spring-forward", localTime(1988, 6, 1), 0, "1988年第23周星期三  第153天" },
    };
    ToolScreen<CalcWeekdayView> s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written for every case, since one screen serves them all and the setting of the case
        // before would otherwise still hold.
        NSUserDefaults::standardUserDefaults().setInteger(c.firstWeekday, "first_weekday");
        s.tool->setCurrentDate(c.date);
        s.query();
        EXPECT_EQ(s.result(), c.line);
    }
}

TEST(CalcWeekday, APickedDateShowsInTheRowAndWaitsForTheQuery)
{
    ToolScreen<CalcWeekdayView> s;
    EXPECT_EQ(s.rowText(0), "2012年12月21日");
    s.pickDate(0, localTime(2012, 1, 2));
    EXPECT_EQ(s.rowText(0), "2012年01月02日");
    EXPECT_EQ(s.result(), "");
    // Week 2 shows that Monday counts as the first weekday while the test sets none; with Sunday
    // first, 2 January 2012 would still be in week 1.
    s.query();
    EXPECT_EQ(s.result(), "2012年第2周星期一  第2天");
}

TEST(CalcSL, ConvertsEitherWayAndShowsTheOtherCalendarOnQuery)
{
    struct Case {
        const char* name;
        NSDate date;
        const char* gregorian;
        const char* lunar;
    };
    // Outside the table the lunar text is empty, both as row and as result, while the Gregorian
    // text is still given in both directions.
    const Case cases[] = {
        { "today", localTime(2012, 12, 21, 10), "2012年12月21日", "农历2012年十一月初九" },
        { "leap month", localTime(2012, 5, 21), "2012年05月21日", "农历2012年闰四月初一" },
        { "new year", localTime(2013, 2, 10), "2013年02月10日", "农历2013年正月初一" },
        { "before the table", localTime(1899, 12, 31), "1899年12月31日", "" },
        { "after the table", localTime(2050, 1, 23), "2050年01月23日", "" },
    };
    ToolScreen<CalcSLView> s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.tool->setCurrentDate(c.date);
        s.tool->cSeg()->setSelectedIdx(0);
        // The segment is set from the code here, not by a tap, so the rows are reloaded by hand
        // before they are read. The next test shows a tap changing the row without this.
        s.tool->dateBtnsVw()->reloadData();
        s.query();
        EXPECT_EQ(s.rowText(0), c.gregorian);
        EXPECT_EQ(s.result(), c.lunar);
        s.tool->cSeg()->setSelectedIdx(1);
        s.tool->dateBtnsVw()->reloadData();
        // The query gives the Gregorian date even where the row's lunar text is empty, so it works
        // from the date that the tool keeps and not from the text shown.
        s.query();
        EXPECT_EQ(s.rowText(0), c.lunar);
        EXPECT_EQ(s.result(), c.gregorian);
    }
}

TEST(CalcSL, SwitchingDirectionChangesTheRowButNotTheResult)
{
    ToolScreen<CalcSLView> s;
    EXPECT_EQ(s.rowText(0), "2012年12月21日");
    s.query();
    EXPECT_EQ(s.result(), "农历2012年十一月初九");
    // The tap changes the row at once, but the result keeps the lunar date of the earlier query,
    // so both read alike until the next query turns the result round.
    s.ui().tap(*s.tool->cSeg());
    s.settle();
    EXPECT_EQ(s.tool->cSeg()->getSelectedIdx(), 1);
    EXPECT_EQ(s.rowText(0), "农历2012年十一月初九");
    EXPECT_EQ(s.result(), "农历2012年十一月初九");
    s.query();
    EXPECT_EQ(s.result(), "2012年12月21日");
}

TEST(CalcSL, TheLunarPickerOpensOnTheOrdinaryMonthAndConverts)
{
    ToolScreen<CalcSLView> s;
    s.tool->setCurrentDate(localTime(2012, 5, 21));
    s.tool->cSeg()->setSelectedIdx(1);
    s.tool->dateBtnsVw()->reloadData();
    s.tapRow(0, 0);
    auto picker = s.host->lunarPicker();
    ASSERT_TRUE(picker);
    EXPECT_FALSE(s.host->datePicker()) << "direction 1 picks a lunar date";
    // Row numbers count from 0: the years start at 1901, so 2012 is row 111, and 四月 is row 3. The
    // reference stays good as long as picker holds the view.
    auto& wheel = *picker->lunarPicker;
    EXPECT_EQ(wheel.selectedRowInComponent(0), 2012 - 1901);
    EXPECT_EQ(wheel.selectedRowInComponent(1), 3) << "闰四月 opens on 四月";
    EXPECT_EQ(wheel.selectedRowInComponent(2), 0);
    EXPECT_DOUBLE_EQ(picker->maskBtn->alpha(), 0.5);
    // The panel's bottom edge meets that of root, which is 460 points high.
    EXPECT_EQ(CGRectGetMaxY(picker->pickerVw->frame()), 460);

    struct Row {
        int component;
        int row;
        const char* title;
    };
    const Row rows[] = {
        { 0, 0, "1901年" },
        { 0, 148, "2049年" },
        { 1, 0, "正月" },
        { 1, 10, "十一月" },
        { 1, 11, "腊月" },
        { 2, 0, "初一" },
        { 2, 29, "三十" },
    };
    // 1901 to 2049 makes 149 years. The month wheel has no rows for leap months, and the day wheel
    // has 30 rows whatever the month's length, so a day can be picked that the month lacks.
    EXPECT_EQ(wheel.numberOfRowsInComponent(0), 149);
    EXPECT_EQ(wheel.numberOfRowsInComponent(1), 12);
    EXPECT_EQ(wheel.numberOfRowsInComponent(2), 30);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.title);
        EXPECT_EQ(picker->pickerViewTitleForRowForComponent(wheel, r.row, r.component), r.title);
    }

    struct Pick {
        const char* name;
        int year;
        int month;
        int day;
        const char* line;
    };
    // Months and days count from 1 here and from 0 on the wheels: 2012, 12, 30 selects rows 111,
    // 11 and 29.
    const Pick picks[] = {
        { "lunar new year 2013", 2013, 1, 1, "2013年02月10日" },
        // 腊月 of 2012 has 29 days: 三十 is taken as 廿九, new year's eve.
        { "day 30 of a 29-day month", 2012, 12, 30, "2013年02月09日" },
        { "四月 2012, not the leap one", 2012, 4, 1, "2012年04月21日" },
    };
    for (const auto& p : picks) {
        SCOPED_TRACE(p.name);
        s.tapRow(0, 0);
        // The host is asked again on each pass, because a picker leaves its superview once it is
        // confirmed.
        auto opened = s.host->lunarPicker();
        ASSERT_TRUE(opened);
        opened->lunarPicker->selectRow(p.year - 1901, 0, false);
        opened->lunarPicker->selectRow(p.month - 1, 1, false);
        opened->lunarPicker->selectRow(p.day - 1, 2, false);
        s.ui().tap(*s.ui().findByText("确定"));
        s.settle();
        EXPECT_FALSE(opened->superview()) << "the picker leaves after a confirm";
        s.query();
        EXPECT_EQ(s.result(), p.line);
    }
}

// With the keyboard up the query stays clear of the keys in every skin:
// a tap on it queries instead of typing into the day count.
TEST(CalcDate, WithTheKeyboardUpTheQueryIsInViewAndATapOnItQueries)
{
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        ToolScreen<CalcDateView> s(c.skin);
        s.ui().tap(*s.tool->numFld());
        s.settle();
        UIKeyboard* keys = s.skins.window().keyboard();
        ASSERT_TRUE(keys && keys->isShown());
        s.ui().type("100");
        s.settle();
        auto row = s.cell(1, 0);
        ASSERT_TRUE(row);
        // The target depends on the skin: the tagged button inside the cell where there is one,
        // otherwise the whole cell.
        const UIView& query = row->contentView()->viewWithTag(DateToolView::kQueryButtonTag)
            ? *row->contentView()->viewWithTag(DateToolView::kQueryButtonTag)
            : static_cast<const UIView&>(*row);
        // Converting to a null view gives window coordinates, so that the rectangle can be
        // compared with the keyboard's frame.
        const CGRect frame = query.convertRectToView(query.bounds(), nullptr);
        EXPECT_LE(CGRectGetMaxY(frame), keys->frame().origin.y);
        const CGRect field = s.tool->numFld()->convertRectToView(s.tool->numFld()->bounds(), nullptr);
        EXPECT_GE(field.origin.y, 64) << "the field stays below the header";
        EXPECT_FALSE(test::writeScreenshot(s.ui(), std::string("date_tools_offset_keyboard_") + c.name + ".png").empty());
        s.ui().tap(query);
        s.settle();
        // An unchanged count shows that the tap did not land on a key. The result is 100 days
        // before 21 December: 21 days go back to 30 November, 51 to 31 October, 82 to 30 September
        // and 100 to 12 September.
        EXPECT_EQ(s.tool->numFld()->text(), "100");
        EXPECT_EQ(s.result(), "2012年09月12日");
        // The keyboard goes and the result line shows.
        EXPECT_FALSE(keys->isShown());
        EXPECT_TRUE(HeadlessHost::isVisible(*s.tool->resuleLbl()));
        const CGRect line = s.tool->resuleLbl()->convertRectToView(s.tool->resuleLbl()->bounds(), nullptr);
        EXPECT_LE(CGRectGetMaxY(line), 480);
    }
}

TEST(DateTools, TheQueryRowIsAButtonInPinkAndARowElsewhere)
{
    struct Case {
        int skin;
        bool button;
    };
    const Case cases[] = { { SkinManager::White, false }, { SkinManager::Brown, false }, { SkinManager::Pink, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skin);
        ToolScreen<CalcSLView> s(c.skin);
        auto cell = s.cell(1, 0);
        ASSERT_TRUE(cell);
        // Where the cell has no tagged view the cast passes the null on, so the pointer itself
        // tells whether this skin has a button.
        auto button = std::dynamic_pointer_cast<UIButton>(cell->contentView()->viewWithTag(DateToolView::kQueryButtonTag));
        EXPECT_EQ(bool(button), c.button);
        EXPECT_EQ(cell->textLabel()->text(), c.button ? "" : "查询");
        EXPECT_EQ(cell->selectionStyle(),
            c.button ? UITableViewCellSelectionStyle::None : UITableViewCellSelectionStyle::Blue);
        if (button) {
            // The button reaches 2 points past a 300 by 50 area on each side.
            EXPECT_EQ(button->frame(), CGRectMake(-2, -2, 304, 54));
            EXPECT_EQ(button->titleForState(UIControlStateNormal), "查询");
        }
        // The helper taps the cell in every skin, so the query has to work through the button just
        // as through the plain row.
        s.query();
        EXPECT_EQ(s.result(), "农历2012年十一月初九");
    }
}

// The day count's rows show the date, the lunar day and the weekday whole
// in every skin, a leap month's long name too, as the glyphs are drawn.
TEST(DayCount, TheRowsShowTheirWholeTexts)
{
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        ToolScreen<DayCountView> s(c.skin);
        // Widths now come from Pango's layout of the glyphs instead of fixed metrics. The change
        // is made after the screen is built, so the rows are reloaded before they are read, and
        // the fixed measurer is set at the end of the pass.
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        s.tool->setStartDate(localTime(2026, 12, 15));
        // This day lies in a leap eleventh month, whose name is one character longer than that of
        // the start row's ordinary eleventh month.
        s.tool->setEndDate(localTime(2033, 12, 25));
        s.tool->dateBtnsVw()->reloadData();
        s.settle();
        EXPECT_EQ(s.rowText(0), "2026-12-15 十一月初七 星期二");
        EXPECT_EQ(s.rowText(1), "2033-12-25 闰十一月初四 星期日");
        for (int row = 0; row < 2; ++row) {
            auto cell = s.cell(0, row);
            ASSERT_TRUE(cell);
            for (const auto& label : { cell->textLabel(), cell->detailTextLabel() }) {
                // Measured in a space 1000 points wide, so that the label's own width can't cut
                // the text and the two can be compared. Up to half a point over still passes.
                const CGSize text = measureText(label->text(), *label->font(), CGSizeMake(1000, 100), UILineBreakMode::Clip, 1);
                EXPECT_LE(text.width, label->bounds().size.width + 0.5) << label->text();
                // Converted to the cell's coordinates, so that a label reaching below the bottom
                // of the row is noticed wherever it sits in the cell's view tree.
                const CGRect frame = label->convertRectToView(label->bounds(), cell.get());
                EXPECT_LE(CGRectGetMaxY(frame), cell->bounds().size.height) << label->text();
            }
        }
        EXPECT_FALSE(test::writeScreenshot(s.ui(), std::string("date_tools_day_count_rows_") + c.name + ".png").empty());
        setTextMeasurer(World::current(), std::make_shared<FixedMetricTextMeasurer>());
    }
}

// Every text of the four tools reads on what is drawn behind it in each
// skin, and no segment label runs outside its control or off the screen.
TEST(DateTools, ScreenshotsAndContrast)
{
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        {
            // The braces end one tool's screen and its world before the next ToolScreen builds its
            // own.
            ToolScreen<DayCountView> s(c.skin);
            s.tool->setEndDate(localTime(2013, 2, 10));
            s.tool->dateBtnsVw()->reloadData();
            s.query();
            EXPECT_GE(test::expectAllTextReadable(s.ui(), *s.tool), 6);
            EXPECT_FALSE(test::writeScreenshot(s.ui(), std::string("date_tools_day_count_") + c.name + ".png").empty());
        }
        {
            // Text, segment and switch are set before the query, so that the readability check
            // sees the controls filled in and a result line present.
            ToolScreen<CalcDateView> s(c.skin);
            s.tool->numFld()->setText("100");
            s.tool->cSeg()->setSelectedIdx(1);
            s.tool->cSwitch()->setOn(true);
            s.query();
            EXPECT_GE(test::expectAllTextReadable(s.ui(), *s.tool), 5);
            EXPECT_FALSE(test::writeScreenshot(s.ui(), std::string("date_tools_offset_") + c.name + ".png").empty());
        }
        {
            ToolScreen<CalcWeekdayView> s(c.skin);
            s.query();
            EXPECT_GE(test::expectAllTextReadable(s.ui(), *s.tool), 4);
            EXPECT_FALSE(test::writeScreenshot(s.ui(), std::string("date_tools_weekday_") + c.name + ".png").empty());
        }
        {
            ToolScreen<CalcSLView> s(c.skin);
            s.query();
            EXPECT_GE(test::expectAllTextReadable(s.ui(), *s.tool), 5);
            const auto& segment = *s.tool->cSeg();
            // Taken in window coordinates, because the limit of 320 is the width of the screen and
            // not of the tool's view.
            const CGRect control = segment.convertRectToView(segment.bounds(), nullptr);
            EXPECT_LE(CGRectGetMaxX(control), 320);
            for (const auto& label : { segment.leftLbl(), segment.rightLbl() }) {
                const CGSize text
                    = measureText(label->text(), *label->font(), CGSizeMake(1000, 100), UILineBreakMode::Clip, 1);
                EXPECT_LE(text.width, label->frame().size.width) << label->text() << " fits its half";
                // The label frames are in the segment's own coordinates, so they are held against
                // its bounds and not against the converted rectangle.
                EXPECT_LE(CGRectGetMaxX(label->frame()), segment.bounds().size.width);
            }
            // The two frames can be compared directly as long as the caption and the segment share
            // one superview.
            EXPECT_LE(CGRectGetMaxX(s.tool->descLbl()->frame()), segment.frame().origin.x) << "the caption stays clear";
            EXPECT_FALSE(
                test::writeScreenshot(s.ui(), std::string("date_tools_solar_lunar_") + c.name + ".png").empty());
        }
    }
}

}
}
