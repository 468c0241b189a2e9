/*
 * Opens links through the application object and checks what the user is offered, what is stored
 * and what is synced. A schedule link is built from a real schedule, opened, answered by tapping
 * the prompt's button and then compared with the rows of the main database. Sync requests go to a
 * recording service and WeChat calls to a recording bridge, so nothing leaves the process. Waiting
 * mixes two kinds of time: the main loop is pumped for background work, while the host's clock is
 * advanced by hand for alerts. An alert must be closed before the next case looks for one with the
 * same title.
 */
#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/StringHelpers.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/UIApplication.h"
#include "platform/kits/WeChat.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "shell/UISyncAlertView.h"
#include "sync/BridgeManager.h"
#include "tests/fakes/RecordingSyncService.h"
#include "tests/support/DateZones.h"
#include "tests/support/Dates.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/Screenshots.h"
#include "tests/support/SystemZones.h"

namespace daymark {
namespace {

using test::localTime;

// The launched application with a recorded sync front door and a signed-in
// user id; links come in through the application object, as the desktop
// hands them over.
class DaymarkAppDelegateLinkTest : public test::LaunchedAppTest {
protected:
    DaymarkAppDelegateLinkTest()
    {
        // The recorders replace the services before a link is opened. The user id is needed as
        // well: without it a schedule link is refused with no prompt.
        w().world().setService<SyncServiceManager>(m_sync);
        w().world().setService<WeChatBridge>(m_wechat);
        defaults().setObject(Value("3001"), "userid");
    }

    NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }
    bool open(const std::string& url) { return UIApplication::sharedApplication().openURL(url); }

    // A link of a schedule; an all-day one written in `zone` (none: by an
    // older client, in Beijing time).
    static std::string linkOf(const std::string& uuid, const std::string& title, NSDate start,
        const std::string& address = {}, bool allDay = false, const std::string& zone = "Asia/Shanghai")
    {
        Schedule schedule;
        // An unset address and an empty one are different things in a schedule, so an empty
        // argument leaves the field alone. The zone below is treated the same way, which gives the
        // link of an older client.
        if (!address.empty())
            schedule.url = address;
        schedule.uuid = uuid;
        schedule.title = title;
        schedule.startTime = start;
        schedule.duration = allDay ? 0 : 3600;
        schedule.allDayEvent = allDay;
        schedule.calendarType = "S";
        if (!zone.empty())
            schedule.timezone = zone;
        // The state the sender had is written into the link on purpose: the stored copy must come
        // out as N, not as this O.
        schedule.syncState = "O";
        schedule.created = start;
        schedule.modified = start;
        auto message = BridgeManager::defaultManager().ScheduleToProtoSchedule(schedule);
        EXPECT_TRUE(message.ok()) << (message.ok() ? "" : message.error().detail);
        // The failed expectation does not stop the test, so an empty link is returned in place of
        // reading data that isn't there.
        if (!message.ok())
            return "";
        // The Base64 stands between s= and &g=, and the reader needs both markers. The schedule's
        // own text, even an address with & in it, can't be taken for a marker because it is inside
        // the Base64.
        return "daymark://insert2iphone?s=" + encodeBase64WithData(message->data()).value_or("") + "&g=1";
    }

    // The shown alert whose title is `title`, or none.
    std::shared_ptr<UIAlertView> alertTitled(const std::string& title)
    {
        // The sync progress alert is an alert view too and is passed over, so a search by title
        // finds only the prompts and messages meant for the user.
        for (auto& alert : host().findAll<UIAlertView>()) {
            if (alert->isVisible() && alert->title() == title && !std::dynamic_pointer_cast<UISyncAlertView>(alert))
                return alert;
        }
        return nullptr;
    }
    void tapButton(UIAlertView& alert, const std::string& title)
    {
        // Buttons are found by their text and tapped through the host, as a user would, so the
        // order of the buttons doesn't matter. The half second afterwards gives the alert time to
        // close.
        for (int i = 0; i < alert.numberOfButtons(); ++i) {
            if (alert.buttonTitleAtIndex(i) == title) {
                host().tap(*alert.buttons()[static_cast<std::size_t>(i)]);
                host().advanceClock(0.5);
                return;
            }
        }
        // Reports the failure but lets the caller go on; the checks that follow then show what
        // state the missing button left.
        ADD_FAILURE() << "no button " << title;
    }
    bool progressShown() { return host().findByText("正在插入日程") != nullptr; }
    // A schedule new to the store, added through its link as the user would.
    void storeThroughLink(const std::string& uuid, const std::string& title, NSDate start)
    {
        confirmLink(linkOf(uuid, title, start));
    }
    // Opens the link, checks the confirmation's message when one is given,
    // and says yes.
    void confirmLink(const std::string& link, const std::optional<std::string>& message = std::nullopt)
    {
        // An assertion that fails here leaves only this helper, not the test that called it, so
        // callers still check the stored rows themselves.
        ASSERT_TRUE(open(link));
        host().runUntilIdle();
        auto confirm = alertTitled("添加日程");
        ASSERT_TRUE(confirm);
        if (message)
            EXPECT_EQ(confirm->message(), *message);
        tapButton(*confirm, "确定");
        // The condition moves the clock by 0.1 seconds each time it is asked. Pumping alone would
        // let the background work finish but never bring on anything that waits for the clock.
        ASSERT_TRUE(RunLoop::main().runUntil([&] {
            host().advanceClock(0.1);
            return alertTitled("提示") != nullptr;
        }, test::kHangGuard));
        // Closed at once, since a later search for the same title would otherwise find this old
        // message and take it for the answer to the next link.
        alertTitled("提示")->dismissWithClickedButtonIndex(0, false);
        host().advanceClock(0.5);
    }
    std::vector<std::string> rows(const std::string& uuid)
    {
        // One text per row, as in "7 N title", so a single comparison covers the id, the sync
        // state and the title, and the number of rows shows duplicates.
        return w().mainColumn("SELECT id || ' ' || sync_state || ' ' || title FROM schedule WHERE uuid = '" + uuid + "'");
    }
    std::vector<std::string> requestsWhenIdle()
    {
        // The recorded list is read after the last task has ended; an empty result then means that
        // nothing was asked for, not that it has yet to happen.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return m_sync->numberOfTasks() == 0; }, test::kHangGuard));
        return m_sync->requests();
    }

    // Built from the world of the base class, which is complete before the members of this class
    // are initialised.
    std::shared_ptr<test::RecordingSyncService> m_sync { std::make_shared<test::RecordingSyncService>(w().world()) };
    std::shared_ptr<RecordingWeChat> m_wechat { std::make_shared<RecordingWeChat>(true, true) };
};

TEST_F(DaymarkAppDelegateLinkTest, TheSameLinkTwiceIsStoredOnceThenReplacedInPlaceWhenTheUserSaysSo)
{
    const std::string uuid = "share-9f1c";
    struct Case {
        std::string name;
        std::string title;
        std::string prompt;
        std::string message;
        std::string yes;
        std::string done;
    };
    const std::vector<Case> cases {
        { "first", "团队晚餐", "添加日程", "团队晚餐\n2012-12-24 19:30", "确定", "成功添加日程" },
        // The prompt names the user's stored schedule that the link would
        // overwrite.
        { "again, changed", "团队晚餐（改到七点半）", "替换日程",
            "将替换你已有的日程“团队晚餐”，替换为：\n团队晚餐（改到七点半）\n2012-12-24 19:30", "替换", "成功替换日程" },
    };
    // Empty during the first round and set at its end. It marks the second round and holds the row
    // id that a replacement in place must keep.
    std::string firstId;
    // The link adds to the primary calendar; a replacement leaves the
    // schedule in the calendar the user keeps it in.
    std::uint64_t calendarId = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Before the second link the user's schedule is moved to another calendar. A replacement
        // that took the primary calendar again, as a new schedule does, would then be noticed.
        if (!firstId.empty()) {
            Calendar work;
            work.title = std::string("工作");
            ASSERT_TRUE(app().calendarManager()->createCalendar(work));
            calendarId = work.ID;
            auto kept = app().calendarManager()->findScheduleByUUID(uuid);
            ASSERT_TRUE(kept);
            kept->calendarId = work.ID;
            kept->calendarUuid = work.uuid;
            ASSERT_TRUE(app().calendarManager()->modifySchedule(*kept));
        }
        ASSERT_TRUE(open(linkOf(uuid, c.title, localTime(2012, 12, 24, 19, 30))));
        host().runUntilIdle();
        auto confirm = alertTitled(c.prompt);
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->message(), c.message);
        // Nothing is stored or in progress while the user decides.
        EXPECT_FALSE(progressShown());
        host().advanceClock(0.5);
        if (c.name == "first")
            EXPECT_TRUE(rows(uuid).empty());
        test::writeScreenshot(host(), c.name == "first" ? "share_link_confirmation.png" : "share_link_replace.png");
        tapButton(*confirm, c.yes);
        // The title alone is not enough, since other messages share it; the wait ends on the
        // message this case expects.
        ASSERT_TRUE(RunLoop::main().runUntil([&] {
            host().advanceClock(0.1);
            return alertTitled("提示") && alertTitled("提示")->message() == c.done;
        }, test::kHangGuard));
        auto stored = rows(uuid);
        ASSERT_EQ(stored.size(), 1u);
        // The row text starts with the id, so everything up to the first space is taken.
        const std::string id = stored[0].substr(0, stored[0].find(' '));
        if (firstId.empty())
            firstId = id;
        EXPECT_EQ(id, firstId);
        // New to the server as well: the next sync uploads it.
        EXPECT_EQ(stored[0], id + " N " + c.title);
        // Zero means that no calendar was made yet, and the query looks up the primary one itself;
        // afterwards the number of the new calendar is put in. Either way the comparison yields 1
        // when the schedule is in the right place, hence 1/3001 with the owner.
        const std::string calendar
            = calendarId ? std::to_string(calendarId) : "(SELECT id FROM calendar WHERE is_primary = 1)";
        EXPECT_EQ(
            w().mainColumn("SELECT (calendar_id = " + calendar + ") || '/' || owner_id FROM schedule WHERE id = " + id),
            std::vector<std::string> { "1/3001" });
        // The schedule row alone would not put it on any day: its instances have to be there after
        // the replacement as well.
        EXPECT_NE(w().mainColumn("SELECT count(*) FROM schedule_instance WHERE schedule_id = " + id),
            std::vector<std::string> { "0" });
        EXPECT_EQ(app().progressAlertView(), nullptr);
        alertTitled("提示")->dismissWithClickedButtonIndex(0, false);
        host().advanceClock(0.5);
    }
}

// A link's schedule the store cannot take (a full disk, a file that cannot
// be written: here a trigger refuses one of its rows) leaves nothing of it
// behind, not a schedule without its instances, and the user is told, in
// Chinese, that it was not saved and what to do; a replacement refused
// leaves the stored schedule as it was.
TEST_F(DaymarkAppDelegateLinkTest, ASchedulesTheStoreRefusesIsSaidNotSavedAndLeavesNothing)
{
    struct Case {
        std::string name;
        bool storedBefore;
        // The trigger's time, action and table, put into the CREATE TRIGGER statement below.
        std::string refused;
        std::string prompt;
        std::string yes;
    };
    // The second case is the telling one: the schedule's own row is accepted and the refusal comes
    // only with its instances, so the row already written has to be taken back.
    const std::vector<Case> cases {
        { "a new schedule's row", false, "BEFORE INSERT ON schedule", "添加日程", "确定" },
        { "a new schedule's instances", false, "BEFORE INSERT ON schedule_instance", "添加日程", "确定" },
        { "a replacement", true, "BEFORE UPDATE ON schedule", "替换日程", "替换" },
    };
    // Gives each case a uuid of its own, so that what one case stored can't turn the next one's
    // prompt into a replacement.
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string uuid = "share-refused-" + std::to_string(row++);
        if (c.storedBefore)
            storeThroughLink(uuid, "原来的", localTime(2012, 12, 24, 9));
        // Empty for the two new schedules and one row for the replacement; the same comparison
        // after the refusal serves both.
        const auto before = rows(uuid);
        // ABORT undoes just the statement that met the trigger and leaves earlier ones of the same
        // transaction standing. Removing those is up to the application, which is what the checks
        // below look at. The trigger comes after the stored schedule, which it would otherwise
        // have a chance to refuse.
        w().shapeMainDatabase({ "CREATE TRIGGER refuse " + c.refused + " BEGIN SELECT RAISE(ABORT, 'refused'); END" });
        ASSERT_TRUE(open(linkOf(uuid, "存不下的", localTime(2012, 12, 25, 9))));
        host().runUntilIdle();
        auto confirm = alertTitled(c.prompt);
        ASSERT_TRUE(confirm);
        tapButton(*confirm, c.yes);
        ASSERT_TRUE(RunLoop::main().runUntil([&] {
            host().advanceClock(0.1);
            return alertTitled("日程没有保存") != nullptr;
        }, test::kHangGuard));
        auto said = alertTitled("日程没有保存");
        EXPECT_NE(said->message().find("请腾出存储空间后重新打开链接"), std::string::npos) << said->message();
        EXPECT_FALSE(alertTitled("提示")) << "no success said";
        EXPECT_EQ(app().progressAlertView(), nullptr);
        EXPECT_EQ(rows(uuid), before);
        EXPECT_EQ(w().mainColumn("SELECT count(*) FROM schedule WHERE title = '存不下的'"), std::vector<std::string> { "0" });
        // Looks for instances whose schedule is gone, the other half that a partly undone save
        // could leave.
        EXPECT_EQ(w().mainColumn("SELECT count(*) FROM schedule_instance WHERE schedule_id NOT IN (SELECT id FROM schedule)"),
            std::vector<std::string> { "0" });
        said->dismissWithClickedButtonIndex(0, false);
        host().advanceClock(0.5);
        // The next case stores through a link again and creates a trigger of the same name, so
        // this one has to go first.
        w().shapeMainDatabase({ "DROP TRIGGER refuse" });
    }
}

// A schedule's address opens from its editor (详细信息): a link must not
// store one the user never saw.
TEST_F(DaymarkAppDelegateLinkTest, TheConfirmationNamesTheAddressALinkCarries)
{
    // Has a question mark, an ampersand and an empty last parameter, so it must come through the
    // link and into the prompt unshortened.
    const std::string address = "https://catcher.example/subscribe/get_content_detail.do?cntid=1&duplicate_ids=";
    struct Case {
        std::string name;
        std::string uuid;
        std::string address;
        std::string message;
    };
    // The address is a third line of the message. Without one the message ends after the time,
    // with no empty label left over.
    const std::vector<Case> cases {
        { "with an address", "share-addressed", address, "讲座\n2012-12-24 19:30\n网址：" + address },
        { "without one", "share-plain", "", "讲座\n2012-12-24 19:30" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        confirmLink(linkOf(c.uuid, "讲座", localTime(2012, 12, 24, 19, 30), c.address), c.message);
        // An address that was never set is read as an empty text, so both cases can be compared
        // the same way.
        EXPECT_EQ(w().mainColumn("SELECT ifnull(url, '') FROM schedule WHERE uuid = '" + c.uuid + "'"),
            std::vector<std::string> { c.address });
    }
}

// An all-day schedule's confirmation shows its date, whichever zone wrote
// it and wherever the link is opened; the oracle is the C library's reading
// of the writer's zone.
TEST_F(DaymarkAppDelegateLinkTest, AnAllDayLinksConfirmationShowsItsDateInEveryZone)
{
    // A new uuid for every pair of zones keeps each link a new schedule; a repeated one would
    // bring the replacement prompt, which confirmLink does not look for.
    int n = 0;
    for (const std::string writer : { "Asia/Shanghai", "", "Asia/Tokyo", "America/New_York", "Pacific/Kiritimati" }) {
        // A link without a zone counts as written in Beijing time, so its start is worked out in
        // Asia/Shanghai while the link itself names nothing.
        const test::SystemZone written(writer.empty() ? "Asia/Shanghai" : writer);
        // Nine in the morning on the 24th for the writer can be another date elsewhere. In
        // Kiritimati, 14 hours ahead of UTC, it is 19:00 UTC on the 23rd; written in New York it
        // is already the 25th in Kiritimati. Reading the instant in the reader's zone would show
        // the wrong day.
        const NSDate start = NSDate::dateWithTimeIntervalSince1970(static_cast<double>(written.instantOf(2012, 12, 24, 9)));
        for (const char* reader : test::kDateZones) {
            SCOPED_TRACE("written in " + (writer.empty() ? std::string("Beijing, no zone named") : writer)
                + ", opened in " + reader);
            // Set before the link is opened, since the confirmation's text is made at that point.
            w().world().setTimeZone(reader);
            const std::string uuid = "share-allday-" + std::to_string(n++);
            confirmLink(linkOf(uuid, "年会", start, {}, true, writer), std::string("年会\n2012-12-24 全天"));
            EXPECT_EQ(rows(uuid).size(), 1u);
        }
    }
    w().world().setTimeZone("Asia/Shanghai");
}

// Declining leaves the stored schedule as it was; so does a replacement
// whose stored schedule changed (here: went) while the prompt was up,
// since the user agreed to replace that one.
TEST_F(DaymarkAppDelegateLinkTest, AReplacementTheUserDidNotAgreeToChangesNothing)
{
    const std::string uuid = "share-kept";
    struct Case {
        std::string name;
        std::string button;
        bool storeChanges;
        std::string told; // the alert after the tap, if any
    };
    const std::vector<Case> cases {
        { "declined", "取消", false, "" },
        { "the stored one went meanwhile", "替换", true, "这个日程刚刚有了变化，没有保存。请重新打开链接。" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty table, so that storing the original brings the prompt for
        // a new schedule and gives exactly one row.
        w().shapeMainDatabase({ "DELETE FROM schedule" });
        storeThroughLink(uuid, "原来的", localTime(2012, 12, 24, 9));
        const auto before = rows(uuid);
        ASSERT_EQ(before.size(), 1u);

        ASSERT_TRUE(open(linkOf(uuid, "改过的", localTime(2012, 12, 25, 9))));
        host().runUntilIdle();
        auto confirm = alertTitled("替换日程");
        ASSERT_TRUE(confirm);
        EXPECT_NE(confirm->message().find("“原来的”"), std::string::npos);
        // The row goes after the prompt has named it and before the button is tapped, so the
        // stored schedule is no longer the one the user was asked about.
        if (c.storeChanges)
            w().shapeMainDatabase({ "DELETE FROM schedule WHERE uuid = '" + uuid + "'" });
        tapButton(*confirm, c.button);
        host().advanceClock(2);
        // With no message expected the condition holds at the first call; the two seconds before
        // it were the time for an unwanted alert to appear. Otherwise it waits for the message.
        ASSERT_TRUE(RunLoop::main().runUntil([&] {
            host().advanceClock(0.1);
            return c.told.empty() || alertTitled("提示") != nullptr;
        }, test::kHangGuard));
        if (!c.told.empty()) {
            EXPECT_EQ(alertTitled("提示")->message(), c.told);
            alertTitled("提示")->dismissWithClickedButtonIndex(0, false);
        } else {
            EXPECT_EQ(alertTitled("提示"), nullptr);
        }
        // The deleted schedule must not come back in its new form, and the declined one must match
        // its earlier row in id, state and title.
        EXPECT_EQ(rows(uuid), c.storeChanges ? std::vector<std::string> {} : before);
        // The progress alert fades out on the clock.
        host().advanceClock(0.5);
        EXPECT_FALSE(progressShown());
    }
}

TEST_F(DaymarkAppDelegateLinkTest, ALinkThatCannotBeReadStoresNothingAndSaysSo)
{
    // A readable link from which the broken ones are cut. It is opened unchanged at the end, where
    // only the missing user id can be the reason for the refusal.
    const std::string good = linkOf("share-bad", "读不出", localTime(2012, 12, 24, 9));
    // The Base64 wholly percent-escaped, as some senders escape a query.
    const std::size_t from = good.find("s=") + 2;
    std::string escaped = good.substr(0, from);
    // Each character becomes a percent sign and two hex digits: C is 0x43, so its high half gives
    // 4, its low half 3, and the text %43. The unsigned type keeps the shifted value within the
    // table of 16 digits.
    for (unsigned char c : good.substr(from, good.find("&g=") - from)) {
        const char* hex = "0123456789ABCDEF";
        escaped += { '%', hex[c >> 4], hex[c & 15] };
    }
    escaped += "&g=1";
    struct Case {
        std::string name;
        std::string url;
    };
    // The cases fail at different stages: a missing end marker, text that isn't Base64, and Base64
    // that decodes properly to bytes which are no schedule. The user gets the same message for
    // each of them.
    const std::vector<Case> cases {
        { "no &g=", good.substr(0, good.find("&g=")) },
        { "percent-escaped", escaped },
        { "not Base64", "daymark://insert2iphone?s=!!!&g=1" },
        { "Base64 of no schedule", "daymark://insert2iphone?s=" + encodeBase64WithData(std::string_view("hello")).value_or("") + "&g=1" },
        { "nothing between the markers", "daymark://insert2iphone?s=&g=1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(open(c.url));
        host().runUntilIdle();
        auto alert = alertTitled("提示");
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), "无法读取这个日程链接，日程没有添加。");
        EXPECT_EQ(alertTitled("添加日程"), nullptr);
        // A second for a progress alert to show itself, had one been started by mistake.
        host().advanceClock(1);
        EXPECT_FALSE(progressShown());
        EXPECT_EQ(w().mainColumn("SELECT count(*) FROM schedule"), std::vector<std::string> { "0" });
        alert->dismissWithClickedButtonIndex(0, false);
        host().advanceClock(0.5);
    }
    // Without a signed-in user a link is refused before anything shows.
    defaults().removeObjectForKey("userid");
    EXPECT_FALSE(open(good));
    host().runUntilIdle();
    EXPECT_EQ(alertTitled("添加日程"), nullptr);
    EXPECT_EQ(alertTitled("提示"), nullptr);
}

TEST_F(DaymarkAppDelegateLinkTest, CancellingTheConfirmationStoresNothing)
{
    ASSERT_TRUE(open(linkOf("share-cancel", "不要了", localTime(2012, 12, 25, 8))));
    host().runUntilIdle();
    auto confirm = alertTitled("添加日程");
    ASSERT_TRUE(confirm);
    tapButton(*confirm, "取消");
    // Two seconds pass so that a save or a message wrongly started by the cancel button would have
    // time to appear before the checks.
    host().advanceClock(2);
    EXPECT_FALSE(progressShown());
    EXPECT_EQ(alertTitled("提示"), nullptr);
    EXPECT_EQ(w().mainColumn("SELECT count(*) FROM schedule"), std::vector<std::string> { "0" });
}

// The user name is no secret: a sync link only asks.
TEST_F(DaymarkAppDelegateLinkTest, ASyncLinkAsksTheSignedInUserAndSyncsOnlyOnYes)
{
    struct Case {
        std::string name;
        std::optional<std::string> username;
        std::string url;
        std::optional<std::string> button; // none: no prompt
        std::vector<std::string> requests;
    };
    // A prompt needs the whole name to match: alice2 merely begins with the signed-in name. With
    // no name stored, the empty u= must not count as equal to the missing one.
    const std::vector<Case> cases {
        { "the signed-in name, yes", "alice", "daymark://sync?u=alice", "同步",
            { "Daymark birth calendarDaymark noteDaymark" } },
        { "the signed-in name, no", "alice", "daymark://sync?u=alice", "取消", {} },
        { "another name", "alice", "daymark://sync?u=bob", std::nullopt, {} },
        { "a longer name", "alice", "daymark://sync?u=alice2", std::nullopt, {} },
        { "no name stored", std::nullopt, "daymark://sync?u=", std::nullopt, {} },
        { "no u=", "alice", "daymark://sync", std::nullopt, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recording service is shared by the cases, so the requests of an earlier yes are
        // dropped first.
        m_sync->clear();
        if (c.username)
            defaults().setObject(Value(*c.username), "username");
        else
            defaults().removeObjectForKey("username");
        // The link is accepted in each case, also where no prompt follows, so the return value
        // says nothing about whether the name matched.
        EXPECT_TRUE(open(c.url));
        host().runUntilIdle();
        auto prompt = alertTitled("同步");
        // Stops the test on a mismatch, because the button's text is read below whenever a prompt
        // is there.
        ASSERT_EQ(prompt != nullptr, c.button.has_value());
        EXPECT_TRUE(requestsWhenIdle().empty()) << "nothing starts before the answer";
        if (prompt) {
            EXPECT_EQ(prompt->message(), "现在同步日历、日程、记事和生日吗？");
            tapButton(*prompt, *c.button);
        }
        EXPECT_EQ(requestsWhenIdle(), c.requests);
    }
}

// Any page or program can open a "daymark:" link: each kind may offer
// something (a prompt), and none stores, syncs, alerts or moves a screen
// by itself.
TEST_F(DaymarkAppDelegateLinkTest, ALinkOfAnyKindOnlyOffers)
{
    defaults().setObject(Value("alice"), "username");
    // Stored before the snapshot is taken, so that the second case meets a known uuid and has to
    // offer a replacement.
    storeThroughLink("share-stored", "已有", localTime(2012, 12, 20, 9));
    const auto percent = [](const std::string& text) { return percentEncode(text); };
    struct Case {
        std::string name;
        std::string url;
        std::string offer; // the prompt's title; empty: nothing shows
    };
    // The push payloads name the signed-in user 3001. They can't be dropped merely for being meant
    // for someone else, so showing nothing has to come from their arriving as a link.
    const std::vector<Case> cases {
        { "a new shared schedule", linkOf("share-new", "新的", localTime(2012, 12, 21, 9)), "添加日程" },
        { "a stored shared schedule", linkOf("share-stored", "改的", localTime(2012, 12, 21, 9)), "替换日程" },
        { "a sync", "daymark://sync?u=alice", "同步" },
        { "a notice as a push",
            "daymark://push?payload=" + percent(R"({"type":"12","userId":"3001","aps":{"alert":{"body":"请立即访问"}}})"),
            "" },
        { "a schedule push",
            "daymark://push?payload="
                + percent(R"({"type":"2","userId":"3001","extra":"1356055200000","aps":{"alert":{"body":"x"}}})"),
            "" },
        { "a binding return nobody asked for", "daymark://bind?gmail=eve@example.com", "" },
    };
    // Taken once, before the loop: no case may change the schedules, so the same lists and the
    // same top screen hold for all of them.
    const auto schedules = w().mainColumn("SELECT id || ' ' || uuid || ' ' || title FROM schedule ORDER BY id");
    auto* navigation = app().navigationController().get();
    const auto top = navigation->topViewController();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_sync->clear();
        // The answer is not looked at, since the kinds of link differ in it; what counts is what
        // shows and what changes.
        open(c.url);
        host().runUntilIdle();
        host().advanceClock(1);
        // Collects the titles of all visible alerts except the sync progress and compares the
        // whole list, so a second alert beside the expected prompt fails the case too.
        std::vector<std::string> shown;
        for (auto& alert : host().findAll<UIAlertView>()) {
            if (alert->isVisible() && !std::dynamic_pointer_cast<UISyncAlertView>(alert))
                shown.push_back(alert->title());
        }
        EXPECT_EQ(shown, c.offer.empty() ? std::vector<std::string> {} : std::vector<std::string> { c.offer });
        EXPECT_TRUE(requestsWhenIdle().empty());
        EXPECT_EQ(w().mainColumn("SELECT id || ' ' || uuid || ' ' || title FROM schedule ORDER BY id"), schedules);
        EXPECT_EQ(navigation->topViewController(), top);
        EXPECT_FALSE(defaults().stringForKey("google"));
        // Declining closes the prompt, so the next case starts with no alert on screen and nothing
        // saved from this one.
        if (!c.offer.empty())
            tapButton(*alertTitled(c.offer), "取消");
    }
}

TEST_F(DaymarkAppDelegateLinkTest, TheGoogleReturnIsTakenOnlyWhileTheBindingPageIsOpen)
{
    // Counted through the notification that the account view would receive. The observer's block
    // refers to this local, so it has to be removed before the test returns.
    int refreshes = 0;
    NSNotificationCenter::defaultCenter().addObserver(
        this, "refreshAccountManagerView", [&](const NSNotification&) { ++refreshes; });
    struct Case {
        std::string name;
        bool bindingOpen;
        std::string url;
        bool taken;
    };
    // The page being open and the link carrying gmail= are both needed; the first two cases each
    // lack one of them.
    const std::vector<Case> cases {
        { "outside binding", false, "daymark://bind?gmail=eve@example.com", false },
        { "binding without gmail=", true, "daymark://bind?state=1", false },
        { "binding", true, "daymark://bind?gmail=amy@example.com", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        refreshes = 0;
        // Cleared for each case, so a stored address can only come from the link just opened.
        defaults().removeObjectForKey("google");
        defaults().removeObjectForKey("google_state");
        defaults().setObject(Value(c.bindingOpen), "isBingGoogleAccount");
        EXPECT_EQ(open(c.url), c.taken);
        EXPECT_EQ(refreshes, c.taken ? 1 : 0);
        EXPECT_EQ(defaults().stringForKey("google"), c.taken ? std::optional<std::string>("amy@example.com") : std::nullopt);
        EXPECT_EQ(defaults().stringForKey("google_state"), c.taken ? std::optional<std::string>("ok") : std::nullopt);
        // An accepted return ends the binding, so the flag goes off and a second link would be
        // refused. A link without the address leaves the flag on, and the page can still take the
        // real return.
        EXPECT_EQ(defaults().boolForKey("isBingGoogleAccount"), c.bindingOpen && !c.taken);
    }
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(DaymarkAppDelegateLinkTest, OtherSchemesAreTheWeChatKits)
{
    // The scheme in the cases is wx followed by the id in lower case, so App9 has to be matched
    // with wxapp9 regardless of case.
    defaults().setObject(Value("App9"), "wechat_app_id");
    struct Case {
        std::string name;
        std::string url;
        bool answer;
        bool waiting;
    };
    const std::vector<Case> cases {
        { "WeChat asks for content", "wxapp9://getmessage", true, true },
        { "another WeChat return", "wxapp9://oauth?code=1", true, false },
        { "a scheme nobody knows", "otherapp://getmessage", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset each time, because the first case sets it and the second must be seen to leave it
        // off.
        app().setWaitWXSendRsp(false);
        EXPECT_EQ(open(c.url), c.answer);
        EXPECT_EQ(app().waitWXSendRsp(), c.waiting);
    }
    // Being asked for content only marks that an answer is due; nothing is sent to WeChat and
    // nothing is stored by opening the link.
    EXPECT_TRUE(m_wechat->sent().empty());
    EXPECT_EQ(w().mainColumn("SELECT count(*) FROM schedule"), std::vector<std::string> { "0" });
}

}
}
