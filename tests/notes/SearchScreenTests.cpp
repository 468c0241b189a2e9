/*
 * Drives the search screen with taps and typed text and checks which schedules and notes it lists,
 * how their rows look and what a tap on a row opens. A typical test stores its records, opens the
 * screen through the search plug-in, submits a keyword and picks a kind in the left table: 0 for
 * everything, 1 for schedules, 2 for notes. The hits are then read from the right table by row
 * number, so the order of results matters too. Expected dates rest on the world's clock, which
 * stands at Friday 2012-12-21 10:00. One test calls the screen's static date functions directly,
 * without a screen.
 */
#include "Library/CalendarLib/DatabaseManager.h"
#include "Library/CalendarLib/ExpandRepeatSchedule.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "platform/foundation/SqliteDatabase.h"
#include "notes/AddNoteViewController.h"
#include "notes/NoteManager.h"
#include "notes/NotebookFolderCell.h"
#include "notes/NotebookItemCell.h"
#include "notes/SearchViewController.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TimeZoneChanges.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "plugins/framework/Plugin.h"
#include "plugins/framework/PluginManager.h"
#include "platform/ui/UIButton.h"
#include "shell/CalendarIcon.h"
#include "shell/SkinManager.h"
#include "shell/TextViewWithPlaceholder.h"
#include "platform/foundation/Text.h"
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/DateZones.h"
#include "tests/support/HangGuard.h"
#include "tests/support/Screenshots.h"
#include "tests/support/SystemZones.h"

#include <algorithm>

namespace daymark {
namespace {

using test::L;
using test::localTime;

// Shared gestures and lookups. The lookups answer null when the wanted cell or editor is not
// there, so a test asserts on them before it goes on.
class SearchScreenTest : public test::EditorTest {
protected:
    // Opened through the search plug-in, as a tap on its bar entry does.
    std::shared_ptr<SearchViewController> open()
    {
        // The checks here are EXPECT, not ASSERT, because an ASSERT can only return from a void
        // function; the early null return keeps front() off an empty list.
        auto plugins = PluginManager::defaultManager().getPluginsFromIds({ "search" });
        EXPECT_EQ(plugins.size(), 1u);
        if (plugins.empty())
            return nullptr;
        UINavigationController* navigation = app().navigationController().get();
        plugins.front()->openPluginWithParams({ { "plugin", plugins.front()->asValue() } }, navigation);
        settle();
        // The cast gives null when some other screen is on top, so a plug-in that opened nothing
        // fails here and not later in the test.
        auto screen = std::dynamic_pointer_cast<SearchViewController>(navigation->topViewController());
        EXPECT_TRUE(screen);
        return screen;
    }

    // Runs one complete search, from focusing the field to the settled results. It may be called
    // again on a screen that has already searched.
    void search(SearchViewController& screen, const std::string& keyword)
    {
        host().tap(*screen.searchContentBar()->searchField());
        // The field keeps its former keyword. Without this loop a second search for "待办" would
        // submit "待办待办".
        while (!screen.searchContentBar()->text().empty())
            host().pressBackspace();
        host().type(keyword);
        host().pressReturn();
        settle();
    }

    // The row number in the left table is the kind itself. A failed ASSERT leaves only this
    // helper, and the calling test carries on.
    void chooseKind(SearchViewController& screen, int kind)
    {
        auto cell = screen.leftTabView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(kind, 0));
        ASSERT_TRUE(cell);
        host().tap(*cell);
        settle();
    }

    int rows(SearchViewController& screen) { return screen.rightMainTableView()->numberOfRowsInSection(0); }

    // Null when the table has no cell for the row or the cell is of another class.
    std::shared_ptr<NotebookItemCell> result(SearchViewController& screen, int row)
    {
        return std::dynamic_pointer_cast<NotebookItemCell>(
            screen.rightMainTableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
    }

    // Stores a note with the given title; shape, if given, sets further fields first. The answer
    // is the note as read back from the store, so it carries the ID that the local object was not
    // given here.
    std::shared_ptr<Note> storeNote(const std::string& title, const std::function<void(Note&)>& shape = {})
    {
        Note note;
        note.title = title;
        if (shape)
            shape(note);
        EXPECT_TRUE(app().noteManager()->createNote(note));
        // The new note is taken to be the row with the highest id, which holds as long as ids grow
        // with each insert.
        auto ids = w().mainColumn("SELECT max(id) FROM note");
        return ids.empty() ? nullptr : app().noteManager()->findNote(std::stoull(ids.front()));
    }

    // Looks for a note editor presented over either the side-reveal controller or the navigation
    // controller, in that order. A missing modal screen, or one of another class, makes the cast
    // null and the search moves on.
    AddNoteViewController* presentedNoteEditor()
    {
        for (UIViewController* screen : { static_cast<UIViewController*>(app().revealSideViewController().get()),
                 static_cast<UIViewController*>(app().navigationController().get()) }) {
            if (auto* editor = dynamic_cast<AddNoteViewController*>(screen->modalViewController().get()))
                return editor;
        }
        return nullptr;
    }

    // Lets virtual time pass until the condition holds, for things that end only after an
    // animation or delay. Each round tests first, so a condition that already holds costs no time,
    // then moves the clock 0.1 s and tests again; kHangGuard bounds the wait.
    bool waitFor(const std::function<bool()>& done)
    {
        return RunLoop::main().runUntil([&] {
            if (done())
                return true;
            host().advanceClock(0.1);
            return done();
        }, test::kHangGuard);
    }

    // The strike line is a tagged subview that exists only on struck rows, so its presence is the
    // whole test.
    static bool struck(const NotebookItemCell& cell)
    {
        return cell.contentView()->viewWithTag(SearchViewController::kStrikeTag) != nullptr;
    }
};

// A schedule and a note are stored beforehand, so the zero rows mean that nothing was searched,
// not that there was nothing to find.
TEST_F(SearchScreenTest, BeforeTheFirstSearchNoKindHasRows)
{
    storeSchedule();
    storeNote("开会纪要");
    auto screen = open();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->searchContentBar()->placeholder(), "搜索日程和记事");
    EXPECT_EQ(screen->leftTabView()->numberOfRowsInSection(0), 3);
    for (int kind : { 1, 2, 0 }) {
        SCOPED_TRACE(kind);
        chooseKind(*screen, kind);
        EXPECT_EQ(screen->selectedTab(), kind);
        EXPECT_EQ(rows(*screen), 0);
        auto chosen = screen->leftTabView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(kind, 0));
        // The next kind, wrapping round: 2 for 1, 0 for 2, 1 for 0. In the last round that is row
        // 1, which was chosen first, so a highlight left behind on it would show.
        auto other = screen->leftTabView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow((kind + 1) % 3, 0));
        ASSERT_TRUE(chosen && other);
        auto background = std::dynamic_pointer_cast<UIImageView>(chosen->backgroundView());
        ASSERT_TRUE(background);
        EXPECT_EQ(background->image(), SkinManager::searchTypeSeletedImg());
        EXPECT_FALSE(other->backgroundView());
    }
}

// Types without tapping the field. The search() helper would not do here: its tap would give the
// field the focus that the screen itself has to take on opening.
TEST_F(SearchScreenTest, TheFieldTakesTypingAsSoonAsTheScreenOpens)
{
    storeNote("看电影");
    auto screen = open();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->searchContentBar()->isFirstResponder());
    host().type("电影");
    host().pressReturn();
    settle();
    EXPECT_EQ(screen->searchContentBar()->text(), "电影");
    EXPECT_EQ(rows(*screen), 1);
}

TEST_F(SearchScreenTest, SchedulesComeFirstAndEachRowOpensItsEditor)
{
    // The first two titles contain the keyword; "午饭" does not and must stay out of the results.
    for (const char* title : { "项目启动会", "项目评审", "午饭" })
        storeSchedule([&](Schedule& s) { s.title = title; });
    // Matches through its description alone. It is also the only all-day hit, which gives its row
    // a different time text below.
    storeSchedule([](Schedule& s) {
        s.title = "客户拜访";
        s.description = "谈项目细节";
        s.allDayEvent = true;
    });
    // Deleted on the device and waiting for the server.
    for (auto deleted : { storeSchedule([](Schedule& s) { s.title = "删掉的项目"; }),
             storeSchedule([](Schedule& s) { s.title = "删掉的"; s.description = "项目"; }) }) {
        // The mark is written straight into the database file. One of the two records has the
        // keyword in its title, the other in its description, so both ways of matching have to
        // leave marked records out.
        SqliteDatabase db(w().documentsFile(DatabaseManager::kCalDaymarkFile));
        ASSERT_TRUE(db.open(SqliteDatabase::OpenMode::ReadWrite));
        ASSERT_TRUE(db.executeUpdate("UPDATE schedule SET sync_state = 'D' WHERE id = ?", { Value(deleted->ID) }));
    }
    // Kept so that the editor opened by a tap can be compared by ID and not only by title.
    auto first = storeNote("项目周报");
    ASSERT_TRUE(first);
    storeNote("项目预算");
    storeNote("买菜");

    auto screen = open();
    ASSERT_TRUE(screen);
    search(*screen, "项目");
    ASSERT_TRUE(screen->scheduleResultArray());
    EXPECT_EQ(screen->scheduleResultArray()->size(), 3u) << "the marked-deleted ones are never found";
    struct Case {
        int kind;
        std::vector<std::string> titles;
    };
    // The expected titles in row order. Under kind 0 the three schedules precede the two notes,
    // each group in the order it was stored.
    const std::vector<Case> cases {
        { 1, { "项目启动会", "项目评审", "客户拜访" } },
        { 2, { "项目周报", "项目预算" } },
        { 0, { "项目启动会", "项目评审", "客户拜访", "项目周报", "项目预算" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        chooseKind(*screen, c.kind);
        // Has to be an ASSERT: the loop indexes the expected titles by row and would run past
        // their end if there were more rows.
        ASSERT_EQ(rows(*screen), int(c.titles.size()));
        for (int row = 0; row < rows(*screen); ++row) {
            auto cell = result(*screen, row);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->titleLabel()->text(), c.titles[std::size_t(row)]);
            // Under kind 0 rows 0 to 2 are the schedules and rows 3 and 4 the notes. A schedule
            // row shows the colour marker and hides the icon, and a note row does the reverse.
            const bool schedule = c.kind == 1 || (c.kind == 0 && row < 3);
            EXPECT_EQ(cell->scheduleColorView()->isHidden(), !schedule);
            EXPECT_EQ(cell->iconView()->isHidden(), schedule);
            if (schedule) {
                // Hits of any day name theirs.
                EXPECT_EQ(cell->timeLabel()->text(), row == 2 ? "2012-12-21 全天" : "2012-12-21 10:30");
            }
        }
    }
    // The default calendar's colour on the marker.
    auto marker = result(*screen, 0)->scheduleColorView()->calendarColor();
    ASSERT_TRUE(marker);

    // The last case left kind 0 chosen, so row 3 is the first note, after the three schedules.
    host().tap(*result(*screen, 3));
    settle();
    AddNoteViewController* note = presentedNoteEditor();
    ASSERT_TRUE(note);
    ASSERT_TRUE(note->note());
    EXPECT_EQ(note->note()->ID, first->ID);
    EXPECT_EQ(note->mainTextVw()->text(), "项目周报");
    // The note editor has to be closed before the next tap can reach the list.
    note->back();
    settle();

    host().tap(*result(*screen, 1));
    settle();
    AddViewController* editor = presentedEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->schedule()->title.value_or(""), "项目评审");
    // Tells an editor opened on the stored schedule from one opened to create a new schedule.
    EXPECT_TRUE(editor->isEdit());
}

TEST_F(SearchScreenTest, NoteRowsTellTheirDeadlineAndImportance)
{
    // One note look: how the note is shaped, the kind it is viewed under, and the time text, text
    // colour and icon its row must show.
    struct Case {
        std::string name;
        std::function<void(Note&)> shape;
        int kind;
        std::string time;
        bool red;
        std::shared_ptr<UIImage> icon;
    };
    // Day counts run from 2012-12-21: the 18th is 3 days overdue, and 5 January is 10 days to the
    // year's end plus 5, so 15 days ahead. The date in brackets names the year only when it is not
    // the current one. An important note has a different star under kind 0 than under kind 2,
    // hence its two cases.
    const std::vector<Case> cases {
        { "due tomorrow", [](Note& n) { n.deadline = localTime(2012, 12, 22, 0, 0); }, 2,
            L("Tomorrow") + L("stop") + "（12.22）", false, UIImage::imageNamed("note_deadline_small.png") },
        { "due today", [](Note& n) { n.deadline = localTime(2012, 12, 21, 18, 0); }, 2,
            L("Today") + L("stop") + "（12.21）", false, UIImage::imageNamed("note_deadline_small.png") },
        { "three days ago", [](Note& n) { n.deadline = localTime(2012, 12, 18, 0, 0); }, 0,
            formatString(L("Overdue %d days"), 3) + "（12.18）", true, UIImage::imageNamed("note_deadline_small.png") },
        { "next year", [](Note& n) { n.deadline = localTime(2013, 1, 5, 0, 0); }, 0,
            formatString(L("%d Day after"), 15) + L("stop") + "（2013.1.5）", false,
            UIImage::imageNamed("note_deadline_small.png") },
        { "important on the notes kind", [](Note& n) { n.priority = 1; }, 2, L("Important note"), false,
            UIImage::imageNamed("note_star_small.png") },
        { "important on all", [](Note& n) { n.priority = 1; }, 0, L("Important note"), false,
            UIImage::imageNamed("note_star_normal.png") },
        { "plain", {}, 2, L("Note"), false, SkinManager::noteStarUnselectImg() },
    };
    auto screen = open();
    ASSERT_TRUE(screen);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every round stores a note with the same title on the same screen. Without emptying the
        // store the earlier notes would match too and the count of one row would fail.
        app().noteManager()->cleanNote();
        storeNote("待办事项", c.shape);
        search(*screen, "待办");
        chooseKind(*screen, c.kind);
        ASSERT_EQ(rows(*screen), 1);
        auto cell = result(*screen, 0);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->timeLabel()->text(), c.time);
        // Compared by components, so two colour objects of equal value pass.
        EXPECT_EQ(cell->timeLabel()->textColor()->components(),
            (c.red ? UIColor::redColor() : SkinManager::helperTextColor())->components());
        // Compares pointers: the cell must hold the very image object that the lookup by name gave
        // when the cases were built.
        EXPECT_EQ(cell->iconView()->image(), c.icon);
        // No case sets the note's state, so none of these rows may carry the line of a done note.
        EXPECT_FALSE(struck(*cell));
    }
}

// The keyword matches one done note and one schedule. Changing the kind then makes the table show
// the schedule in the cell the note used, and the note's look must not stay on it.
TEST_F(SearchScreenTest, ADoneNoteIsGreyAndStruckAndACellReusedForAScheduleIsNeither)
{
    storeNote("交房租", [](Note& n) { n.state = 1; });
    storeSchedule([](Schedule& s) { s.title = "交房租提醒"; });
    auto screen = open();
    ASSERT_TRUE(screen);
    search(*screen, "交房租");
    chooseKind(*screen, 2);
    auto done = result(*screen, 0);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->titleLabel()->textColor()->components(),
        UIColor::colorWithRed(168 / 255.0, 168 / 255.0, 168 / 255.0, 1)->components());
    auto strike = std::dynamic_pointer_cast<UIImageView>(done->contentView()->viewWithTag(SearchViewController::kStrikeTag));
    ASSERT_TRUE(strike);
    EXPECT_EQ(strike->frame().origin, CGPointMake(2, 12));
    EXPECT_EQ(strike->frame().size.height, 2);
    // The line's width is only bounded from below, while its origin and height are fixed.
    EXPECT_GT(strike->frame().size.width, 4);

    chooseKind(*screen, 1);
    auto schedule = result(*screen, 0);
    ASSERT_TRUE(schedule);
    // Guards the purpose of the test: on a fresh cell the checks after this one would pass without
    // showing that the old look is cleared.
    EXPECT_EQ(schedule, done) << "the table handed the same cell out again";
    EXPECT_EQ(schedule->titleLabel()->text(), "交房租提醒");
    EXPECT_FALSE(struck(*schedule));
    EXPECT_EQ(schedule->titleLabel()->textColor()->components(), SkinManager::scheduleTextColor()->components());
}

// The new title still contains "会议", so the row stays a hit after the edit, and its changed text
// shows that the list was refreshed.
TEST_F(SearchScreenTest, AScheduleRetitledInTheEditorIsSearchedAgainOnReturn)
{
    storeSchedule([](Schedule& s) { s.title = "周会议"; });
    auto screen = open();
    ASSERT_TRUE(screen);
    search(*screen, "会议");
    ASSERT_EQ(rows(*screen), 1);
    host().tap(*result(*screen, 0));
    settle();
    AddViewController* editor = presentedEditor();
    ASSERT_TRUE(editor);
    host().tap(*editor->mainTextVw());
    host().type("改期");
    settle();
    host().tap(*editor->confirmBtn());
    // The editor leaves only as the clock moves on, so this waits for it; the settle() after it
    // lets the returning screen finish its work before the rows are read.
    ASSERT_TRUE(waitFor([&] { return !presentedEditor(); }));
    settle();
    ASSERT_EQ(rows(*screen), 1);
    EXPECT_EQ(result(*screen, 0)->titleLabel()->text(), "周会议改期");
    // The results stay in view: no keyboard comes back over them.
    EXPECT_FALSE(screen->searchContentBar()->isFirstResponder());
}

TEST_F(SearchScreenTest, AHitIsDatedByItsNextOccurrenceAtItsOwnTime)
{
    // The world's today is Friday 2012-12-21, 10:00.
    struct Case {
        std::string name;
        std::function<void(Schedule&)> shape;
        std::string shown;
    };
    // Each case shapes one schedule and names the text its row must show. The day comes from the
    // first occurrence on or after today, or from the last one when none is left; the time comes
    // from the schedule's own start.
    const std::vector<Case> cases {
        { "Monday, Wednesday and Friday, made on a Tuesday: today's",
            [](Schedule& s) {
                // At 10:00 today's 08:30 has already passed, yet today is still shown: the day
                // decides, not the hour.
                s.startTime = localTime(2012, 12, 18, 8, 30);
                s.repeatType = Schedule::kRepeatWeekly;
                s.repeatDay = "MON:WED:FRI";
            },
            "2012-12-21 08:30" },
        { "Tuesday and Thursday: the next Tuesday",
            [](Schedule& s) {
                // Thursday the 20th is already over, which leaves Tuesday the 25th as the next day
                // in the rule.
                s.startTime = localTime(2012, 12, 18, 19, 30);
                s.repeatType = Schedule::kRepeatWeekly;
                s.repeatDay = "TUE:THU";
            },
            "2012-12-25 19:30" },
        { "Monday, Wednesday and Friday from a later Saturday: the Monday after",
            [](Schedule& s) {
                // Friday the 21st fits the rule but lies before the start, and the starting
                // Saturday is not in the rule, so the first occurrence is Monday the 24th.
                s.startTime = localTime(2012, 12, 22, 7, 45);
                s.repeatType = Schedule::kRepeatWeekly;
                s.repeatDay = "MON:WED:FRI";
            },
            "2012-12-24 07:45" },
        { "daily: today at its time",
            [](Schedule& s) {
                s.startTime = localTime(2012, 12, 1, 7, 15);
                s.repeatType = Schedule::kRepeatDaily;
            },
            "2012-12-21 07:15" },
        { "monthly on the 5th: next month's",
            [](Schedule& s) {
                // 5 December has passed, so the next occurrence falls in the following year.
                s.startTime = localTime(2012, 10, 5, 18, 0);
                s.repeatType = Schedule::kRepeatMonthly;
                s.repeatMonthDay = "5";
            },
            "2013-01-05 18:00" },
        { "yearly: next year's",
            [](Schedule& s) {
                s.startTime = localTime(2010, 3, 8, 12, 0);
                s.repeatType = Schedule::kRepeatYearly;
                // As the editor writes a yearly rule: months from 0.
                s.repeatMonth = "2";
                // The day of the month counts from 1, unlike the month: "2" and "8" together mean
                // 8 March.
                s.repeatMonthDay = "8";
            },
            "2013-03-08 12:00" },
        { "an ended daily series: its last day",
            [](Schedule& s) {
                s.startTime = localTime(2012, 12, 1, 6, 45);
                s.repeatType = Schedule::kRepeatDaily;
                // The stop at 23:59 keeps the 06:45 occurrence of the 10th inside the series.
                // Nothing is left from today on, so that last one is shown.
                s.repeatStopTime = localTime(2012, 12, 10, 23, 59);
            },
            "2012-12-10 06:45" },
        { "once, in the past: its own day", [](Schedule& s) { s.startTime = localTime(2012, 11, 11, 11, 11); },
            "2012-11-11 11:11" },
        { "all-day workdays from a Saturday: the Monday, all day",
            [](Schedule& s) {
                s.startTime = localTime(2012, 12, 22, 0, 0);
                s.allDayEvent = true;
                s.repeatType = Schedule::kRepeatWeekly;
                s.repeatDay = "MON:TUE:WED:THU:FRI";
            },
            "2012-12-24 全天" },
    };
    for (const auto& c : cases) {
        // All titles share the keyword "例会", and the case name after it makes each one unique so
        // that its row can be traced back. The shape runs last and may replace anything set before
        // it.
        auto stored = storeSchedule([&](Schedule& s) {
            s.title = "例会 " + c.name;
            s.duration = 1800;
            c.shape(s);
        });
        ASSERT_TRUE(stored);
        // The single schedule goes through the expander like the series, and the call must report
        // success for it too.
        ASSERT_TRUE(ScheduleRepeatExpandV2::getDefaultExpander().expandSchedule(*stored, ExpandRepeatSchedule::kExpandCreate));
    }
    auto screen = open();
    ASSERT_TRUE(screen);
    search(*screen, "例会");
    // One row per schedule, however many occurrences its series has.
    ASSERT_EQ(rows(*screen), int(cases.size()));
    for (int row = 0; row < rows(*screen); ++row) {
        auto cell = result(*screen, row);
        ASSERT_TRUE(cell);
        const std::string title = cell->titleLabel()->text();
        // Rows are matched to cases by title because their order is not what this test checks.
        const auto c = std::find_if(cases.begin(), cases.end(), [&](const Case& k) { return "例会 " + k.name == title; });
        ASSERT_NE(c, cases.end()) << title;
        SCOPED_TRACE(c->name);
        EXPECT_EQ(cell->timeLabel()->text(), c->shown);
    }
}

// A one-day all-day hit shows its date in every zone, whichever zone wrote
// it (none named: an older client's Beijing time); the writers' 09:00 is
// made with the C library.
TEST_F(SearchScreenTest, AnAllDayHitShowsItsDateInEveryZone)
{
    // The empty name stands for a schedule that names no zone; its start is then made in Shanghai
    // time and the field is left unset.
    for (const std::string writer : { "Asia/Shanghai", "", "Asia/Tokyo", "America/New_York", "Pacific/Kiritimati" }) {
        const test::SystemZone written(writer.empty() ? "Asia/Shanghai" : writer);
        Schedule schedule;
        schedule.allDayEvent = true;
        // The instants differ widely between writers: 09:00 on the 24th is 01:00 UTC in Shanghai,
        // 14:00 UTC in New York and 19:00 UTC of the 23rd in Kiritimati. Read plainly in New York,
        // the Shanghai one would fall at 20:00 on the 23rd, so the date has to be worked out in
        // the writer's zone.
        schedule.startTime
            = NSDate::dateWithTimeIntervalSince1970(static_cast<double>(written.instantOf(2012, 12, 24, 9)));
        if (!writer.empty())
            schedule.timezone = writer;
        for (const char* reader : test::kDateZones) {
            SCOPED_TRACE("written in " + writer + ", read in " + reader);
            setDeviceTimeZone(*NSTimeZone::timeZoneWithName(reader));
            const auto start = SearchViewController::shownStart(schedule, NSDate::date(), {});
            EXPECT_EQ(SearchViewController::shownTimeText(schedule, start), "2012-12-24 全天");
        }
    }
    // The loop leaves the device in the last reader's zone, so it is set to Shanghai again.
    setDeviceTimeZone(*NSTimeZone::timeZoneWithName("Asia/Shanghai"));
}

// The stored title "看电影" matches "电影" but not "电影院". If the longer text were searched the list
// would be empty, so the remaining row proves that the earlier results were kept.
TEST_F(SearchScreenTest, CancelKeepsTheTextAndTheResults)
{
    storeNote("看电影");
    auto screen = open();
    ASSERT_TRUE(screen);
    search(*screen, "电影");
    host().tap(*screen->searchContentBar()->searchField());
    host().type("院");
    // The button is found by the text it shows, so this also depends on the Chinese wording.
    auto cancel = host().findByText("取消");
    ASSERT_TRUE(cancel);
    host().tap(*cancel);
    settle();
    EXPECT_FALSE(screen->searchContentBar()->isFirstResponder());
    EXPECT_EQ(screen->searchContentBar()->text(), "电影院");
    ASSERT_EQ(rows(*screen), 1) << "typing alone does not search";
    EXPECT_EQ(result(*screen, 0)->titleLabel()->text(), "看电影");
}

// Writes pictures of the results for viewing. Nothing is compared with a stored picture; the test
// only requires that each one is written.
TEST_F(SearchScreenTest, Screenshots)
{
    struct Case {
        std::string name;
        int skin;
        int kind;
    };
    const std::vector<Case> cases {
        { "search_all_white", 0, 0 },
        { "search_notes_white", 0, 2 },
        { "search_all_pink", 2, 0 },
        { "search_notes_pink", 2, 2 },
    };
    storeSchedule([](Schedule& s) { s.title = "项目启动会"; });
    storeSchedule([](Schedule& s) {
        s.title = "项目评审";
        s.allDayEvent = true;
    });
    // The four notes give one row of each look: due tomorrow, important, overdue by three days,
    // and done.
    storeNote("项目周报", [](Note& n) { n.deadline = localTime(2012, 12, 22, 0, 0); });
    storeNote("项目预算", [](Note& n) { n.priority = 1; });
    storeNote("项目合同", [](Note& n) { n.deadline = localTime(2012, 12, 18, 0, 0); });
    storeNote("项目复盘", [](Note& n) { n.state = 1; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The skin is set before the screen is opened, so that the screen is built with it.
        app().setSkinIndex(c.skin);
        auto screen = open();
        ASSERT_TRUE(screen);
        search(*screen, "项目");
        chooseKind(*screen, c.kind);
        EXPECT_FALSE(test::writeScreenshot(host(), c.name + ".png").empty());
        // Each case opens a screen of its own, so the old one is removed first, without an
        // animation to wait for.
        app().navigationController()->popViewControllerAnimated(false);
        settle();
    }
    // Leaves the app in the skin with index 0, the white one.
    app().setSkinIndex(0);
}

}
}
