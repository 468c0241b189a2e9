/*
 * Checks how the list's rows are measured, filled and drawn, from whole rows in the table down to
 * the day header and the schedule button. The row tests seed a ListWorld, load the screen and
 * compare heights, month ranges and button texts; ListInMaster puts the same screen inside the
 * master screen when the plug-ins bar matters. The view tests need only a CalendarWorld and choose
 * their text measurer: WidthTable for exact layout numbers, Pango for real drawing. Schedules and
 * notes are seeded before the screen loads, since the load is what reads them.
 */
#include "Library/CalendarLib/Schedule.h"
#include "notes/NoteManager.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/HangGuard.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "tests/views/ListScreenFixture.h"
#include "views/ListScheduleButton.h"
#include "views/ListViewCellView.h"
#include "views/MasterViewController.h"
#include "views/PluginScrollView.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace daymark {
namespace {

using test::ListWorld;
using test::wall;

constexpr double kAugust10th = test::august10th2015;
// 2015-09-01 10:00 and 2015-01-10 10:00 Beijing.
constexpr double kSeptember1st = 1441072800.0;
constexpr double kJanuary10th = 1420855200.0;

// Priority 1 makes a note important; with 0 it needs a near deadline to get a row in today.
Note makeNote(const char* title, int priority, std::optional<NSDate> deadline = std::nullopt)
{
    Note note;
    note.title = title;
    note.priority = priority;
    if (deadline)
        note.deadline = *deadline;
    EXPECT_TRUE(NoteManager::defaultManager().createNote(note));
    return note;
}

// The list screen as the master screen's second child, under a plug-ins
// bar of one entry; the stand-ins of the other children are forgotten
// afterwards.
class ListInMaster {
public:
    // The factory builds the list child with the world's sources, and the body then stores that
    // child in list.screen, so the ListWorld helpers work on the screen inside the master. The
    // factory captures this and reads m_list, which is declared before m_children and so is set
    // first.
    explicit ListInMaster(ListWorld& list)
        : m_list(list)
        , m_children(MasterViewController::listIndex, [this] {
            auto screen = std::make_shared<ListViewController>();
            screen->setSources(m_list.sources());
            return screen;
        })
    {
        master = test::MasterChildren::install(list.world.window()).master;
        list.screen = std::dynamic_pointer_cast<ListViewController>(master->viewControllers()[MasterViewController::listIndex]);
        master->setPluginsBarSource([](NSDate) {
            return ValueArray { Value(ValueDictionary { { "showIcon", "plugin_note_icon.png" } }),
                Value(ValueDictionary { { "showIcon", "plugin_constellation_icon.png" } }) };
        });
        // The bar loads asynchronously. The main loop runs until its spinner stops, or until the
        // hang guard's time is up, and settle() follows so that rows are measured with the bar in
        // place.
        master->loadPluginsBar(NSDate::date());
        RunLoop::main().runUntil([this] { return !master->pluginsBar()->loadingVw()->isAnimating(); }, test::kHangGuard);
        list.world.settle(0);
    }

    std::shared_ptr<MasterViewController> master;

private:
    // Held by reference, so the ListWorld must outlive this object; the tests declare it first.
    ListWorld& m_list;
    test::MasterChildren m_children;
};

// The row for the 12th is 60 high plus 52 for each of its two events and one plug-in row: 60 + 3 *
// 52 = 216. The last event has the type kListLastRow even though a plug-in row follows it. Today
// has no parts of its own, so seven rows of 60 lie above it and it is 60 high.
TEST(ListViewRows, ADayRowIsAsHighAsItsParts)
{
    ListWorld list(kAugust10th);
    list.addSchedule("晨会", wall(2015, 8, 12, 10));
    list.addDeviceEvent("pickup", "接机", "20150812T080000", "20150812T090000");
    auto sources = list.sources();
    sources.listPluginRows = [](NSDate day) {
        if (day != wall(2015, 8, 12))
            return ValueArray {};
        return ValueArray { Value(ValueDictionary { { "title", "限行" }, { "text", "尾号 2 和 7" } }) };
    };
    list.show(sources);
    EXPECT_EQ(list.screen->heightForRowAtIndex(9), 216);
    EXPECT_EQ(list.screen->tableView()->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(9, 0)).size.height, 216);
    std::vector<std::pair<std::string, std::int32_t>> rows;
    for (const auto& button : list.buttons(9))
        rows.emplace_back(button->titleLbl()->text(), button->showType());
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::int32_t>> {
                        { "接机", ListScheduleButton::kListRow }, { "晨会", ListScheduleButton::kListLastRow },
                        { "限行", ListScheduleButton::kListRow } }));
    // One month in the window: one range over every row.
    ASSERT_EQ(list.screen->monthOffset().size(), 1u);
    EXPECT_EQ(list.screen->monthOffset()[0]["date"].stringValue(), "2015-08");
    EXPECT_EQ(list.screen->todayOffset(), 7 * 60);
    EXPECT_EQ(list.screen->todayHeight(), 60);
}

// The window starts on 25 August, so 1 September is row 7 and the first row of its month. One
// event and two important notes give 60 + 3 * 52 = 216, and the band and the bar add the other 86,
// which makes 302. The three plain notes count in notesCount() but get no button.
TEST(ListViewRows, TodayOnTheFirstCarriesTheBandTheNotesAndTheBar)
{
    ListWorld list(kSeptember1st);
    list.addSchedule("开学", wall(2015, 9, 1, 8));
    makeNote("续签合同", 1);
    makeNote("体检报告", 1);
    for (const char* title : { "买菜", "修车", "回信" })
        makeNote(title, 0);
    ListInMaster inMaster(list);
    ASSERT_TRUE(list.screen);
    ASSERT_TRUE(inMaster.master->shouldShowPluginsBar());
    const auto& screen = *list.screen;
    ASSERT_EQ(screen.todayIndex(), 7);
    EXPECT_EQ(screen.notesCount(), 5);
    EXPECT_EQ(screen.importantNotesArr().size(), 2u);
    EXPECT_TRUE(screen.hasYearMonthBand(7));
    EXPECT_EQ(screen.heightForRowAtIndex(7), 302);
    // The months divide where today's row begins.
    ASSERT_EQ(screen.monthOffset().size(), 2u);
    EXPECT_EQ(screen.monthOffset()[0]["date"].stringValue(), "2015-08");
    EXPECT_EQ(screen.monthOffset()[0]["end"].intValue(), static_cast<int>(screen.todayOffset()));
    EXPECT_EQ(screen.monthOffset()[1]["date"].stringValue(), "2015-09");
    EXPECT_EQ(screen.monthOffset()[1]["start"].intValue(), static_cast<int>(screen.todayOffset()));
    EXPECT_EQ(screen.todayHeight(), 302);
    // The bar sits in today's row, under the notes.
    auto today = list.cell(7);
    ASSERT_TRUE(today);
    EXPECT_TRUE(inMaster.master->pluginsBar()->isDescendantOfView(today.get()));
    EXPECT_EQ(list.buttons(7).size(), 3u);
}

// Bands and month ranges go by the month number, without the year. With the days between left out,
// 10 January 2016 directly follows 10 January 2015, so it gets no band and both rows fall in one
// range. A single row has a band but produces no range.
TEST(ListViewRows, OnlyDaysWithSchedulesShareABandByMonthNumber)
{
    struct Case {
        const char* name;
        bool nextYear;
        std::size_t rows;
        std::size_t ranges;
    };
    const Case cases[] = {
        { "10 January of adjacent years", true, 2, 1 },
        { "a single row", false, 1, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListWorld list(kJanuary10th);
        NSUserDefaults::standardUserDefaults().setBool(true, "listViewOnlyShowDaysHasSchedule");
        if (c.nextYear) {
            list.addSchedule("年会", wall(2015, 1, 10, 18));
            list.addSchedule("年会", wall(2016, 1, 10, 18));
        }
        list.show();
        // A year of pull-up loads brings the next January in.
        while (list.screen->newestDate() < wall(2016, 1, 11)) {
            // Each pull has to move newestDate() even when it adds no row, as in the single-row
            // case, or this loop would not end.
            list.screen->loadFutureSchedules();
            list.waitForLoad();
        }
        const auto& screen = *list.screen;
        ASSERT_EQ(screen.schedulesAry().size(), c.rows);
        EXPECT_TRUE(screen.hasYearMonthBand(0));
        if (c.rows > 1) {
            EXPECT_FALSE(screen.hasYearMonthBand(1));
        }
        ASSERT_EQ(screen.monthOffset().size(), c.ranges);
        if (c.ranges == 1) {
            EXPECT_EQ(screen.monthOffset()[0]["start"].intValue(), 0);
            EXPECT_EQ(screen.monthOffset()[0]["end"].intValue(),
                static_cast<int>(screen.heightForRowAtIndex(0) + screen.heightForRowAtIndex(1)));
        }
        // The pull-up row is the last one, 52 high.
        auto& table = *screen.tableView();
        // The records take indexes 0 to rows - 1, so the pull-up row's index equals their count.
        const int last = static_cast<int>(c.rows);
        EXPECT_EQ(table.numberOfRowsInSection(0), last + 1);
        EXPECT_EQ(table.rectForRowAtIndexPath(NSIndexPath::indexPathForRow(last, 0)).size.height, 52);
        auto pullUp = list.cell(last);
        ASSERT_TRUE(pullUp);
        EXPECT_EQ(pullUp->reuseIdentifier(), "pullupcell");
    }
}

// Overdue notes say how many days have passed and are red; later ones count the days left, here 21
// in August, 122 from September to December and 2 in January, 145 in all. The year is written when
// it differs from the current one.
TEST(ListViewRows, TodaysNotesTellTheirDeadlines)
{
    struct Case {
        const char* name;
        NSDate deadline;
        const char* time;
        bool red;
    };
    const Case cases[] = {
        { "due yesterday", wall(2015, 8, 9, 8), "已过期1天（8.9）", true },
        { "due next year", wall(2016, 1, 2, 8), "145天后截止（2016.1.2）", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListWorld list(kAugust10th);
        // Due soon within a year of days.
        NSUserDefaults::standardUserDefaults().setInteger(999, "recent_note_days");
        makeNote("交稿", 0, c.deadline);
        list.show();
        auto buttons = list.buttons(7);
        ASSERT_EQ(buttons.size(), 1u);
        ASSERT_EQ(list.screen->importantNotesArr().size(), 1u);
        EXPECT_EQ(buttons[0]->tag(), static_cast<std::int32_t>(list.screen->importantNotesArr()[0]->ID));
        EXPECT_EQ(buttons[0]->titleLbl()->text(), "交稿");
        EXPECT_EQ(buttons[0]->timeLbl()->text(), c.time);
        EXPECT_EQ(buttons[0]->timeLbl()->textColor()->components() == UIColor::redColor()->components(), c.red);
    }
}

// dayFeedIcons maps a day to a picture id, and the row's button fetches /day/<id>/xhdpi. The
// button is found by its tag, row + 5065. Both ways to get one are covered: along with the row,
// and by loadFeedDayIcons() for a row already on screen.
TEST(ListViewRows, DayPicturesComeFromTheSubscriptionServer)
{
    test::FakePeer peer;
    auto context = GraphicsContext::makeImageContext(CGSizeMake(6, 3), 1, true);
    context->fillRect(CGRectMake(0, 0, 6, 3));
    Bytes png = UIImagePNGRepresentation(context->makeImage());
    for (const char* path : { "/day/77/xhdpi", "/day/78/xhdpi" })
        peer.route(path, test::FakeReply::text(std::string(png.begin(), png.end()), "image/png"));
    peer.start();
    // Declared after the peer and before the list, so on leaving the test the list is destroyed
    // first, then this override, and the peer last.
    test::ScopedServerHost host(ServerHosts::subscription, peer.host());
    ListWorld list(kAugust10th);
    list.world.app->dayFeedIcons = ValueDictionary { { "20150812", "77" } };
    list.show();
    auto pictureOf = [&](int row) {
        auto cell = list.cell(row);
        return cell ? std::dynamic_pointer_cast<UIButton>(cell->contentView()->viewWithTag(row + 5065)) : nullptr;
    };
    auto loaded = [](const std::shared_ptr<UIButton>& button) {
        auto image = button->imageForState(UIControlStateNormal);
        // The served picture is 6 wide at scale 1, which tells it from an image set before the
        // download arrives.
        return image && image->size().width == 6;
    };
    // Built with the row.
    auto built = pictureOf(9);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->frame(), CGRectMake(260, 0, 60, 59));
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return loaded(built); }, test::kHangGuard));
    EXPECT_FALSE(pictureOf(7));
    // Fetched after the row was built: the row on screen gets its button.
    list.world.app->dayFeedIcons = ValueDictionary { { "20150810", "78" }, { "20150901", "79" } };
    // Row 7 had no picture under the first map. It is brought up before the icons load, so that
    // there is a built row to add the button to.
    list.cell(7);
    list.screen->loadFeedDayIcons();
    auto added = std::dynamic_pointer_cast<UIButton>(
        list.screen->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(7, 0))->contentView()->viewWithTag(7 + 5065));
    ASSERT_TRUE(added);
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return loaded(added); }, test::kHangGuard));
    EXPECT_EQ(peer.requestsTo("/day/78/xhdpi").size(), 1u);
}

// Widths of the test's choosing for the texts it names; others are empty.
class WidthTable final : public TextMeasurer {
public:
    explicit WidthTable(std::map<std::string, CGFloat> widths) : m_widths(std::move(widths)) { }
    FontMetrics metricsOfFont(const UIFont& font) override
    {
        CGFloat em = font.pointSize();
        return { em * 0.8, -em * 0.2, em * 1.2 };
    }
    // The result has one element, so a text is a single line. The font and the other arguments are
    // ignored: a text is equally wide at any size, and an unlisted one is 0 wide.
    std::vector<CGFloat> lineWidths(std::string_view text, const UIFont&, CGFloat, bool, bool) override
    {
        auto found = m_widths.find(std::string(text));
        return { found == m_widths.end() ? 0 : found->second };
    }

private:
    std::map<std::string, CGFloat> m_widths;
};

// A badge is its text plus 10, but at least 42 wide: 50 gives 60, while 20 gives 42. Badges start
// at x 106 with gaps of 4, so the second is at 106 + 42 + 4 = 152 and the term at 152 + 60 + 4 =
// 216. The term's text is not in the table, measures 0 and gets the minimum. On the lower line the
// day count starts at 66 plus the lunar text's width, 40 here.
TEST(ListViewCellView, BadgesAndTheLowerLineFollowTheirTexts)
{
    test::CalendarWorld world(kAugust10th);
    setTextMeasurer(world.world(), std::make_shared<WidthTable>(std::map<std::string, CGFloat> {
                                       { "春节", 20 }, { "国际劳动节", 50 }, { "七月初一", 40 } }));
    struct Case {
        const char* name;
        std::vector<const char*> festivals;
        const char* lunar;
        std::vector<CGRect> badges;
        CGFloat termX;
        CGFloat dayCountX;
    };
    const Case cases[] = {
        { "no festival", {}, "七月初一", {}, 106, 106 },
        { "names 20 and 50 wide", { "春节", "国际劳动节" }, "七月初一",
            { CGRectMake(106, 16, 42, 12), CGRectMake(152, 16, 60, 12) }, 216, 106 },
        { "no lunar text", {}, "", {}, 106, 66 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListViewCellView header(CGRectMake(0, 0, 320, 60));
        ValueArray festivals;
        for (const char* name : c.festivals)
            festivals.push_back(Value(ValueDictionary { { "name", name } }));
        header.setFestivals(festivals);
        header.setTermStr("立秋");
        header.setLunarStr(c.lunar);
        auto layout = header.layout();
        EXPECT_EQ(layout.festivalBadges, c.badges);
        ASSERT_TRUE(layout.termBadge);
        EXPECT_EQ(*layout.termBadge, CGRectMake(c.termX, 16, 42, 12));
        EXPECT_EQ(layout.dayCount.origin.x, c.dayCountX);
    }
}

// The badges' white words on their coloured badges: on a blue row any of
// them off a badge shows.
TEST(ListViewCellView, BadgeWordsStayOnTheirBadgesInTheColouredSkins)
{
    test::CalendarWorld world(kAugust10th);
    setTextMeasurer(world.world(), std::make_shared<PangoTextMeasurer>());
    auto header = std::make_shared<ListViewCellView>(CGRectMake(0, 100, 320, 60));
    header->setDay("10");
    world.window().addSubview(header);
    // Puts the weekday, festival and term words in or blanks them, leaving the day number alone,
    // so the pixel check can draw the header with and without the words.
    const auto show = [&](bool shown) {
        header->setWeekday(shown ? "星期二" : "");
        header->setFestivals({ Value(ValueDictionary { { "name", shown ? "教师节" : "" } }) });
        header->setTermStr(std::string(shown ? "白露" : ""));
        header->setNeedsDisplay();
    };
    for (const auto& skin : { test::kAllSkins[1], test::kAllSkins[2] }) {
        SCOPED_TRACE(skin.name);
        world.app->skin = skin.skin;
        // Blue stands apart from the badge colour, so a word reaching past its badge lands on a
        // different ground.
        header->setBackgroundColor(UIColor::blueColor());
        show(true);
        EXPECT_EQ(
            test::pixelsOffGround(world.host(), *header, show, SkinManager::termFestivalLabelBgColor()->components()),
            0);
    }
}

// A title too long for its row, in the list's and in the month's and
// week's rows: drawn to the row's edge, where it ends with its ellipsis.
TEST(ListScheduleButton, ALongTitleRunsToTheRowsEdgeAndEndsWithAnEllipsis)
{
    test::CalendarWorld world(kAugust10th);
    setTextMeasurer(world.world(), std::make_shared<PangoTextMeasurer>());
    struct Case {
        const char* name;
        std::int32_t type;
        std::string title;
    };
    const Case cases[] = {
        { "list, Chinese", ListScheduleButton::kListRow, "年终总结会议暨明年工作计划讨论与部门预算审核安排" },
        { "month and week, Chinese", ListScheduleButton::kMonthWeekRow,
            "年终总结会议暨明年工作计划讨论与部门预算审核安排" },
        { "list, words", ListScheduleButton::kListRow, "Quarterly planning review with the whole engineering team" },
        { "month and week, mixed", ListScheduleButton::kMonthWeekRow,
            "和 Engineering 团队一起做 quarterly planning review" },
    };
    CGFloat y = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = std::make_shared<ListScheduleButton>(CGRectMake(0, y, 320, 50));
        // Stacks the rows 50 apart, so that the four don't cover one another and the screenshot
        // shows them all.
        y += 50;
        row->setShowType(c.type);
        row->adjustSubviewsByType();
        Schedule schedule;
        schedule.title = c.title;
        row->fillWithSchedule(schedule);
        world.window().addSubview(row);
        auto& title = *row->titleLbl();
        // Confirms the premise first: a title that fitted whole would say nothing about the cut.
        EXPECT_NE(test::textFit(title), test::TextFit::Whole) << "the title is longer than its row";
        EXPECT_TRUE(test::drawsEllipsis(world.host(), title));
        const auto drawn = test::drawnTextContrast(world.host(), title);
        // A null view converts to window coordinates, the same space as the drawn rectangle it is
        // compared with.
        const CGRect frame = title.convertRectToView(title.bounds(), nullptr);
        // Within the width of one character and the ellipsis of the end.
        EXPECT_GE(CGRectGetMaxX(drawn.drawn), CGRectGetMaxX(frame) - 24)
            << "the drawn title ends at " << CGRectGetMaxX(drawn.drawn) << " in a label ending at "
            << CGRectGetMaxX(frame);
        // Together the two bounds catch a title cut too early and one that runs out of its label.
        EXPECT_LE(CGRectGetMaxX(drawn.drawn), CGRectGetMaxX(frame) + 0.5);
    }
    EXPECT_FALSE(test::writeScreenshot(world.host(), "schedule_rows_long_titles.png").empty());
}

// snapshot() draws the window and so clears its pending display; the assertion makes sure of that,
// and the later flag can then come only from setHighlighted(). Release is tried after press, so
// both calls change the state.
TEST(ListViewCellView, PressingAndReleasingRedrawsTheHeader)
{
    test::CalendarWorld world(kAugust10th);
    auto header = std::make_shared<ListViewCellView>(CGRectMake(0, 100, 320, 60));
    header->setDay("10");
    world.window().addSubview(header);
    for (bool pressed : { true, false }) {
        SCOPED_TRACE(pressed);
        world.host().snapshot();
        ASSERT_FALSE(world.window().needsDisplay());
        header->setHighlighted(pressed);
        EXPECT_TRUE(world.window().needsDisplay());
    }
}

// The window of 3 to 24 September holds both the term on the 8th and the festival on the 10th. The
// note is due on the 11th at 18:00, within the default three days, so it gets a row in today.
TEST(ListViewScreenshot, SeededDaysWithFestivalTermEventNotesAndBar)
{
    // 2015-09-10 10:00 Beijing: Teachers' Day, two days after the term 白露.
    ListWorld list(1441850400.0);
    list.addSchedule("教研会", wall(2015, 9, 10, 9));
    list.addDeviceEvent("flowers", "买花", "20150910T070000", "20150910T080000");
    makeNote("交稿", 0, wall(2015, 9, 11, 18));
    list.world.app->holidayFlags = ValueDictionary { { "2015-09-08", 2 } };
    ListInMaster inMaster(list);
    ASSERT_TRUE(list.screen);
    const auto* term = list.record(wall(2015, 9, 8));
    const auto* festival = list.record(wall(2015, 9, 10));
    // Both days must have a record before the lines below dereference them.
    ASSERT_TRUE(term && festival);
    EXPECT_EQ(term->term, "白露");
    ASSERT_EQ(festival->festival.size(), 1u);
    EXPECT_EQ(festival->festival[0]["name"].stringValue(), "教师节");
    // From the term's day down to today's bar.
    list.screen->tableView()->setContentOffset(CGPointMake(0, list.screen->todayOffset() - 120));
    list.world.settle(0);
    EXPECT_FALSE(test::writeScreenshot(list.world.host(), "list_view_today.png").empty());
}

}
}
