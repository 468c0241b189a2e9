#include "app/AppAlerts.h"

#include "Library/CalendarLib/DatabaseManager.h"
#include "platform/foundation/Paths.h"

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

std::vector<std::shared_ptr<UIAlertView>> showDatabaseRepairAlerts()
{
    std::vector<std::shared_ptr<UIAlertView>> shown;
    for (const DatabaseRepair& repair : DatabaseManager::takeRepairs()) {
        auto alert = UIAlertView::initWithTitle("数据已损坏",
            // The file's name has no place to break: a line of its own.
            "日程数据库已损坏，无法读取，已从初始数据重新开始。损坏的文件已另存为：\n" + lastPathComponent(repair.keptAs)
                + "\n登录后下次同步时，将从服务器重新取回您的日程、日历和待办。",
            nullptr, "确定");
        alert->show();
        shown.push_back(std::move(alert));
    }
    return shown;
}

void installOutsideURLOpeners()
{
    URLOpener::shared().setConfirmation(alertConfirmation());
    UIWebView::setDefaultOutsideURLOpener([](const std::string& url) { URLOpener::shared().openConfirmedURL(url); });
}

}
