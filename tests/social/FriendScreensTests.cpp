#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/Schedule.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIWindow.h"
#include "shell/SkinManager.h"
#include "social/FriendAddViewDelegate.h"
#include "social/FriendCalendarViewController.h"
#include "social/FriendListViewController.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/Dates.h"
#include "tests/support/Gate.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/StoreQueries.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace daymark {
namespace {

using test::localTime;

constexpr const char* kUserId = "4200000001";
constexpr const char* kPassword = "0123456789abcdef0123456789abcdef";

// Stands in for the friend schedule editor: keeps what the calendar gave it.
class TestFriendEditor : public UIViewController, public FriendScheduleEditorScreen {
public:
    void setAddViewDelegate(FriendAddViewDelegate* delegate) override { m_delegate = delegate; }
    void initParams(std::uint64_t cid, std::shared_ptr<Friend> person, std::shared_ptr<Schedule> schedule,
        std::optional<NSDate> curDate) override
    {
        (void)cid;
        // One entry per opening, so the size of the list tells how often an editor was opened, and
        // an unchanged size proves that a tap was ignored.
        opened.push_back({ std::move(person), std::move(schedule), curDate });
    }
    FriendAddViewDelegate* m_delegate { nullptr };

    // The schedule is null when the editor is opened to add one, and the start then holds the
    // proposed date; when a row is opened, the schedule is the copy to be edited.
    struct Opened {
        std::shared_ptr<Friend> person;
        std::shared_ptr<Schedule> schedule;
        std::optional<NSDate> start;
    };
    // Static because the registry's factory creates the editor and the tests hold no pointer to
    // it. It outlives the fixture, so it has to be cleared before a count means anything.
    static inline std::vector<Opened> opened;
};

// Builds one schedule object as the server would send it. The duration goes in unchanged, 3600
// being one hour, while the start is sent in milliseconds. The uuid is put in without escaping,
// and its key is left out altogether when the argument is empty.
std::string scheduleJson(std::uint64_t id, NSDate start, int duration, int repeatType = 0, std::string uuid = "")
{
    // The cast drops fractions of a second before the multiplication, so a start of 1.5 s is sent
    // as 1000, and the product is computed in long long, which has room for present-day
    // milliseconds.
    std::string json = "{\"scheduleId\":" + std::to_string(id) + ",\"schTitle\":\"日程" + std::to_string(id)
        + "\",\"startTime\":" + std::to_string(static_cast<long long>(start.timeIntervalSince1970()) * 1000)
        + ",\"duration\":" + std::to_string(duration) + ",\"repeatType\":" + std::to_string(repeatType)
        + ",\"repeatFrequency\":1";
    if (!uuid.empty())
        json += ",\"uuid\":\"" + uuid + "\"";
    return json + "}";
}

// Joins the objects with commas and wraps them in a successful reply. An empty vector gives
// "schlist":[], a valid answer for a friend without schedules.
std::string calendarReply(const std::vector<std::string>& schedules)
{
    std::string list;
    for (const auto& one : schedules)
        list += (list.empty() ? "" : ",") + one;
    return R"({"state":"ok","cid":5,"color":"FF8800","schlist":[)" + list + "]}";
}

// The launched application, signed in, with the web server a fake peer.
// The virtual clock starts on Friday 2012-12-21 10:00 in Beijing.
class FriendScreensTest : public test::LaunchedAppTest {
protected:
    // Runs after the base class and the members are built, so the peer is already listening here.
    // The credentials and the editor factory must be in place before a test opens its first
    // screen.
    FriendScreensTest()
    {
        auto& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value(kUserId), "userid");
        defaults.setObject(Value(kPassword), "password");
        TestFriendEditor::opened.clear();
        ViewControllerRegistry::shared().registerClass(
            FriendScheduleEditorScreen::kClassName, [] { return std::make_shared<TestFriendEditor>(); });
    }
    // The threads are joined first: this body runs before the members are destroyed, so a request
    // still under way can finish against a living peer.
    ~FriendScreensTest() override
    {
        joinTrackedThreads();
        ViewControllerRegistry::shared().unregisterClass(FriendScheduleEditorScreen::kClassName);
    }

    // Brings the app to rest. The first pass runs queued work, which may start threads, the join
    // waits for those, and the second pass handles what they posted back along with timers that
    // fall due within the clock step. It must not be called while a request is held at a gate,
    // since the join would then wait forever.
    void settle()
    {
        host().runUntilIdle();
        joinTrackedThreads();
        host().advanceClock(1);
        host().runUntilIdle();
    }

    // Makes a new friend at each call, with a fixed id. The 77 comes back in the checks on the
    // opened editor and, as text, in the mobile column of the share row.
    std::shared_ptr<Friend> person()
    {
        auto one = std::make_shared<Friend>();
        one->setFollowingId(77);
        one->setShowName("小李");
        return one;
    }

    std::shared_ptr<FriendCalendarViewController> openCalendar()
    {
        auto screen = std::dynamic_pointer_cast<FriendCalendarViewController>(
            ViewControllerRegistry::shared().controllerWithClassName(FriendCalendarViewController::kClassName));
        // The friend is set before the push, because the download that the push starts is for this
        // friend.
        screen->setCurFrd(person());
        app().navigationController()->pushViewController(screen, false);
        settle();
        return screen;
    }

    // The route replaces the one from an earlier case, so a loop can give each new screen its own
    // schedules.
    std::shared_ptr<FriendCalendarViewController> openCalendarWith(const std::vector<std::string>& schedules)
    {
        m_peer.route(FriendsManager::kScheduleAllPath, test::FakeReply::json(calendarReply(schedules)));
        return openCalendar();
    }

    // Collects the marked days of the month now shown. It tries 31 days whatever the month, and
    // the null check covers days that have no tile.
    static std::set<int> dots(const FriendCalendarViewController& screen)
    {
        std::set<int> days;
        for (int d = 1; d <= 31; ++d) {
            auto tile = screen.monthVw()->tileOfDay(d);
            if (tile && tile->isMarked())
                days.insert(d);
        }
        return days;
    }

    // Both ends are included: range(10, 31) holds 22 days. A from beyond to gives an empty set.
    static std::set<int> range(int from, int to)
    {
        std::set<int> days;
        for (int d = from; d <= to; ++d)
            days.insert(d);
        return days;
    }

    // Both counters run over the peer's whole request log, so they count from the start of the
    // test or from the last clearRequests().
    std::size_t downloads() const { return m_peer.requestsTo(FriendsManager::kScheduleAllPath).size(); }
    std::size_t uploads() const { return m_peer.requestsTo(FriendsManager::kScheduleUpdatePath).size(); }
    CalendarManager& store() { return *app().calendarManager(); }

    // The order of these three members matters. m_started exists only to run start() through the
    // comma expression, after the peer is built and before m_web asks it for its host. Destruction
    // runs the other way round, so m_web goes while the peer still exists.
    test::FakePeer m_peer;
    bool m_started { (m_peer.start(), true) };
    test::ScopedServerHost m_web { ServerHosts::web, m_peer.host() };
};

TEST_F(FriendScreensTest, DotsStandOnTheDaysOfTheFriendsSchedules)
{
    struct Case {
        std::string name;
        std::vector<std::string> schedules;
        std::set<int> dots;
    };
    // The last case starts on the 5th at 20:00 and lasts two days and one hour, so it ends on the
    // 7th at 21:00 and marks three days, though it covers little more than 48 hours. The 17th has
    // a schedule of zero length, which still gets its dot.
    const std::vector<Case> cases {
        { "the 3rd and the 17th",
            { scheduleJson(1, localTime(2012, 12, 3, 9), 3600), scheduleJson(2, localTime(2012, 12, 17, 15), 0) },
            { 3, 17 } },
        { "daily from the 10th", { scheduleJson(3, localTime(2012, 12, 10, 8), 0, Schedule::kRepeatDaily) },
            range(10, 31) },
        { "over three days from the 5th", { scheduleJson(4, localTime(2012, 12, 5, 20), 2 * 86400 + 3600) },
            { 5, 6, 7 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = openCalendarWith(c.schedules);
        EXPECT_EQ(dots(*screen), c.dots);
        // The calendar opens on the virtual clock's today, the 21st, and the today button is
        // hidden as long as that day is selected.
        const CFGregorianDate selected = screen->monthVw()->currentSelectDate();
        EXPECT_EQ(selected.day, 21);
        EXPECT_TRUE(screen->monthVw()->tileOfDay(21)->isSelected());
        EXPECT_TRUE(screen->todayBtn()->isHidden());
        // A set's count is 0 or 1, which serves as the expected number of rows because no case
        // puts more than one schedule on the 21st. Only the daily one reaches it.
        EXPECT_EQ(screen->curSelectDateSchedules().size(), c.dots.count(21));
        EXPECT_EQ(screen->monthTitle(), "2012年12月");
        // Takes the screen off the stack so that the next case starts from the root.
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }
}

TEST_F(FriendScreensTest, MonthStepsExpandTheFirstDownloadAndTheTodayButtonFollowsTheDay)
{
    auto screen = openCalendarWith({ scheduleJson(3, localTime(2012, 12, 10, 8), 0, Schedule::kRepeatDaily),
        scheduleJson(5, localTime(2013, 1, 15, 8), 0) });
    ASSERT_EQ(downloads(), 1u);
    host().tap(*screen->nextBtn());
    settle();
    EXPECT_EQ(screen->monthTitle(), "2013年1月");
    // The daily schedule marks the whole of January, so the single one on the 15th adds no further
    // dot.
    EXPECT_EQ(dots(*screen), range(1, 31));
    // A step to another month selects its first day, not the 21st again. Only the daily instance
    // falls on 1 January, hence the one row expected below.
    EXPECT_EQ(screen->monthVw()->currentSelectDate().day, 1);
    EXPECT_FALSE(screen->todayBtn()->isHidden());
    ASSERT_EQ(screen->curSelectDateSchedules().size(), 1u);
    host().tap(*screen->prevBtn());
    settle();
    EXPECT_EQ(dots(*screen), range(10, 31));
    // Stepping back to the current month selects today again, so the button disappears.
    EXPECT_TRUE(screen->todayBtn()->isHidden());
    EXPECT_EQ(downloads(), 1u) << "months are expanded from the first download";
}

TEST_F(FriendScreensTest, ARepeatingInstanceOpensItsStoredSchedule)
{
    const NSDate start = localTime(2012, 12, 10, 8);
    auto screen = openCalendarWith({ scheduleJson(3, start, 0, Schedule::kRepeatDaily) });
    // The schedule repeats daily from the 10th at 8:00, so the 14th shows an instance whose start
    // has been moved to the 14th. The editor must still receive the stored start on the 10th, or
    // saving an edit would shift the whole series.
    screen->monthVw()->swichToDate(CFGregorianDate { .year = 2012, .month = 12, .day = 14 });
    ASSERT_EQ(screen->curSelectDateSchedules().size(), 1u);
    EXPECT_EQ(*screen->curSelectDateSchedules()[0]->startTime, localTime(2012, 12, 14, 8));
    // Asks the data source for the cell directly and fires the button inside it, so the check
    // covers the wiring from the row to tapSchedule() without depending on where the table lays
    // out the row.
    auto cell = screen->tableViewCellForRowAtIndexPath(*screen->schedulesTableVw(), NSIndexPath::indexPathForRow(0, 0));
    ASSERT_FALSE(cell->contentView()->subviews().empty());
    auto* row = dynamic_cast<UIButton*>(cell->contentView()->subviews().front().get());
    ASSERT_TRUE(row);
    row->sendActionsForControlEvents(UIControlEventTouchUpInside);
    ASSERT_EQ(TestFriendEditor::opened.size(), 1u);
    const auto& opened = TestFriendEditor::opened[0];
    ASSERT_TRUE(opened.schedule);
    EXPECT_EQ(opened.schedule->serverID, 3u);
    EXPECT_EQ(*opened.schedule->startTime, start);
    EXPECT_NE(opened.schedule.get(), screen->curSelSchedule().get()) << "the editor gets a copy";
    EXPECT_EQ(opened.person->followingId, 77);
    // The day has one row, index 0, so index 1 is just past the end.
    screen->tapSchedule(1);
    EXPECT_EQ(TestFriendEditor::opened.size(), 1u) << "a row that is not there opens nothing";
}

TEST_F(FriendScreensTest, AddingWaitsForTheFirstLoad)
{
    test::Gate gate;
    // The handler blocks in pass() and thereby keeps the first load pending. It refers to the
    // local gate, so requests on this route have to be finished before the test returns; settle()
    // sees to that once the gate is open.
    m_peer.route(FriendsManager::kScheduleAllPath, [&](const test::FakeRequest&) {
        gate.pass();
        return test::FakeReply::json(calendarReply({}));
    });
    // The screen is pushed by hand instead of through openCalendar(), whose settle() would join
    // the thread that is waiting at the gate and hang.
    auto screen = std::dynamic_pointer_cast<FriendCalendarViewController>(
        ViewControllerRegistry::shared().controllerWithClassName(FriendCalendarViewController::kClassName));
    screen->setCurFrd(person());
    app().navigationController()->pushViewController(screen, false);
    host().runUntilIdle();
    // Waits until the request has really reached the handler, so the tap below falls into the load
    // and not before it.
    gate.waitEntered();
    host().tap(*screen->addToBtn());
    EXPECT_TRUE(TestFriendEditor::opened.empty());
    gate.open();
    settle();
    host().tap(*screen->addToBtn());
    ASSERT_EQ(TestFriendEditor::opened.size(), 1u);
    EXPECT_FALSE(TestFriendEditor::opened[0].schedule);
    ASSERT_TRUE(TestFriendEditor::opened[0].start);
    // Only the day is compared, as the time of day proposed to the editor is not fixed by this
    // test.
    EXPECT_EQ(getDatePart(*TestFriendEditor::opened[0].start), localTime(2012, 12, 21));
    // The button sits 16 below the month grid, whose rows are 40 high: with six rows its top is at
    // 256. It is computed from the row count because months differ in the weeks they span.
    const CGFloat addTop = screen->monthVw()->totalRows() * 40 + 16;
    EXPECT_EQ(screen->addToBtn()->frame().origin.y, addTop);
}

TEST_F(FriendScreensTest, EditorResultsReachTheFriendAndTheOwnCalendar)
{
    enum class Result { Add, Edit, UnchangedEdit, Delete };
    struct Case {
        std::string name;
        Result result;
        test::FakeReply reply;
        bool ownCopy;
        std::size_t uploads;
        std::size_t deletes;
        std::size_t downloads;
        std::size_t friendSchedules;
    };
    // The numbers after ownCopy are uploads, deletes, downloads and the friend's schedules held at
    // the end. Each case starts with one schedule and one download. An add answered with id 88
    // makes two schedules; an ok without an id forces a second download, and as the canned reply
    // still lists one schedule, one is held.
    const std::vector<Case> cases {
        { "an add whose upload fails keeps the own copy", Result::Add, test::FakeReply::json(R"({"state":"error"})"),
            true, 1, 0, 1, 1 },
        { "an add answered with an id is cached", Result::Add,
            test::FakeReply::json(R"({"state":"ok","scheduleId":88})"), true, 1, 0, 1, 2 },
        { "an ok without an id downloads again", Result::Add, test::FakeReply::json(R"({"state":"ok"})"), true, 1, 0, 2,
            1 },
        { "an unchanged edit sends nothing", Result::UnchangedEdit, test::FakeReply::json(R"({"state":"ok"})"), true, 0,
            0, 1, 1 },
        { "an edit keeps the friend mark on the own copy", Result::Edit,
            test::FakeReply::json(R"({"state":"ok","scheduleId":1})"), true, 1, 0, 1, 1 },
        { "a refused delete still removes the own copy", Result::Delete, test::FakeReply::json(R"({"state":"error"})"),
            false, 0, 1, 1, 1 },
        { "a delete removes the friend's schedule", Result::Delete, test::FakeReply::json(R"({"state":"ok"})"), false,
            0, 1, 1, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the counts of the earlier cases would be added to those of this one.
        m_peer.clearRequests();
        m_peer.route(FriendsManager::kScheduleUpdatePath, c.reply);
        m_peer.route(FriendsManager::kScheduleDeletePath, c.reply);
        TestFriendEditor::opened.clear();
        auto screen = openCalendarWith({ scheduleJson(1, localTime(2012, 12, 21, 9), 3600) });
        auto& manager = *screen->friendsManger();
        std::shared_ptr<Schedule> result;
        if (c.result == Result::Add) {
            host().tap(*screen->addToBtn());
            result = std::make_shared<Schedule>();
            result->title = "新日程";
            result->startTime = localTime(2012, 12, 21, 11);
            result->duration = 3600;
            screen->addScheduleOk(result, true);
        } else {
            // The friend's schedule was copied into the own calendar before.
            auto stored = manager.m_FriendSchedules->getSchedule(1);
            // Has to come before the tap, so that the schedule handed to the editor already has
            // its counterpart in the own calendar, which the edit is to update and the delete to
            // remove.
            ASSERT_TRUE(manager.addToSelfCalendar(*stored, screen->curFrd().get(), false, true));
            screen->tapSchedule(0);
            ASSERT_EQ(TestFriendEditor::opened.size(), 1u);
            // For the unchanged edit this copy goes back just as it came, which is how the screen
            // can tell that there is nothing to upload.
            result = TestFriendEditor::opened[0].schedule;
            if (c.result == Result::Edit)
                result->title = "改过的日程";
            if (c.result == Result::Delete)
                screen->deleteScheduleOK(result, true);
            else
                screen->editScheduleOK(result, true);
        }
        settle();
        EXPECT_EQ(uploads(), c.uploads);
        EXPECT_EQ(m_peer.requestsTo(FriendsManager::kScheduleDeletePath).size(), c.deletes);
        EXPECT_EQ(downloads(), c.downloads);
        // The lookup uses the uuid that result carries after the call. For an add the test sets
        // none, so finding the copy also shows that saving filled it in.
        auto own = store().findScheduleByUUID(result->uuid.value_or(""));
        EXPECT_EQ(bool(own), c.ownCopy);
        if (own && c.result == Result::Edit) {
            // Saving an edit must leave exactly one share row, still tied to the friend: its
            // mobile is the following id from person() written as text.
            auto rows = store().findScheduleSharesOfSchedule(own->ID);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0]->sendState, "B");
            EXPECT_EQ(rows[0]->mobile, "77");
            EXPECT_EQ(own->title, "改过的日程");
        }
        ASSERT_TRUE(manager.m_FriendSchedules);
        EXPECT_EQ(manager.m_FriendSchedules->fsList.size(), c.friendSchedules);
        for (const auto& held : manager.m_FriendSchedules->fsList)
            EXPECT_NE(held->serverID, 0u) << "no schedule is held without its server id";
        // The starting schedule and the added one both lie on the 21st, the selected day, so the
        // rows shown must equal the schedules held.
        EXPECT_EQ(screen->curSelectDateSchedules().size(), c.friendSchedules);
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }
}

TEST_F(FriendScreensTest, AnOwnCopyTheStoreRefusesIsSaidAndAnEditKeepsTheOldCopy)
{
    // The store refuses the copy's share row: the screen says the save
    // failed, in the editor's words, and an edit leaves the copy it was to
    // replace where it was.
    struct Case {
        std::string name;
        bool edit;
    };
    const std::vector<Case> cases { { "an add", false }, { "an edit", true } };
    const std::string word = L("Save failed, the store could not be written");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_peer.route(FriendsManager::kScheduleUpdatePath, test::FakeReply::json(R"({"state":"ok","scheduleId":1})"));
        TestFriendEditor::opened.clear();
        auto screen = openCalendarWith({ scheduleJson(1, localTime(2012, 12, 21, 9), 3600) });
        auto& manager = *screen->friendsManger();
        std::string oldCopy;
        std::shared_ptr<Schedule> result;
        if (c.edit) {
            auto stored = manager.m_FriendSchedules->getSchedule(1);
            ASSERT_TRUE(manager.addToSelfCalendar(*stored, screen->curFrd().get(), false, true));
            // Noted before the edit, so the old copy can be looked up afterwards by its own uuid,
            // whatever the failed save did to result.
            oldCopy = stored->uuid.value_or("");
            screen->tapSchedule(0);
            ASSERT_EQ(TestFriendEditor::opened.size(), 1u);
            result = TestFriendEditor::opened[0].schedule;
            result->title = "改过的日程";
        } else {
            result = std::make_shared<Schedule>();
            result->title = "新日程";
            result->startTime = localTime(2012, 12, 21, 11);
            result->duration = 3600;
        }
        // Counted after the setup, so in the edit case the copy made above is included. An equal
        // count at the end means no new row stayed behind and the old one was not lost.
        const std::string schedules = test::firstValue(w(), "SELECT count(*) FROM schedule");
        // The trigger comes only now because the setup for an edit inserts a share row itself. In
        // SQLite, RAISE(ABORT) undoes just the failing statement and leaves an open transaction
        // standing, so a schedule row written before it does not vanish by itself.
        w().shapeMainDatabase({ "CREATE TRIGGER refuse BEFORE INSERT ON schedule_share BEGIN SELECT RAISE(ABORT, 'refused'); END" });
        if (c.edit)
            screen->editScheduleOK(result, true);
        else
            screen->addScheduleOk(result, true);
        settle();
        ASSERT_TRUE(screen->shownAlert());
        EXPECT_EQ(screen->shownAlert()->message(), word);
        // If the key had no translation, L() would give the same text to both the test and the
        // screen, and the comparison above would pass on English words.
        EXPECT_NE(word, "Save failed, the store could not be written") << "said in Chinese";
        EXPECT_EQ(test::firstValue(w(), "SELECT count(*) FROM schedule"), schedules);
        if (c.edit) {
            auto kept = store().findScheduleByUUID(oldCopy);
            ASSERT_TRUE(kept);
            // The old copy must also keep its share row, since without it the link to the friend
            // would be gone.
            EXPECT_EQ(store().findScheduleSharesOfSchedule(kept->ID).size(), 1u);
        }
        host().tap(*screen->shownAlert()->buttons().at(0));
        // Dropped before the next case, whose setup needs to insert a share row and which creates
        // a trigger of the same name.
        w().shapeMainDatabase({ "DROP TRIGGER refuse" });
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }
}

// Ids are counted up before use, so the first name gets 101 and the second 102. Names go into the
// JSON unescaped and must not contain quotes or backslashes.
std::string friendsReply(const std::vector<std::string>& names)
{
    std::string list;
    int id = 100;
    // One operand has to be a std::string, as two character pointers cannot be added.
    for (const auto& name : names)
        list += (list.empty() ? "" : ",") + std::string("{\"following_id\":") + std::to_string(++id)
            + ",\"show_name\":\"" + name + "\"}";
    return "[" + list + "]";
}

class FriendListTest : public FriendScreensTest {
protected:
    std::shared_ptr<FriendListViewController> openList(const std::vector<std::string>& names)
    {
        m_peer.route(FriendsManager::kFriendListPath, test::FakeReply::json(friendsReply(names)));
        auto screen = std::dynamic_pointer_cast<FriendListViewController>(
            ViewControllerRegistry::shared().controllerWithClassName(FriendListViewController::kClassName));
        app().navigationController()->pushViewController(screen, false);
        settle();
        return screen;
    }

    // Keeps the order of the friends, so comparisons against it check the sequence as well as the
    // names.
    static std::vector<std::string> namesOf(const std::vector<std::shared_ptr<Friend>>& friends)
    {
        std::vector<std::string> names;
        for (const auto& one : friends)
            names.push_back(one->showName);
        return names;
    }
};

TEST_F(FriendListTest, FriendsFallIntoSectionsByTheirPinyin)
{
    struct Case {
        std::string name;
        std::vector<std::string> friends;
        std::vector<std::string> sections;
    };
    // Five names give four sections: "bob" is filed under a capital B, "3D" under its digit, and
    // no Y section is expected for "一". A mixed name follows its first letter, and an empty list
    // has no sections at all.
    const std::vector<Case> cases {
        { "letters, digits and the rest", { "Anna", "3D", "★", "一", "bob" }, { "-", "3", "A", "B" } },
        { "a name mixing scripts", { "Li 张三" }, { "L" } },
        { "no friends", {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = openList(c.friends);
        EXPECT_EQ(screen->pinyinKeyArray(), c.sections);
        UITableView& table = *screen->navTableVw();
        EXPECT_EQ(screen->numberOfSectionsInTableView(table), static_cast<int>(c.sections.size()));
        EXPECT_TRUE(screen->sectionIndexTitlesForTableView(table).empty()) << "fewer than 8 friends have no index";
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }
    auto screen = openList({ "Li 张三" });
    // The Latin part keeps its case, the space is dropped and the characters are spelled out in
    // lower case, which is why the section above is L.
    EXPECT_EQ(screen->friendArr()[0]->showNamePinyin, "Lizhangsan");
}

TEST_F(FriendListTest, TheIndexShowsFromEightFriends)
{
    // Eight is the smallest number of friends that brings up the index, and each name has an
    // initial of its own, so eight titles are expected.
    auto screen = openList({ "a1", "b2", "c3", "d4", "e5", "f6", "g7", "h8" });
    EXPECT_EQ(screen->sectionIndexTitlesForTableView(*screen->navTableVw()),
        (std::vector<std::string> { "A", "B", "C", "D", "E", "F", "G", "H" }));
}

TEST_F(FriendListTest, TheSearchTakesNamesAndPinyinAsTheyAreWritten)
{
    struct Case {
        std::string text;
        std::vector<std::string> found;
    };
    // Matching is case-sensitive, so "ann" does not find "Anna". "zhang" finds "张三" by its pinyin
    // and "张" by the name itself, while "b" occurs in neither "Anna" nor "zhangsan".
    const std::vector<Case> cases {
        { "Ann", { "Anna" } },
        { "ann", {} },
        { "zhang", { "张三" } },
        { "张", { "张三" } },
        { "b", { "bab" } },
    };
    auto screen = openList({ "Anna", "张三", "bab" });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        screen->filterContentForSearchText(c.text);
        EXPECT_EQ(namesOf(screen->filteredfriendArr()), c.found);
    }
}

TEST_F(FriendListTest, ASearchResultOpensThatFriendsCalendar)
{
    // Needed because choosing a result opens a calendar, which downloads at once.
    m_peer.route(FriendsManager::kScheduleAllPath, test::FakeReply::json(calendarReply({})));
    auto screen = openList({ "Anna", "Annabel", "bob" });
    host().tap(*screen->searchBar());
    // "Ann" would fit two friends; the b leaves only Annabel.
    host().type("Annab");
    settle();
    ASSERT_TRUE(screen->searchDisplay()->isActive());
    // The screen serves the full list and the search results through the same table methods and
    // tells them apart by the table passed in. Row 0 is Annabel here but Anna in the full list, so
    // a mix-up would open the wrong calendar.
    UITableView& results = *screen->searchDisplay()->searchResultsTableView();
    ASSERT_EQ(screen->tableViewNumberOfRowsInSection(results, 0), 1);
    screen->tableViewDidSelectRowAtIndexPath(results, NSIndexPath::indexPathForRow(0, 0));
    settle();
    auto* calendar
        = dynamic_cast<FriendCalendarViewController*>(app().navigationController()->topViewController().get());
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->curFrd()->showName, "Annabel");
    // Annabel is second in the reply, and the ids start at 101.
    EXPECT_EQ(calendar->curFrd()->followingId, 102);
}

TEST_F(FriendListTest, ReturningAfterADeletionReloadsOnce)
{
    auto screen = openList({ "Anna", "bob" });
    ASSERT_EQ(screen->loadsDone(), 1);
    m_peer.route(FriendsManager::kFriendListPath, test::FakeReply::json(friendsReply({ "bob" })));
    // The flag asks for a reload at the next appearance and is used up by it: the first
    // viewWillAppear() downloads again, the second one does not.
    screen->setBReloadData(true);
    screen->viewWillAppear(false);
    settle();
    EXPECT_EQ(screen->loadsDone(), 2);
    EXPECT_EQ(namesOf(screen->friendArr()), std::vector<std::string> { "bob" });
    screen->viewWillAppear(false);
    settle();
    EXPECT_EQ(screen->loadsDone(), 2);
    EXPECT_EQ(m_peer.requestsTo(FriendsManager::kFriendListPath).size(), 2u);
}

TEST_F(FriendListTest, ThePushHandlerOpensTheList)
{
    app().showFriendViewController();
    settle();
    auto* list = dynamic_cast<FriendListViewController*>(app().navigationController()->topViewController().get());
    ASSERT_TRUE(list);
    app().showFriendViewController();
    settle();
    // The two controllers are the root and the single list.
    EXPECT_EQ(app().navigationController()->viewControllers().size(), 2u) << "a list on top is not pushed again";
}

// Keeps the tag together with the button index, so a test can check that the delegate is told
// which alert was answered as well as which button.
class RecordingAlertDelegate : public UIAlertViewDelegate {
public:
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override
    {
        clicked.push_back({ alertView.tag(), buttonIndex });
    }
    std::vector<std::pair<int, int>> clicked;
};

TEST_F(FriendListTest, SignedOutTheLoginAlertCarriesTheMenusTagAndDelegate)
{
    // What the side menu does for a signed-out user: it keeps the list
    // unshown and asks it for its alert.
    auto screen = ViewControllerRegistry::shared().controllerWithClassName(FriendListViewController::kClassName);
    auto* login = dynamic_cast<LoginAlertScreen*>(screen.get());
    ASSERT_TRUE(login);
    // Passed on as a plain pointer, so it has to stay alive until the alert has been answered.
    RecordingAlertDelegate delegate;
    login->showLoginAlertView(&delegate, 1112);
    host().runUntilIdle();
    std::shared_ptr<UIAlertView> alert;
    // The alert lies on a backdrop over the window.
    for (const auto& backdrop : UIWindow::keyWindow()->subviews()) {
        for (const auto& view : backdrop->subviews()) {
            if (auto one = std::dynamic_pointer_cast<UIAlertView>(view))
                alert = one;
        }
    }
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->tag(), 1112);
    EXPECT_EQ(alert->message(), "使用好友功能需要先登录");
    ASSERT_EQ(alert->numberOfButtons(), 2);
    host().tap(*alert->buttons()[0]);
    settle();
    // Exactly one entry: the tap is reported once, with the caller's tag and the index of the
    // first button.
    EXPECT_EQ(delegate.clicked, (std::vector<std::pair<int, int>> { { 1112, 0 } }));
    EXPECT_FALSE(screen->isViewLoaded()) << "the list stays unshown";
}

TEST_F(FriendListTest, PicturesOfTheFriendCalendarAndTheFriendListReadableInEverySkin)
{
    // The flagged days lie in the December month that the calendar shows, so they are part of the
    // pictures and of the contrast check.
    app().setHolidayFlagDict(
        ValueDictionary { { "2012-12-29", Value(2) }, { "2012-12-30", Value(1) }, { "2012-12-31", Value(1) } });
    // Text is measured through Pango, so labels are laid out by real font metrics in the pictures.
    setTextMeasurer(w().world(), std::make_shared<PangoTextMeasurer>());
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        // Set before the screens are created, so they are built in this skin from the start.
        app().setSkinIndex(c.skin);
        auto calendar = openCalendarWith({ scheduleJson(1, localTime(2012, 12, 3, 9), 3600),
            scheduleJson(2, localTime(2012, 12, 17, 15), 0), scheduleJson(3, localTime(2012, 12, 21, 9, 30), 3600),
            scheduleJson(4, localTime(2012, 12, 21, 14), 5400) });
        // Two of the four schedules fall on the 21st, so the table below the month has text to
        // check.
        ASSERT_EQ(calendar->curSelectDateSchedules().size(), 2u);
        // The lower bound keeps the check from passing on a screen that shows hardly any text.
        EXPECT_GE(test::expectAllTextReadable(host(), *calendar->view()), 6);
        EXPECT_FALSE(test::writeScreenshot(host(), std::string("friend_calendar_") + c.name + ".png").empty());
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();

        // Ten friends are past the limit of eight, so the index is drawn too, with one title for
        // each section.
        auto list = openList({ "Anna", "bob", "陈晨", "邓丽", "3D", "方芳", "高飞", "黄河", "Li 张三", "★" });
        EXPECT_EQ(list->sectionIndexTitlesForTableView(*list->navTableVw()).size(), list->pinyinKeyArray().size());
        EXPECT_GE(test::expectAllTextReadable(host(), *list->view()), 8);
        EXPECT_FALSE(test::writeScreenshot(host(), std::string("friend_list_") + c.name + ".png").empty());
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }
    // The loop leaves the last skin selected, so the app is put back to White.
    app().setSkinIndex(SkinManager::White);
}

}
}
