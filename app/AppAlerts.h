#pragma once

#include <memory>
#include <vector>

namespace daymark {

class UIAlertView;
class UIApplication;
class UILocalNotification;

// An alarm that fires while the application is in front: the alert "提醒"
// with the notification's text and the one button "确定", which only closes
// it. Notifications without "nid" in their user information are not the
// application's alarms and show nothing; neither does anything while the
// application is not in front (the desktop has shown it). The alert shown,
// or nullptr.
std::shared_ptr<UIAlertView> showLocalNotificationAlert(
    UIApplication& application, const UILocalNotification& notification);

// The main database that the store found damaged at launch and replaced
// with the package's copy: the user is told, with where the damaged file
// was kept and that the next sync brings the data back from the server;
// or that it could not be repaired, or not checked, for want of room. The
// alerts shown (one for each repair since the last call).
std::vector<std::shared_ptr<UIAlertView>> showDatabaseRepairAlerts();

// A write of the user defaults that failed (a setting, the enabled
// plug-ins, the account's state) is said on screen: the alert "设置没有保存"
// with what to do; one at a time, however many writes fail while it shows.
void installSettingsFailureAlert();

// URLs that leave the application go through URLOpener: asked with an
// alert first, then handed to the desktop; web views, which ask on their
// own, hand theirs over directly.
void installOutsideURLOpeners();

}
