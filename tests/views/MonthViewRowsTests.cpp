#include "tests/support/HangGuard.h"
#include "tests/views/MonthScreenFixture.h"

#include "notes/NoteManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/framework/Plugin.h"
#include "shell/HintsView.h"
#include "shell/SkinManager.h"
#include "tests/support/Gate.h"
#include "tests/support/Screenshots.h"
#include "views/CustomEKEventViewController.h"
#include "platform/ui/UIPageControl.h"
#include "shell/CalendarIcon.h"
#include "views/ListScheduleButton.h"
#include "views/MonthTileView.h"
#include "views/MasterViewController.h"
#include "views/PluginButton.h"
#include "views/PluginScrollView.h"

#include <atomic>
#include <cmath>

namespace daymark {
namespace {

using test::at;
using test::schedule;

using test::PluginStandIn;

// A note without a deadline gets priority 1, which the rows show as important; one with a deadline
// gets 0. So `note(7, "买牛奶", std::nullopt)` is important and holds a default NSDate that stands
// for no date. Set `state` to 1 for a done note.
std::shared_ptr<Note> note(std::uint64_t id, const char* title, std::optional<NSDate> deadline, int state = 0)
{
    auto n = std::make_shared<Note>();
    n->ID = id;
    n->title = title;
    n->priority = deadline ? 0 : 1;
    n->deadline = deadline.value_or(NSDate());
    n->state = state;
    return n;
}

ValueDictionary pluginRow(const std::shared_ptr<Plugin>& plugin, const char* title, const char* text)
{
    return ValueDictionary { { "title", Value(title) }, { "text", Value(text) }, { "htmlColor", Value("#FF0000") },
        { "plugin", plugin->asValue() } };
}

// Fills the store so that today, 15 May 2012, has seven rows: a header, the flight at 7:00, the
// meeting at 9:00, two notes and two plug-in rows. Row numbers and counts in the tests rest on
// this set, so an item added here shifts them.
class MonthRows : public test::MonthScreen {
protected:
    // The body runs after the member initialisers, so `plugin` already exists when the plug-in
    // rows take it. Nothing is shown yet; a test can still change the store before it calls
    // show().
    explicit MonthRows(double start = test::may15th2012) : MonthScreen(start)
    {
        store.schedules[1] = schedule(1, "晨会", at(2012, 5, 15, 9));
        store.addInstance(1, at(2012, 5, 15, 9));
        store.addEvent("home.ics/flight", "航班", at(2012, 5, 15, 7));
        // The event needs a calendar of its own because a later test switches
        // `allowsContentModifications` through this pointer.
        store.deviceEvents.back()->calendar = std::make_shared<EKCalendar>();
        store.notes = { note(7, "买牛奶", std::nullopt), note(8, "交报告", at(2012, 5, 16, 18)) };
        store.pluginRows = { Value(pluginRow(plugin, "星座运势", "白羊座：顺利")), Value(pluginRow(plugin, "限行", "尾号1和6")) };
    }

    // The row's button, scrolled into view.
    std::shared_ptr<ListScheduleButton> rowButton(int row)
    {
        // A table hands out cells for visible rows and null for others, so the row is scrolled to
        // the top first. The layout pass then creates its cell before it is looked up.
        auto& table = *screen->schedulesTableVw();
        table.scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0), UITableViewScrollPosition::Top, false);
        world.window().layoutIfNeeded();
        return test::firstInCell<ListScheduleButton>(table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)));
    }
    void dismissModal()
    {
        // Dismissing without animation and then settling puts the month screen back in front, so
        // the next tap lands on a row and not on the old modal.
        screen->dismissModalViewControllerAnimated(false);
        world.settle();
    }

    test::StandInScreens screens;
    // Refers into `screens`, so it has to stay declared after it: members are initialised in
    // declaration order.
    test::OpenedScreens& opened = *screens.opened;
    std::shared_ptr<PluginStandIn> plugin = std::make_shared<PluginStandIn>();
};

TEST_F(MonthRows, TodayListsItemsThenNotesThenPluginRowsAndEachRowOpensItsScreen)
{
    show();
    // One header, two items, two notes and two plug-in rows make seven.
    ASSERT_EQ(screen->schedulesTableVw()->numberOfRowsInSection(0), 7);
    EXPECT_EQ(store.noteAsks.size(), 2u) << "loaded with the view and again when it appeared";

    // Within this test `Note` names the enumerator and hides the Note class.
    enum Opens { Schedule, Event, Note, PluginScreen };
    struct Case {
        const char* name;
        int row;
        const char* title;
        const char* time;
        Opens opens;
    };
    // Rows start at 1 because row 0 is the header. The flight was added to the store after the
    // meeting yet comes first, since items are sorted by start time: 07:00 before 09:00.
    const Case cases[] = {
        { "device event first by its start", 1, "航班", "07:00", Event },
        { "schedule", 2, "晨会", "09:00", Schedule },
        { "important note", 3, "买牛奶", "重要记事", Note },
        { "note due tomorrow", 4, "交报告", "明天截止（5.16）", Note },
        { "first plug-in row", 5, "星座运势", "白羊座：顺利", PluginScreen },
        { "second plug-in row", 6, "限行", "尾号1和6", PluginScreen },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto button = rowButton(c.row);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->titleLbl()->text(), c.title);
        EXPECT_EQ(button->timeLbl()->text(), c.time);
        EXPECT_EQ(button->showType(), ListScheduleButton::kMonthWeekRow);
        // Both records are emptied before each tap; otherwise what an earlier row opened could
        // satisfy the check of a row that opens nothing.
        opened.clear();
        plugin->opened.clear();
        world.host().tap(*button);
        world.settle();
        auto modal = screen->modalViewController();
        auto nav = std::dynamic_pointer_cast<UINavigationController>(modal);
        switch (c.opens) {
        case Schedule:
            ASSERT_TRUE(opened.schedule);
            EXPECT_EQ(opened.schedule->ID, 1u);
            ASSERT_TRUE(nav);
            break;
        case Event: {
            ASSERT_TRUE(nav);
            auto detail = std::dynamic_pointer_cast<CustomEKEventViewController>(nav->topViewController());
            ASSERT_TRUE(detail);
            // Compares pointers: the detail screen has to hold the store's own event, not an equal
            // copy.
            EXPECT_EQ(detail->event(), store.deviceEvents.front());
            ASSERT_TRUE(detail->navigationItem().leftBarButtonItem);
            EXPECT_EQ(detail->navigationItem().leftBarButtonItem->title(), "返回");
            ASSERT_TRUE(detail->navigationItem().rightBarButtonItem);
            EXPECT_EQ(detail->navigationItem().rightBarButtonItem->title(), "修改");
            break;
        }
        case Note:
            ASSERT_TRUE(opened.note);
            EXPECT_EQ(opened.note->title, std::optional<std::string>(c.title));
            EXPECT_TRUE(std::dynamic_pointer_cast<test::NoteEditorStandIn>(modal)) << "presented without a navigation controller";
            break;
        case PluginScreen:
            EXPECT_FALSE(modal);
            EXPECT_EQ(plugin->opened, c.title);
            break;
        }
        if (modal)
            dismissModal();
    }
}

TEST_F(MonthRows, IdsBeyond32BitsOpenTheirOwnScheduleAndNote)
{
    // Their low halves are the ids of the schedule and the note above.
    const std::uint64_t bigSchedule = (std::uint64_t { 1 } << 32) + 1;
    // An id cut to 32 bits would lose the upper part: 4294967303 would become 7 and open the milk
    // note instead.
    const std::uint64_t bigNote = (std::uint64_t { 1 } << 32) + 7;
    store.schedules[bigSchedule] = schedule(bigSchedule, "大号日程", at(2012, 5, 15, 12));
    store.addInstance(bigSchedule, at(2012, 5, 15, 12));
    store.notes.push_back(note(bigNote, "大号记事", std::nullopt));
    show();
    struct Case {
        const char* name;
        int row;
        std::uint64_t id;
    };
    // The noon schedule follows the 7:00 and 9:00 items as row 3, which moves the two fixture
    // notes to rows 4 and 5 and the added note to row 6.
    const Case cases[] = { { "schedule", 3, bigSchedule }, { "note", 6, bigNote } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed because the id below is taken from the schedule first: one left over from the
        // first case would hide the note opened in the second.
        opened.clear();
        world.host().tap(*rowButton(c.row));
        world.settle();
        // Zero means neither kind of screen was opened, and it matches no expected id.
        std::uint64_t id = opened.schedule ? opened.schedule->ID : opened.note ? opened.note->ID : 0;
        EXPECT_EQ(id, c.id);
        dismissModal();
    }
}

TEST_F(MonthRows, NotesShowOnTodayOnlyAndFollowTheirNotification)
{
    store.notes.clear();
    show();
    struct Case {
        const char* name;
        int day;
        std::size_t notes;
        int rows;
    };
    // Today without notes has a header, two items and two plug-in rows, which is 5; two notes make
    // it 7. The 16th has no items and hides the notes, leaving 1 + 2 = 3, although the screen
    // still holds both notes in its array.
    const Case cases[] = {
        { "today without notes", 15, 0, 5 },
        { "today with two notes", 15, 2, 7 },
        { "another day hides them", 16, 2, 3 },
        { "back on today", 15, 2, 7 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // True just for the second case, where the store goes from no notes to two. The later
        // cases keep those notes and change the day alone.
        if (store.notes.size() != c.notes) {
            store.notes = { note(7, "买牛奶", std::nullopt), note(8, "交报告", at(2012, 5, 16, 18)) };
            std::atomic<bool> posted { false };
            // Posting from another thread checks that the screen copes with a notification
            // arriving off the main thread.
            NSThread::detachNewThread([&] {
                NSNotificationCenter::defaultCenter().postNotificationName("refreshMonthViewNotes");
                posted = true;
            });
            // The main loop has to run here for the refreshed notes to arrive. The condition also
            // waits for `posted`, because the thread writes that local through a reference.
            RunLoop::main().runUntil([&] { return posted && screen->importantNotesArr().size() == c.notes; }, test::kHangGuard);
        }
        world.host().tap(*screen->monthVw()->tileOfDay(c.day));
        world.settle();
        EXPECT_EQ(screen->importantNotesArr().size(), c.notes);
        EXPECT_EQ(screen->schedulesTableVw()->numberOfRowsInSection(0), c.rows);
    }
}

TEST_F(MonthRows, NotesAreAskedForWithTheNoteSettings)
{
    struct Case {
        const char* name;
        std::int64_t storedDays;
        bool disableImportant;
        bool disableRecent;
        // Holds, in order, whether important notes are wanted, whether due-soon notes are wanted,
        // and the number of days. The first two are the opposite of the stored `disable_` flags,
        // so `disable_important_note` set to true asks with false.
        std::tuple<bool, bool, std::int32_t> asked;
        std::int64_t daysAfter;
    };
    const Case cases[] = {
        { "no days stored: three, written back", 0, false, false, { true, true, 3 }, 3 },
        { "a week, important ones off", 7, true, false, { false, true, 7 }, 7 },
        { "due-soon ones off", 5, false, true, { true, false, 5 }, 5 },
    };
    show();
    auto& defaults = NSUserDefaults::standardUserDefaults();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An integer default that was never stored reads as 0, so storing 0 stands for that state.
        // The screen then asks for 3 days and saves the 3.
        defaults.setInteger(c.storedDays, "recent_note_days");
        defaults.setBool(c.disableImportant, "disable_important_note");
        defaults.setBool(c.disableRecent, "disable_recent_note");
        NSNotificationCenter::defaultCenter().postNotificationName("refreshMonthViewNotes");
        world.settle();
        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // asked.
        ASSERT_FALSE(store.noteAsks.empty());
        EXPECT_EQ(store.noteAsks.back(), c.asked);
        EXPECT_EQ(defaults.integerForKey("recent_note_days"), c.daysAfter);
    }
}

TEST_F(MonthRows, PluginRowsFollowTheirNotification)
{
    show();
    ASSERT_EQ(screen->pluginsArr().size(), 2u);
    // Removes the second plug-in row from the store; the screen keeps its loaded two until the
    // notification makes it ask again.
    store.pluginRows.pop_back();
    NSNotificationCenter::defaultCenter().postNotificationName("refreshMonthViewPlugins");
    world.settle();
    EXPECT_EQ(screen->pluginsArr().size(), 1u);
    EXPECT_EQ(screen->schedulesTableVw()->numberOfRowsInSection(0), 6);
    // With one plug-in row left the table has 6 rows, so the survivor is the last one, row 5.
    auto button = rowButton(5);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->titleLbl()->text(), "星座运势");
}

TEST_F(MonthRows, AnEventGoneFromTheDeviceOpensNothing)
{
    show();
    // The list was loaded while the event still existed, so its row stays. The event is missing
    // when the tap looks for it, and no detail screen may appear.
    store.deviceEvents.clear();
    auto button = rowButton(1);
    ASSERT_TRUE(button);
    world.host().tap(*button);
    world.settle();
    EXPECT_FALSE(screen->modalViewController());
}

TEST_F(MonthRows, TheEventScreenGoesBackAndOffersChangesOnlyForWritableCalendars)
{
    struct Case {
        const char* name;
        bool writable;
    };
    const Case cases[] = { { "writable", true }, { "read-only", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before show(), so that the detail screen opened afterwards finds the calendar in its
        // new state.
        store.deviceEvents.front()->calendar->allowsContentModifications = c.writable;
        show();
        world.host().tap(*rowButton(1));
        world.settle();
        auto nav = std::dynamic_pointer_cast<UINavigationController>(screen->modalViewController());
        ASSERT_TRUE(nav);
        auto detail = std::dynamic_pointer_cast<CustomEKEventViewController>(nav->topViewController());
        ASSERT_TRUE(detail);
        EXPECT_EQ(static_cast<bool>(detail->navigationItem().rightBarButtonItem), c.writable);
        if (c.writable) {
            // A save in the skinned editor asks the day view to refresh and
            // closes the editor, back on the detail screen.
            int refreshes = 0;
            NSNotificationCenter::defaultCenter().addObserver(
                this, "refreshDayView", [&](const NSNotification&) { ++refreshes; });
            detail->navigationItem().rightBarButtonItem->trigger();
            world.settle();
            auto editor = std::dynamic_pointer_cast<CustomEKEventEditViewController>(nav->modalViewController());
            ASSERT_TRUE(editor);
            EXPECT_EQ(editor->event(), store.deviceEvents.front());
            // Calls the editor's completion directly, as if the user had saved. The detail
            // controller is the one that has to close the editor and post the refresh.
            detail->eventEditViewControllerDidCompleteWithAction(*editor, EKEventEditViewActionSaved);
            world.settle();
            // The block refers to the local `refreshes`, so it is taken off before that variable
            // goes out of scope. `this` is the key that finds it again.
            NSNotificationCenter::defaultCenter().removeObserver(this);
            EXPECT_EQ(refreshes, 1);
            EXPECT_FALSE(nav->modalViewController());
        }
        // Going back from the detail screen ends the whole modal presentation, since the detail is
        // the root of what the month screen presented.
        detail->goBack();
        world.settle();
        EXPECT_FALSE(screen->modalViewController());
    }
}

// Two layers are open here: the month screen presents a navigation controller with the detail, and
// that controller presents the editor. After a save just the editor closes; after a delete both
// have to go, because the detail would show an event that no longer exists.
TEST_F(MonthRows, AnEventDeletedInTheEditorClosesItsDetailScreenToo)
{
    show();
    world.host().tap(*rowButton(1));
    world.settle();
    auto nav = std::dynamic_pointer_cast<UINavigationController>(screen->modalViewController());
    ASSERT_TRUE(nav);
    auto detail = std::dynamic_pointer_cast<CustomEKEventViewController>(nav->topViewController());
    ASSERT_TRUE(detail);
    detail->navigationItem().rightBarButtonItem->trigger();
    world.settle();
    auto editor = std::dynamic_pointer_cast<CustomEKEventEditViewController>(nav->modalViewController());
    ASSERT_TRUE(editor);
    int refreshes = 0;
    NSNotificationCenter::defaultCenter().addObserver(this, "refreshDayView", [&](const NSNotification&) { ++refreshes; });
    // Appearing makes the month screen ask for notes, so a higher count afterwards proves that it
    // came back to the front.
    const auto asks = store.noteAsks.size();
    detail->eventEditViewControllerDidCompleteWithAction(*editor, EKEventEditViewActionDeleted);
    world.settle();
    NSNotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(nav->modalViewController());
    EXPECT_FALSE(screen->modalViewController()) << "back on the month view, not on the deleted event";
    EXPECT_GT(store.noteAsks.size(), asks) << "the month view appeared again";
}

TEST_F(MonthRows, TheMonthHintsRunThroughThreeStepsOnce)
{
    // False marks the hints as not yet shown; the screen turns the flag to true when it shows
    // them.
    NSUserDefaults::standardUserDefaults().setBool(false, "month_view_show_hint");
    show();
    EXPECT_TRUE(world.host().findAll<HintsView>().empty()) << "the hints wait a second";
    // Advances the world by the second that the hints wait before they appear.
    world.settle(1);
    auto hints = world.host().findAll<HintsView>();
    ASSERT_EQ(hints.size(), 1u);
    auto hint = hints.front();
    EXPECT_EQ(hint->hintsType(), 2);
    EXPECT_EQ(hint->monthVwRows(), screen->monthVw()->totalRows());
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults().boolForKey("month_view_show_hint"));
    // May 2012 takes five week rows.
    const CGRect buttons[] = { CGRectMake(77, 170, 168, 48), CGRectMake(77, 390, 168, 48), CGRectMake(70, 30, 179, 48) };
    // Each tap on the button moves to the next step, and its frame moves with it. The tap on the
    // third step removes the view.
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(hint->hintsStep(), step);
        EXPECT_EQ(hint->actionBtn()->frame(), buttons[step]);
        world.host().tap(*hint->actionBtn());
        world.settle();
    }
    // The local shared pointer keeps the view alive after its removal, so its superview can still
    // be read.
    EXPECT_FALSE(hint->superview());
    show();
    world.settle(1);
    EXPECT_TRUE(world.host().findAll<HintsView>().empty());
}

// Uses the real note store instead of the fixture's sources: the screen gets no setSources call
// and reads through its defaults. The note is created before the screen loads. With no items or
// plug-in rows the table has the header and the note, 2 rows.
TEST(MonthRowsFromTheStores, AnImportantNoteOfTheNoteStoreShowsOnToday)
{
    test::CalendarWorld world(test::may15th2012);
    Note important;
    important.title = "续签合同";
    important.priority = 1;
    ASSERT_TRUE(NoteManager::defaultManager().createNote(important));
    auto screen = std::make_shared<MonthViewController>();
    world.window().setRootViewController(screen);
    world.settle(0);
    ASSERT_EQ(screen->importantNotesArr().size(), 1u);
    EXPECT_EQ(screen->importantNotesArr().front()->title, std::optional<std::string>("续签合同"));
    EXPECT_EQ(screen->schedulesTableVw()->numberOfRowsInSection(0), 2);
}

// Drives the view without a month screen. Type and row count are set before customInit(), and two
// action() calls lead from step 0 to step 2, the step whose layout depends on the number of weeks.
TEST(HintsView, FourWeekRowsPlaceTheLastButtonHigher)
{
    test::CalendarWorld world(test::may15th2012);
    struct Case {
        int rows;
        CGRect picture;
        CGRect button;
    };
    const Case cases[] = {
        { 6, CGRectMake(0, -17, 320, 560), CGRectMake(70, 55, 179, 48) },
        { 4, CGRectMake(0, -96, 320, 560), CGRectMake(30, 65, 179, 48) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        HintsView hint;
        hint.setHintsType(2);
        hint.setMonthVwRows(c.rows);
        hint.customInit();
        hint.action();
        hint.action();
        EXPECT_EQ(hint.bgVw()->frame(), c.picture);
        EXPECT_EQ(hint.actionBtn()->frame(), c.button);
    }
}

// Days are counted by calendar date, and the year appears when it differs from the current one.
// From 15 May 2012 to 2 January 2013 there are 16 days left in May, 214 from June to December and
// 2 in January, hence 232. Red is kept for overdue notes.
TEST(ListScheduleButton, NoteRowsTellTheirDeadlineOrImportance)
{
    test::CalendarWorld world(test::may15th2012);
    struct Case {
        const char* name;
        std::optional<NSDate> deadline;
        int state;
        const char* time;
        bool red;
    };
    const Case cases[] = {
        { "important", std::nullopt, 0, "重要记事", false },
        { "due today", at(2012, 5, 15, 20), 0, "今天截止（5.15）", false },
        { "due in three days", at(2012, 5, 18, 8), 0, "3天后截止（5.18）", false },
        { "overdue by a day", at(2012, 5, 14, 8), 0, "已过期1天（5.14）", true },
        { "due next year", at(2013, 1, 2, 8), 0, "232天后截止（2013.1.2）", false },
        { "done", std::nullopt, 1, "重要记事", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto n = note(5, "写周报", c.deadline, c.state);
        ListScheduleButton button(CGRectMake(0, 0, 320, 45));
        // Taken before the note images are added, so `subviews()[before]` below is the first
        // image, whatever the button creates for itself.
        std::size_t before = button.subviews().size();
        button.fillWithNote(*n);
        button.setShowType(ListScheduleButton::kMonthWeekRow);
        button.adjustSubviewsByType();
        button.addNoteImages(*n, CGPointMake(9, 26));
        EXPECT_EQ(button.tag(), 5);
        EXPECT_EQ(button.timeLbl()->text(), c.time);
        // Compares colour components, because two equal colours may be different objects.
        EXPECT_EQ(button.timeLbl()->textColor()->components() == UIColor::redColor()->components(), c.red);
        EXPECT_TRUE(button.multiCalIcon()->isHidden());
        EXPECT_TRUE(button.contactIcon()->isHidden());
        // Each note adds one icon; a done note adds a strike line after it, making two.
        ASSERT_EQ(button.subviews().size(), before + (c.state == 1 ? 2 : 1));
        EXPECT_EQ(button.subviews()[before]->frame(), CGRectMake(9, 26, 15, 15));
        if (c.state == 1) {
            const auto& strike = button.subviews().back();
            EXPECT_EQ(strike->frame().origin, CGPointMake(10, 15));
            EXPECT_GT(strike->frame().size.width, 4);
        }
    }
}

// The month screen as the master screen's first child, under the plug-ins
// bar of the master.
class MonthRowsInMaster : public MonthRows {
protected:
    explicit MonthRowsInMaster(double start = test::may15th2012) : MonthRows(start) { }
    // Replaces the bar's source, asks for a build and returns once no build is running and the
    // grid accepts taps. Tests that hold builds start from this quiet state, so the next call of
    // the source belongs to them.
    void install()
    {
        auto installed = test::MasterChildren::install(world.window());
        navigation = installed.navigation;
        master = installed.master;
        screen = std::dynamic_pointer_cast<MonthViewController>(master->viewControllers().front());
        master->setPluginsBarSource([this](NSDate) {
            // A held build stays in progress until the test lets it go.
            while (holdBar)
                NSThread::sleepForTimeInterval(0.001);
            ValueArray entries;
            // The icon name serves as the title too, so the plug-in's `opened` tells which button
            // was tapped.
            for (const std::string& icon : barIcons)
                entries.push_back(Value(ValueDictionary { { "plugin", plugin->asValue() }, { "showIcon", Value(icon) },
                    { "title", Value(icon) } }));
            return entries;
        });
        world.settle();
        screen->reloadPluginsBar(screen->currentSelectDate());
        // The master's own first build, begun with the default source, may
        // end after the screen's: its completion reloads the table again.
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] {
                return master->shouldShowPluginsBar() && !master->isBuildingPluginsBar()
                    && screen->monthVw()->isUserInteractionEnabled();
            }, test::kHangGuard));
        world.settle();
    }

    // The factory gives the month screen the fixture's store, so the rows are the same as when it
    // stands alone. install() later picks this screen from the master's first child.
    test::MasterChildren children { MasterViewController::monthIndex, [this] {
        auto month = std::make_shared<MonthViewController>();
        month->setSources(store.sources());
        return month;
    } };
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<MasterViewController> master;
    // Atomic because the test changes it on the main thread while a build reads it on another.
    std::atomic<bool> holdBar { false };
    // A plain vector that builds read from another thread, so change it before install().
    std::vector<std::string> barIcons { "plugin_birthday.png", "plugin_festival.png" };
};

TEST_F(MonthRowsInMaster, TheLastRowHoldsThePluginsBarWhoseButtonsOpenTheirPlugins)
{
    install();
    ASSERT_TRUE(screen);
    auto& table = *screen->schedulesTableVw();
    const int rows = table.numberOfRowsInSection(0);
    ASSERT_EQ(rows, 8) << "header, two items, two notes, two plug-in rows and the bar";
    const auto last = NSIndexPath::indexPathForRow(rows - 1, 0);
    EXPECT_EQ(table.rectForRowAtIndexPath(last).size.height, 70);
    // The bar's cell exists once its row is visible, so the table is scrolled and laid out before
    // the lookup.
    table.scrollToRowAtIndexPath(last, UITableViewScrollPosition::Bottom, false);
    world.window().layoutIfNeeded();
    auto cell = table.cellForRowAtIndexPath(last);
    ASSERT_TRUE(cell);
    // The master owns the bar and the page control, but while the row is on screen both are
    // subviews of its cell.
    EXPECT_EQ(master->pluginsBar()->superview(), cell->contentView().get());
    EXPECT_EQ(master->pageControl()->superview(), cell->contentView().get());

    auto buttons = world.host().findAll<PluginButton>();
    ASSERT_EQ(buttons.size(), 2u);
    world.host().tap(*buttons[1]);
    world.settle();
    EXPECT_EQ(plugin->opened, "plugin_festival.png");

    // Anywhere else on the bar's row opens the day's feeds.
    world.host().tap(cell->contentView()->convertPointToView(CGPointMake(300, 30), nullptr));
    world.settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<test::FeedStandIn>(navigation->topViewController()));
    ASSERT_TRUE(opened.feedDay);
    EXPECT_EQ(*opened.feedDay, screen->currentSelectDate());
}

TEST_F(MonthRowsInMaster, ADayTapRebuildsTheBarForThatDayAndHoldsTheGridMeanwhile)
{
    install();
    // Has to be set before the tap, which starts the build; otherwise the build could end before
    // the grid's state is checked.
    holdBar = true;
    world.host().tap(*screen->monthVw()->tileOfDay(20));
    EXPECT_FALSE(screen->monthVw()->isUserInteractionEnabled());
    EXPECT_FALSE(screen->menuBtn()->isUserInteractionEnabled());
    holdBar = false;
    RunLoop::main().runUntil([&] { return screen->monthVw()->isUserInteractionEnabled(); }, test::kHangGuard);
    world.settle();
    EXPECT_TRUE(screen->menuBtn()->isUserInteractionEnabled());
    EXPECT_EQ(*master->pluginsBar()->currentDate(), at(2012, 5, 20));
    // The 20th has no items, and notes show on today alone, so 1 + 2 + 1 rows remain.
    EXPECT_EQ(screen->schedulesTableVw()->numberOfRowsInSection(0), 4) << "header, two plug-in rows and the bar";
}

TEST_F(MonthRowsInMaster, AnOvertakenBarBuildDoesNotOpenTheGridWhileTheLatestRuns)
{
    install();
    // The first build waits at `first`, the second at `second`.
    test::Gate first;
    test::Gate second;
    std::atomic<int> calls { 0 };
    master->setPluginsBarSource([&](NSDate) {
        (++calls == 1 ? first : second).pass();
        return ValueArray {};
    });
    screen->reloadPluginsBar(at(2012, 5, 20));
    // The source tells builds apart by the order of its calls. Waiting until the first has entered
    // its gate makes sure that the second reload gets the second gate.
    first.waitEntered();
    // A refresh asks for the bar again meanwhile.
    screen->reloadPluginsBar(at(2012, 5, 21));
    second.waitEntered();
    // The first build hands its entries to the main thread: run that post.
    test::openUntilPosted(first);
    // Runs the completion of the overtaken build. It must leave the grid and the menu button
    // locked, because the build for the 21st is still at its gate.
    world.host().runUntilIdle();
    EXPECT_FALSE(screen->monthVw()->isUserInteractionEnabled());
    EXPECT_FALSE(screen->menuBtn()->isUserInteractionEnabled());
    // Releasing the latest build is what unlocks the grid again.
    second.open();
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return screen->monthVw()->isUserInteractionEnabled(); }, test::kHangGuard));
    EXPECT_TRUE(screen->menuBtn()->isUserInteractionEnabled());
}

// February 2015 takes four week rows when weeks begin on Sunday, leaving the
// table room for an item, a note, a plug-in row and the bar.
class MonthPictureInMaster : public MonthRowsInMaster {
protected:
    // 2015-02-10 10:00 in Beijing.
    MonthPictureInMaster() : MonthRowsInMaster(1423533600.0)
    {
        // 1 February 2015 is a Sunday, so its 28 days fill exactly 4 weeks. A Monday start would
        // need 5 rows and leave the table less room.
        NSUserDefaults::standardUserDefaults().setInteger(1, "first_weekday");
        // The base constructor has already stored the May 2012 data, which is emptied before the
        // February set goes in.
        store.schedules.clear();
        store.instances.clear();
        store.events.clear();
        store.deviceEvents.clear();
        // These schedules give the grid other days with entries; they add no rows to the list of
        // the 10th.
        for (int day : { 3, 14, 19 }) {
            auto id = static_cast<std::uint64_t>(day);
            store.schedules[id] = schedule(id, "家庭聚会", at(2015, 2, day, 18));
            store.addInstance(id, at(2015, 2, day, 18));
        }
        store.schedules[1] = schedule(1, "春晚彩排", at(2015, 2, 10, 14));
        store.addInstance(1, at(2015, 2, 10, 14));
        store.notes = { note(7, "订回家的车票", at(2015, 2, 12, 9)) };
        store.pluginRows = { Value(pluginRow(plugin, "水瓶座今日运势", "综合运势：四星")) };
        barIcons = { "plugin_constellation_icon.png", "plugin_festival_icon.png", "plugin_almanac_icon.png" };
    }

    void picture(int skin, const char* file)
    {
        // The skin is chosen before install() creates the screens, so they are built with its
        // colours.
        world.app->skin = skin;
        install();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->monthVw()->totalRows(), 4);
        auto& table = *screen->schedulesTableVw();
        const int rows = table.numberOfRowsInSection(0);
        ASSERT_EQ(rows, 5) << "header, the item, the note, the plug-in row and the bar";
        const auto last = NSIndexPath::indexPathForRow(rows - 1, 0);
        table.scrollToRowAtIndexPath(last, UITableViewScrollPosition::Bottom, false);
        world.settle();
        const char* titles[] = { "春晚彩排", "订回家的车票", "水瓶座今日运势" };
        // The rows are looked up without further scrolling: after the scroll to the bar, a null
        // cell means that the row does not fit on screen with it.
        for (int row = 1; row <= 3; ++row) {
            SCOPED_TRACE(row);
            auto cell = table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
            ASSERT_TRUE(cell) << "on screen with the bar";
            ASSERT_FALSE(cell->contentView()->subviews().empty());
            auto button = std::dynamic_pointer_cast<ListScheduleButton>(cell->contentView()->subviews().front());
            ASSERT_TRUE(button);
            EXPECT_EQ(button->titleLbl()->text(), titles[row - 1]);
        }
        ASSERT_TRUE(table.cellForRowAtIndexPath(last));
        // The whole bar in sight, with its three buttons.
        auto& bar = *master->pluginsBar();
        EXPECT_EQ(world.host().findAll<PluginButton>().size(), 3u);
        CGPoint barTop = bar.convertPointToView(CGPointMake(0, 0), nullptr);
        CGPoint barBottom = bar.convertPointToView(CGPointMake(0, bar.bounds().size.height), nullptr);
        // A scroll view's bounds origin moves with its content offset, so this point is the top of
        // the visible part, where (0, 0) would be the top of the scrolled content.
        CGPoint tableTop = table.convertPointToView(table.bounds().origin, nullptr);
        EXPECT_GE(barTop.y, tableTop.y);
        EXPECT_LE(barBottom.y, tableTop.y + table.bounds().size.height + 0.5);
        auto path = test::writeScreenshot(world.host(), file);
        ASSERT_FALSE(path.empty());
        // Reads the file back, so the colour check covers the picture as saved.
        auto shot = UIImage::imageWithContentsOfFile(path.string());
        ASSERT_TRUE(shot);
        EXPECT_EQ(screen->monthBtn()->titleForState(UIControlStateNormal), "2015-02");
        // The month title in the skin's text colour: a pixel of its stroke.
        auto title = screen->monthBtn()->titleColorForState(UIControlStateNormal)->components();
        bool titleDrawn = false;
        auto& titleLabel = *screen->monthBtn()->titleLabel();
        // Walks along the middle of the label in half points, which is one pixel at the picture's
        // scale of 2, until a stroke of the text is hit. A point at (100.5, 30) is read at pixel
        // (201, 60).
        for (CGFloat x = 0; x < titleLabel.bounds().size.width && !titleDrawn; x += 0.5) {
            CGPoint p = titleLabel.convertPointToView(CGPointMake(x, titleLabel.bounds().size.height / 2), nullptr);
            auto pixel = shot->colorAtPixel(int(p.x * 2), int(p.y * 2));
            // Allows about 7 of 255 levels per channel for rounding in drawing and saving;
            // background and blended edge pixels further off are passed over.
            titleDrawn = std::abs(pixel.red - title.red) < 0.03 && std::abs(pixel.green - title.green) < 0.03
                && std::abs(pixel.blue - title.blue) < 0.03;
        }
        EXPECT_TRUE(titleDrawn);
    }
};

TEST_F(MonthPictureInMaster, InWhite) { picture(SkinManager::White, "month_view_white.png"); }

TEST_F(MonthPictureInMaster, InPink) { picture(SkinManager::Pink, "month_view_pink.png"); }

}
}
