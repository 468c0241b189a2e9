/*
 * Feeds the sync status strip the notifications a sync run would post, from a worker thread, and
 * checks its text, its turning icon, its alerts and the stored sync time. The tests post a step,
 * run the host until it is idle and only then look at the strip. Steps in a table build on each
 * other, because the strip remembers totals and open requests between notifications; their order
 * therefore matters. The last test calls the animation directly and moves the clock by hand.
 */
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/Animator.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIAlertView.h"
#include "shell/SyncIndicatorView.h"
#include "sync/SyncListeners.h"
#include "tests/shell/SkinTestSupport.h"

#include <gtest/gtest.h>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace daymark {
namespace {

std::string L(const char* key)
{
    return NSLocalizedString(key, "");
}

// Posts as the sync thread does: from a thread other than the main one.
void postFromWorker(const std::string& name, std::optional<Value> info = std::nullopt)
{
    // The lambda captures by reference, which is sound because the join below waits for the thread
    // before the arguments go away. After the join the post has been made, but the tests still run
    // the main loop before they check the strip.
    std::thread worker([&] { NSNotificationCenter::defaultCenter().postNotificationName(name, nullptr, info); });
    worker.join();
}

// Builds the user info of one source's notification. Type and count are present even when left out
// by the caller, as 0, so a start notification carries them too.
Value sourceInfo(const char* source, int type = 0, int count = 0)
{
    return Value(ValueDictionary {
        { kSyncNotificationSourceName, Value(source) },
        { kSyncNotificationType, Value(type) },
        { kSyncNotificationItemCount, Value(count) },
    });
}

class SyncStrip : public ::testing::Test {
protected:
    // The strip exists by now, as members are built before this body runs. The destructor takes it
    // out of the window again while the skin world is still there.
    SyncStrip() { skins.window().addSubview(strip); }
    ~SyncStrip() override { strip->removeFromSuperview(); }

    // The built package: its localisation table and images.
    test::SkinWorld skins;
    // Declared after the skin world, so it is created with the package's images and strings in
    // place and released before them.
    std::shared_ptr<SyncIndicatorView> strip = std::make_shared<SyncIndicatorView>();
};

TEST_F(SyncStrip, TextFollowsTheSyncThreadsNotifications)
{
    EXPECT_EQ(strip->frame(), CGRectMake(0, 1, 230, 46));
    EXPECT_EQ(strip->syncStatusLbl()->text(), "开始同步");
    // Guards the expectations below that are built with L(). A missing table would return the key
    // itself on both sides, and those comparisons would pass without any translation.
    EXPECT_EQ(L("Sync calendars"), "同步日历") << "the package's table is in use";

    struct Step {
        const char* name;
        const char* notification;
        std::optional<Value> info;
        std::string text;
    };
    // An empty expected text means that the label keeps what it showed before; the loop then
    // compares with the last text it remembered.
    const std::string unchanged;
    // The steps share one strip. The total of 2 sent with type 36 is what turns a later item count
    // of 1 into "1/2". Once type 39 has cleared the total of 4, an item count of 2 reads "(2)" and
    // not "2/4"; without a total, a count of 1 shows no number. At the end of a request 100
    // conflicts are cut to "99+", and items not stored or not readable replace the finished text,
    // even when conflicts are reported with them.
    const Step steps[] = {
        // A request for the calendars with two local changes.
        { "queued", kClentSyncSyncWillStart, std::nullopt, "开始同步" },
        { "source starts", kFunambolSyncStartNotification, sourceInfo("calendarDaymark"), "同步日历" },
        { "source begins", kFunambolSyncSourceNotification, sourceInfo("calendarDaymark", 33), unchanged },
        { "two to send", kFunambolSyncSourceNotification, sourceInfo("calendarDaymark", 36, 2),
            L("Send calendars") + " 0/2" },
        { "first sent", kFunambolSyncItemNotification, sourceInfo("calendarDaymark", 52, 1),
            L("Submit calendars") + " 1/2" },
        { "second sent", kFunambolSyncItemNotification, sourceInfo("calendarDaymark", 53, 2),
            L("Submit calendars") + " 2/2" },
        { "source ends", kFunambolSyncSourceNotification, sourceInfo("calendarDaymark", 34), unchanged },
        { "request ends", kFunambolSyncProcessEndedNotification, std::nullopt, "同步完成" },
        { "a request ends with conflicts", kFunambolSyncProcessEndedNotification,
            Value(ValueDictionary { { kSyncNotificationConflicts, Value(2) } }), "同步完成，2处冲突" },
        { "a request ends with more conflicts than the strip holds", kFunambolSyncProcessEndedNotification,
            Value(ValueDictionary { { kSyncNotificationConflicts, Value(100) } }), "同步完成，99+处冲突" },
        // Items the store refused are not passed over as done.
        { "a request ends with items the store could not take", kFunambolSyncProcessEndedNotification,
            Value(
                ValueDictionary { { kSyncNotificationConflicts, Value(1) }, { kSyncNotificationNotStored, Value(3) } }),
            "同步未完成" },
        // Nor items the device could not read.
        { "a request ends with items the device could not read", kFunambolSyncProcessEndedNotification,
            Value(ValueDictionary { { kSyncNotificationUnreadable, Value(2) } }), "同步未完成" },
        { "the next request ends whole", kFunambolSyncProcessEndedNotification, std::nullopt, "同步完成" },
        // Received items, with and without a server total.
        { "schedules begin", kFunambolSyncSourceNotification, sourceInfo("Daymark", 33), unchanged },
        { "third schedule, no total", kFunambolSyncItemNotification, sourceInfo("Daymark", 49, 3),
            L("Downloading schedules") + "(3)" },
        { "a note, no total", kFunambolSyncItemNotification, sourceInfo("noteDaymark", 51, 1), L("Downloading notes") },
        { "a birthday sent, no total", kFunambolSyncItemNotification, sourceInfo("birth", 54, 1),
            L("Submit birthdays") },
        { "four to receive", kFunambolSyncSourceNotification, sourceInfo("Daymark", 37, 4),
            L("Receive schedules") + " 0/4" },
        { "one received of four", kFunambolSyncItemNotification, sourceInfo("Daymark", 50, 1),
            L("Downloading schedules") + " 1/4" },
        { "a phase resets the totals", kFunambolSyncSourceNotification, sourceInfo("Daymark", 39), unchanged },
        { "after the reset", kFunambolSyncItemNotification, sourceInfo("Daymark", 49, 2),
            L("Downloading schedules") + "(2)" },
        // What changes nothing.
        { "config starts", kFunambolSyncStartNotification, sourceInfo("config"), unchanged },
        { "config totals", kFunambolSyncSourceNotification, sourceInfo("config", 36, 5), unchanged },
        { "config item", kFunambolSyncItemNotification, sourceInfo("config", 52, 1), unchanged },
        { "negative count", kFunambolSyncItemNotification, sourceInfo("Daymark", 49, -1), unchanged },
        { "unknown item type", kFunambolSyncItemNotification, sourceInfo("Daymark", 55, 1), unchanged },
        { "negative total", kFunambolSyncSourceNotification, sourceInfo("Daymark", 36, -1), unchanged },
    };
    // Starts from the label's present text, so that an unchanged first step would also have
    // something to compare with.
    std::string shown = strip->syncStatusLbl()->text();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        postFromWorker(step.notification, step.info);
        // Lets the main loop finish the work that followed the post; the label is read only after
        // that.
        skins.host().runUntilIdle();
        if (!step.text.empty())
            shown = step.text;
        EXPECT_EQ(strip->syncStatusLbl()->text(), shown);
    }
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults().objectForKey("last_sync_date").date()) << "stored at the end";
    EXPECT_FALSE(strip->isAnimated()) << "stopped at the end";
    // The refused items are said in an alert too, with what to do; the
    // unreadable ones in the next, once that one is closed (one alert at a
    // time).
    std::vector<std::string> said;
    // Allows one round more than the two alerts expected. A third alert would be collected as well
    // and make the size check below fail, while a round without an alert ends the loop early.
    for (int shownAlerts = 0; shownAlerts < 3; ++shownAlerts) {
        std::shared_ptr<UIAlertView> shownAlert;
        for (const auto& alert : skins.host().findAll<UIAlertView>()) {
            if (alert->isVisible() && alert->title() == "同步未完成")
                shownAlert = alert;
        }
        if (!shownAlert)
            break;
        said.push_back(shownAlert->message());
        // Stops the test before front() is called on an empty list.
        ASSERT_FALSE(shownAlert->buttons().empty());
        skins.host().tap(*shownAlert->buttons().front());
        // Gives the next alert the chance to come up once this one is closed.
        skins.host().runUntilIdle();
    }
    // Has to be fatal, as the lines below index both messages. The first belongs to the step with
    // 3 items not stored, the second to the one with 2 unreadable items.
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[0].find("3 项没有存入本机"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("请腾出存储空间后再同步一次"), std::string::npos) << said[0];
    EXPECT_NE(said[1].find("2 项本机无法读取"), std::string::npos) << "the unreadable items with their own reason";
}

TEST_F(SyncStrip, TurnsOnlyWhileARequestIsOpenAndARequestThatDidNotRunStoresNoSyncTime)
{
    const Value notRun { ValueDictionary { { kSyncNotificationNotRun, Value(true) } } };
    struct Step {
        const char* name;
        const char* notification;
        std::optional<Value> info;
        bool animated;
    };
    // The expectations follow a count of open requests. Two queued make 2, the first end leaves 1
    // and the icon goes on turning, the second leaves 0 and it stops. An end without a start must
    // leave 0: at -1, the next start would only reach 0 and the icon would stay still.
    const Step steps[] = {
        // Nobody signed in: the request ends as soon as it is taken.
        { "queued", kClentSyncSyncWillStart, std::nullopt, true },
        { "ends without running", kFunambolSyncProcessEndedNotification, notRun, false },
        // Two requests queued; the first runs, the second finds no account.
        { "first queued", kClentSyncSyncWillStart, std::nullopt, true },
        { "second queued", kClentSyncSyncWillStart, std::nullopt, true },
        { "first ends", kFunambolSyncProcessEndedNotification, std::nullopt, true },
        { "second ends without running", kFunambolSyncProcessEndedNotification, notRun, false },
        { "an end never announced", kFunambolSyncProcessEndedNotification, notRun, false },
        { "a later request still turns", kClentSyncSyncWillStart, std::nullopt, true },
        { "and stops at its end", kFunambolSyncProcessEndedNotification, notRun, false },
    };
    auto& defaults = NSUserDefaults::standardUserDefaults();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        postFromWorker(step.notification, step.info);
        skins.host().runUntilIdle();
        EXPECT_EQ(strip->isAnimated(), step.animated);
        // Checked at this step only, because a later step ends a request normally. The name is
        // compared as a string_view, since == on two char pointers would compare addresses.
        if (std::string_view(step.name) == "ends without running") {
            EXPECT_TRUE(defaults.objectForKey("last_sync_date").isNil()) << "nothing was synchronised";
            EXPECT_EQ(strip->syncStatusLbl()->text(), "开始同步");
        }
    }
    // The half turn under way ends, and nothing moves after it.
    skins.host().advanceClock(0.6);
    skins.host().runUntilIdle();
    EXPECT_FALSE(Animator::current().hasRunningAnimations());
}

TEST_F(SyncStrip, TurnsInHalfTurnsAndStopsAfterTheCurrentOne)
{
    auto icon = strip->syncIndicatorIcon();
    const auto halfTurn = CGAffineTransformMakeRotation(std::numbers::pi);
    // The layer's own transform jumps to the end value at once, while the presentation shows the
    // value on its way. They differ exactly while the icon is seen between two positions.
    auto turning = [&] { return !(icon->presentation().transform == icon->transform()); };

    strip->startSyncAnimation();
    strip->startSyncAnimation();
    EXPECT_EQ(Animator::current().runningAnimationCount(), 1u) << "one loop, however often started";
    skins.host().advanceClock(0.3);
    EXPECT_TRUE(turning());
    EXPECT_EQ(icon->transform(), halfTurn);
    // Now 0.9 in total, past the first half turn. The idle run lets its completion start the next
    // one, which is why an animation is still running.
    skins.host().advanceClock(0.6);
    skins.host().runUntilIdle();
    EXPECT_TRUE(Animator::current().hasRunningAnimations()) << "the next half turn began";

    strip->stopSyncAnimation();
    EXPECT_TRUE(Animator::current().hasRunningAnimations()) << "the current half turn goes on";
    skins.host().advanceClock(0.6);
    skins.host().runUntilIdle();
    // Waits well beyond one more half turn. A loop that had started again after the stop would
    // still be running here.
    skins.host().advanceClock(1.2);
    skins.host().runUntilIdle();
    EXPECT_FALSE(Animator::current().hasRunningAnimations());
    EXPECT_FALSE(turning());
    // The icon rests at the half turn; stopping does not put the transform back to its starting
    // value.
    EXPECT_EQ(icon->transform(), halfTurn);
}

}
}
