/*
 * Checks the start-up password prompt in a launched app: when it is presented, which input it
 * accepts and how it survives a rebuild of the navigation. The fixtures launch the app with or
 * without a stored password, and the tests then type and tap through the headless host. The prompt
 * is looked up again after each rebuild, since it may then be presented by another controller.
 * Clock steps and runUntilIdle come before the checks so that alerts and presentations have
 * settled.
 */
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/RevealSideViewController.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"
#include "shell/PasswordViewController.h"
#include "views/MasterViewController.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

// Mixed case on purpose, so that secret1 and SECRET1 can serve as wrong passwords that differ in
// nothing but case.
constexpr const char* kPassword = "Secret1";

// The prompt over the navigation, if one is presented.
std::shared_ptr<PasswordViewController> promptOf(DaymarkAppDelegate& app)
{
    // Either controller may present the prompt, and either may be null. The casts give both
    // pointers one type, which the braced list needs.
    for (UIViewController* holder : { static_cast<UIViewController*>(app.revealSideViewController().get()),
             static_cast<UIViewController*>(app.navigationController().get()) }) {
        if (holder)
            if (auto prompt = std::dynamic_pointer_cast<PasswordViewController>(holder->modalViewController()))
                return prompt;
    }
    return nullptr;
}

// The search can also return alerts that are not visible, so these are filtered out before a test
// counts them.
std::vector<std::shared_ptr<UIAlertView>> shownAlerts(HeadlessHost& host)
{
    std::vector<std::shared_ptr<UIAlertView>> shown;
    for (auto& alert : host.findAll<UIAlertView>())
        if (alert->isVisible())
            shown.push_back(alert);
    return shown;
}

using DaymarkAppDelegateTest = test::LaunchedAppTest;

// Launched with a start-up password set through the stored-password form.
class LockedDaymarkAppDelegateTest : public test::LaunchedAppTest {
protected:
    // The password goes in through the callback handed to the base, because this constructor's own
    // body runs only after the base is built.
    LockedDaymarkAppDelegateTest()
        : LaunchedAppTest([] {
            NSUserDefaults::standardUserDefaults().setObject(Value(passwordHash(kPassword)), "startup_password");
        })
    {
    }
};

// Rebuilding the views must not bring up a prompt either when no password is stored.
TEST_F(DaymarkAppDelegateTest, WithoutAStartupPasswordNoPromptShows)
{
    EXPECT_EQ(promptOf(app()), nullptr);
    EXPECT_FALSE(app().isStartupLocked());
    app().loadWindowAndInitViews();
    host().runUntilIdle();
    EXPECT_EQ(promptOf(app()), nullptr);
}

// All cases share one launched app. A refused try must leave the prompt ready for the next case,
// and the right password has to stand last because it removes the prompt.
TEST_F(LockedDaymarkAppDelegateTest, ThePromptChecksTheTypedTextOnTheButtonAndTheReturnKey)
{
    struct Case {
        const char* name;
        const char* typed;
        bool byReturnKey;
        bool unlocks;
    };
    // An empty typed text stands for the stored hash, which is read from the defaults when the
    // case runs.
    const Case cases[] = {
        { "other case, button", "secret1", false, false },
        { "other case, return key", "SECRET1", true, false },
        { "the stored text itself", "", false, false },
        { "right, return key", kPassword, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto prompt = promptOf(app());
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->titleLbl()->text(), L("Please type password"));
        // The keyboard is up at once: typing goes into the field.
        EXPECT_TRUE(prompt->pwdFld()->isFirstResponder());
        prompt->pwdFld()->setText("");
        // The stored value itself is not the password.
        host().type(c.typed[0] ? c.typed : NSUserDefaults::standardUserDefaults().stringForKey("startup_password").value_or("x"));
        if (c.byReturnKey)
            host().pressReturn();
        else
            host().tap(*prompt->confirmBtn());
        host().runUntilIdle();
        auto alerts = shownAlerts(host());
        if (c.unlocks) {
            EXPECT_TRUE(alerts.empty());
            EXPECT_EQ(promptOf(app()), nullptr);
            EXPECT_FALSE(app().isStartupLocked());
            continue;
        }
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), L("Warning"));
        EXPECT_EQ(alerts[0]->message(), L("Wrong password"));
        // The same prompt object must still be presented, not a new one put in its place.
        EXPECT_EQ(promptOf(app()), prompt);
        EXPECT_EQ(prompt->pwdFld()->text(), "") << "the refused try is cleared";
        // The warning is closed first; only then can the field get the keyboard back for the next
        // try.
        host().tap(*alerts[0]->buttons().at(0));
        host().advanceClock(1);
        host().runUntilIdle();
        EXPECT_TRUE(prompt->pwdFld()->isFirstResponder()) << "the next try is typed without a click first";
    }
}

TEST_F(LockedDaymarkAppDelegateTest, TheStoredValueIsASaltedHashNotTheText)
{
    const std::string stored = NSUserDefaults::standardUserDefaults().stringForKey("startup_password").value_or("");
    EXPECT_EQ(stored.find(kPassword), std::string::npos);
    // Hashing the same text again gives another result because of the salt. A password can
    // therefore not be checked by comparing two hashes, only through passwordMatches with the
    // stored value.
    EXPECT_NE(passwordHash(kPassword), stored);
    EXPECT_TRUE(passwordMatches(kPassword, stored));
}

TEST_F(LockedDaymarkAppDelegateTest, ARebuildPresentsThePromptAgainUntilTheRightPassword)
{
    ASSERT_NE(promptOf(app()), nullptr);
    // A new day rebuilds the navigation under the unanswered prompt.
    app().loadWindowAndInitViews();
    host().runUntilIdle();
    auto prompt = promptOf(app());
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(app().isStartupLocked());

    prompt->pwdFld()->becomeFirstResponder();
    host().type(kPassword);
    host().tap(*prompt->confirmBtn());
    host().runUntilIdle();
    EXPECT_EQ(promptOf(app()), nullptr);

    // The unlocked state outlasts the navigation: once the right password was given, a rebuild
    // does not ask again.
    app().loadWindowAndInitViews();
    host().runUntilIdle();
    EXPECT_EQ(promptOf(app()), nullptr);
}

TEST_F(LockedDaymarkAppDelegateTest, BackTheNextDayWhileLockedThePromptCoversTheNewNavigation)
{
    UIApplication& application = UIApplication::sharedApplication();
    application.fireWillResignActive();
    application.fireDidEnterBackground();
    // 86400 seconds are one day, so the app comes back on the next date.
    w().clock().advance(86400);
    application.fireWillEnterForeground();
    // Taken after the return to the foreground and before activation, which ties the rebuild to
    // the latter. The old pointer is only compared, as its controller may be gone by then.
    MasterViewController* before = app().masterVCtrl();
    application.fireDidBecomeActive();
    host().runUntilIdle();
    EXPECT_NE(app().masterVCtrl(), before);
    EXPECT_NE(promptOf(app()), nullptr);
    EXPECT_TRUE(app().isStartupLocked());
}

TEST_F(LockedDaymarkAppDelegateTest, PromptScreenshot)
{
    ASSERT_NE(promptOf(app()), nullptr);
    // Typed without focusing the field, so this relies on the prompt having taken the keyboard
    // itself.
    host().type("abc");
    host().advanceClock(1);
    host().runUntilIdle();
    EXPECT_FALSE(test::writeScreenshot(host(), "startup_password_prompt.png").empty());
    // The typed dots sit in the middle of the field's height.
    auto& field = *promptOf(app())->pwdFld();
    // Saved because the callback below blanks the field and fills it again, which lets the helper
    // tell the dots from the field around them.
    const std::string typed = field.text();
    const auto dots = test::drawnTextContrast(host(), field, [&](bool shown) { field.setText(shown ? typed : ""); });
    // Without any drawn dots their rectangle would say nothing about the position, so the test
    // ends here.
    ASSERT_GT(dots.textPixels, 0);
    const CGRect frame = field.convertRectToView(field.bounds(), nullptr);
    // Both middles are in window coordinates. For a field from 100 to 140 the middle is 120, so
    // dots centred at 121 pass and dots centred at 123 fail.
    EXPECT_NEAR(CGRectGetMidY(dots.drawn), CGRectGetMidY(frame), 2)
        << "dots from " << CGRectGetMinY(dots.drawn) << " to " << CGRectGetMaxY(dots.drawn) << " in a field from "
        << CGRectGetMinY(frame) << " to " << CGRectGetMaxY(frame);
}

}
}
