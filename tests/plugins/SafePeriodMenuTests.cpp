/*
 * Drives the safe-period settings menu, and the privacy and reminder screens behind it, through
 * simulated taps and direct calls to the table's delegate method. Each case builds a
 * SafePeriodScreens first, then registers the screens, stores a 28-day cycle of 5 days from 1 July
 * 2012 and pushes the screen under test. That order matters, since the screens read the stored
 * record. Outcomes are read from the top of the navigation stack, from the boxes and from the
 * store itself, so a box that merely looks right does not pass.
 */
#include "Library/CalendarLib/DatabaseManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/safe_period/SafePeriodHelpViewController.h"
#include "plugins/safe_period/SafePeriodPeriodSettingViewController.h"
#include "plugins/safe_period/SafePeriodPlugin.h"
#include "plugins/safe_period/SafePeriodPluginSettingViewController.h"
#include "plugins/safe_period/SafePeriodViewController.h"
#include "shell/PasswordSettingViewController.h"
#include "tests/plugins/SafePeriodScreenSupport.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace daymark {
namespace {

using test::localTime;
using test::SafePeriodScreens;

// The screens the menu opens, registered by name for the case only.
struct RegisteredScreens {
    // The registry is shared, so what is added here outlives this object until the destructor
    // removes it. The cases declare this after SafePeriodScreens, so it is destroyed first.
    RegisteredScreens()
    {
        SafePeriodPluginSettingViewController::registerScreen();
        SafePeriodAlarmSettingViewController::registerScreen();
        SafePeriodPeriodSettingViewController::registerScreen();
        SafePeriodPrivacySettingViewController::registerScreen();
        PasswordSettingViewController::registerScreen();
        SafePeriodHelpViewController::registerScreen();
    }
    ~RegisteredScreens()
    {
        // Must name the same classes as the constructor. A screen added there but not here would
        // stay in the shared registry for later cases.
        for (const char* name : { SafePeriodPluginSettingViewController::kClassName,
                 SafePeriodAlarmSettingViewController::kClassName, SafePeriodPeriodSettingViewController::kClassName,
                 SafePeriodPrivacySettingViewController::kClassName, PasswordSettingViewController::kClassName,
                 SafePeriodHelpViewController::kClassName })
            ViewControllerRegistry::shared().unregisterClass(name);
    }
};

std::shared_ptr<UILabel> captionOf(const UITableViewCell& cell)
{
    // Looks at direct subviews of the content view and takes the first label that is not the
    // cell's own textLabel, compared by pointer.
    for (const auto& view : cell.contentView()->subviews())
        if (auto label = std::dynamic_pointer_cast<UILabel>(view); label && label != cell.textLabel())
            return label;
    return nullptr;
}

// Opens the four rows twice, by a tap on the caption and then by selecting the row. Caption and
// row both react, so the risk is a double push, which the stack count catches.
TEST(SafePeriodMenu, CaptionAreaAndRowOpenTheSameScreenOnce)
{
    SafePeriodScreens s;
    RegisteredScreens registered;
    SafePeriodScreens::storeSettings(28, 5, localTime(2012, 7, 1));
    auto menu = s.push(std::make_shared<SafePeriodPluginSettingViewController>());
    struct Case {
        const char* name;
        int row;
        // A reference is enough here, as type_info objects live until the program ends.
        const std::type_info& screen;
    };
    const Case cases[] = {
        { "reminders", 0, typeid(SafePeriodAlarmSettingViewController) },
        { "personal information", 1, typeid(SafePeriodPeriodSettingViewController) },
        { "privacy", 2, typeid(SafePeriodPrivacySettingViewController) },
        { "legend", 3, typeid(SafePeriodHelpViewController) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool byRow : { false, true }) {
            SCOPED_TRACE(byRow ? "row" : "caption");
            if (byRow) {
                // In UIKit, selecting a row from code does not tell the delegate, hence the
                // explicit call that follows. If both opened the screen, the count of 3 below
                // would fail.
                menu->settingsTableView()->selectRowAtIndexPath(NSIndexPath::indexPathForRow(c.row, 0), false,
                    UITableViewScrollPosition::None);
                menu->tableViewDidSelectRowAtIndexPath(*menu->settingsTableView(), NSIndexPath::indexPathForRow(c.row, 0));
                s.settle();
            } else {
                auto cell = menu->cellAtRow(c.row);
                ASSERT_TRUE(cell);
                auto caption = captionOf(*cell);
                ASSERT_TRUE(caption);
                EXPECT_EQ(caption->text(), SafePeriodPluginSettingViewController::rows()[c.row].caption);
                s.tap(*caption);
            }
            // One screen below the menu, the menu itself and the screen just opened. A second push
            // would make it 4.
            ASSERT_EQ(s.navigation->viewControllers().size(), 3u);
            // Applied to a reference to a polymorphic object, typeid gives the dynamic type, so
            // the exact class is compared. A dynamic cast would accept a subclass too.
            auto& top = *s.top();
            EXPECT_TRUE(typeid(top) == c.screen) << typeid(top).name();
            // Brings the menu back to the top, so that the next pass starts from the same depth.
            s.navigation->popViewControllerAnimated(false);
            s.settle();
        }
    }
}

// Runs the trip twice, because a box left checked by the first tap would show up only on return or
// on the next round.
TEST(SafePeriodPrivacy, ThePasswordBoxAlwaysLeadsToThePasswordScreen)
{
    SafePeriodScreens s;
    RegisteredScreens registered;
    SafePeriodScreens::storeSettings(28, 5, localTime(2012, 7, 1));
    auto privacy = s.push(std::make_shared<SafePeriodPrivacySettingViewController>());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto box = privacy->checkboxAtRow(1);
        ASSERT_TRUE(box);
        EXPECT_FALSE(box->checked());
        s.tap(*box);
        ASSERT_TRUE(std::dynamic_pointer_cast<PasswordSettingViewController>(s.top()));
        // Back without a password.
        s.navigation->popViewControllerAnimated(false);
        s.settle();
        // Compares the instance and not just the class: the same privacy screen must come back.
        ASSERT_EQ(s.top(), privacy);
        EXPECT_FALSE(privacy->checkboxAtRow(1)->checked()) << "read again on return";
    }
    // A stored password shows checked on return.
    s.tap(*privacy->checkboxAtRow(1));
    // Written straight to the defaults while the password screen is on top, so the box can learn
    // of it only by reading the key again on return.
    NSUserDefaults::standardUserDefaults().setObject(Value(std::string("1234")), SafePeriodPrivacySettingViewController::kPasswordKey);
    s.navigation->popViewControllerAnimated(false);
    s.settle();
    EXPECT_TRUE(privacy->checkboxAtRow(1)->checked());
}

// A stored cycle that the calendar does not show.
void storeSettingsHiddenFromTheCalendar()
{
    // Stores the normal record first, then reads it back and saves it with the one flag changed.
    SafePeriodScreens::storeSettings(28, 5, localTime(2012, 7, 1));
    auto stored = SafePeriodScreens::stored();
    stored->showInCalendar = false;
    // A failed ASSERT returns from this helper alone. Callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE so that the case stops as well.
    ASSERT_TRUE(stored->save());
}

TEST(SafePeriodPrivacy, TheCalendarBoxIsStoredAtOnceAndHidesTheBar)
{
    SafePeriodScreens s;
    RegisteredScreens registered;
    ASSERT_NO_FATAL_FAILURE(storeSettingsHiddenFromTheCalendar());
    auto shared = std::make_shared<SafePeriodPlugin>();
    SafePeriodPlugin& plugin = *shared;
    // The second day of the five-day menstruation that starts on 1 July. The date has something to
    // show, so a missing bar is due to the flag.
    const NSDate day = localTime(2012, 7, 2);
    EXPECT_FALSE(plugin.pluginBarInfoWithDate(day)) << "off";

    auto privacy = s.push(std::make_shared<SafePeriodPrivacySettingViewController>());
    EXPECT_FALSE(privacy->checkboxAtRow(0)->checked());
    s.tap(*privacy->checkboxAtRow(0));
    // Read from the store while the screen is still open, so saving on the way out would not be
    // enough.
    EXPECT_TRUE(SafePeriodScreens::stored()->showInCalendar);
    ASSERT_TRUE(plugin.pluginBarInfoWithDate(day));
    EXPECT_EQ(plugin.pluginBarInfoWithDate(day)->size(), 1u);

    // Drops what was recorded so far. The comparison after Back is exact in content and order.
    s.refreshes.clear();
    s.tap(*privacy->backButton());
    EXPECT_EQ(s.refreshes, std::vector<std::string>(std::begin(SafePeriodScreens::kRefreshes), std::end(SafePeriodScreens::kRefreshes)));
    // A new screen holds nothing from the old one, so its checked box must come from the stored
    // record.
    privacy = s.push(std::make_shared<SafePeriodPrivacySettingViewController>());
    EXPECT_TRUE(privacy->checkboxAtRow(0)->checked()) << "on after leaving and coming back";

    s.tap(*privacy->checkboxAtRow(0));
    EXPECT_FALSE(SafePeriodScreens::stored()->showInCalendar);
    EXPECT_FALSE(plugin.pluginBarInfoWithDate(day)) << "off again";
}

// A tap anywhere on a row (here on its caption, clear of the box) deselects
// it and turns its box, with the box's own effects.
TEST(SafePeriodPrivacy, ATapOnTheRowTurnsItsBox)
{
    SafePeriodScreens s;
    RegisteredScreens registered;
    ASSERT_NO_FATAL_FAILURE(storeSettingsHiddenFromTheCalendar());
    auto privacy = s.push(std::make_shared<SafePeriodPrivacySettingViewController>());
    // An ASSERT in here leaves the lambda, not the case. Passing a null view to convertRectToView
    // gives window coordinates, which the host's tap takes.
    auto tapCaption = [&](int row) {
        auto cell = privacy->cellAtRow(row);
        ASSERT_TRUE(cell);
        const CGRect caption = cell->textLabel()->convertRectToView(cell->textLabel()->bounds(), nullptr);
        // Guards the premise: the tapped point must lie left of the box, or the tap would hit the
        // box and say nothing about the row.
        ASSERT_LT(caption.origin.x + 20,
            privacy->checkboxAtRow(row)->convertRectToView(privacy->checkboxAtRow(row)->bounds(), nullptr).origin.x);
        s.skins.host().tap(CGPointMake(caption.origin.x + 20, CGRectGetMidY(caption)));
        s.settle();
    };
    tapCaption(0);
    EXPECT_TRUE(privacy->checkboxAtRow(0)->checked());
    EXPECT_TRUE(SafePeriodScreens::stored()->showInCalendar);
    EXPECT_FALSE(privacy->settingsTableView()->indexPathForSelectedRow()) << "deselected";
    tapCaption(0);
    EXPECT_FALSE(privacy->checkboxAtRow(0)->checked());
    EXPECT_FALSE(SafePeriodScreens::stored()->showInCalendar);
    tapCaption(1);
    EXPECT_TRUE(std::dynamic_pointer_cast<PasswordSettingViewController>(s.top())) << "the password row leads on";
}

// Each reminder switch is stored as it is turned: the screen may be left
// in any way. A store that refuses it says so.
TEST(SafePeriodReminders, EachSwitchIsStoredAsItIsTurnedOrSaidNotToBe)
{
    // Both passes build a fresh SafePeriodScreens and differ in the trigger alone.
    for (const bool refused : { false, true }) {
        SCOPED_TRACE(refused ? "the store refuses" : "the store takes it");
        SafePeriodScreens s;
        RegisteredScreens registered;
        SafePeriodScreens::storeSettings(28, 5, localTime(2012, 7, 1));
        if (refused) {
            SqliteDatabase db(World::current().documentsPath() + "/" + DatabaseManager::kPluginsFile);
            ASSERT_TRUE(db.open());
            // A trigger that is not temporary belongs to the database file, so it also acts on
            // connections opened later. ABORT makes an UPDATE of this table fail and undoes it,
            // while reading still works. It is created after the cycle is stored, so that step is
            // not affected.
            ASSERT_TRUE(db.executeUpdate(
                "CREATE TRIGGER refuse BEFORE UPDATE ON safe_period BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        }
        auto reminders = s.push(std::make_shared<SafePeriodAlarmSettingViewController>());
        ASSERT_TRUE(reminders->checkboxAtRow(3));
        EXPECT_TRUE(PluginDataManager().getSafePeriodAlarms().ovulation);
        s.tap(*reminders->checkboxAtRow(3));
        // The switch starts on. A stored tap turns it off, giving false when refused is false. A
        // refused tap leaves the stored value on, giving true when refused is true.
        EXPECT_EQ(PluginDataManager().getSafePeriodAlarms().ovulation, refused) << "stored before leaving";
        // A hidden alert does not count. The result must equal refused, so the warning is also
        // required to stay away when the store takes the change.
        bool said = false;
        for (const auto& alert : s.skins.host().findAll<UIAlertView>())
            said = said || (alert->isVisible() && alert->message().find("设置没有保存") != std::string::npos);
        EXPECT_EQ(said, refused);
    }
}

TEST(SafePeriodMenu, ScreenshotsReadableInEverySkin)
{
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        SafePeriodScreens s(c.skin);
        RegisteredScreens registered;
        // Installed before the first push, so both screens are laid out with Pango's text
        // measurements.
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        SafePeriodScreens::storeSettings(28, 5, localTime(2012, 7, 1));
        s.push(std::make_shared<SafePeriodPluginSettingViewController>());
        s.skins.host().snapshot();
        // The skin's name in the file name keeps one skin's picture from replacing another's.
        EXPECT_FALSE(test::writeScreenshot(s.skins.host(), std::string("safe_period_settings_menu_") + c.name + ".png").empty());
        for (const char* caption : { "提醒设置", "个人信息设置", "隐私密码", "图示说明" })
            test::expectReadable(s.skins.host(), caption);
        s.push(std::make_shared<SafePeriodAlarmSettingViewController>());
        s.skins.host().snapshot();
        EXPECT_FALSE(test::writeScreenshot(s.skins.host(), std::string("safe_period_reminders_") + c.name + ".png").empty());
    }
}

}
}
