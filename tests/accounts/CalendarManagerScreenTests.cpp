/*
 * Opens the calendar editing screen in a headless app, works it by taps and typing, and checks
 * what it sends, stores and shows. A fake peer stands in for the web host, so a test sets the
 * peer's routes first, then pushes a screen with openNew or openExisting, taps, and calls
 * awaitReply before it looks at the results. The checks compare both ends of an exchange: the form
 * the peer received, and the local store, notifications, reload flags and navigation stack
 * afterwards. Table-driven tests run their cases in one app, so state left by one case is still
 * there for the next unless the loop clears it or uses distinct names.
 */
#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleCacheManager.h"
#include "accounts/CalendarManagerViewController.h"
#include "accounts/ColorPaletteViewController.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIColor.h"
#include "platform/kits/LocalNotifications.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIWindow.h"
#include "shell/CustomSegmentV2.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/UISyncAlertView.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/Dates.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace daymark {
namespace {

// Real time allowed for a local exchange; only a broken transport nears it.
constexpr double kPatience = test::kHangGuard;
// The colour differs from the 00C8AB that the screen sends, so a stored #CC3333 can only have come
// from this reply. In the same way the id 42 and the uuid can't be mistaken for local values.
constexpr const char* kCreateReply = R"({"state":"ok","title":"工作","created":1355097600000,)"
                                     R"("modified":1355101200000,"location":"","description":"团队",)"
                                     R"("timezone":"Asia/Shanghai","isPublic":false,"isPubStatusOnly":false,)"
                                     R"("isSearchable":true,"dataDomain":"daymark","calendarType":1,)"
                                     R"("uuid":"srv-uuid-1","accessType":3,"color":"#CC3333",)"
                                     R"("calendarId":42,"shareUrl":"http://share/42"})";

// Gives six upper-case hex digits without a '#', the same form as calendarColor on the screen. A
// null colour gives "(none)", which can't equal any real colour in a comparison.
std::string hexOf(const std::shared_ptr<UIColor>& color)
{
    if (!color)
        return "(none)";
    const auto& c = color->components();
    // Rounds instead of truncating, so a component stored a hair below 171/255 still comes out as
    // AB and not AA.
    auto channel = [](double v) { return int(std::lround(v * 255)); };
    return formatString("%02X%02X%02X", channel(c.red), channel(c.green), channel(c.blue));
}

// Lists the "nid" of every scheduled notification, whichever calendar it belongs to. The result is
// sorted so that two lists can be compared without regard to the order of scheduling.
std::vector<std::string> nids()
{
    std::vector<std::string> out;
    for (const auto& notification : LocalNotificationCenter::shared().scheduledLocalNotifications())
        out.push_back(notification->userInfo["nid"].stringValue());
    std::sort(out.begin(), out.end());
    return out;
}

// Holds a signed-in user and the peer for each test, and the helpers that open screens, fill the
// store and wait. The helpers work on the app's own calendar manager, so what they add is what the
// screen finds.
class CalendarManagerScreenTest : public test::LaunchedAppTest {
protected:
    CalendarManagerScreenTest()
    {
        peer.start();
        m_host = std::make_unique<test::ScopedServerHost>(ServerHosts::web, peer.host());
        // These defaults are in place before a test opens its screen. The user id comes back in
        // the create test, which expects ownerId 5 although the reply names no owner.
        auto& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value("5"), "userid");
        defaults.setObject(Value(md5Hex("secret")), "password");
        defaults.setObject(Value("daymark"), "username");
    }

    CalendarManager& store() { return *app().calendarManager(); }

    // Runs prepare once, before the push, so the screen's public fields are set by the time it is
    // shown. The screen is returned as a shared pointer, which lets a test read its fields even
    // after it has left the navigation stack.
    std::shared_ptr<CalendarManagerViewController> open(const std::function<void(CalendarManagerViewController&)>& prepare)
    {
        auto screen = std::make_shared<CalendarManagerViewController>();
        prepare(*screen);
        app().navigationController()->pushViewController(screen, true);
        settle();
        return screen;
    }
    std::shared_ptr<CalendarManagerViewController> openNew()
    {
        return open([](CalendarManagerViewController& s) { s.isNew = true; });
    }
    // An existing server calendar as the calendars list hands it over.
    std::shared_ptr<CalendarManagerViewController> openExisting(const Calendar& local, std::int32_t level, bool primary)
    {
        return open([&](CalendarManagerViewController& s) {
            s.isNew = false;
            // This is the server's id, fixed at 9 and separate from the local row id in
            // calendarLocalID. The save test expects the 9 in its form, while lookups in the store
            // go by local.ID.
            s.calendarId = 9;
            s.calendarName = local.title.value_or("");
            // The store keeps "#3366CC" and the screen takes "3366CC". The first character is
            // dropped whatever it is, so a colour that is set has to begin with '#'; a missing one
            // becomes an empty string.
            s.calendarColor = local.color.value_or("#").substr(1);
            s.accessType = level;
            s.isPrimary = primary;
            s.calendarUUID = local.uuid.value_or("");
            s.calendarLocalID = local.ID;
        });
    }

    // Stores a calendar and returns the copy whose ID callers go on to use. The uuid is built from
    // the title, so "家庭" gives "uuid-家庭"; tests that add calendars in a loop put the case name
    // into the title to keep both distinct.
    Calendar addCalendar(const std::string& title, std::int32_t level, const std::string& color = "#00C8AB")
    {
        Calendar calendar;
        calendar.title = title;
        calendar.uuid = "uuid-" + title;
        calendar.accessType = level;
        calendar.color = color;
        calendar.setDisplay(true);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and can't be
        // used in a function that returns one.
        EXPECT_TRUE(store().createCalendar(calendar));
        return calendar;
    }

    // Adds a schedule on 21 December 2012 at 10:30 local time and returns its ID. With
    // withNotification set, it also schedules a notification for the start time, tied to the
    // schedule only through its "nid" text.
    std::uint64_t addSchedule(std::uint64_t calendarId, bool withNotification)
    {
        Schedule schedule;
        schedule.title = "开会";
        schedule.calendarId = calendarId;
        schedule.startTime = test::localTime(2012, 12, 21, 10, 30);
        schedule.calendarType = "S";
        EXPECT_TRUE(store().createSchedule(schedule));
        if (withNotification) {
            auto notification = std::make_shared<UILocalNotification>();
            notification->fireDate = test::localTime(2012, 12, 21, 10, 30);
            // Needs the ID, so it comes after createSchedule. A schedule with ID 7 gets
            // "calDaymark-7-1", and the delete test builds the same text to tell which
            // notification should survive.
            notification->userInfo["nid"] = formatString("calDaymark-%llu-1", static_cast<unsigned long long>(schedule.ID));
            LocalNotificationCenter::shared().scheduleLocalNotification(notification);
        }
        return schedule.ID;
    }

    // Time for the animations, then the layout a drawing would do.
    void settle()
    {
        host().advanceClock(1);
        host().window().layoutIfNeeded();
    }
    bool onTop(const std::shared_ptr<UIViewController>& screen)
    {
        return app().navigationController()->topViewController() == screen;
    }
    // Until the screen's request was answered and its progress alert gone.
    void awaitReply(CalendarManagerViewController& screen)
    {
        // The condition also holds when no progress alert is up, so getting past this line doesn't
        // prove that a request was sent; tests look at the peer's requests for that. Running out
        // of time isn't reported here and shows up in the checks that follow.
        RunLoop::main().runUntil([&] { return !screen.progressAlert(); }, kPatience);
        settle();
    }
    std::shared_ptr<UITableViewCell> cell(CalendarManagerViewController& screen, int section, int row)
    {
        return screen.navTableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, section));
    }
    // Reads the colour from the view and not from calendarColor, so it shows whether the row was
    // really redrawn. The two texts in brackets tell a missing row from a row without a swatch
    // when a comparison fails.
    std::string swatchHex(CalendarManagerViewController& screen)
    {
        auto colorCell = cell(screen, 0, 1);
        if (!colorCell)
            return "(no row)";
        for (const auto& view : colorCell->contentView()->subviews()) {
            // The swatch is recognised by its size alone: the first subview of exactly 25 by 25 is
            // taken. A change to the swatch's size has to be made here too.
            if (view->frame().size.width == 25 && view->frame().size.height == 25)
                return hexOf(view->backgroundColor());
        }
        return "(no swatch)";
    }
    void tapAlertButton(UIAlertView& alert, std::size_t index)
    {
        // Keeps a bad index from reading past the buttons. The ASSERT leaves only this helper, so
        // the calling test records the failure and carries on.
        ASSERT_LT(index, alert.buttons().size());
        host().tap(*alert.buttons()[index]);
        settle();
    }

    test::FakePeer peer;

private:
    // Declared after peer and therefore destroyed before it, so the host override ends while the
    // peer it points to still exists.
    std::unique_ptr<test::ScopedServerHost> m_host;
};

TEST_F(CalendarManagerScreenTest, ANewCalendarOffersNameColourAndInviteAndRefusesAnEmptyName)
{
    auto screen = openNew();

    EXPECT_EQ(screen->headerVw()->titleLbl()->text(), L("New calendar"));
    auto field = std::dynamic_pointer_cast<UITextField>(host().findByTag(CalendarManagerViewController::kNameFieldTag));
    ASSERT_TRUE(field);
    EXPECT_TRUE(HeadlessHost::isVisible(*field));
    EXPECT_EQ(field->placeholder(), L("Input here"));
    EXPECT_EQ(screen->calendarColor, "00C8AB");
    EXPECT_EQ(swatchHex(*screen), "00C8AB");
    auto invite = host().findByText(L("Invite"));
    ASSERT_TRUE(invite);
    EXPECT_TRUE(HeadlessHost::isVisible(*invite));
    EXPECT_FALSE(HeadlessHost::isVisible(*screen->delBtn()));

    // Tapping the name field is what switches the screen to editing, and other tests use the same
    // tap for that purpose.
    host().tap(*field);
    EXPECT_TRUE(screen->isEditingMode());
    EXPECT_FALSE(HeadlessHost::isVisible(*screen->delBtn()));
    host().tap(*screen->confirmBtn());
    settle();

    ASSERT_TRUE(screen->shownAlert());
    EXPECT_EQ(screen->shownAlert()->message(), L("Please type calendar name"));
    // With no progress alert and no request at the peer, the refusal must come from the screen's
    // own check of the name and not from a server reply.
    EXPECT_FALSE(screen->progressAlert());
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_TRUE(onTop(screen));
}

TEST_F(CalendarManagerScreenTest, TheCreateReplyIsStoredAndTheScreenCarriesOnAsExisting)
{
    peer.route("/main/calendarManager-m/create.do", test::FakeReply::json(kCreateReply));
    // Cleared first, so that finding it true at the end shows that the create set it.
    app().setShouldReloadMultiCalView(false);
    auto screen = openNew();
    host().tap(*screen->nameTxt());
    host().type("工作");
    host().tap(*screen->confirmBtn());
    awaitReply(*screen);

    auto sent = peer.requestsTo("/main/calendarManager-m/create.do");
    ASSERT_EQ(sent.size(), 1u);
    // The whole form is compared, so an extra field fails as well. The colour goes out without
    // '#', and an empty list of invitations is sent as the text "[]".
    EXPECT_EQ(sent[0].form(),
        (std::map<std::string, std::string> { { "name", "工作" }, { "color", "00C8AB" }, { "share", "[]" } }));

    auto stored = store().findCalendarByUUID("srv-uuid-1");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->title, "工作");
    EXPECT_EQ(stored->color, "#CC3333");
    EXPECT_EQ(stored->ownerId, 5u);
    EXPECT_EQ(stored->accessType, 3);
    EXPECT_EQ(stored->calendarType, 1);
    EXPECT_EQ(stored->description, "团队");
    EXPECT_EQ(stored->dataDomain, "daymark");
    EXPECT_TRUE(stored->isSearchable());
    EXPECT_FALSE(stored->isPublic());
    EXPECT_FALSE(stored->isPrimary());
    ASSERT_TRUE(stored->created);
    EXPECT_EQ(toMilliSecond(*stored->created), 1355097600000);

    // The screen has already been popped, as the last check shows, but the pointer held here keeps
    // it alive. Its fields now describe an existing calendar: 42 is the server's id and
    // calendarLocalID the row in the store.
    EXPECT_FALSE(screen->isNew);
    EXPECT_EQ(screen->calendarId, 42);
    EXPECT_EQ(screen->calendarLocalID, stored->ID);
    EXPECT_EQ(screen->calendarUUID, "srv-uuid-1");
    EXPECT_EQ(screen->accessType, 3);
    EXPECT_EQ(screen->calendarShareUrl, "http://share/42");
    EXPECT_FALSE(screen->isEditingMode());
    EXPECT_TRUE(app().shouldReloadMultiCalView());
    EXPECT_FALSE(onTop(screen));
}

TEST_F(CalendarManagerScreenTest, ACreateOrSaveRefusedOrUnsentKeepsTheScreenEditing)
{
    struct Case {
        const char* name;
        std::optional<test::FakeReply> reply;  // none: the server is gone
    };
    // The case without a server has to stay last, because nothing in the loop starts the peer
    // again after stop(). The cases before it set the same path anew, each with its own reply.
    const Case cases[] = {
        { "state no", test::FakeReply::json(R"({"state":"no"})") },
        { "not JSON", test::FakeReply::text("<html>") },
        { "no server", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply)
            peer.route("/main/calendarManager-m/create.do", *c.reply);
        else
            peer.stop();
        auto screen = openNew();
        host().tap(*screen->nameTxt());
        host().type("工作");
        host().tap(*screen->confirmBtn());
        awaitReply(*screen);

        ASSERT_TRUE(screen->shownAlert());
        EXPECT_EQ(screen->shownAlert()->message(), L("Save failed, please check your input and try again"));
        EXPECT_TRUE(screen->isNew);
        EXPECT_TRUE(screen->isEditingMode());
        EXPECT_EQ(screen->nameTxt()->text(), "工作");
        EXPECT_TRUE(onTop(screen));
        // Closes the alert before the next case pushes its screen on top of this one, which stays
        // on the stack in editing mode.
        tapAlertButton(*screen->shownAlert(), 0);
    }
}

TEST_F(CalendarManagerScreenTest, AReadWriteMemberSeesTheCalendarWithoutEditingIt)
{
    auto local = addCalendar("家庭", 2, "#3366CC");
    auto screen = openExisting(local, 2, false);

    EXPECT_EQ(screen->headerVw()->titleLbl()->text(), L("Manager calendar"));
    // The cast fails both when nothing carries the tag and when the tagged view isn't a text
    // field. The next check then finds the name in a label.
    EXPECT_FALSE(std::dynamic_pointer_cast<UITextField>(host().findByTag(CalendarManagerViewController::kNameFieldTag)));
    EXPECT_TRUE(std::dynamic_pointer_cast<UILabel>(host().findByText("家庭")));
    EXPECT_EQ(swatchHex(*screen), "3366CC");
    EXPECT_FALSE(cell(*screen, 0, 1)->accessoryView());
    auto controls = host().findAll<CustomSegmentV2>();
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_FALSE(controls[0]->isEnabled());
    EXPECT_EQ(controls[0]->getSelectedIdx(), 2);
    EXPECT_EQ(controls[0]->middleBtn()->titleForState(UIControlStateNormal), L("Read Write"));
    EXPECT_TRUE(host().findByText("daymark"));

    // The rows are name, colour and sharing. None of the taps may start editing, open the source
    // menu or push another screen, such as the palette that the colour row opens for a new
    // calendar.
    for (auto [section, row] : { std::pair { 0, 0 }, std::pair { 0, 1 }, std::pair { 1, 0 } }) {
        SCOPED_TRACE(formatString("row %d.%d", section, row));
        host().tap(*cell(*screen, section, row));
        settle();
        EXPECT_FALSE(screen->isEditingMode());
        EXPECT_FALSE(screen->sourceMenu());
        EXPECT_TRUE(onTop(screen));
    }

    // A member at level 2 is asked only about revoking. At level 3 the same button brings up a
    // question that offers both delete and revoke, as the delete test shows.
    ASSERT_TRUE(HeadlessHost::isVisible(*screen->delBtn()));
    host().tap(*screen->delBtn());
    settle();
    ASSERT_TRUE(screen->shownAlert());
    EXPECT_EQ(screen->shownAlert()->message(), L("Confrim to revoke?"));
    EXPECT_EQ(screen->shownAlert()->tag(), CalendarManagerViewController::kRevokeTag);
}

TEST_F(CalendarManagerScreenTest, ThePrimaryCalendarNeverShowsTheDeleteButton)
{
    struct Case {
        const char* name;
        std::int32_t level;
        bool primary;
        bool deletable;
    };
    // The second and third cases differ from the first in one value each, which shows that being
    // primary hides the button at either level and that level 3 alone doesn't.
    const Case cases[] = {
        { "primary, managed", 3, true, false },
        { "primary, read write", 2, true, false },
        { "managed", 3, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = openExisting(addCalendar(c.name, c.level), c.level, c.primary);
        EXPECT_EQ(HeadlessHost::isVisible(*screen->delBtn()), c.deletable);
        // Editing hides it, and so does a return to the screen in editing mode.
        if (screen->nameTxt())
            host().tap(*screen->nameTxt());
        // Holds in every case, for different reasons: a primary calendar hid the button from the
        // start, while the managed one hides it because the tap began editing. Without a name
        // field there is no tap, and the button has to be hidden already.
        EXPECT_FALSE(HeadlessHost::isVisible(*screen->delBtn()));
        app().navigationController()->popViewControllerAnimated(false);
        settle();
    }
}

TEST_F(CalendarManagerScreenTest, ASaveRecoloursTheLocalCalendarOnlyWhenTheColourChanged)
{
    peer.route("/main/calendarManager-m/save.do", test::FakeReply::json(R"({"state":"ok","shareUrl":"http://s/9"})"));
    struct Case {
        const char* name;
        const char* color;
        bool changed;
    };
    const Case cases[] = {
        { "changed", "CC3333", true },
        { "unchanged", "00C8AB", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second case would find the first one's request as well, and the check
        // for exactly one would fail.
        peer.clearRequests();
        auto local = addCalendar(std::string("工作") + c.name, 3, "#00C8AB");
        auto scheduleId = addSchedule(local.ID, false);
        // Puts the schedule into the cache beforehand, so that its absence later shows that the
        // recolouring dropped it and its presence shows that an unchanged colour left the cache
        // alone.
        ScheduleCacheManager::getDefaultCache().cacheSchedule(store().findSchedule(scheduleId));
        // The first case leaves these flags set, so each case has to start from false for the
        // comparison with c.changed to mean anything.
        app().setShouldReloadListView(false);
        app().setShouldReloadMonthView(false);
        app().setShouldReloadWeekView(false);
        int dayViewRefreshes = 0;
        // The observer captures a counter local to this round by reference, so it has to be
        // removed before the round ends. No ASSERT stands between here and the removal, since an
        // early return would leave it registered.
        NSNotificationCenter::defaultCenter().addObserver(
            this, "refreshDayView", [&](const NSNotification&) { ++dayViewRefreshes; });

        auto screen = openExisting(local, 3, false);
        host().tap(*screen->nameTxt());
        // Sets the field directly instead of going through the palette. For "unchanged" it writes
        // the value already there, 00C8AB, so the save still goes out but nothing local should be
        // refreshed.
        screen->calendarColor = c.color;
        host().tap(*screen->confirmBtn());
        awaitReply(*screen);
        NSNotificationCenter::defaultCenter().removeObserver(this);

        auto sent = peer.requestsTo("/main/calendarManager-m/save.do");
        ASSERT_EQ(sent.size(), 1u);
        auto form = sent[0].form();
        EXPECT_EQ(form["calendarId"], "9");
        EXPECT_EQ(form["color"], c.color);
        EXPECT_EQ(form["updatePower"], "[]");
        EXPECT_EQ(form["addShare"], "[]");
        EXPECT_EQ(form["deleShare"], "[]");
        // The form carries "CC3333" and the store "#CC3333", so the prefix has to be put back on
        // the way into the store.
        EXPECT_EQ(store().findCalendar(local.ID)->color, std::string("#") + c.color);
        EXPECT_EQ(ScheduleCacheManager::getDefaultCache().isCacheExistSchedule(scheduleId), !c.changed);
        EXPECT_EQ(app().shouldReloadListView(), c.changed);
        EXPECT_EQ(app().shouldReloadMonthView(), c.changed);
        EXPECT_EQ(app().shouldReloadWeekView(), c.changed);
        EXPECT_EQ(dayViewRefreshes, c.changed ? 1 : 0);
        EXPECT_FALSE(onTop(screen));
    }
}

TEST_F(CalendarManagerScreenTest, ADeleteOrRevokeTheServerAcceptedRemovesTheCalendarAndItsSchedules)
{
    struct Case {
        const char* name;
        std::size_t button;  // of the delete-or-revoke question
        const char* path;
        std::optional<const char*> reply;  // none: the server is gone
        const char* failure;  // empty: removed
    };
    // Button 1 of the question is delete and button 2 is revoke. The reply [1] is an array with no
    // "state" to read, and it must count as a failure just like an explicit "no". The case without
    // a server stops the peer for good and so comes last.
    const Case cases[] = {
        { "delete ok", 1, "/main/calendarManager-m/delete.do", R"({"state":"ok"})", "" },
        { "revoke ok", 2, "/main/calendarManager-m/revoke.do", R"({"state":"ok"})", "" },
        { "delete no", 1, "/main/calendarManager-m/delete.do", R"({"state":"no"})", "Delete failed" },
        { "revoke not JSON", 2, "/main/calendarManager-m/revoke.do", "[1]", "Rovoke failed" },
        { "delete, no server", 1, "/main/calendarManager-m/delete.do", std::nullopt, "Delete failed" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearRequests();
        if (c.reply)
            peer.route(c.path, test::FakeReply::json(*c.reply));
        else
            peer.stop();
        auto local = addCalendar(std::string("旧") + c.name, 3);
        const std::vector<std::uint64_t> ids { addSchedule(local.ID, true), addSchedule(local.ID, true) };
        // A schedule in another calendar, with its own notification. It must outlive the removal,
        // which catches code that clears more than the chosen calendar.
        auto elsewhere = addSchedule(addCalendar(std::string("别处") + c.name, 3).ID, true);
        const auto nidsBefore = nids();
        auto screen = openExisting(local, 3, false);

        host().tap(*screen->delBtn());
        settle();
        ASSERT_TRUE(screen->shownAlert());
        EXPECT_EQ(screen->shownAlert()->message(), L("Confrim to delete or revoke the calendar?"));
        tapAlertButton(*screen->shownAlert(), c.button);
        awaitReply(*screen);
        // A stopped peer can't record a request, so the count is checked only where there was a
        // reply to give.
        if (c.reply) {
            ASSERT_EQ(peer.requestsTo(c.path).size(), 1u);
        }

        if (std::string(c.failure).empty()) {
            // awaitReply covers only the progress alert, so the removal of the schedules gets a
            // wait of its own before the store is checked.
            RunLoop::main().runUntil([&] { return store().getScheduleIDsOfCalendar(local.ID).empty(); }, kPatience);
            EXPECT_FALSE(store().findCalendar(local.ID));
            EXPECT_TRUE(store().getScheduleIDsOfCalendar(local.ID).empty());
            EXPECT_EQ(nids(), (std::vector<std::string> { formatString("calDaymark-%llu-1", (unsigned long long)elsewhere) }));
            EXPECT_FALSE(onTop(screen));
        } else {
            // The question has been answered by now, so the alert shown here must be a new one
            // with the failure text.
            ASSERT_TRUE(screen->shownAlert());
            EXPECT_EQ(screen->shownAlert()->message(), L(c.failure));
            EXPECT_TRUE(store().findCalendar(local.ID));
            EXPECT_EQ(store().getScheduleIDsOfCalendar(local.ID).size(), ids.size());
            // The list taken before the screen opened must match exactly: after a refused delete,
            // both of the calendar's notifications and the one from elsewhere are still scheduled.
            EXPECT_EQ(nids(), nidsBefore);
            EXPECT_TRUE(onTop(screen));
            tapAlertButton(*screen->shownAlert(), 0);
        }
        // nids() covers the whole app, so the one notification left after a removal, or the three
        // left after a failure, would spoil the next case's comparison.
        for (const auto& notification : LocalNotificationCenter::shared().scheduledLocalNotifications())
            LocalNotificationCenter::shared().cancelLocalNotification(notification);
    }
}

TEST_F(CalendarManagerScreenTest, CancelAsksOnlyWhenThereIsSomethingToLose)
{
    struct Case {
        const char* name;
        const char* typed;
        bool asks;
    };
    const Case cases[] = {
        { "empty name", "", false },
        { "typed name", "工作", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = openNew();
        host().tap(*screen->nameTxt());
        host().type(c.typed);
        host().tap(*screen->cancelBtn());
        settle();
        if (c.asks) {
            ASSERT_TRUE(screen->shownAlert());
            EXPECT_EQ(screen->shownAlert()->message(), L("Confirm to cancel edit calendar?"));
            EXPECT_TRUE(onTop(screen));
            // Button 0 is the answer that gives up the edit, so the screen is gone afterwards just
            // as in the case that asks nothing.
            tapAlertButton(*screen->shownAlert(), 0);
        } else {
            EXPECT_FALSE(screen->shownAlert());
        }
        EXPECT_FALSE(onTop(screen));
    }
}

TEST_F(CalendarManagerScreenTest, ThePaletteHandsItsColourToTheScreen)
{
    auto screen = openNew();
    host().tap(*cell(*screen, 0, 1));
    settle();
    EXPECT_TRUE(screen->isEditingMode());
    auto palette = std::dynamic_pointer_cast<ColorPaletteViewController>(app().navigationController()->topViewController());
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->headerVw()->titleLbl()->text(), L("Calendar Color"));

    // Collects a palette row's buttons in subview order, which the checks below treat as column
    // order. A row that isn't there gives an empty list, so its count check fails.
    auto buttonsOf = [&](int row) {
        std::vector<std::shared_ptr<UIButton>> out;
        auto rowCell = palette->navTableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
        if (rowCell) {
            for (const auto& view : rowCell->contentView()->subviews())
                if (auto button = std::dynamic_pointer_cast<UIButton>(view))
                    out.push_back(button);
        }
        return out;
    };
    struct Case {
        int row;
        std::size_t buttons;
    };
    for (const Case& c : { Case { 0, 5 }, Case { 2, 5 }, Case { 4, 1 } }) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(buttonsOf(c.row).size(), c.buttons);
    }
    auto row2 = buttonsOf(2);
    ASSERT_EQ(row2.size(), 5u);
    // The fourth button of the third row. Tags count through the palette at five to a row, so this
    // one has 2 * 5 + 3 = 13 and the single button in row 4 has 4 * 5 + 0 = 20.
    auto button = row2[3];
    EXPECT_EQ(button->tag(), 13);
    EXPECT_EQ(button->frame(), CGRectMake(200, 15, 35, 35));
    EXPECT_EQ(hexOf(button->backgroundColor()), "DD5511");
    EXPECT_EQ(buttonsOf(4)[0]->tag(), 20);
    EXPECT_EQ(hexOf(buttonsOf(4)[0]->backgroundColor()), "B08B59");

    host().tap(*button);
    settle();
    // One tap has to do three things: hand over the colour without '#', return to the editing
    // screen and repaint its swatch.
    EXPECT_EQ(screen->calendarColor, "DD5511");
    EXPECT_TRUE(onTop(screen));
    EXPECT_EQ(swatchHex(*screen), "DD5511");
}

TEST_F(CalendarManagerScreenTest, PicturesOfTheScreensReadableInEverySkin)
{
    setTextMeasurer(w().world(), std::make_shared<PangoTextMeasurer>());
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        // Set before the screens are opened, so that they are built under the skin being checked.
        app().setSkinIndex(c.skin);
        auto fresh = openNew();
        EXPECT_GE(test::expectAllTextReadable(host(), *fresh->view()), 4);
        // The skin's name is part of the file name, so the pictures of one skin don't overwrite
        // those of another.
        EXPECT_FALSE(test::writeScreenshot(host(), formatString("calendar_new_%@.png", c.name)).empty());
        host().tap(*cell(*fresh, 0, 1));
        settle();
        auto palette = app().navigationController()->topViewController();
        ASSERT_TRUE(std::dynamic_pointer_cast<ColorPaletteViewController>(palette));
        EXPECT_GE(test::expectAllTextReadable(host(), *palette->view()), 1);
        EXPECT_FALSE(test::writeScreenshot(host(), formatString("color_palette_%@.png", c.name)).empty());
        // Goes back to the root because two screens are stacked here, the palette on top of the
        // new calendar; a single pop would leave the latter in place.
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();

        auto managed = openExisting(addCalendar(std::string("家庭") + c.name, 2, "#3366CC"), 2, false);
        EXPECT_GE(test::expectAllTextReadable(host(), *managed->view()), 5);
        EXPECT_FALSE(test::writeScreenshot(host(), formatString("calendar_managed_%@.png", c.name)).empty());
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }
    app().setSkinIndex(SkinManager::White);
}

}
}
