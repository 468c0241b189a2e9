/*
 * Drives the note settings screen through taps and keys in the launched application and checks
 * both what it shows and what it stores in the user defaults. Each test opens the screen by
 * pushing it on the navigation controller, and the tests that open it more than once pop it in
 * between. After an action that moves or animates something, the clock is advanced before the
 * layout is read. The two switches are stored under "disable" keys, so a switch that is on
 * corresponds to a stored false.
 */
#include "notes/NoteSettingViewController.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UINavigationController.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/Screenshots.h"

namespace daymark {
namespace {

constexpr const char* kDays = NoteSettingViewController::kRecentNoteDaysKey;

class NoteSettingsScreenTest : public test::LaunchedAppTest {
protected:
    NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

    // Pushed by its class name, as the settings screen does.
    std::shared_ptr<NoteSettingViewController> open()
    {
        auto screen = std::dynamic_pointer_cast<NoteSettingViewController>(
            ViewControllerRegistry::shared().controllerWithClassName("NoteSettingViewController"));
        EXPECT_TRUE(screen);
        if (!screen)
            return nullptr;
        app().navigationController()->pushViewController(screen, false);
        settle();
        return screen;
    }

    void close()
    {
        app().navigationController()->popViewControllerAnimated(false);
        settle();
    }

    void settle() { host().advanceClock(1); }

    // Types into the days field, replacing its text.
    void typeDays(NoteSettingViewController& screen, const std::string& text)
    {
        // The tap must come first, because the keys go to the focused field: the loop ends only
        // once backspaces have emptied it.
        host().tap(*screen.dayLimitFld());
        while (!screen.dayLimitFld()->text().empty())
            host().pressBackspace();
        host().type(text);
    }

    // Being in a window is not enough; the view must also be visible there.
    bool onScreen(const UIView& view) { return view.window() && HeadlessHost::isVisible(view); }
};

TEST_F(NoteSettingsScreenTest, AFirstOpeningShowsAndStoresThreeDays)
{
    // With the key gone, opening the screen has to supply the default itself. The test expects 3
    // in the field and also in the defaults, so the value is written on opening and not merely
    // displayed.
    defaults().removeObjectForKey(kDays);
    auto screen = open();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->dayLimitFld()->text(), "3");
    EXPECT_EQ(defaults().integerForKey(kDays), 3);
    EXPECT_TRUE(screen->todaySwitch()->isOn());
    EXPECT_TRUE(screen->recentSwitch()->isOn());
    EXPECT_EQ(screen->navTableVw()->numberOfSections(), 2);
    EXPECT_TRUE(onScreen(*screen->dayLimitFld()));
}

TEST_F(NoteSettingsScreenTest, TheSwitchesAreStoredAtOnceAndTheRecentOneTakesTheDaysAway)
{
    auto screen = open();
    ASSERT_TRUE(screen);
    host().tap(*screen->recentSwitch());
    EXPECT_TRUE(defaults().boolForKey(NoteSettingViewController::kDisableRecentNoteKey));
    // Turning the recent notes off removes the section that holds the days field, leaving one;
    // turning them on again brings it back.
    EXPECT_EQ(screen->navTableVw()->numberOfSections(), 1);
    EXPECT_FALSE(onScreen(*screen->dayLimitFld()));
    EXPECT_FALSE(defaults().boolForKey(NoteSettingViewController::kDisableImportantNoteKey));

    host().tap(*screen->todaySwitch());
    EXPECT_TRUE(defaults().boolForKey(NoteSettingViewController::kDisableImportantNoteKey));

    host().tap(*screen->recentSwitch());
    EXPECT_FALSE(defaults().boolForKey(NoteSettingViewController::kDisableRecentNoteKey));
    EXPECT_EQ(screen->navTableVw()->numberOfSections(), 2);
    EXPECT_TRUE(onScreen(*screen->dayLimitFld()));

    // A new opening shows what was stored.
    close();
    screen = open();
    // The first switch was tapped once and the other twice, so the reopened screen must show one
    // off and one on.
    EXPECT_FALSE(screen->todaySwitch()->isOn());
    EXPECT_TRUE(screen->recentSwitch()->isOn());
}

TEST_F(NoteSettingsScreenTest, DaysFromOneToNinetyNineAreStoredOnTheReturnKeyOnly)
{
    struct Case {
        std::string name;
        std::string typed;
        bool pressReturn;
        std::int64_t stored;
        bool refused;
    };
    // Both ends of the range are tried with their neighbours: 1 and 99 are stored, 0 and 100
    // refused. The last case types a valid number but never presses return, so it must not be
    // stored either.
    const std::vector<Case> cases {
        { "99", "99", true, 99, false },
        { "1", "1", true, 1, false },
        { "100", "100", true, 5, true },
        { "0", "0", true, 5, true },
        { "negative", "-1", true, 5, true },
        { "not a number", "x", true, 5, true },
        { "left without return", "42", false, 5, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 5 is typed in none of the cases, so finding it afterwards proves that the stored value
        // was left alone.
        defaults().setInteger(5, kDays);
        auto screen = open();
        ASSERT_TRUE(screen);
        typeDays(*screen, c.typed);
        settle();
        EXPECT_EQ(screen->navTableVw()->frame(), NoteSettingViewController::kTableFrameWithKeyboard);
        if (c.pressReturn)
            host().pressReturn();
        EXPECT_EQ(defaults().integerForKey(kDays), c.stored);
        if (c.refused) {
            ASSERT_TRUE(screen->shownAlert());
            EXPECT_TRUE(screen->shownAlert()->isVisible());
            EXPECT_EQ(screen->shownAlert()->title(), NSLocalizedString("Warning", ""));
            EXPECT_EQ(screen->shownAlert()->message(),
                NSLocalizedString("Days limit must be a number and between 1-99", ""));
            // Dismissing the warning must return the user to the field with the keyboard up, so
            // the table keeps its shortened frame.
            screen->shownAlert()->dismissWithClickedButtonIndex(0, false);
            settle();
            EXPECT_FALSE(screen->shownAlert());
            EXPECT_TRUE(screen->dayLimitFld()->isFirstResponder()) << "the keyboard comes back";
            EXPECT_EQ(screen->navTableVw()->frame(), NoteSettingViewController::kTableFrameWithKeyboard);
        } else if (c.pressReturn) {
            EXPECT_FALSE(screen->shownAlert());
            EXPECT_FALSE(screen->dayLimitFld()->isFirstResponder());
            // The field gives up focus at once, but the table's full frame is checked only after
            // the clock has moved on.
            settle();
            EXPECT_EQ(screen->navTableVw()->frame(), NoteSettingViewController::kTableFrame);
        }
        close();
        // Checked again because leaving the screen must not store the typed text: after "42"
        // without return the value is still 5.
        EXPECT_EQ(defaults().integerForKey(kDays), c.stored);
        screen = open();
        // The reopened field shows the stored number and not what was typed last, so "5" after a
        // refused "100".
        EXPECT_EQ(screen->dayLimitFld()->text(), std::to_string(c.stored));
        close();
    }
}

TEST_F(NoteSettingsScreenTest, Screenshots)
{
    struct Case {
        std::string name;
        int skin;
        bool recentOff;
    };
    const std::vector<Case> cases {
        { "note_settings_on_white", 0, false },
        { "note_settings_off_white", 0, true },
        { "note_settings_on_pink", 2, false },
        { "note_settings_off_pink", 2, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app().setSkinIndex(c.skin);
        // Set before the screen is opened, since the screen takes its switches and sections from
        // the defaults when it opens.
        defaults().setBool(c.recentOff, NoteSettingViewController::kDisableRecentNoteKey);
        auto screen = open();
        ASSERT_TRUE(screen);
        EXPECT_FALSE(test::writeScreenshot(host(), c.name + ".png").empty());
        close();
    }
    app().setSkinIndex(0);
}

}
}
