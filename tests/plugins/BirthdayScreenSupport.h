/*
 * Drives the birthday detail screen for tests: the constructor puts a navigation stack into the
 * window, open() pushes an editor for one birthday, and the tap and typing helpers act on views
 * through the world's host. Work a push, tap or keystroke sets off is settled before the helper
 * returns, so a test can check its result at once. Rows come from stored(), which writes through
 * the default data manager.
 */
#pragma once

#include "platform/foundation/NSThread.h"
#include "platform/kits/Analytics.h"
#include "platform/kits/LocalNotifications.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/birthday/BirthdayDetailViewController.h"
#include "plugins/data/PluginDataManager.h"
#include "tests/plugins/BirthdayTestDates.h"
#include "tests/views/CalendarViewsTestSupport.h"
#include "tests/support/ViewSearch.h"

#include <memory>
#include <string>
#include <vector>

namespace daymark::test {

// 2013-03-10 10:00 in Beijing: lunar 2013 正月廿九.
constexpr double kMarch10th2013 = 1362880800.0;

// The birthday screens over a root screen of a navigation stack, in the
// calendar world of 10 March 2013, with analytics recorded.
class BirthdayScreens {
public:
    BirthdayScreens()
    {
        // The recorder goes in before any view controller exists, so events from the first screen
        // on reach it.
        w.world().setService<Analytics>(analytics);
        navigation = UINavigationController::initWithRootViewController(std::make_shared<UIViewController>());
        navigation->setNavigationBarHidden(true, false);
        w.window().setRootViewController(navigation);
        w.settle();
    }

    // Replaces the editor held before; editorShown() and typeName() work on the one opened last,
    // and typeName() needs one to be open.
    std::shared_ptr<BirthdayDetailViewController> open(std::shared_ptr<Birthday> birthday)
    {
        editor = std::make_shared<BirthdayDetailViewController>();
        editor->setBirthday(std::move(birthday));
        navigation->pushViewController(editor, false);
        w.settle();
        return editor;
    }
    bool editorShown() const { return navigation->topViewController() == editor; }

    void tap(const UIView& view)
    {
        w.host().tap(view);
        w.settle();
    }
    // Taps the button of that title inside a view (an alert, a sheet).
    bool tapIn(const UIView& container, const std::string& title)
    {
        // A missing title taps nothing and answers false, so the caller can assert on it.
        auto* button = test::buttonTitled(container, title);
        if (button)
            tap(*button);
        return button != nullptr;
    }
    void typeName(const std::string& name)
    {
        // The tap comes first so that the field has the focus when the text is typed.
        tap(*editor->nameTextField());
        w.host().type(name);
        w.settle();
    }

    // A stored birthday with reminders of those minutes.
    std::shared_ptr<Birthday> stored(const char* name, NSDate born, const char* type = "S", bool ignoreYear = false,
        const char* syncState = "N", std::vector<std::int32_t> minutes = { 0, 1440 })
    {
        auto birthday = birthdayOn(born, type, ignoreYear);
        birthday->name = name;
        birthday->syncState = syncState;
        birthday->note = "蛋糕";
        // A new Birthday already carries a reminder; without clearing, it would be added to the
        // requested minutes.
        birthday->alarms.clear();
        for (auto minute : minutes)
            birthday->alarms.push_back(BirthdayAlarm::alarmWithBeforeMinute(minute));
        EXPECT_TRUE(manager().createBirthday(*birthday)) << name;
        // The record is read back by the id the insert gave it, so the screen starts from what the
        // table holds.
        return manager().findFullBirthdayById(birthday->ID);
    }
    PluginDataManager& manager() { return PluginDataManager::defaultManager(); }
    void sql(const std::string& statement, const SqlArguments& arguments = {})
    {
        manager().dbManager().inDatabase(
            [&](SqliteDatabase& db) { EXPECT_TRUE(db.executeUpdate(statement, arguments)) << statement; });
    }

    // The reminders scheduled once the registration threads have ended.
    std::vector<std::shared_ptr<UILocalNotification>> notifications()
    {
        joinTrackedThreads();
        return LocalNotificationCenter::shared().scheduledLocalNotifications();
    }

    // Declared first, so the world is built before the objects below and destroyed after them.
    test::CalendarWorld w { kMarch10th2013 };
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<BirthdayDetailViewController> editor;
};

}
