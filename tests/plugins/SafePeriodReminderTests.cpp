/*
 * Checks which local notifications the safe-period switches lead to, and that they are replaced or
 * removed when switches or data change. A cycle is stored, the switches are set through
 * PluginDataManager or on the screen, and PluginAlarmManager turns both into scheduled
 * notifications. The reminders function reads these back as ids with fire dates, and at9 builds
 * the expected pairs. The record has to be stored before the switches, since without it an update
 * of them is refused.
 */
#include "platform/kits/LocalNotifications.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/data/PluginAlarmManager.h"
#include "plugins/safe_period/SafePeriodPluginSettingViewController.h"
#include "plugins/safe_period/SafePeriodSettingViewController.h"
#include "plugins/safe_period/SafePeriodViewController.h"
#include "tests/plugins/SafePeriodScreenSupport.h"

#include <gtest/gtest.h>

#include <utility>

namespace daymark {
namespace {

using test::localTime;
using test::SafePeriodScreens;
using Alarms = PluginDataManager::SafePeriodAlarms;

// The scheduled safe-period reminders: (nid, fire date), in order.
std::vector<std::pair<std::string, NSDate>> reminders()
{
    std::vector<std::pair<std::string, NSDate>> found;
    for (const auto& n : LocalNotificationCenter::shared().scheduledLocalNotifications()) {
        // Notifications without a nid, or with one of another prefix, are skipped, so reminders of
        // other plugins do not disturb the comparison.
        auto nid = n->userInfo.find("nid");
        if (nid != n->userInfo.end() && nid->second.stringValue().starts_with(PluginAlarmManager::kSafePeriodNidPrefix))
            found.emplace_back(nid->second.stringValue(), n->fireDate.value_or(NSDate()));
    }
    // Sorted by fire date alone, so two at the same moment would have no fixed order. The dates
    // within an expected list are distinct.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return found;
}

std::pair<std::string, NSDate> at9(const char* kind, int month, int day)
{
    // Pads month and day by hand: at9("menstrual", 7, 29) gives calDaymark-sp-menstrual-20120729,
    // firing on 29 July at 09:00.
    return { std::string("calDaymark-sp-") + kind + "-2012" + (month < 10 ? "0" : "") + std::to_string(month)
            + (day < 10 ? "0" : "") + std::to_string(day),
        localTime(2012, month, day, 9) };
}

// The row-wide button of a settings row.
std::shared_ptr<UIButton> rowButtonOf(const UITableViewCell& cell, int row)
{
    // The checkbox is itself a UIButton, so it has to be ruled out by type and not by its tag.
    for (const auto& view : cell.contentView()->subviews())
        if (auto button = std::dynamic_pointer_cast<UIButton>(view);
            button && button->tag() == row && !std::dynamic_pointer_cast<CustomCheckbox>(view))
            return button;
    return nullptr;
}

TEST(SafePeriodReminders, EachSwitchSchedulesItsDaysWithinTheNext62Days)
{
    // A 28-day cycle of 5 days from 1 July; today is 15 July at 10:00, so
    // today's own 09:00 has passed and 14 September is the last of the 62 days.
    struct Case {
        const char* name;
        Alarms alarms;
        std::vector<std::pair<std::string, NSDate>> expected;
    };
    // Menstruation starts on 29 July and 26 August, and the next start, 23 September, is too late.
    // Ovulation falls 14 days before a start: 12 August and 9 September, while 15 July at 09:00
    // has passed. The window opens 5 days before ovulation, on 7 August and 4 September, and safe
    // days resume 5 days after it, on 20 July, 17 August and 14 September.
    const Case cases[] = {
        { "menstruation only", { true, false, false, false },
            { at9("menstrual", 7, 29), at9("menstrual", 8, 26) } },
        { "safe days after the window", { false, true, false, false },
            { at9("safe", 7, 20), at9("safe", 8, 17), at9("safe", 9, 14) } },
        { "ovulation window", { false, false, true, false },
            { at9("cyophoria", 8, 7), at9("cyophoria", 9, 4) } },
        { "ovulation day", { false, false, false, true },
            { at9("ovulation", 8, 12), at9("ovulation", 9, 9) } },
        { "none", { false, false, false, false }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SafePeriodScreens s;
        SafePeriodScreens::storeSettings(28, 5, localTime(2012, 7, 1));
        ASSERT_TRUE(PluginDataManager().updateSafePeriodAlarms(c.alarms));
        EXPECT_EQ(PluginDataManager().getSafePeriodAlarms(), c.alarms);
        PluginAlarmManager::registerSafePeriodAlarms();
        EXPECT_EQ(reminders(), c.expected);
    }
}

TEST(SafePeriodReminders, WithoutSettingsNothingIsScheduledOrStored)
{
    SafePeriodScreens s;
    EXPECT_EQ(PluginDataManager().getSafePeriodAlarms(), Alarms {}) << "every switch reads on, as the columns default";
    // There is no record whose switches could be changed, so the update reports false.
    EXPECT_FALSE(PluginDataManager().updateSafePeriodAlarms({ false, false, false, false }));
    // The switches read as on here, so it is the missing record that keeps anything from being
    // scheduled.
    PluginAlarmManager::registerAllPluginAlarms();
    EXPECT_TRUE(reminders().empty());
}

TEST(SafePeriodReminders, TheReminderScreenStoresItsSwitchesAndReplacesTheReminders)
{
    SafePeriodScreens s;
    SafePeriodScreens::storeSettings(28, 5, localTime(2012, 7, 1));
    PluginAlarmManager::registerAllPluginAlarms();
    // The sum of the single-switch cases above: 2 + 3 + 2 + 2.
    EXPECT_EQ(reminders().size(), 9u);
    auto screen = s.push(std::make_shared<SafePeriodAlarmSettingViewController>());
    for (int row = 0; row < 4; ++row)
        EXPECT_TRUE(screen->checkboxAtRow(row)->checked()) << row;
    // Off by the box, by the row button and by the row itself.
    s.tap(*screen->checkboxAtRow(1));
    auto rowButton = rowButtonOf(*screen->cellAtRow(2), 2);
    ASSERT_TRUE(rowButton);
    EXPECT_EQ(rowButton->frame().size.width, 269);
    s.tap(*rowButton);
    screen->tableViewDidSelectRowAtIndexPath(*screen->settingsTableView(), NSIndexPath::indexPathForRow(3, 0));
    s.tap(*screen->backButton());
    EXPECT_EQ(PluginDataManager().getSafePeriodAlarms(), (Alarms { true, false, false, false }));
    // The case does not register the alarms again after the switches change, so the screen itself
    // must have replaced the nine reminders.
    EXPECT_EQ(reminders(), (std::vector { at9("menstrual", 7, 29), at9("menstrual", 8, 26) }));
    // The record itself, which the server receives, is untouched.
    EXPECT_EQ(SafePeriodScreens::stored()->daysOfMenstrualCycle, 28);

    screen = s.push(std::make_shared<SafePeriodAlarmSettingViewController>());
    const bool shown[] = { true, false, false, false };
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(screen->checkboxAtRow(row)->checked(), shown[row]) << row;
}

TEST(SafePeriodReminders, ClearingTheDataLeavesNoRecordNoteOrReminder)
{
    SafePeriodScreens s;
    SafePeriodScreens::storeSettings(28, 5, localTime(2012, 7, 1));
    // Its time defaults to now, which lies within the wide range searched after the clearing.
    SafePeriodNote note;
    ASSERT_TRUE(note.insert());
    PluginAlarmManager::registerSafePeriodAlarms();
    // Makes sure there is something to remove, or the empty list at the end would prove nothing.
    ASSERT_FALSE(reminders().empty());
    auto month = s.push(std::make_shared<SafePeriodViewController>());
    s.tap(*month->menuButton());
    ASSERT_FALSE(month->menuView()->isHidden());
    month->tableViewDidSelectRowAtIndexPath(*month->menuTabelView(), NSIndexPath::indexPathForRow(2, 0));
    s.settle();
    EXPECT_TRUE(month->menuView()->isHidden());
    auto alert = s.shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "确定清空安全期数据？");
    ASSERT_EQ(alert->buttons().size(), 2u);
    // The second button confirms. The record, the note and the reminders are checked only after
    // this tap.
    s.tap(*alert->buttons()[1]);

    EXPECT_FALSE(SafePeriodScreens::stored());
    EXPECT_TRUE(SafePeriodNote::notesFromDate(localTime(2000, 1, 1), localTime(2030, 1, 1)).empty());
    EXPECT_TRUE(reminders().empty());
    const auto messages = s.messages();
    // The message may stand anywhere in the list, as others may have been sent as well.
    EXPECT_NE(std::find(messages.begin(), messages.end(), std::pair<int, std::string>(303, "SafePeriod")), messages.end());
    EXPECT_EQ(s.refreshes.size(), 4u);
    // With the record gone, the user ends up at the first-time settings, as when the month screen
    // is opened with nothing stored.
    auto settings = std::dynamic_pointer_cast<SafePeriodSettingViewController>(s.top());
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->firstTimeSetting);
}

}
}
