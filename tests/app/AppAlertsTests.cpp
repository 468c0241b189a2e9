/*
 * Checks the alerts the app shows for a local notification and for a URL that leads out of the
 * app. Taps and clock steps go through the test host, which is run until idle before the outcome
 * is read.
 */
#include "app/AppAlerts.h"
#include "platform/host/UIApplication.h"
#include "platform/kits/LocalNotifications.h"
#include "platform/kits/OpenURL.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "tests/ui/UiTestWorld.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

class AppAlerts : public test::UiTest { };

TEST_F(AppAlerts, AlarmWhileInFrontShowsTheReminderAlert)
{
    auto& application = UIApplication::sharedApplication();
    // The alert needs both conditions: the application in front and a "nid" in the notification's
    // user info.
    struct Case {
        std::string name;
        bool active;
        bool withNid;
        bool shown;
    };
    const std::vector<Case> cases {
        { "in front with nid", true, true, true },
        { "not the application's alarm", true, false, false },
        { "in the background", false, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.active)
            application.fireDidBecomeActive();
        else
            application.fireDidEnterBackground();
        UILocalNotification notification;
        notification.alertBody = "09:00 周会";
        if (c.withNid)
            notification.userInfo["nid"] = Value("calDaymark-1-1356055200000");
        auto alert = showLocalNotificationAlert(application, notification);
        // Stops the test on a mismatch, so the lines below never use a missing alert.
        ASSERT_EQ(alert != nullptr, c.shown);
        if (!alert)
            continue;
        host().runUntilIdle();
        EXPECT_EQ(alert->title(), "提醒");
        EXPECT_EQ(alert->message(), "09:00 周会");
        ASSERT_EQ(alert->numberOfButtons(), 1);
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "确定");
        host().tap(*alert->buttons()[0]);
        // The alert is not expected to be gone right after the tap; the clock moves on a second
        // first.
        host().advanceClock(1);
        host().runUntilIdle();
        EXPECT_FALSE(alert->isVisible());
    }
}

TEST_F(AppAlerts, OutsideURLsAskFirst)
{
    // Keeps the URLs instead of opening them, so the test can tell asking from opening.
    auto opener = std::make_shared<RecordingURLOpener>();
    world().setService<URLOpener>(opener);
    installOutsideURLOpeners();
    // openURL already answers true while the question is still on screen. The recorder must stay
    // empty until 打开 is tapped.
    ASSERT_TRUE(URLOpener::shared().openURL("sms://13800138000"));
    host().runUntilIdle();
    EXPECT_TRUE(opener->openedURLs().empty());
    auto open = host().findByText("打开");
    ASSERT_TRUE(open);
    host().tap(*open);
    host().advanceClock(1);
    host().runUntilIdle();
    EXPECT_EQ(opener->openedURLs(), std::vector<std::string> { "sms://13800138000" });
}

}
}
