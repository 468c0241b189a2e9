/*
 * Drives the app's screens headlessly the way a user would, for tests that then look at views,
 * posted messages or stored records. The constructor sets skin, clock and services before it
 * installs the navigation stack, so the first screen is already built in that state. Push, tap and
 * type each act and then settle, so a test can assert straight after them. Messages from the
 * notification centre collect in one list for the object's whole life, and lookups filter it
 * without clearing it.
 */
#pragma once

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/World.h"
#include "platform/host/HeadlessHost.h"
#include "platform/kits/Analytics.h"
#include "platform/kits/LocalNotifications.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableView.h"
#include "plugins/framework/PluginMessage.h"
#include "tests/plugins/RestrictionTestSupport.h"
#include "tests/shell/SkinTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace daymark::test {

// The driving-restriction screens over a root screen of a navigation stack,
// at a moment of the virtual clock, with the stored rotation unless told
// otherwise, the plug-in bus and analytics recorded.
class CarScreens {
public:
    explicit CarScreens(NSDate now, bool withRule = true, int skin = SkinManager::White)
    {
        skins.app->index = skin;
        dynamic_cast<VirtualClock&>(World::current().clock()).set(now.timeIntervalSince1970());
        World::current().setService<Analytics>(analytics);
        if (withRule)
            storeRotation();
        // Registered before the navigation stack exists, so messages posted while the root screen
        // comes up are recorded too. The lambda holds this object's address, which is also the key
        // for removal; that is why the class can't be copied.
        NSNotificationCenter::defaultCenter().addObserver(
            this, PluginNotificationCenter::kNotificationName, [this](const NSNotification& notification) {
                if (auto message = PluginNotificationCenter::messageOf(notification.userInfo))
                    bus.push_back(message);
            });
        navigation = UINavigationController::initWithRootViewController(std::make_shared<UIViewController>());
        navigation->setNavigationBarHidden(true, false);
        skins.window().setRootViewController(navigation);
        settle();
    }
    ~CarScreens()
    {
        // Threads are joined first, while the members and the observer that they may reach still
        // exist; the observer then goes before the list it writes to is destroyed.
        joinTrackedThreads();
        NSNotificationCenter::defaultCenter().removeObserver(this);
    }
    CarScreens(const CarScreens&) = delete;
    CarScreens& operator=(const CarScreens&) = delete;

    HeadlessHost& ui() { return skins.host(); }
    void settle()
    {
        skins.settle();
        skins.settle();
    }
    void push(std::shared_ptr<UIViewController> screen)
    {
        navigation->pushViewController(std::move(screen), false);
        settle();
    }
    UIViewController* top() const { return navigation->topViewController().get(); }
    void tap(const UIView& view)
    {
        ui().tap(view);
        settle();
    }
    // A field the keyboard covers is out of reach: the user turns the wheel
    // over its table until the field shows, then clicks it.
    void bringIntoView(UITableView& table, const UIView& field)
    {
        const CGRect shown = table.convertRectToView(table.bounds(), nullptr);
        // The check comes before the scroll, so a field already in view moves nothing. Every notch
        // goes the same way, and a field counts only when its top and bottom both fit: in a table
        // shown from 0 to 200, a field from 170 to 214 needs another notch.
        for (int notch = 0; notch < 20; ++notch) {
            // A field without a window has no place on screen yet, so it is scrolled for without
            // being measured.
            if (field.window()) {
                const CGRect at = field.convertRectToView(field.bounds(), nullptr);
                if (at.origin.y >= shown.origin.y && CGRectGetMaxY(at) <= CGRectGetMaxY(shown))
                    return;
            }
            ui().scroll(CGPointMake(CGRectGetMidX(shown), CGRectGetMidY(shown)), 0, 40);
            settle();
        }
        ADD_FAILURE() << "the field never came into view";
    }
    void type(const std::string& text)
    {
        ui().type(text);
        settle();
    }
    // Taps the button of that title inside a view (an alert, a sheet).
    bool tapIn(const UIView& container, const std::string& title)
    {
        for (const auto& child : container.subviews()) {
            auto* button = dynamic_cast<UIButton*>(child.get());
            if (button && button->currentTitle() == title && HeadlessHost::isVisible(*button)) {
                // Returns at once, because the tap may have changed the subviews this loop is
                // walking.
                tap(*button);
                return true;
            }
            if (tapIn(*child, title))
                return true;
        }
        return false;
    }
    std::shared_ptr<UIAlertView> alert()
    {
        for (const auto& shown : ui().findAll<UIAlertView>()) {
            if (HeadlessHost::isVisible(*shown))
                return shown;
        }
        return nullptr;
    }
    // The plug-in messages of that event posted so far.
    std::vector<std::shared_ptr<PluginMessage>> posted(std::int32_t eventType) const
    {
        std::vector<std::shared_ptr<PluginMessage>> found;
        for (const auto& message : bus) {
            if (message->eventType == eventType)
                found.push_back(message);
        }
        return found;
    }
    // The reminders scheduled once the registration threads have ended.
    std::vector<std::shared_ptr<UILocalNotification>> notifications()
    {
        joinTrackedThreads();
        return LocalNotificationCenter::shared().scheduledLocalNotifications();
    }
    PluginDataManager& manager() { return PluginDataManager::defaultManager(); }
    // A stored car, read back with its reminders.
    std::shared_ptr<CarInformation> stored(const std::string& name, const std::string& plate, std::int32_t icon = 1,
        std::vector<std::int32_t> minutes = { 1440 })
    {
        auto car = carOf(plate, std::move(minutes));
        car->description = name;
        car->iconId = icon;
        car->showInCalendar = true;
        EXPECT_TRUE(manager().createCar(*car)) << name;
        // createCar puts the new id into car; matching on it finds this row even if another car
        // has the same name or plate.
        for (const auto& read : manager().listAllCars()) {
            if (read->carId == car->carId)
                return read;
        }
        return nullptr;
    }
    void sql(const std::string& statement)
    {
        manager().dbManager().inDatabase(
            [&](SqliteDatabase& db) { EXPECT_TRUE(db.executeUpdate(statement, {})) << statement; });
    }

    // Declared first, so it is built before the other members and destroyed after them.
    SkinWorld skins;
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::vector<std::shared_ptr<PluginMessage>> bus;
    std::shared_ptr<UINavigationController> navigation;
};

}
