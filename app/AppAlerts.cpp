#include "app/AppAlerts.h"

#include "platform/host/UIApplication.h"
#include "platform/kits/LocalNotifications.h"
#include "platform/kits/OpenURL.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIWebView.h"

namespace daymark {

std::shared_ptr<UIAlertView> showLocalNotificationAlert(
    UIApplication& application, const UILocalNotification& notification)
{
    if (!notification.userInfo.count("nid") || application.applicationState() != UIApplicationState::Active)
        return nullptr;
    auto alert = UIAlertView::initWithTitle("提醒", notification.alertBody, nullptr, "确定");
    alert->show();
    return alert;
}

void installOutsideURLOpeners()
{
    URLOpener::shared().setConfirmation(alertConfirmation());
    UIWebView::setDefaultOutsideURLOpener([](const std::string& url) { URLOpener::shared().openConfirmedURL(url); });
}

}
