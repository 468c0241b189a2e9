/*
 * Drives the startup password screen as a user would, by tapping the switch, typing into the
 * fields and confirming, then looks at the stored hash, the alerts, the navigation stack and the
 * layout. The fixture shares one headless world and rebuilds the stack on each open. What is
 * stored and which skin is set must be settled before opening, because the screen takes its shape
 * from them as it loads. Cases run in loops within one world, so each pass must also put away what
 * could leak into the next, such as a stored password or an alert.
 */
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIWindow.h"
#include "shell/PasswordSettingViewController.h"
#include "shell/PasswordViewController.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <optional>

namespace daymark {
namespace {

constexpr const char* kKey = PasswordViewController::startupPasswordKey;

// The screen pushed over a plain screen, so that going back is seen, with
// the application delegate (not launched) for the skin.
class PasswordSettings : public ::testing::Test {
protected:
    // Members are built before this body runs, so the delegate exists by the time it is installed.
    PasswordSettings() { UIApplication::sharedApplication().setDelegate(app); }

    static NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }
    static void storePassword(const std::string& password)
    {
        // Few rounds: the count travels with the text and still checks.
        defaults().setObject(Value(passwordHash(password, 1000)), kKey);
    }
    // Gives std::nullopt when nothing is stored, which is how the tests recognise a removed
    // password.
    static std::optional<std::string> stored() { return defaults().stringForKey(kKey); }

    // Each call replaces the whole stack and the members that point at it. A screen opened earlier
    // does not notice a change to the stored password, so tests store first and open afterwards.
    void open()
    {
        // A base screen below, as the settings screen is in the app: the
        // platform's navigation bar stays hidden.
        root = std::make_shared<UINavViewController>();
        navigation = UINavigationController::initWithRootViewController(root);
        skins.window().setRootViewController(navigation);
        skins.settle();
        screen = std::make_shared<PasswordSettingViewController>();
        navigation->pushViewController(screen, false);
        skins.settle();
    }

    UITableView& table() { return *screen->navTableVw(); }

    // The table has cells only for rows in sight, so the row is scrolled into view and laid out
    // before it is asked for. This moves the table, so a test that checks scroll positions must
    // not go through here.
    std::shared_ptr<UITableViewCell> cellAt(int section, int row)
    {
        auto path = NSIndexPath::indexPathForRow(row, section);
        table().scrollToRowAtIndexPath(path, UITableViewScrollPosition::Middle, false);
        skins.settle();
        return table().cellForRowAtIndexPath(path);
    }

    // Returns void because the ASSERT macros need it. A failed one leaves only this helper, and
    // the calling test runs on.
    void typeInto(const std::shared_ptr<UITextField>& field, const std::string& text)
    {
        ASSERT_TRUE(field);
        // An empty text leaves the field untouched, without even a tap, so that a case can stand
        // for a field the user skipped.
        if (text.empty())
            return;
        skins.host().tap(*field);
        skins.settle();
        // Typed text goes to whichever field has the focus, so without this check it could land in
        // another one.
        ASSERT_TRUE(field->isFirstResponder());
        skins.host().type(text);
        skins.settle();
    }

    void tapSwitch()
    {
        // Called for its scrolling alone: the switch must be in sight to be tapped.
        cellAt(PasswordSettingViewController::SwitchSection, 0);
        skins.host().tap(*screen->cSwitch());
        skins.settle();
    }

    void tapConfirm()
    {
        auto cell = cellAt(PasswordSettingViewController::ConfirmSection, 0);
        ASSERT_TRUE(cell);
        skins.host().tap(*cell);
        skins.settle();
    }

    // Takes the last alert found, so one left over from an earlier case would be read as the
    // current answer.
    std::string alertMessage()
    {
        auto alerts = skins.host().findAll<UIAlertView>();
        return alerts.empty() ? std::string() : alerts.back()->message();
    }

    // Members are destroyed in reverse order, so being first keeps this world standing until the
    // screens, the stack and the delegate are gone.
    test::SkinWorld skins;
    std::shared_ptr<DaymarkAppDelegate> app = std::make_shared<DaymarkAppDelegate>();
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<PasswordSettingViewController> screen;
};

TEST_F(PasswordSettings, ConfirmChecksInOrderAndStoresOnlyAHash)
{
    // Used both as the key of the text and to recognise the one alert that does not keep the
    // screen open.
    static constexpr const char* kNothingSet = "Enable is off: no password was set";
    enum class Outcome { Unchanged, Removed, Stored };
    struct Case {
        std::string name;
        std::optional<std::string> before;
        bool flipSwitch;
        std::string old;
        std::string password;
        std::string confirm;
        std::string alertKey; // empty: no alert
        Outcome outcome;
        std::string storedPassword; // what the stored hash checks against
    };
    // The rows fix the order of the checks. In "change, old last" the old password 9999 is wrong
    // and "a" and "b" differ; the alert names the difference, so the new passwords are compared
    // before the old one is checked. The two "remove" rows switch off a stored password, where the
    // new fields stay empty and only the old password counts.
    const std::vector<Case> cases {
        { "set", std::nullopt, true, "", "abc", "abc", "", Outcome::Stored, "abc" },
        { "set, spaces only", std::nullopt, true, "", "   ", "   ", "", Outcome::Stored, "   " },
        { "set, nothing typed", std::nullopt, true, "", "", "", "Please type password", Outcome::Unchanged, "" },
        { "set, differing", std::nullopt, true, "", "abc", "abd", "Two password not same", Outcome::Unchanged, "" },
        { "none and off goes back saying nothing was set", std::nullopt, false, "", "", "", kNothingSet,
            Outcome::Unchanged, "" },
        { "change", "1234", false, "1234", "5678", "5678", "", Outcome::Stored, "5678" },
        { "change, old last", "1234", false, "9999", "a", "b", "Two password not same", Outcome::Unchanged, "1234" },
        { "change, wrong old", "1234", false, "9999", "a", "a", "Wrong old password", Outcome::Unchanged, "1234" },
        { "change, no old", "1234", false, "", "a", "a", "Please type old password", Outcome::Unchanged, "1234" },
        { "change, case matters", "abc", false, "ABC", "x", "x", "Wrong old password", Outcome::Unchanged, "abc" },
        { "remove", "1234", true, "1234", "", "", "", Outcome::Removed, "" },
        { "remove, wrong old", "1234", true, "123", "", "", "Wrong old password", Outcome::Unchanged, "1234" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().removeObjectForKey(kKey);
        if (c.before)
            storePassword(*c.before);
        // Read back after storing, so it is the hash and not the password. Unchanged then means
        // the very same text, or still nothing.
        const std::optional<std::string> before = stored();
        open();
        if (c.flipSwitch)
            tapSwitch();
        // The fields say what they wait for only while they wait.
        EXPECT_EQ(screen->pwdFld()->placeholder(), screen->cSwitch()->isOn() ? "" : L("Turn Enable on first"));
        // The field for the old password exists only when one is stored; without it the helper
        // would fail on a null pointer.
        if (c.before)
            typeInto(screen->oldPwdFld(), c.old);
        typeInto(screen->pwdFld(), c.password);
        typeInto(screen->confirmFld(), c.confirm);
        tapConfirm();

        EXPECT_EQ(alertMessage(), c.alertKey.empty() ? "" : L(c.alertKey));
        // An alert usually means the screen stays. Leaving with nothing set is the exception: it
        // shows its message and goes back all the same.
        const bool refused = !c.alertKey.empty() && c.alertKey != kNothingSet;
        EXPECT_EQ(navigation->topViewController() == screen, refused) << "a success goes back";
        switch (c.outcome) {
        case Outcome::Unchanged:
            EXPECT_EQ(stored(), before);
            break;
        case Outcome::Removed:
            EXPECT_FALSE(stored());
            break;
        case Outcome::Stored:
            ASSERT_TRUE(stored());
            EXPECT_NE(*stored(), c.storedPassword) << "never the text itself";
            // Comparing hashes as text would tie the test to how they are made, so the password is
            // checked against the stored text instead.
            EXPECT_TRUE(passwordMatches(c.storedPassword, *stored())) << "the prompt's check accepts it";
            break;
        }
        // The alert is put away before the next case, whose message is read from the last alert
        // found.
        if (auto alert = skins.host().findAll<UIAlertView>(); !alert.empty()) {
            alert.back()->dismissWithClickedButtonIndex(0, false);
            skins.settle();
        }
    }
}

TEST_F(PasswordSettings, TheShapeFollowsWhatIsStoredWhenTheScreenLoads)
{
    struct Case {
        std::string name;
        bool stored;
        int skin;
        std::string screenshot;
    };
    // The skin numbers are 0 for White, 1 for Brown and 2 for Pink, and each is shown with and
    // without a stored password.
    const std::vector<Case> cases {
        { "none, White", false, 0, "password_settings_new_white.png" },
        { "stored, White", true, 0, "password_settings_change_white.png" },
        { "none, Pink", false, 2, "password_settings_new_pink.png" },
        { "stored, Pink", true, 2, "password_settings_change_pink.png" },
        { "none, Brown", false, 1, "password_settings_new_brown.png" },
        { "stored, Brown", true, 1, "password_settings_change_brown.png" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().removeObjectForKey(kKey);
        if (c.stored)
            storePassword("1234");
        app->setSkinIndex(c.skin);
        open();
        EXPECT_EQ(screen->hasStoredPassword(), c.stored);
        EXPECT_EQ(screen->cSwitch()->isOn(), c.stored);
        EXPECT_EQ(screen->oldPwdFld() != nullptr, c.stored);
        // The third row is the old password, present only when there is one to replace.
        EXPECT_EQ(table().numberOfRowsInSection(PasswordSettingViewController::FieldsSection), c.stored ? 3 : 2);
        // Without a password the new fields wait for the switch, and say so.
        for (const auto& field : { screen->pwdFld(), screen->confirmFld() }) {
            EXPECT_EQ(field->isUserInteractionEnabled(), c.stored);
            EXPECT_EQ(field->placeholder(), c.stored ? "" : L("Turn Enable on first"));
        }
        // The old field is null in the cases without a stored password, hence the test inside the
        // loop.
        for (const auto& field : { screen->oldPwdFld(), screen->pwdFld(), screen->confirmFld() }) {
            if (field) {
                EXPECT_TRUE(field->secureTextEntry);
                EXPECT_EQ(field->returnKeyType, UIReturnKeyType::Done);
            }
        }
        auto firstField = cellAt(PasswordSettingViewController::FieldsSection, 0);
        ASSERT_TRUE(firstField);
        // The old password comes first when it is asked for and moves the new one down a row. The
        // colon is the full-width one, added outside the translated text.
        EXPECT_EQ(firstField->textLabel()->text(), L(c.stored ? "Old password" : "Startup password") + "：");

        // Pink confirms with a skinned button, the others with the row.
        auto confirmCell = cellAt(PasswordSettingViewController::ConfirmSection, 0);
        ASSERT_TRUE(confirmCell);
        // Stays null when the cell holds no button, which is what the skins other than Pink must
        // show.
        std::shared_ptr<UIButton> button;
        for (const auto& view : confirmCell->contentView()->subviews()) {
            if (auto found = std::dynamic_pointer_cast<UIButton>(view))
                button = found;
        }
        EXPECT_EQ(button != nullptr, c.skin == 2);
        EXPECT_EQ(confirmCell->textLabel()->text(), c.skin == 2 ? "" : L("Confirm"));
        // Looking up the confirm cell scrolled the table, so it goes back to the top for the
        // screenshot and the text check.
        table().scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0), UITableViewScrollPosition::Top, false);
        skins.settle();
        test::writeScreenshot(skins.host(), c.screenshot);
        // The switch's row, the fields' names and the confirmation.
        EXPECT_GE(test::expectAllTextReadable(skins.host(), *screen->view()), c.stored ? 5 : 4);
    }
}

TEST_F(PasswordSettings, TheTableMakesRoomForTheKeyboardAndShowsEveryRowAgainOnceItCloses)
{
    enum class Close { returnKey, escape };
    struct Case {
        const char* name;
        Close close;
        int skin;
    };
    const Case cases[] = {
        { "return key, white", Close::returnKey, 0 },
        { "escape, brown", Close::escape, 1 },
        { "return key, pink", Close::returnKey, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().removeObjectForKey(kKey);
        app->setSkinIndex(c.skin);
        open();
        // Nothing is stored, so this turns the switch on, which enables the new fields and moves
        // the focus to the first of them.
        tapSwitch();
        EXPECT_TRUE(screen->pwdFld()->isFirstResponder()) << "switching on asks for the new password";
        EXPECT_EQ(table().frame(), PasswordSettingViewController::kTableFrameWithKeyboard);
        // The full table is 402 high, so it gives up 216 to the keyboard.
        EXPECT_EQ(table().frame().size.height, 186);
        // Both passwords typed, the lower field last, as a user does: the
        // table scrolls it above the keys.
        typeInto(screen->pwdFld(), "abc");
        typeInto(screen->confirmFld(), "abc");
        // Shows that the table really scrolled for the lower field. Without this the check for an
        // offset of zero after closing would prove nothing.
        EXPECT_GT(table().contentOffset().y, 0);
        if (c.close == Close::returnKey)
            skins.host().pressReturn();
        else
            skins.host().pressEscape();
        skins.settle();
        EXPECT_FALSE(screen->confirmFld()->isFirstResponder());
        // From 58 down 402 points ends at 460, the whole room below the header again.
        EXPECT_EQ(table().frame().size.height, 402);
        EXPECT_EQ(table().frame().origin.y, 58);
        // The rows fit the full table: none stays scrolled away under the
        // header, the switch's row the first in sight.
        EXPECT_LE(table().contentOffset().y, 0);
        auto switchRow = table().cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, PasswordSettingViewController::SwitchSection));
        ASSERT_TRUE(switchRow);
        const CGRect inWindow = switchRow->convertRectToView(switchRow->bounds(), &skins.window());
        EXPECT_GE(inWindow.origin.y, table().frame().origin.y);
        // Having a cell for the row is not enough; the switch itself must be on view.
        EXPECT_TRUE(HeadlessHost::isVisible(*screen->cSwitch()));
        navigation->popToRootViewControllerAnimated(false);
        skins.settle();
    }
    app->setSkinIndex(0);
}

TEST_F(PasswordSettings, TurningItOffBringsConfirmAboveTheKeyboardInEverySkin)
{
    for (const auto& skin : test::kAllSkins) {
        SCOPED_TRACE(skin.name);
        // Stored anew in each pass, because confirming at the end of the pass removes it.
        storePassword("1234");
        app->setSkinIndex(skin.skin);
        open();
        // A stored password means that the switch starts on, so this tap turns it off.
        tapSwitch();
        ASSERT_TRUE(screen->oldPwdFld()->isFirstResponder()) << "switching off asks for the old password";
        ASSERT_TRUE(skins.window().keyboard() && skins.window().keyboard()->isShown());
        // The keyboard stands at the bottom of the window, so its upper edge is the window's
        // height less its own.
        const CGFloat keysTop = skins.window().bounds().size.height - UIKeyboard::kHeight;
        // The confirm row as the screen shows it now: the button in Pink,
        // the row in the other skins; nothing scrolls it by hand.
        auto row = table().cellForRowAtIndexPath(
            NSIndexPath::indexPathForRow(0, PasswordSettingViewController::ConfirmSection));
        ASSERT_TRUE(row) << "the confirm row is laid out";
        std::shared_ptr<UIView> confirm = row;
        for (const auto& view : row->contentView()->subviews()) {
            if (std::dynamic_pointer_cast<UIButton>(view))
                confirm = view;
        }
        for (const UIView* reached :
            { static_cast<const UIView*>(screen->oldPwdFld().get()), static_cast<const UIView*>(confirm.get()) }) {
            const CGRect inWindow = reached->convertRectToView(reached->bounds(), &skins.window());
            // Two coordinate systems are needed: the keyboard is placed in the window, while the
            // top of the visible part of the table is the origin of its bounds, which moves with
            // scrolling.
            const CGRect inTable = reached->convertRectToView(reached->bounds(), &table());
            // Enough of it to read and tap: the height of a touch target.
            EXPECT_LE(std::min(CGRectGetMaxY(inWindow), inWindow.origin.y + 44), keysTop) << "above the keyboard";
            EXPECT_GE(inTable.origin.y, table().bounds().origin.y) << "not scrolled away";
        }
        if (skin.skin == 1)
            test::writeScreenshot(skins.host(), "password_off_keyboard_brown.png");
        // The old password field still has the focus, so the text goes there without another tap.
        skins.host().type("1234");
        // Tapped with the keyboard still up, since reaching the button past it is the point of the
        // test. The stored password disappears only if the tap arrives and the old password is
        // accepted.
        skins.host().tap(*confirm);
        skins.settle();
        EXPECT_FALSE(stored()) << "the tap reached 确定, not the keyboard";
        for (const auto& alert : skins.host().findAll<UIAlertView>()) {
            // An alert already put away can still be found, so only visible ones are dismissed.
            if (alert->isVisible())
                alert->dismissWithClickedButtonIndex(0, false);
        }
        navigation->popToRootViewControllerAnimated(false);
        skins.settle();
    }
}
}

}
