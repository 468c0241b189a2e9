#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/OrderedWrites.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class World;

// The sound name that asks for the platform's default alert sound.
inline const std::string UILocalNotificationDefaultSoundName = "UILocalNotificationDefaultSoundName";

// One local notification: when it fires, what it says and plays, and the
// user information that tells its owner which alarm it is.
class UILocalNotification {
public:
    // None: the notification never fires.
    std::optional<NSDate> fireDate;
    // The zone the repeats are counted in; none: the device's zone.
    std::optional<std::string> timeZone;
    std::string alertBody;
    std::string alertAction;
    // A calendar unit (NSCalendarUnit) to repeat by; 0 fires once.
    unsigned repeatInterval { 0 };
    // The calendar the repeats are counted in (NSGregorianCalendar,
    // NSChineseCalendar); none: Gregorian.
    std::optional<std::string> repeatCalendar;
    std::optional<std::string> soundName;
    // 0 leaves the application's badge as it is.
    int applicationIconBadgeNumber { 0 };
    ValueDictionary userInfo;

    bool operator==(const UILocalNotification&) const = default;

    // The notification's fields as a dictionary and back (the kept
    // schedule); fromDictionary answers nullptr for anything malformed.
    Value dictionary() const;
    static std::shared_ptr<UILocalNotification> fromDictionary(const Value& dictionary);
};

using UILocalNotificationList = std::vector<std::shared_ptr<UILocalNotification>>;

// How repeats by year or month are counted in a calendar other than the
// Gregorian one: the k-th (k >= 1) repetition of the fire date, at its time
// of day in the zone, or none when that repetition does not exist (and is
// skipped). The calendar library installs the lunar calendar's rule from
// its own tables; a calendar without a rule repeats as ICU counts it.
// Repeats by day, week or shorter are the same in every calendar.
using RepeatCalendarRule = std::function<std::optional<NSDate>(NSDate fire, unsigned unit, int k, const NSTimeZone& zone)>;
void setRepeatCalendarRule(const std::string& calendar, RepeatCalendarRule rule);

// The date after `after` on which a repeating notification fires next,
// counted from its fire date by its repeat interval in its calendar and
// zone; none for a notification that does not repeat (or by a unit that
// cannot be repeated).
std::optional<NSDate> nextFireDateOfLocalNotification(const UILocalNotification& notification, NSDate after);

// The application's local notifications: scheduled, listed and cancelled
// from any thread, kept in "Library/local_notifications.json" of the home
// so that a later run lists (and cancels) what an earlier one scheduled,
// and fired on the main run loop when due (by the world's clock). A fired
// notification reaches the application delegate's local-notification hook
// and the desktop presenter, when one is set; one that repeats then waits
// for its next date, any other is gone from the schedule.
class LocalNotificationCenter {
public:
    static constexpr const char* scheduleFile = "Library/local_notifications.json";

    using Presenter = std::function<void(const UILocalNotification&)>;

    explicit LocalNotificationCenter(World& world);
    ~LocalNotificationCenter();
    LocalNotificationCenter(const LocalNotificationCenter&) = delete;
    LocalNotificationCenter& operator=(const LocalNotificationCenter&) = delete;

    static LocalNotificationCenter& shared();

    // Keeps a copy; later changes to the caller's object change nothing. A
    // notification without a fire date is not scheduled.
    void scheduleLocalNotification(const std::shared_ptr<UILocalNotification>& notification);
    // Copies, in the order they were scheduled.
    UILocalNotificationList scheduledLocalNotifications() const;
    // Cancels the scheduled notification equal to this one.
    void cancelLocalNotification(const std::shared_ptr<UILocalNotification>& notification);
    // Cancels every scheduled notification that `matches` (called under the
    // center's lock: it must not call back into the center), in place and
    // in one pass, without copying the schedule; answers how many went.
    std::size_t cancelLocalNotificationsWhere(const std::function<bool(const UILocalNotification&)>& matches);
    void cancelAllLocalNotifications();

    // How a fired notification is shown outside the program (the app's
    // desktop notification); none by default.
    void setDesktopPresenter(Presenter presenter);

    // Writes the schedule now. Changes are otherwise written on the main
    // loop's next turn and when the world shuts down.
    void synchronize();

    // Seams for tests that interleave two writes of the schedule.
    void setWriteHooks(OrderedWrites::Hooks hooks);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// The app's presenter: the desktop's notification through notify-send
// when it is installed, nothing when it is not.
LocalNotificationCenter::Presenter desktopNotificationPresenter(std::string title);
// The program and arguments it starts. The body of a desktop notification
// is markup: the alert text (a schedule's title, which a shared schedule
// brings from anyone) goes in escaped, so that it shows as written.
std::vector<std::string> desktopNotificationArguments(
    const std::string& title, const UILocalNotification& notification);

}
