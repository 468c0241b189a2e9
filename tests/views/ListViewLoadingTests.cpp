/*
 * Drives the schedule list screen through its loads and refreshes and checks the rows, events and
 * reload flags that result. Tests build a ListWorld at a fixed clock, seed schedules, notes or
 * preferences, and call show() for the first load; later loads start on the screen and are
 * finished by waitForLoad(). Where timing matters, a data source is wrapped before show(), so that
 * a Gate can hold a load midway or a counter can see the reads. Row numbers follow schedulesAry(),
 * with today at todayIndex().
 */
#include "Library/CalendarLib/ScheduleCacheManager.h"
#include "notes/NoteManager.h"
#include "platform/foundation/NSThread.h"
#include "platform/ui/UILabel.h"
#include "tests/support/Gate.h"
#include "tests/views/ListScreenFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace daymark {
namespace {

using test::ListWorld;
using test::wall;

// 2015-08-10 10:00 Beijing: the window runs from 3 to 24 August.
constexpr double kNow = test::august10th2015;

std::vector<int> daysOfMonth(const ListViewController& screen)
{
    std::vector<int> days;
    for (const auto& record : screen.schedulesAry())
        days.push_back(dateInformation(record.date).day);
    return days;
}

// Seven days before today and fourteen after make 22 rows, with today at index 7. When only days
// with schedules are listed and there are none, today keeps its row, alone at index 0, while
// oldestDate() and newestDate() still mark the whole window.
TEST(ListViewLoading, AFreshScreenHoldsTheWindowAroundToday)
{
    struct Case {
        const char* name;
        bool onlyDaysWithSchedules;
        std::vector<int> days;
        int todayIndex;
    };
    const Case cases[] = {
        { "every day", false, { 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24 }, 7 },
        { "only days with schedules, nothing anywhere", true, { 10 }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListWorld list(kNow);
        NSUserDefaults::standardUserDefaults().setBool(c.onlyDaysWithSchedules, "listViewOnlyShowDaysHasSchedule");
        list.show();
        const auto& screen = *list.screen;
        EXPECT_EQ(daysOfMonth(screen), c.days);
        EXPECT_EQ(screen.todayIndex(), c.todayIndex);
        EXPECT_EQ(screen.oldestDate(), wall(2015, 8, 3));
        EXPECT_EQ(screen.newestDate(), wall(2015, 8, 24));
        EXPECT_EQ(screen.pluginsArr().size(), screen.schedulesAry().size());
        // The table shows the records and the pull-up row.
        EXPECT_EQ(screen.tableView()->numberOfRowsInSection(0), static_cast<int>(c.days.size()) + 1);
    }
}

// The entries are added as 08:00, 10:00, all-day and come back as all-day, 08:00, 10:00, so the
// result can't be the order of insertion. Device events and stored schedules are sorted together.
TEST(ListViewLoading, ADayShowsAllDayThenByStartAfterEveryLoad)
{
    ListWorld list(kNow);
    list.addDeviceEvent("pickup", "接机", "20150812T080000", "20150812T090000");
    list.addSchedule("晨会", wall(2015, 8, 12, 10));
    list.addSchedule("体检", wall(2015, 8, 12), 0, true);
    list.show();
    const std::vector<std::string> expected { "体检", "接机", "晨会" };
    EXPECT_EQ(list.titles(wall(2015, 8, 12)), expected);
    list.fullReload();
    EXPECT_EQ(list.titles(wall(2015, 8, 12)), expected);
    EXPECT_FALSE(list.app().shouldReloadListView());
    // The pull loads too.
    list.addDeviceEvent("late", "夜航", "20150826T080000", "20150826T090000");
    // 26 August lies past the window's last day, the 24th, so only the pull can bring it in.
    list.addSchedule("复诊", wall(2015, 8, 26, 10));
    list.screen->loadFutureSchedules();
    list.waitForLoad();
    EXPECT_EQ(list.titles(wall(2015, 8, 26)), (std::vector<std::string> { "夜航", "复诊" }));
}

// Fifteen days before 3 August is 19 July. Listing every day adds 15 rows and moves today from
// index 7 to 22; listing only days with schedules adds just 25 July and moves it from 0 to 1.
// Without that shift todayIndex() would point at an older day.
TEST(ListViewLoading, APullDownLoadPrependsFifteenDaysBeforeTheFirst)
{
    struct Case {
        const char* name;
        bool onlyDaysWithSchedules;
        int prepended;
    };
    const Case cases[] = {
        { "every day", false, 15 },
        { "only days with schedules", true, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListWorld list(kNow);
        list.addSchedule("旧账", wall(2015, 7, 25, 9));
        NSUserDefaults::standardUserDefaults().setBool(c.onlyDaysWithSchedules, "listViewOnlyShowDaysHasSchedule");
        list.show();
        const NSDate firstBefore = list.screen->schedulesAry().front().date;
        const int todayBefore = list.screen->todayIndex();
        // The pull loads run on a background queue.
        std::thread puller([&] { list.screen->loadPastSchedules(); });
        puller.join();
        list.waitForLoad();
        const auto& screen = *list.screen;
        EXPECT_EQ(screen.oldestDate(), wall(2015, 7, 19));
        EXPECT_EQ(screen.todayIndex(), todayBefore + c.prepended);
        ASSERT_GT(screen.schedulesAry().size(), static_cast<std::size_t>(c.prepended));
        EXPECT_EQ(screen.schedulesAry()[static_cast<std::size_t>(c.prepended)].date, firstBefore);
        EXPECT_EQ(screen.schedulesAry()[static_cast<std::size_t>(screen.todayIndex())].date, wall(2015, 8, 10));
        EXPECT_EQ(list.titles(wall(2015, 7, 25)), std::vector<std::string> { "旧账" });
        EXPECT_EQ(screen.pluginsArr().size(), screen.schedulesAry().size());
    }
}

// A partial update puts the event into a row that already exists and makes no new one. With only
// days with schedules shown, the 13th has no row, so its event stays off the list. Either way the
// cell reload flag ends up lowered.
TEST(ListViewLoading, ANewOneOffScheduleJoinsOnlyTheRowOfItsDay)
{
    struct Case {
        const char* name;
        bool onlyDaysWithSchedules;
        NSDate start;
        std::optional<std::vector<std::string>> titles;  // none: the day has no row
    };
    const Case cases[] = {
        { "a day with a row", false, wall(2015, 8, 12, 15), std::vector<std::string> { "晨会", "新会" } },
        { "a day without a row", true, wall(2015, 8, 13, 15), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListWorld list(kNow);
        list.addSchedule("晨会", wall(2015, 8, 12, 10));
        NSUserDefaults::standardUserDefaults().setBool(c.onlyDaysWithSchedules, "listViewOnlyShowDaysHasSchedule");
        list.show();
        const std::size_t rows = list.screen->schedulesAry().size();
        list.post(list.addSchedule("新会", c.start), "add");
        EXPECT_EQ(list.screen->schedulesAry().size(), rows);
        if (c.titles) {
            EXPECT_EQ(list.titles(getDatePart(c.start)), *c.titles);
        } else {
            EXPECT_EQ(list.record(getDatePart(c.start)), nullptr);
        }
        EXPECT_FALSE(list.app().shouldReloadListViewCell());
        EXPECT_FALSE(list.screen->isLoadingSchedule());
    }
}

// The series starts before the window and covers all 22 days. After the move from 9 to 11 o'clock
// each row must hold one event: two would mean that old instances stayed beside the new ones.
TEST(ListViewLoading, EditingADailyScheduleLeavesOneEventPerDayToTheLastDay)
{
    ListWorld list(kNow);
    auto daily = list.addSchedule("站会", wall(2015, 8, 1, 9), Schedule::kRepeatDaily);
    list.show();
    daily->startTime = wall(2015, 8, 1, 11);
    ASSERT_TRUE(CalendarManager::defaultManager().updateSchedule(*daily));
    ASSERT_TRUE(ScheduleRepeatExpandV2::getDefaultExpander().expandSchedule(*daily, ExpandRepeatSchedule::kExpandUpdate));
    list.post(daily, "edit");
    for (const auto& record : list.screen->schedulesAry()) {
        SCOPED_TRACE(dateInformation(record.date).day);
        ASSERT_EQ(record.schedule->size(), 1u);
        EXPECT_EQ(dateInformation(*record.schedule->front()->startTime).hour, 11);
    }
    EXPECT_EQ(list.screen->schedulesAry().back().date, wall(2015, 8, 24));
}

// A partial update that arrives during a full reload leaves the rows alone and its flag raised.
// The schedule is saved while the reload waits at the gate, ahead of the wrapped read, so the
// reload picks it up itself.
TEST(ListViewLoading, APartialUpdateDuringAFullReloadChangesNothing)
{
    ListWorld list(kNow);
    list.addSchedule("晨会", wall(2015, 8, 12, 10));
    auto sources = list.sources();
    auto gate = std::make_shared<test::Gate>();
    auto held = std::make_shared<std::atomic<bool>>(false);
    // The init-capture copies the current source before the assignment replaces it, so inner is
    // the earlier read and not this lambda. The lambda shares ownership of the gate and the flag.
    sources.instanceEvents = [gate, held, inner = sources.instanceEvents](NSDate from, NSDate to) {
        if (held->load())
            gate->pass();
        return inner(from, to);
    };
    list.show(sources);
    // Raised only after show(), or the first load would stop at the gate too, before anything
    // opens it.
    held->store(true);
    list.app().setShouldReloadListView(true);
    list.screen->reloadListView();
    gate->waitEntered();
    list.post(list.addSchedule("新会", wall(2015, 8, 12, 15)), "add");
    EXPECT_EQ(list.titles(wall(2015, 8, 12)), std::vector<std::string> { "晨会" });
    EXPECT_TRUE(list.app().shouldReloadListViewCell());
    gate->open();
    list.waitForLoad();
    // The full reload's own read shows it.
    EXPECT_EQ(list.titles(wall(2015, 8, 12)), (std::vector<std::string> { "晨会", "新会" }));
    EXPECT_TRUE(list.app().shouldReloadListViewCell());
}

// A plug-in refresh asked for during a full reload is put off, not dropped. listPluginRows is
// called once per day of the window, so the reload and the postponed refresh account for
// kWindowDays calls each.
TEST(ListViewLoading, APluginRefreshDuringAFullReloadRunsWhenTheReloadEnds)
{
    ListWorld list(kNow);
    auto sources = list.sources();
    auto gate = std::make_shared<test::Gate>();
    auto held = std::make_shared<std::atomic<bool>>(false);
    auto pluginReads = std::make_shared<std::atomic<int>>(0);
    sources.instanceEvents = [gate, held, inner = sources.instanceEvents](NSDate from, NSDate to) {
        if (held->load())
            gate->pass();
        return inner(from, to);
    };
    sources.listPluginRows = [pluginReads](NSDate) {
        ++*pluginReads;
        return ValueArray {};
    };
    list.show(sources);
    held->store(true);
    list.app().setShouldReloadListView(true);
    list.screen->reloadListView();
    gate->waitEntered();
    NSNotificationCenter::defaultCenter().postNotificationName("refreshListViewPlugins");
    // Clears the reads of the first load and any made while the reload was held, so the count
    // covers what follows.
    pluginReads->store(0);
    gate->open();
    list.waitForLoad();
    // Once by the reload's own read, once more by the refresh after it.
    EXPECT_EQ(pluginReads->load(), 2 * ListViewController::kWindowDays);
    EXPECT_FALSE(list.screen->isLoadingSchedule());
}

// The post comes from a worker, yet the reads behind it must happen on the main thread as well:
// offMain counts calls to the two wrapped sources from elsewhere and has to stay zero.
TEST(ListViewLoading, APartialUpdatePostedFromAWorkerTouchesTheTableOnTheMainThread)
{
    ListWorld list(kNow);
    list.addSchedule("晨会", wall(2015, 8, 12, 10));
    auto sources = list.sources();
    auto offMain = std::make_shared<std::atomic<int>>(0);
    sources.scheduleForId = [offMain, inner = sources.scheduleForId](std::uint64_t id) {
        if (!NSThread::isMainThread())
            ++*offMain;
        return inner(id);
    };
    sources.instancesOfSchedule = [offMain, inner = sources.instancesOfSchedule](std::uint64_t id, NSDate from, NSDate to) {
        if (!NSThread::isMainThread())
            ++*offMain;
        return inner(id, from, to);
    };
    list.show(sources);
    // Row 9 is 12 August, as 3 August is row 0. It is built with one event before the update.
    list.cell(9);
    auto added = list.addSchedule("新会", wall(2015, 8, 12, 15));
    std::thread saver([&] { list.post(added, "add"); });
    saver.join();
    // Handed to the main thread, which has not run since.
    EXPECT_EQ(list.titles(wall(2015, 8, 12)), std::vector<std::string> { "晨会" });
    list.world.settle(0);
    EXPECT_EQ(list.titles(wall(2015, 8, 12)), (std::vector<std::string> { "晨会", "新会" }));
    EXPECT_EQ(list.buttons(9).size(), 2u);
    EXPECT_EQ(offMain->load(), 0);
}

// The limit counts from today's midnight, not from the current 10:00. With the default of 3 days,
// a note due on 13 August at 00:00 is left out, though only 62 hours away, and one due an hour
// earlier is in. Switched-off kinds give no rows, but notesCount() still counts both notes.
TEST(ListViewLoading, TodaysNotesAreTheImportantAndThoseDueWithinTheRecentDays)
{
    struct Case {
        const char* name;
        double deadlineAfterMidnight;  // seconds after today's midnight
        bool disableBoth;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        { "due three days after midnight", 3 * 86400.0, false, { "重要" } },
        { "due 2 days 23 hours after midnight", 3 * 86400.0 - 3600, false, { "交稿", "重要" } },
        { "both kinds switched off", 3 * 86400.0 - 3600, true, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListWorld list(kNow);
        Note due;
        due.title = "交稿";
        due.deadline = wall(2015, 8, 10).dateByAddingTimeInterval(c.deadlineAfterMidnight);
        Note important;
        important.title = "重要";
        important.priority = 1;
        ASSERT_TRUE(NoteManager::defaultManager().createNote(due));
        ASSERT_TRUE(NoteManager::defaultManager().createNote(important));
        auto& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setBool(c.disableBoth, "disable_important_note");
        defaults.setBool(c.disableBoth, "disable_recent_note");
        list.show();
        std::vector<std::string> titles;
        for (const auto& note : list.screen->importantNotesArr())
            titles.push_back(note->title.value_or(""));
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(list.screen->notesCount(), 2);
        EXPECT_EQ(defaults.integerForKey("recent_note_days"), 3);
        // Today's row is 60 high plus 52 for each note: 112 for one, 164 for two.
        EXPECT_EQ(list.screen->heightForRowAtIndex(7), 60 + 52.0 * static_cast<double>(c.titles.size()));
    }
}

// The screen is not told of the deletion. Building the row again drops the event from its record,
// and the store ends up without instances of the missing schedule, while the other schedule keeps
// its own.
TEST(ListViewLoading, AScheduleDeletedElsewhereLeavesItsRowAndTheStore)
{
    ListWorld list(kNow);
    auto kept = list.addSchedule("晨会", wall(2015, 8, 12, 10));
    auto gone = list.addSchedule("取消的会", wall(2015, 8, 12, 15));
    list.show();
    ASSERT_EQ(list.buttons(9).size(), 2u);
    auto& store = CalendarManager::defaultManager();
    store.dbManager.inDatabase([&](SqliteDatabase& db) {
        ASSERT_TRUE(db.executeUpdate("DELETE FROM schedule WHERE id=?", { Value(gone->ID) }));
    });
    // The cached copy has to go too; with it in place the schedule could still be found.
    ScheduleCacheManager::getDefaultCache().removeScheduleFromCacheById(gone->ID);
    list.screen->tableView()->reloadData();
    auto buttons = list.buttons(9);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons.front()->titleLbl()->text(), "晨会");
    EXPECT_EQ(list.record(wall(2015, 8, 12))->schedule->size(), 1u);
    EXPECT_TRUE(store.findInstanceOfSchedule(gone->ID, wall(2015, 8, 1), wall(2015, 9, 1)).empty());
    EXPECT_EQ(store.findInstanceOfSchedule(kept->ID, wall(2015, 8, 1), wall(2015, 9, 1)).size(), 1u);
    // The row is measured again without the dropped event.
    list.world.settle(0);
    EXPECT_EQ(list.screen->tableView()->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(9, 0)).size.height, 112);
}

// 29 March has 23 hours in Berlin, so its midnight plus 86400 seconds is 01:00 on the 30th, and
// later days would keep that error. The event at 00:30 on 2 April would then fall to the day
// before, if days began at 01:00.
TEST(ListViewLoading, DaysStepByLocalMidnightsAcrossADaylightSavingChange)
{
    // 2015-03-25 12:00 in Berlin; the clocks went forward on the 29th.
    ListWorld list(1427281200.0, "Europe/Berlin");
    list.addSchedule("早班", wall(2015, 4, 2, 0, 30));
    list.show();
    const auto& records = list.screen->schedulesAry();
    ASSERT_EQ(records.size(), 22u);
    EXPECT_EQ(records.front().date, wall(2015, 3, 18));
    EXPECT_EQ(records.back().date, wall(2015, 4, 8));
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].date, getDatePart(records[i].date));
        if (i > 0) {
            EXPECT_EQ(differenceInDaysTo(records[i - 1].date, records[i].date), 1);
        }
    }
    EXPECT_EQ(list.titles(wall(2015, 4, 2)), std::vector<std::string> { "早班" });
    EXPECT_EQ(list.screen->todayIndex(), 7);
}

}
}
