/*
 * Drives the notification center through a virtual clock and checks what is delivered, what stays
 * listed and what reaches the schedule file. notification() builds items that the tests tell apart
 * by the nid in userInfo. Advancing the main run loop makes due items reach the recording delegate
 * and the desktop presenter, and nids() turns a listing into something comparable. Runs of the
 * program are imitated by opening a new world on the same home folder, so a later center knows
 * only what was stored. The remaining tests call the repeat calculation, the dictionary parser and
 * the notify-send argument builder directly, without scheduling anything.
 */
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/UIApplication.h"
#include "platform/kits/LocalNotifications.h"
#include "tests/support/Interleave.h"
#include "tests/support/TestWorld.h"

#include <filesystem>

namespace daymark {
namespace {

// 2012-12-21 10:00 in Beijing, the test world's start.
constexpr double kStart = 1356055200.0;

// Offsets count from the world's start, so at(60) is 10:01 in Beijing and falls due once the loop
// has advanced 60 seconds.
NSDate at(double secondsFromStart)
{
    return NSDate::dateWithTimeIntervalSince1970(kStart + secondsFromStart);
}

// Apart from nid, date and repeat every field is the same, so two notifications made for the same
// moment differ by nid alone. Tests of equality and cancelling rely on that.
std::shared_ptr<UILocalNotification> notification(const std::string& nid, NSDate fireDate, unsigned repeat = 0)
{
    auto made = std::make_shared<UILocalNotification>();
    made->fireDate = fireDate;
    made->timeZone = "Asia/Shanghai";
    made->alertBody = "09:45 复诊";
    made->alertAction = "查看详情";
    made->repeatInterval = repeat;
    made->soundName = "清早.aiff";
    made->applicationIconBadgeNumber = 1;
    made->userInfo["nid"] = nid;
    return made;
}

// Keeps the order of the list, so comparing the result checks the order of the schedule as well as
// its contents.
std::vector<std::string> nids(const UILocalNotificationList& list)
{
    std::vector<std::string> result;
    for (const auto& item : list)
        result.push_back(item->userInfo["nid"].stringValue());
    return result;
}

class RecordingDelegate : public UIApplicationDelegate {
public:
    std::vector<std::string> received;
    void didReceiveLocalNotification(UIApplication&, const std::shared_ptr<UILocalNotification>& notification) override
    {
        received.push_back(notification->userInfo["nid"].stringValue());
    }
};

class LocalNotificationsTest : public test::WorldTest {
protected:
    LocalNotificationsTest()
    {
        UIApplication::sharedApplication().setDelegate(delegate);
        // The presenter captures the fixture and must not be called once the fixture is gone. Only
        // the alert text is kept, enough to count the presentations and see their order.
        center().setDesktopPresenter([this](const UILocalNotification& shown) { presented.push_back(shown.alertBody); });
    }
    LocalNotificationCenter& center() { return LocalNotificationCenter::shared(); }

    // Initialised before the constructor's body runs, although declared below it, so setDelegate
    // is handed a live object. The fixture's own pointer lets a test read what was received
    // afterwards.
    std::shared_ptr<RecordingDelegate> delegate { std::make_shared<RecordingDelegate>() };
    std::vector<std::string> presented;
};

TEST_F(LocalNotificationsTest, DueNotificationsFireOnTheRunLoopToTheDelegateAndTheDesktop)
{
    center().scheduleLocalNotification(notification("calDaymark-1-1", at(60)));
    center().scheduleLocalNotification(notification("calDaymark-1-2", at(120)));
    center().scheduleLocalNotification(notification("daily", at(90), NSDayCalendarUnit));
    auto unscheduled = notification("no date", at(0));
    // Without a fire date there is no moment to deliver it: the expectations below find it neither
    // among the received nor in the remaining schedule.
    unscheduled->fireDate.reset();
    center().scheduleLocalNotification(unscheduled);

    // Stops one second short of the earliest notification, which is due at 60.
    RunLoop::main().advanceBy(59);
    EXPECT_TRUE(delegate->received.empty());
    // Reaches 120 exactly, so a notification due at the present second counts as due. Delivery
    // follows the fire dates 60, 90, 120 and not the order of scheduling, in which the daily one
    // came last.
    RunLoop::main().advanceBy(61);
    EXPECT_EQ(delegate->received, (std::vector<std::string> { "calDaymark-1-1", "daily", "calDaymark-1-2" }));
    EXPECT_EQ(presented.size(), 3u);
    EXPECT_EQ(presented.front(), "09:45 复诊");
    EXPECT_EQ(nids(center().scheduledLocalNotifications()), std::vector<std::string> { "daily" })
        << "a fired notification is gone unless it repeats";

    // The clock goes from 120 to 86520 and passes the daily repeat at 90 + 86400 = 86490 once,
    // which makes the fourth delivery.
    RunLoop::main().advanceBy(86400);
    EXPECT_EQ(delegate->received.back(), "daily");
    EXPECT_EQ(delegate->received.size(), 4u);
}

TEST_F(LocalNotificationsTest, ListingGivesCopiesAndCancellingTakesTheEqualOne)
{
    auto first = notification("calDaymark-1-1", at(60));
    center().scheduleLocalNotification(first);
    center().scheduleLocalNotification(notification("calDaymark-12-1", at(60)));
    // Changes the caller's object after it was handed over. The listing must still show the old
    // text, which proves that the center holds a copy.
    first->alertBody = "changed after scheduling";
    auto listed = center().scheduledLocalNotifications();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]->alertBody, "09:45 复诊");

    center().cancelLocalNotification(first); // no longer equal to the stored one
    EXPECT_EQ(center().scheduledLocalNotifications().size(), 2u);
    // The listed item is itself a copy, so it can only be found by comparing values, not by its
    // address. The other notification has the same date and text but another nid, and must stay.
    center().cancelLocalNotification(listed[0]);
    EXPECT_EQ(nids(center().scheduledLocalNotifications()), std::vector<std::string> { "calDaymark-12-1" });
    center().cancelAllLocalNotifications();
    EXPECT_TRUE(center().scheduledLocalNotifications().empty());
    RunLoop::main().advanceBy(3600);
    EXPECT_TRUE(delegate->received.empty()) << "cancelled notifications never fire";
}

TEST_F(LocalNotificationsTest, CancellingWhereTakesEveryMatchAndKeepsTheRestInOrder)
{
    // The nids are interleaved so that removal has to skip over kept entries, and 12-1 is there
    // because it shares its first characters with the 1- group.
    for (const char* nid : { "calDaymark-1-1", "calDaymark-12-1", "calDaymark-1-2", "daily", "calDaymark-1-3" })
        center().scheduleLocalNotification(notification(nid, at(60)));
    // The closing hyphen of the prefix matters: "calDaymark-1-" matches 1-1, 1-2 and 1-3 but not
    // 12-1, hence the count of three below.
    const auto ofScheduleOne
        = [](const UILocalNotification& n) { return n.userInfo.at("nid").stringValue().starts_with("calDaymark-1-"); };

    EXPECT_EQ(center().cancelLocalNotificationsWhere(ofScheduleOne), 3u);
    EXPECT_EQ(nids(center().scheduledLocalNotifications()), (std::vector<std::string> { "calDaymark-12-1", "daily" }));
    EXPECT_EQ(center().cancelLocalNotificationsWhere(ofScheduleOne), 0u) << "nothing left to match";

    RunLoop::main().advanceBy(120);
    EXPECT_EQ(delegate->received, (std::vector<std::string> { "calDaymark-12-1", "daily" }))
        << "only what was kept fires";
}

// Uses plain TEST because it opens its worlds itself, one after another on one home folder.
TEST(LocalNotificationsRuns, WhatOneRunSchedulesTheNextListsCancelsAndFires)
{
    test::TestWorld first;
    const std::string home = first.home();
    auto kept = notification("calDaymark-7-3", at(3600));
    LocalNotificationCenter::shared().scheduleLocalNotification(kept);
    LocalNotificationCenter::shared().scheduleLocalNotification(notification("calDaymark-birthday-2", at(7200)));
    // Due at 10 and passed by the 20 seconds below, so it must be gone from the stored schedule
    // before the next run reads it.
    LocalNotificationCenter::shared().scheduleLocalNotification(notification("fired", at(10)));
    RunLoop::main().advanceBy(20);

    // The next run: a new world on the same home.
    World::Settings settings { home, first.world().bundlePath(), "Asia/Shanghai", "zh_CN",
        std::make_shared<VirtualClock>(kStart + 60) };
    {
        ScopedWorld next(settings);
        auto& center = LocalNotificationCenter::shared();
        auto listed = center.scheduledLocalNotifications();
        ASSERT_EQ(nids(listed), (std::vector<std::string> { "calDaymark-7-3", "calDaymark-birthday-2" }));
        // Compares values with the object the first run scheduled, so a field lost or altered in
        // the file would show here.
        EXPECT_EQ(*listed[0], *kept) << "every field survives the run";
        center.cancelLocalNotification(listed[0]);
        auto delegate = std::make_shared<RecordingDelegate>();
        UIApplication::sharedApplication().setDelegate(delegate);
        // This run starts at 60 and ends at 7260, past both the cancelled notification at 3600 and
        // the kept one at 7200. Only the latter may arrive.
        RunLoop::main().advanceBy(7200);
        EXPECT_EQ(delegate->received, std::vector<std::string> { "calDaymark-birthday-2" });
        UIApplication::sharedApplication().setDelegate(nullptr);
    }
    // An empty list here means that both the cancelling and the firing of the second run were
    // written to the file, not just applied in memory.
    ScopedWorld third(settings);
    EXPECT_TRUE(LocalNotificationCenter::shared().scheduledLocalNotifications().empty());
}

TEST_F(LocalNotificationsTest, AScheduleFileThatIsNotOneStartsEmpty)
{
    const std::string path = stringByAppendingPathComponent(world().home(), LocalNotificationCenter::scheduleFile);
    // Three depths of damage: text that does not parse, valid JSON that is an object instead of a
    // list, and a list whose entry has text for its fire date.
    for (const char* text : { "not json", "{\"a\":1}", "[{\"notification\":{\"fireDate\":\"x\"}}]" }) {
        SCOPED_TRACE(text);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(writeToFile(std::string_view(text), path, true));
        World::Settings settings { world().home(), world().bundlePath(), "Asia/Shanghai", "zh_CN",
            std::make_shared<VirtualClock>(kStart) };
        // The file has to be in place before this world opens, since its center takes the schedule
        // from there.
        ScopedWorld next(settings);
        EXPECT_TRUE(LocalNotificationCenter::shared().scheduledLocalNotifications().empty());
    }
}

TEST_F(LocalNotificationsTest, RepeatsAreCountedFromTheFireDateInTheirCalendar)
{
    auto local = [](int y, int m, int d, int h = 9, int min = 0) {
        return NSCalendar().dateFromComponents(NSDateComponents { .year = y, .month = m, .day = d, .hour = h, .minute = min });
    };
    struct Case {
        const char* name;
        NSDate fire;
        unsigned interval;
        std::optional<std::string> calendar;
        // The result must be later than this moment, not equal to it: the daily case passes its
        // own fire date and expects the following day.
        NSDate after;
        std::optional<NSDate> expected;
    };
    // Steps are counted from the original date, so a short month does not shift later ones: from
    // 31 January, asked on 1 March, the answer is 31 March. A missing yearly date falls back, 29
    // February 2012 giving 28 February 2013. A missing fifth Monday is skipped instead: January to
    // March 2013 have four each, so 31 December leads to 29 April.
    const std::vector<Case> cases {
        { "once", local(2012, 12, 21), 0, {}, local(2012, 12, 21), std::nullopt },
        { "daily", local(2012, 12, 21), NSDayCalendarUnit, {}, local(2012, 12, 21), local(2012, 12, 22) },
        { "daily, a year late", local(2012, 12, 21), NSDayCalendarUnit, {}, local(2013, 12, 21, 12),
            local(2013, 12, 22) },
        { "weekly", local(2012, 12, 21), NSWeekdayCalendarUnit, {}, local(2012, 12, 24), local(2012, 12, 28) },
        { "monthly from the 31st", local(2013, 1, 31), NSMonthCalendarUnit, {}, local(2013, 3, 1), local(2013, 3, 31) },
        { "second Sunday", local(2012, 12, 9), NSWeekdayOrdinalCalendarUnit, {}, local(2012, 12, 10),
            local(2013, 1, 13) },
        { "fifth Monday skips months without one", local(2012, 12, 31), NSWeekdayOrdinalCalendarUnit, {},
            local(2013, 1, 1), local(2013, 4, 29) },
        { "yearly", local(2012, 2, 29), NSYearCalendarUnit, {}, local(2012, 3, 1), local(2013, 2, 28) },
        { "lunar yearly: new year", local(2013, 2, 10), NSYearCalendarUnit, NSChineseCalendar, local(2013, 2, 11),
            local(2014, 1, 31) },
        { "a unit that does not repeat", local(2012, 12, 21), NSEraCalendarUnit, {}, local(2012, 12, 21),
            std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UILocalNotification repeating;
        repeating.fireDate = c.fire;
        repeating.repeatInterval = c.interval;
        repeating.repeatCalendar = c.calendar;
        EXPECT_EQ(nextFireDateOfLocalNotification(repeating, c.after), c.expected);
    }
}


TEST_F(LocalNotificationsTest, TwoWritersOnDifferentThreadsLeaveTheNewestScheduleOnDisk)
{
    const std::string path = stringByAppendingPathComponent(world().home(), LocalNotificationCenter::scheduleFile);
    // Reads the file itself, because the center's own list would hold both notifications whichever
    // write landed last. A missing or unparsable file gives an empty result.
    auto stored = [&] {
        std::vector<std::string> result;
        const auto text = stringWithContentsOfFile(path);
        const auto items = text ? Value::fromJson(*text) : std::nullopt;
        if (items && items->array()) {
            for (const auto& item : *items->array())
                result.push_back(item["notification"]["userInfo"]["nid"].stringValue());
        }
        return result;
    };
    center().scheduleLocalNotification(notification("first", at(3600)));
    // The first write holds its snapshot (one notification) while a second
    // thread schedules another and writes.
    test::interleaveWrites([&](OrderedWrites::Hooks hooks) { center().setWriteHooks(std::move(hooks)); },
        [&] { center().synchronize(); },
        [&] {
            center().scheduleLocalNotification(notification("second", at(7200)));
            center().synchronize();
        });
    // Had the older snapshot been written last, the file would hold "first" alone.
    EXPECT_EQ(stored(), (std::vector<std::string> { "first", "second" }));
}

TEST(LocalNotificationsFile, EntriesWithNumbersTheirFieldsCannotHoldAreMalformed)
{
    struct Case {
        const char* name;
        Value repeatInterval;
        Value badge;
        bool kept;
    };
    // 4294967312 is 2^32 + 16, so cutting it to 32 bits would give the valid 16 of the first row;
    // it has to be refused, not shortened. 2147483648 is one more than a signed 32-bit number can
    // hold.
    const Case cases[] = {
        { "in range", Value(16), Value(1), true },
        { "a repeat past 32 bits", Value(std::int64_t { 4294967312 }), Value(1), false },
        { "a negative repeat", Value(-1), Value(1), false },
        { "a badge past 32 bits", Value(16), Value(std::int64_t { 2147483648 }), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a well-formed entry and replaces two fields, so a refusal can only come from
        // those numbers.
        Value entry = notification("n", at(60))->dictionary();
        entry.set("repeatInterval", c.repeatInterval);
        entry.set("applicationIconBadgeNumber", c.badge);
        EXPECT_EQ(UILocalNotification::fromDictionary(entry) != nullptr, c.kept);
    }
}

}
}

namespace daymark {
namespace {

TEST(DesktopNotification, TheAlertTextIsShownAsWrittenNeverReadAsMarkup)
{
    struct Case {
        const char* name;
        const char* alertBody;
        const char* body;
    };
    // Angle brackets and ampersands are escaped while quotes stay as they are. An ampersand is
    // escaped even where it already begins an entity, so "A&amp;B" is displayed with its entity
    // spelled out.
    const Case cases[] = {
        { "plain text", "09:00 周会", "09:00 周会" },
        { "a link", "<a href=\"http://x.invalid\">点此</a>", "&lt;a href=\"http://x.invalid\"&gt;点此&lt;/a&gt;" },
        { "an image", "<img src=\"file:///etc/passwd\"/>", "&lt;img src=\"file:///etc/passwd\"/&gt;" },
        { "an entity", "A&amp;B", "A&amp;amp;B" },
        { "an option", "--help", "--help" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UILocalNotification notification;
        notification.alertBody = c.alertBody;
        // The "--" ends the options of notify-send, so a body such as "--help" after it is taken
        // as text.
        EXPECT_EQ(desktopNotificationArguments("提醒", notification),
            (std::vector<std::string> { "notify-send", "--app-name=Daymark", "--", "提醒", c.body }));
    }
}

}
}
