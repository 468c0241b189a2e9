/*
 * Drives the calendars list screen inside a launched application and checks what its taps change
 * in the store, the user defaults, the other calendar views and the requests sent to a local peer.
 * The fixture prepares device calendars before the launch, points the web and API hosts at the
 * peer and signs a user in; each test then opens the screen, taps rows or switches through the
 * host and reads the result back. Store rows start at 1 in the screen's own section, after the
 * default calendar, so most tests add their calendars before opening the list.
 */
#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/ExpandRepeatSchedule.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "accounts/CalendarManagerViewController.h"
#include "accounts/LocalCalendarManager.h"
#include "accounts/MultiCalViewController.h"
#include "accounts/RemoteCalendarManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/EventKit.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIWindow.h"
#include "plugins/framework/Plugin.h"
#include "plugins/framework/PluginManager.h"
#include "shell/CustomSwitch.h"
#include "shell/SkinManager.h"
#include "shell/UISyncAlertView.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/Dates.h"
#include "tests/support/DeviceCalendarFiles.h"
#include "tests/support/Gate.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"
#include "views/CalendarMonthView.h"
#include "views/MasterViewController.h"
#include "views/MonthViewController.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {
namespace {

using Screen = MultiCalViewController;

// Real time allowed for a local exchange; only a broken transport nears it.
constexpr double kPatience = test::kHangGuard;

// Builds a calendar file with a title, a type and a colour but no events. The lines end in CRLF,
// as the iCalendar format requires. The title goes in unescaped, so pass plain text without line
// breaks or characters that iCalendar would need escaped.
std::string deviceCalendar(const std::string& title, const std::string& type, const std::string& color)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME:" + title + "\r\nX-DAYMARK-CALENDAR-TYPE:" + type
        + "\r\nX-DAYMARK-CALENDAR-COLOR:" + color + "\r\nEND:VCALENDAR\r\n";
}

// The device's calendars, made before the launch builds the device list:
// two CalDAV ones, one of each other listed kind and a local one, which is
// never listed; or the
// local one alone.
struct DeviceCalendars {
    // The two flags are independent: damaged adds one file per entry of damagedFiles(),
    // listedKinds adds the five listed calendars, and the local one is there in both cases. The
    // damaged files go in first because the early return below ends the work when the listed kinds
    // are not wanted.
    explicit DeviceCalendars(bool listedKinds, bool damaged)
    {
        source->set("local.ics", deviceCalendar("本机", "local", "#888888"));
        // Each file that does not read whole, as a CalDAV calendar.
        const std::string head = "BEGIN:VCALENDAR\r\n";
        const auto files = damaged ? test::damagedFiles() : std::vector<test::DeviceCalendarFile> {};
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::string text = files[i].text;
            // Puts the title and type right after the opening line, so each text has to start with
            // that 17-character line; a text shorter than that would make insert throw. The number
            // ties a calendar to its file: files[2] is stored as damaged-2.ics and titled 坏日历2,
            // which is how the test for damaged files finds its row again.
            text.insert(
                head.size(), "X-WR-CALNAME:坏日历" + std::to_string(i) + "\r\nX-DAYMARK-CALENDAR-TYPE:caldav\r\n");
            source->set("damaged-" + std::to_string(i) + ".ics", text);
        }
        if (!listedKinds)
            return;
        source->set("home.ics", deviceCalendar("Home", "caldav", "#3366CC"));
        source->set("family.ics", deviceCalendar("Family", "caldav", "#AA66CC"));
        source->set("work.ics", deviceCalendar("Work", "exchange", "#CC3333"));
        source->set("holidays.ics", deviceCalendar("节假日", "subscription", "#33AA55"));
        source->set("birthdays.ics", deviceCalendar("生日提醒", "birthday", "#DD8800"));
    }
    // The default initializer makes the source before the constructor body runs, so the body can
    // fill it at once. It is shared because the launched application's world is handed the same
    // object as its calendar service.
    std::shared_ptr<MemoryCalendarSource> source { std::make_shared<MemoryCalendarSource>() };
};

class ScreenStandIn : public UIViewController { };

// The launched application (today 2012-12-21) signed in as user 5, the
// web and API servers on a fake peer, the network down until a case
// brings it up.
class CalendarsListTest : private DeviceCalendars, public test::LaunchedAppTest {
protected:
    // DeviceCalendars stands first in the base list, so it is built and filled before
    // LaunchedAppTest receives the callback that reads source. Swapping the two bases would let
    // that callback be stored, or even run, before source exists.
    explicit CalendarsListTest(bool listedKinds = true, bool damaged = false)
        : DeviceCalendars(listedKinds, damaged)
        , LaunchedAppTest([this] { w().world().setService<CalendarSource>(source); })
    {
        // The peer has to be started before its host is read for the two server overrides. Both
        // overrides name the same peer, so web and API requests can be counted in one place.
        peer.start();
        m_web.emplace(ServerHosts::web, peer.host());
        m_api.emplace(ServerHosts::api, peer.host());
        signIn();
        // The block captures this and counts into dayRefreshes, so the observer must be taken out
        // before the fixture goes away; the destructor does that first.
        NSNotificationCenter::defaultCenter().addObserver(
            this, "refreshDayView", [this](const NSNotification&) { ++dayRefreshes; });
        // The account screen is another engineer's; a stand-in answers
        // to its name until it is registered.
        if (!ViewControllerRegistry::shared().hasClass("AccountManagerViewController")) {
            ViewControllerRegistry::shared().registerClass(
                "AccountManagerViewController", [] { return std::make_shared<ScreenStandIn>(); });
            m_accountStandIn = true;
        }
    }
    ~CalendarsListTest() override
    {
        NSNotificationCenter::defaultCenter().removeObserver(this);
        if (m_accountStandIn)
            ViewControllerRegistry::shared().unregisterClass("AccountManagerViewController");
        Reachability::setSimulatedStatus(std::nullopt);
    }

    NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }
    CalendarManager& store() { return *app().calendarManager(); }
    // Writes all four account values, so it also repairs a state that an earlier case spoiled by
    // removing the user id or password or by marking the account as anonymous. Tests with several
    // cases call it at the start of each one.
    void signIn()
    {
        defaults().setObject(Value("5"), "userid");
        defaults().setObject(Value("0123456789abcdef0123456789abcdef"), "password");
        defaults().setObject(Value("daymark"), "username");
        defaults().setBool(false, "account_init");
    }
    // Replaces the real network status with a simulated one and settles, so whatever reacts to the
    // change has run before the next tap.
    void online(bool reachable)
    {
        Reachability::setSimulatedStatus(reachable ? ReachableViaWiFi : NotReachable);
        settle();
    }
    // The order matters: moving the clock makes timers due, running the loop handles them and any
    // posted work, and the layout comes last so that frames and cells reflect the outcome. It does
    // not wait for a peer that is still answering; awaitReply is for that.
    void settle()
    {
        host().advanceClock(1);
        host().runUntilIdle();
        host().window().layoutIfNeeded();
    }

    // Stores a displayed calendar and returns the same object that was given to the store, so
    // callers can read its ID and uuid afterwards. Level becomes accessType, which the screen
    // compares with the server's reply. An open list does not change by this call alone; it needs
    // a reload flag or a notification.
    std::shared_ptr<Calendar> addCalendar(
        const std::string& title, std::int32_t level = 3, const std::string& domain = "", bool primary = false)
    {
        auto calendar = std::make_shared<Calendar>();
        calendar->title = title;
        calendar->accessType = level;
        calendar->color = "#00C8AB";
        calendar->dataDomain = domain;
        calendar->setPrimary(primary);
        calendar->setDisplay(true);
        EXPECT_TRUE(store().createCalendar(*calendar));
        return calendar;
    }
    // Asks the registry for the screen by class name, as the application would, so a missing
    // registration fails here. Each call pushes another controller; tests that open the list
    // repeatedly pop back to the root between rounds.
    std::shared_ptr<Screen> open()
    {
        auto screen = std::dynamic_pointer_cast<Screen>(
            ViewControllerRegistry::shared().controllerWithClassName(Screen::kClassName));
        EXPECT_TRUE(screen);
        app().navigationController()->pushViewController(screen, false);
        settle();
        return screen;
    }
    UIViewController* top() { return app().navigationController()->topViewController().get(); }

    // A table keeps cells only for rows near the visible area, so the row is scrolled to the
    // middle and laid out before its cell is asked for. The scroll position therefore changes with
    // every lookup, which matters to tests that take pictures afterwards.
    std::shared_ptr<UITableViewCell> cell(Screen& screen, int section, int row)
    {
        auto path = NSIndexPath::indexPathForRow(row, section);
        screen.navTableVw()->scrollToRowAtIndexPath(path, UITableViewScrollPosition::Middle, false);
        host().window().layoutIfNeeded();
        return screen.navTableVw()->cellForRowAtIndexPath(path);
    }
    // Looks only at the direct children of the content view and returns null when none is a
    // switch. Group header rows rely on that null: the test of the device rows takes it as proof
    // that a header carries no switch.
    static std::shared_ptr<CustomSwitch> switchOf(UITableViewCell& cell)
    {
        for (const auto& view : cell.contentView()->subviews()) {
            if (auto found = std::dynamic_pointer_cast<CustomSwitch>(view))
                return found;
        }
        return nullptr;
    }
    // The assertions here end only this helper, not the test that called it. After a missing cell
    // or switch the caller carries on, so its later expectations may fail as a consequence of the
    // first failure.
    void tapSwitch(Screen& screen, int section, int row)
    {
        auto found = cell(screen, section, row);
        ASSERT_TRUE(found);
        auto control = switchOf(*found);
        ASSERT_TRUE(control);
        host().tap(*control);
        settle();
    }
    void tapRow(Screen& screen, int section, int row)
    {
        auto found = cell(screen, section, row);
        ASSERT_TRUE(found);
        host().tap(*found);
        settle();
    }
    int rows(Screen& screen, int section) { return screen.navTableVw()->numberOfRowsInSection(section); }
    // The screen can still hold an alert that has left the view tree, so an alert counts as shown
    // only while it has a superview. The text (none) stands for both no alert and a closed one.
    std::string shownMessage(Screen& screen)
    {
        return screen.shownAlert() && screen.shownAlert()->superview() ? screen.shownAlert()->message() : "(none)";
    }
    // Presses a button by its position in the alert, counted from 0, after checking that the
    // position exists. For the log-in question 0 confirms and 1 cancels.
    void pressAlert(Screen& screen, std::size_t index)
    {
        ASSERT_TRUE(screen.shownAlert());
        ASSERT_LT(index, screen.shownAlert()->buttons().size());
        host().tap(*screen.shownAlert()->buttons()[index]);
        settle();
    }
    void closeAlert(Screen& screen)
    {
        if (screen.shownAlert() && screen.shownAlert()->superview())
            pressAlert(screen, 0);
    }
    // The reply comes from the peer in real time, so moving the simulated clock would not bring
    // it. The loop runs until the screen drops its progress alert or the patience runs out, and
    // returns at once if no alert was up. A time-out is not reported here; the checks after the
    // call have to show it.
    void awaitReply(Screen& screen)
    {
        RunLoop::main().runUntil([&] { return !screen.progressAlert(); }, kPatience);
        settle();
    }
    // Call this right before the action under test: opening the screen or adding calendars may
    // already have set flags or posted refreshes, and expectViewsTold wants exactly one day
    // refresh.
    void resetFlags()
    {
        app().setShouldReloadListView(false);
        app().setShouldReloadMonthView(false);
        app().setShouldReloadWeekView(false);
        dayRefreshes = 0;
    }
    // Each change sets the three reload flags and posts one day refresh.
    void expectViewsTold()
    {
        EXPECT_TRUE(app().shouldReloadListView());
        EXPECT_TRUE(app().shouldReloadMonthView());
        EXPECT_TRUE(app().shouldReloadWeekView());
        EXPECT_EQ(dayRefreshes, 1);
    }
    // Counts the calendar-info requests the peer has received since it started or since its list
    // was last cleared. A count of zero shows that a warning came in place of a request, not after
    // one.
    std::size_t getRequests() { return peer.requestsTo(RemoteCalendarManager::kGetPath).size(); }

    // Declared before the two host overrides, so C++ destroys it after them and the hosts never
    // point at a peer that is already gone.
    test::FakePeer peer;
    int dayRefreshes { 0 };

private:
    // Optional because the override needs the peer's host, which is read only once the peer has
    // been started in the constructor body.
    std::optional<test::ScopedServerHost> m_web;
    std::optional<test::ScopedServerHost> m_api;
    bool m_accountStandIn { false };
};

// Passes false for the listed kinds, which leaves the local calendar as the only one on the
// device. The device list is then empty although the device does have a calendar.
class CalendarsListWithoutDeviceKinds : public CalendarsListTest {
protected:
    CalendarsListWithoutDeviceKinds()
        : CalendarsListTest(false)
    {
    }
};

TEST_F(CalendarsListTest, TheMasterSwitchAddsAndRemovesTheDeviceRowsAndEverySwitchTellsTheViews)
{
    auto screen = open();
    ASSERT_EQ(top(), screen.get());
    EXPECT_EQ(rows(*screen, Screen::kOwnSection), 2) << "the default calendar and the new-calendar row";
    ASSERT_EQ(rows(*screen, Screen::kDeviceSection), 1);
    ASSERT_EQ(screen->localCalendars.size(), 9u)
        << "four group headers and five calendars; the local one is not listed";

    struct Step {
        const char* name;
        // A row of -1 means the row is looked up by title, since the place of Home depends on how
        // the groups are ordered.
        int row; // of the device section
        // The master switch holds row 0 of the device section. With it on, the 9 entries of
        // localCalendars follow, giving 10 rows; with it off, only 1 row is left.
        int rowsAfter;
        std::function<void()> expect;
    };
    // The steps build on each other and must keep this order. Home is switched on while its row
    // exists, the master then hides it, and the last step shows that its own setting survived the
    // master being off.
    const Step steps[] = {
        { "master on", 0, 10, [&] { EXPECT_TRUE(defaults().boolForKey("local_calendar")); } },
        { "Home on", -1, 10, [&] { EXPECT_TRUE(defaults().boolForKey("Home:1")); } },
        { "master off", 0, 1, [&] { EXPECT_FALSE(defaults().boolForKey("local_calendar")); } },
        { "master on again", 0, 10, [&] { EXPECT_TRUE(defaults().boolForKey("Home:1")) << "kept"; } },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        int row = step.row;
        if (row < 0) {
            for (std::size_t i = 0; i < screen->localCalendars.size(); ++i) {
                const auto& data = screen->localCalendars[i];
                // Headers have no device calendar, so that is checked before the title is read.
                // The index moves up by one for the master row: an entry at index 1 is shown in
                // row 2.
                if (data->iOSCalendar && data->iOSCalendar->title == "Home")
                    row = static_cast<int>(i) + 1;
            }
        }
        resetFlags();
        tapSwitch(*screen, Screen::kDeviceSection, row);
        EXPECT_EQ(rows(*screen, Screen::kDeviceSection), step.rowsAfter);
        step.expect();
        expectViewsTold();
    }
    // The key joins the title and a number for the kind of calendar: Home is a CalDAV calendar and
    // reads Home:1, while the Exchange calendar Work reads Work:2.
    EXPECT_EQ(app().localCalendarManager()->visibleCalendarDict().count("Home:1"), 1u);

    // Headers are 30 high on the calendar-type colour and carry no switch;
    // a calendar row takes its colour from its place in its group.
    for (int row = 1; row < rows(*screen, Screen::kDeviceSection); ++row) {
        SCOPED_TRACE(row);
        // Undoes the shift by the master row: row 1 shows entry 0 and row 9 shows entry 8, the
        // last one.
        const auto& data = screen->localCalendars[static_cast<std::size_t>(row - 1)];
        auto shown = cell(*screen, Screen::kDeviceSection, row);
        ASSERT_TRUE(shown);
        const bool header = data->type == LocalCalendarData::kTypeHeader;
        EXPECT_EQ(shown->frame().size.height, header ? 30 : 50);
        EXPECT_EQ(switchOf(*shown) == nullptr, header);
        ASSERT_TRUE(shown->backgroundColor());
        EXPECT_EQ(shown->backgroundColor()->components(),
            (header ? SkinManager::calendarTypeCellBgColor() : SkinManager::tableViewCellBgColor(data->index))
                ->components());
        if (!header) {
            // Device switches are tagged 100 plus their row, so the one in row 2 has tag 102.
            // Switches in the screen's own section carry the bare row, so the two ranges can meet
            // once that section has more than 100 rows.
            EXPECT_EQ(switchOf(*shown)->tag(), 100 + row);
        }
    }
}

TEST_F(CalendarsListWithoutDeviceKinds, OnlyTheMasterRowShowsWhateverItsState)
{
    auto screen = open();
    EXPECT_TRUE(screen->localCalendars.empty());
    // Both states are tried because an enabled master with nothing to list must not add rows, yet
    // the change still has to reach the other views.
    for (bool on : { true, false }) {
        SCOPED_TRACE(on);
        resetFlags();
        tapSwitch(*screen, Screen::kDeviceSection, 0);
        EXPECT_EQ(screen->isLocalCalendarEnabled, on);
        EXPECT_EQ(rows(*screen, Screen::kDeviceSection), 1);
        expectViewsTold();
    }
}

TEST_F(CalendarsListTest, GoogleAndExchangeCalendarsWarnAndSendNothing)
{
    online(true);
    // The third argument is the data domain, which decides the warning. The level is 3 in both
    // calendars, so the access level cannot be what sets them apart.
    addCalendar("谷歌", 3, "google");
    addCalendar("Outlook", 3, "exchange");
    auto screen = open();
    struct Case {
        const char* name;
        int row;
        bool googleImage;
        const char* message;
    };
    const Case cases[] = {
        { "google", 1, true, "Google calendar can't edit" },
        { "exchange", 2, false, "Outlook calendar can't edit" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shown = cell(*screen, Screen::kOwnSection, c.row);
        ASSERT_TRUE(shown);
        // Only image views that really hold a picture are counted, as a cell may carry an empty
        // one. The title's left edge tells the same story: 50 with the Google picture before it
        // and 30 without.
        int images = 0;
        CGFloat titleX = 0;
        for (const auto& view : shown->contentView()->subviews()) {
            if (auto image = std::dynamic_pointer_cast<UIImageView>(view))
                images += image->image() != nullptr;
            if (auto label = std::dynamic_pointer_cast<UILabel>(view))
                titleX = label->frame().origin.x;
        }
        EXPECT_EQ(images, c.googleImage ? 1 : 0);
        EXPECT_EQ(titleX, c.googleImage ? 50 : 30);
        tapRow(*screen, Screen::kOwnSection, c.row);
        EXPECT_EQ(shownMessage(*screen), L(c.message));
        EXPECT_FALSE(screen->progressAlert());
        EXPECT_EQ(top(), screen.get());
        closeAlert(*screen);
    }
    EXPECT_EQ(getRequests(), 0u);
}

TEST_F(CalendarsListTest, SignedOutOrOfflineTapsAskFirstAndSendNothing)
{
    addCalendar("工作");
    auto screen = open();
    struct Case {
        const char* name;
        // Applied after the case has signed in and gone online, so each case differs from a
        // working state by one thing only. Applying it earlier would let signIn or online wipe it
        // out.
        std::function<void()> state;
        const char* message;
        int button; // for the log-in question: 0 Confirm, 1 Cancel
        bool accountScreen;
    };
    const Case cases[] = {
        { "no user id, cancelled", [&] { defaults().removeObjectForKey("userid"); },
            "Please login to handle the calendars", 1, false },
        { "anonymous account, confirmed", [&] { defaults().setBool(true, "account_init"); },
            "Please login to handle the calendars", 0, true },
        { "offline", [&] { online(false); }, "Calendar manager need network connection to function", 0, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signIn();
        online(true);
        c.state();
        tapRow(*screen, Screen::kOwnSection, 1);
        EXPECT_EQ(shownMessage(*screen), L(c.message));
        if (std::string(c.message) == "Please login to handle the calendars") {
            EXPECT_EQ(screen->shownAlert()->tag(), Screen::kLoginAlertTag);
        }
        pressAlert(*screen, static_cast<std::size_t>(c.button));
        EXPECT_EQ(shownMessage(*screen), "(none)");
        EXPECT_FALSE(screen->progressAlert());
        if (c.accountScreen) {
            auto expected = ViewControllerRegistry::shared().controllerWithClassName("AccountManagerViewController");
            ASSERT_TRUE(top() && expected);
            const auto& shown = *top();
            const auto& wanted = *expected;
            EXPECT_EQ(typeid(shown), typeid(wanted));
            // Leaves the account screen so that the checks below and the next case find the list
            // on top again.
            app().navigationController()->popViewControllerAnimated(false);
            settle();
        }
        EXPECT_EQ(top(), screen.get());
        // The rows are the default calendar, the added one and the new-calendar row, so neither
        // the questions nor the return from the account screen changed the list.
        EXPECT_EQ(rows(*screen, Screen::kOwnSection), 3);
    }
    EXPECT_EQ(getRequests(), 0u);
}

TEST_F(CalendarsListTest, AnAgreeingReplyOpensTheManagerFilledFromReplyAndRow)
{
    online(true);
    // Level 2 and not primary have to match accessType and isPrimary in the reply below. A
    // difference in either one would bring the message about inconsistent data and the manager
    // would not open.
    auto shared = addCalendar("团队", 2);
    const auto reply = test::FakeReply::json(
        R"({"state":"ok","accessType":2,"isPrimary":false,"calendarId":-7,"calendarName":"团队日历",)"
        R"("calendarColor":"#336699","users":[)"
        R"({"accountType":"-100","accountId":"8","accountName":"老王","accessType":"1"},)"
        R"({"accountType":"-300","accountId":"0","accountName":"a@b.cn","accessType":"2","invitationId":"31"},)"
        R"({"accountType":"-100","accountId":"8","accountName":"老王","accessType":"3"}]})");
    // The reply waits until the progress alert has been seen: a quick one
    // would close it before the test looks.
    test::Gate replied;
    peer.route(RemoteCalendarManager::kGetPath, [&](const test::FakeRequest&) {
        replied.pass();
        return reply;
    });
    auto screen = open();
    tapRow(*screen, Screen::kOwnSection, 1);
    ASSERT_TRUE(screen->progressAlert()) << "the request runs behind the progress alert";
    EXPECT_EQ(screen->progressAlert()->progressMessage()->text(), L("Loading"));
    // Opened only after the alert has been checked. The peer's handler waits in pass() until then,
    // so awaiting the reply before this line would run into the time limit.
    replied.open();
    awaitReply(*screen);

    ASSERT_EQ(peer.requestsTo(RemoteCalendarManager::kGetPath).size(), 1u);
    EXPECT_EQ(peer.requestsTo(RemoteCalendarManager::kGetPath)[0].queryValue("uuid"), shared->uuid);
    auto manager = dynamic_cast<CalendarManagerViewController*>(top());
    ASSERT_TRUE(manager);
    EXPECT_FALSE(manager->isNew);
    EXPECT_EQ(manager->calendarId, -7);
    EXPECT_EQ(manager->calendarName, "团队日历");
    // The reply says #336699 and the manager keeps the colour without its leading hash sign.
    EXPECT_EQ(manager->calendarColor, "336699");
    EXPECT_EQ(manager->accessType, 2);
    EXPECT_FALSE(manager->isPrimary);
    // The fallback text makes a calendar without a uuid fail the comparison rather than read an
    // empty optional.
    EXPECT_EQ(manager->calendarUUID, shared->uuid.value_or("?"));
    EXPECT_EQ(manager->calendarLocalID, shared->ID);
    // Handed over in order: the later entry of the same member wins.
    ASSERT_EQ(manager->daymarkDict.size(), 1u);
    // The two entries for account 8 share one slot, first with access type 1 and then with 3, so 3
    // remains. The entry of type -300 went to the e-mail members instead, which is why both
    // dictionaries hold one item.
    EXPECT_EQ((*manager->daymarkDict.begin()->second)["accessType"].stringValue(), "3");
    ASSERT_EQ(manager->emailDict.size(), 1u);
    EXPECT_EQ((*manager->emailDict.begin()->second)["invitationId"].stringValue(), "31");
}

TEST_F(CalendarsListTest, RepliesThatDisagreeOrFailOpenNothingAndCloseTheProgress)
{
    online(true);
    addCalendar("团队", 2);
    auto screen = open();
    struct Case {
        const char* name;
        test::FakeReply reply;
        const char* message;
        bool refused { false }; // no password: the client sends nothing
    };
    // The stored calendar has level 2 and is not primary, so the first two replies are well formed
    // and differ from it in exactly one field. The others cover a refusal by the server, a wrong
    // JSON shape, a body that is not JSON, a lost connection and a request that is never sent.
    const Case cases[] = {
        { "other access level", test::FakeReply::json(R"({"state":"ok","accessType":3,"isPrimary":false,"users":[]})"),
            "The data are inconsistent, please sync data firstly" },
        { "other primary flag", test::FakeReply::json(R"({"state":"ok","accessType":2,"isPrimary":true,"users":[]})"),
            "The data are inconsistent, please sync data firstly" },
        { "state not ok", test::FakeReply::json(R"({"state":"nouser"})"), "Retrieve calendar info failed" },
        { "not an object", test::FakeReply::json(R"(["ok"])"), "Retrieve calendar info failed" },
        { "not JSON", test::FakeReply::text("<html>busy</html>", "text/html"), "Retrieve calendar info failed" },
        { "connection dropped", test::FakeReply::dropped(), "Retrieve calendar info failed" },
        { "client refused", test::FakeReply::json(R"({"state":"ok"})"), "Retrieve calendar info failed", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the account for each case before the password is taken away again for the one
        // that needs it missing.
        signIn();
        if (c.refused)
            defaults().removeObjectForKey("password");
        peer.route(RemoteCalendarManager::kGetPath, c.reply);
        // Clears the count from the previous case, so the check below can ask for exactly one
        // request, or none when the client refuses by itself.
        peer.clearRequests();
        tapRow(*screen, Screen::kOwnSection, 1);
        awaitReply(*screen);
        EXPECT_FALSE(screen->progressAlert());
        // Looks at the window as well as the screen's own pointer: a progress alert dropped by the
        // screen but still attached to the view tree would block the list.
        EXPECT_TRUE(
            host().findAll<UISyncAlertView>().empty() || !host().findAll<UISyncAlertView>().front()->superview());
        EXPECT_EQ(shownMessage(*screen), L(c.message));
        EXPECT_EQ(top(), screen.get());
        EXPECT_EQ(getRequests(), c.refused ? 0u : 1u);
        closeAlert(*screen);
    }
}

TEST_F(CalendarsListTest, AReloadDuringTheRequestStillOpensTheTappedCalendarOrNone)
{
    online(true);
    const auto reply
        = test::FakeReply::json(R"({"state":"ok","accessType":2,"isPrimary":false,"calendarId":4,"calendarName":"x",)"
                                R"("calendarColor":"#112233","users":[]})");
    struct Case {
        const char* name;
        bool tappedGoes;
    };
    // Either deletion moves 丙 into row 2. A screen that went by the row when the reply arrived
    // would open the wrong calendar in both cases, so both tell remembering the calendar from
    // remembering its place.
    for (const Case& c : { Case { "an earlier row goes", false }, Case { "the tapped calendar goes", true } }) {
        SCOPED_TRACE(c.name);
        // The reply is held at the peer until the list has been read again:
        // a quick one, posted to this thread's loop while the tap settles,
        // would be handled before the reload it must follow.
        test::Gate replied;
        // The gate is captured by reference and lives for one round of the loop. It has to be
        // opened and the reply awaited before the round ends, and the route is set anew for each
        // round's gate.
        peer.route(RemoteCalendarManager::kGetPath, [&replied, reply](const test::FakeRequest&) {
            replied.pass();
            return reply;
        });
        auto first = addCalendar("甲", 2);
        auto tapped = addCalendar("乙", 2);
        auto third = addCalendar("丙", 2);
        auto screen = open();
        tapRow(*screen, Screen::kOwnSection, 2);
        // Row 2 is 乙, because the default calendar has row 0 and 甲 row 1. This confirms which
        // calendar the request is for before the list is changed under it.
        ASSERT_EQ(screen->calendarToHandle(), screen->calendars[2]);
        // The list is read again with the rows moved up, then the reply comes.
        store().deleteCalendar(c.tappedGoes ? tapped->ID : first->ID);
        // Deleting from the store does not redraw the list; this notification makes the screen
        // read it again while the reply is still held back.
        NSNotificationCenter::defaultCenter().postNotificationName("refreshMultiCalView");
        replied.open();
        awaitReply(*screen);
        auto manager = dynamic_cast<CalendarManagerViewController*>(top());
        if (c.tappedGoes) {
            EXPECT_FALSE(manager);
            EXPECT_EQ(top(), screen.get());
        } else {
            ASSERT_TRUE(manager);
            EXPECT_EQ(manager->calendarUUID, tapped->uuid.value_or("?"));
            EXPECT_EQ(manager->calendarLocalID, tapped->ID);
            EXPECT_NE(screen->calendars[2]->ID, tapped->ID) << "the tapped row holds another calendar now";
        }
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
        // Empties the store down to the default calendar, so that the next round's calendars take
        // rows 1 to 3 again. One of the three was already deleted above.
        for (const auto& calendar : { first, tapped, third })
            store().deleteCalendar(calendar->ID);
    }
}

TEST_F(CalendarsListTest, TheListReadsTheStoreAgainWhenFlaggedOrNotified)
{
    auto screen = open();
    ASSERT_EQ(rows(*screen, Screen::kOwnSection), 2);
    addCalendar("新的");
    // Another screen covers the list so that the return to it, with the flag set, is what triggers
    // the reading.
    app().navigationController()->pushViewController(std::make_shared<ScreenStandIn>(), false);
    settle();
    app().setShouldReloadMultiCalView(true);
    app().navigationController()->popViewControllerAnimated(false);
    settle();
    EXPECT_EQ(rows(*screen, Screen::kOwnSection), 3);
    EXPECT_FALSE(app().shouldReloadMultiCalView()) << "cleared once read";

    addCalendar("又一个");
    // The second way needs no return to the screen: the list is on top and reads the store while
    // shown, going from 3 rows to 4.
    app().reloadAllCalendarViews();
    settle();
    EXPECT_EQ(rows(*screen, Screen::kOwnSection), 4);
}

TEST_F(CalendarsListTest, ADisplaySwitchTurnedOffHidesTheSchedulesInTheMonthAndKeepsTheSyncState)
{
    auto family = addCalendar("家庭");
    Schedule schedule;
    schedule.title = "家长会";
    schedule.calendarId = family->ID;
    // The 12th lies in the month the application starts in, with today being the 21st of December
    // 2012, so the month view need not be moved to see its mark.
    schedule.startTime = test::localTime(2012, 12, 12, 10, 0);
    schedule.duration = 3600;
    schedule.calendarType = "S";
    ASSERT_TRUE(store().createSchedule(schedule));
    ASSERT_TRUE(
        ScheduleRepeatExpandV2::getDefaultExpander().expandSchedule(schedule, ExpandRepeatSchedule::kExpandCreate));
    auto* month = dynamic_cast<MonthViewController*>(app().masterVCtrl()->viewControllers().front().get());
    ASSERT_TRUE(month);
    // Waits until the month has finished refreshing and the mark of the 12th has the wanted state;
    // checking the mark alone could catch an old value in mid-refresh. Each failed look moves the
    // simulated clock a little so that timed work can go on. Returns false when the patience runs
    // out.
    auto dayFlagBecomes = [&](bool marked) {
        return RunLoop::main().runUntil(
            [&] {
                if (!month->isRefreshingData() && (month->monthVw()->getDayFlag(12) != 0) == marked)
                    return true;
                host().advanceClock(0.1);
                return false;
            },
            kPatience);
    };
    app().reloadAllCalendarViews();
    // The mark has to be seen first. Without this, its absence at the end could also mean that the
    // schedule had never been shown.
    ASSERT_TRUE(dayFlagBecomes(true));
    // Read before the switch is touched. Showing or hiding a calendar is a local choice here, so
    // it must not mark the calendar for upload by changing this value.
    const auto syncState = store().findCalendar(family->ID)->syncState;

    auto screen = open();
    resetFlags();
    tapSwitch(*screen, Screen::kOwnSection, 1);
    expectViewsTold();
    EXPECT_FALSE(store().findCalendar(family->ID)->display);
    EXPECT_EQ(store().findCalendar(family->ID)->syncState, syncState);
    app().navigationController()->popToRootViewControllerAnimated(false);
    settle();
    EXPECT_TRUE(dayFlagBecomes(false));
}

// Read as section x 100 + row, the 110th calendar's tag (109) would name
// the ninth device row, the last calendar of the device list.
TEST_F(CalendarsListTest, TheSwitchOfThe110thCalendarChangesOnlyItsOwnFlag)
{
    // Adds 119 calendars, which with the default one makes 120. Row 109 is thus the 110th
    // calendar, the one titled 日历109.
    for (int i = 1; i < 120; ++i)
        addCalendar(formatString("日历%d", i));
    // Turned on before the screen opens, so that the device rows exist and a switch mistaken for
    // one of theirs would have something to change.
    defaults().setBool(true, "local_calendar");
    auto screen = open();
    ASSERT_EQ(screen->calendars.size(), 120u);
    const auto deviceKeysBefore = app().localCalendarManager()->visibleCalendarDict().size();

    tapSwitch(*screen, Screen::kOwnSection, 109);
    auto shown = cell(*screen, Screen::kOwnSection, 109);
    ASSERT_TRUE(shown);
    EXPECT_EQ(switchOf(*shown)->tag(), 109) << "the tag stays the row";
    const auto stored = store().listAllCalendars();
    ASSERT_EQ(stored.size(), 120u);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(i);
        // The store lists the calendars in row order, so index 109 is the one tapped; the others
        // must still be displayed.
        EXPECT_EQ(stored[i]->display, i != 109);
    }
    EXPECT_EQ(app().localCalendarManager()->visibleCalendarDict().size(), deviceKeysBefore);
    // These are the keys of the five listed device calendars. None was switched on, so a stray
    // write from the tapped switch would show up here.
    for (const char* key : { "Home:1", "Family:1", "Work:2", "节假日:3", "生日提醒:4" })
        EXPECT_FALSE(defaults().boolForKey(key)) << key;
}

TEST_F(CalendarsListTest, TheCalendarsPluginOpensTheList)
{
    // The plugin is found by its id, group, and given the navigation controller to push onto; the
    // test looks only at which screen ends up on top.
    auto plugins = PluginManager::defaultManager().getPluginsFromIds({ "group" });
    ASSERT_EQ(plugins.size(), 1u);
    auto navigation = app().navigationController();
    plugins.front()->openPluginWithParams({}, navigation.get());
    settle();
    EXPECT_TRUE(dynamic_cast<Screen*>(top()));
}

TEST_F(CalendarsListTest, PicturesWithTheDeviceGroupsOnAndOffReadableInEverySkin)
{
    addCalendar("谷歌日历", 3, "google");
    // Has text measured through Pango, so label sizes and line breaks come from real font metrics
    // in the readability checks and pictures.
    setTextMeasurer(w().world(), std::make_shared<PangoTextMeasurer>());
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        app().setSkinIndex(c.skin);
        // Set again in each round because the tap further down switches the device calendars off,
        // and that setting outlasts the screen.
        defaults().setBool(true, "local_calendar");
        auto screen = open();
        // Measured before a row slides under the pinned section header.
        EXPECT_GE(test::expectAllTextReadable(host(), *screen->view()), 8);
        // The Google calendar under the pinned header leaves room for two
        // device groups.
        screen->navTableVw()->setContentOffset(CGPointMake(0, Screen::kRowHeight));
        settle();
        EXPECT_FALSE(test::writeScreenshot(host(), formatString("calendars_list_%@.png", c.name)).empty());
        tapSwitch(*screen, Screen::kDeviceSection, 0);
        // Tapping the switch scrolled its row towards the middle, so the list is brought back to
        // the top before the second picture.
        screen->navTableVw()->scrollToRowAtIndexPath(
            NSIndexPath::indexPathForRow(0, 0), UITableViewScrollPosition::Top, false);
        settle();
        EXPECT_GE(test::expectAllTextReadable(host(), *screen->view()), 4);
        EXPECT_FALSE(test::writeScreenshot(host(), formatString("calendars_list_master_off_%@.png", c.name)).empty());
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }
    app().setSkinIndex(SkinManager::White);
}

class CalendarsListWithDamagedFiles : public CalendarsListTest {
protected:
    // Keeps the listed calendars next to the damaged ones, so the notes are found in a list that
    // also holds whole calendars.
    CalendarsListWithDamagedFiles()
        : CalendarsListTest(true, true)
    {
    }
};

// Each way a calendar file fails to read whole is said under the
// calendar's title; the word of an event without a readable start reads in
// every skin.
TEST_F(CalendarsListWithDamagedFiles, ADamagedCalendarSaysHowUnderItsTitle)
{
    setTextMeasurer(w().world(), std::make_shared<PangoTextMeasurer>());
    defaults().setBool(true, "local_calendar");
    // The same list the fixture wrote its files from, so an index here is also the number in the
    // calendar's title.
    const auto files = test::damagedFiles();
    // The device section's row of a damaged file's calendar, and its note.
    const auto noteShown = [&](Screen& screen, std::size_t file, int* row) -> std::shared_ptr<UILabel> {
        for (std::size_t i = 0; i < screen.localCalendars.size(); ++i) {
            const auto& data = screen.localCalendars[i];
            if (!data->iOSCalendar || data->iOSCalendar->title != "坏日历" + std::to_string(file))
                continue;
            // Checks that the damage was recognised for what it is before looking at the label, so
            // a wrong note can be told from a wrong reading of the file.
            EXPECT_EQ(data->iOSCalendar->damage, files[file].damage);
            *row = static_cast<int>(i) + 1;
            auto shown = cell(screen, Screen::kDeviceSection, *row);
            auto note
                = shown ? std::dynamic_pointer_cast<UILabel>(shown->viewWithTag(Screen::kDamageNoteTag)) : nullptr;
            if (note) {
                EXPECT_EQ(note->text(), LocalCalendarManager::damageText(*data->iOSCalendar));
            }
            return note;
        }
        // Reached when no listed calendar has the title for this file; row is then left as it was.
        // Callers assert on the result, so a calendar that dropped out of the list fails the test.
        return nullptr;
    };
    auto screen = open();
    // Goes through every kind of damage once in the current skin; only the two chosen below are
    // repeated for all skins.
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        int row = 0;
        auto note = noteShown(*screen, i, &row);
        ASSERT_TRUE(note);
        EXPECT_FALSE(note->text().empty());
    }
    const auto noStart = std::find_if(
        files.begin(), files.end(), [](const auto& file) { return file.damage == EKCalendarDamage::NoStart; });
    ASSERT_NE(noStart, files.end());
    // The longest word: zones lost, and where their events are read.
    const auto lostZones = std::find_if(
        files.begin(), files.end(), [](const auto& file) { return file.name == "zone definitions lost to a NUL byte"; });
    ASSERT_NE(lostZones, files.end());
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        for (const auto& [shown, picture] : { std::pair { noStart, "calendars_list_damaged_%@.png" },
                 std::pair { lostZones, "calendars_list_lost_zones_%@.png" } }) {
            SCOPED_TRACE(shown->name);
            // The old list is removed before the skin changes and a new one is opened afterwards,
            // so each picture shows a screen built wholly in that skin.
            app().navigationController()->popToRootViewControllerAnimated(false);
            app().setSkinIndex(c.skin);
            settle();
            screen = open();
            int row = 0;
            // The distance from the start of the list gives the file's index, which the helper
            // turns into a title and then into a row for the scroll below.
            ASSERT_TRUE(noteShown(*screen, static_cast<std::size_t>(shown - files.begin()), &row));
            screen->navTableVw()->scrollToRowAtIndexPath(
                NSIndexPath::indexPathForRow(row, Screen::kDeviceSection), UITableViewScrollPosition::Middle, false);
            settle();
            EXPECT_GE(test::expectAllTextReadable(host(), *screen->view()), 4);
            EXPECT_FALSE(test::writeScreenshot(host(), formatString(picture, c.name)).empty());
        }
    }
    app().navigationController()->popToRootViewControllerAnimated(false);
    settle();
    // Puts the white skin back, as the loop ends on the last one it tried.
    app().setSkinIndex(SkinManager::White);
}

}
}
