#include "app/AppAlerts.h"

#include "app/UserStores.h"

#include "Library/CalendarLib/DatabaseManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaultsNotifications.h"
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

namespace {

// What the user is told of one repair of a store: what became of the
// damaged file and of the data in it, and what the next sync can still
// bring back (only what had been synced before). Each store by its own
// name.
std::string repairMessage(const DatabaseRepair& repair)
{
    const bool plugins = repair.fileName == DatabaseManager::kPluginsFile;
    const std::string store = userStoreName(repair.fileName);
    // The file's name has no place to break: a line of its own.
    const std::string kept = "损坏的文件已另存为：\n" + lastPathComponent(repair.keptAs) + "\n";
    switch (repair.outcome) {
    case DatabaseRepair::Outcome::LeftInPlace:
        return store + "已损坏，但无法修复（磁盘可能已满或设置无法保存），数据库未作任何改动。"
               "请腾出存储空间后重新启动。";
    case DatabaseRepair::Outcome::Unchecked:
        return store + "无法完成检查（磁盘可能已满），数据库未作任何改动。请腾出存储空间后重新启动。";
    case DatabaseRepair::Outcome::NoPackageCopy:
        return store + "已损坏，且无法建立新的数据库（磁盘可能已满）。" + kept + "请腾出存储空间后重新启动。";
    case DatabaseRepair::Outcome::LogSetAside:
        return store + "旁的日志文件" + (repair.foreignLog ? "不属于它" : "已损坏") + "，已连同数据库另存为：\n"
            + lastPathComponent(repair.keptAs) + "\n"
            + (repair.foreignLog ? "数据库本身完好，没有写入日志中的任何内容。"
                                 : repair.salvaged ? "日志中仍然完好的记录已写回数据库。"
                                                   : "日志中的记录无法读取，数据库保持原样。");
    case DatabaseRepair::Outcome::Replaced:
        break;
    }
    // Counts only of what was read from the damaged file; "cannot be read"
    // only when it was read and held nothing.
    const int foundRows = plugins ? repair.otherRows : repair.schedules + repair.notes + repair.calendars;
    std::string found = "已从初始数据重新开始。";
    if (repair.salvaged && foundRows == 0)
        found = "其中的数据无法读取，已从初始数据重新开始。";
    else if (repair.salvaged && plugins)
        found = "已从中找回 " + std::to_string(repair.otherRows) + " 条记录，未同步的生日会在下次同步时上传。";
    else if (repair.salvaged)
        found = "已从中找回 " + std::to_string(repair.schedules) + " 个日程、" + std::to_string(repair.notes)
            + " 条待办和 " + std::to_string(repair.calendars) + " 个日历"
            + (repair.partial > 0 ? "（其中 " + std::to_string(repair.partial) + " 条只找回了部分内容）" : "")
            + "，未同步的修改会在下次同步时上传。";
    // Rows found whose data broke before a column that identifies them:
    // never counted as found, and never passed over in silence, whatever
    // their table.
    if (plugins && repair.salvaged && repair.lost + repair.otherLost > 0)
        found += "有 " + std::to_string(repair.lost + repair.otherLost) + " 条生日、车辆或提醒记录已损坏，无法找回。";
    if (!plugins && repair.salvaged && repair.lost > 0)
        found += "有 " + std::to_string(repair.lost) + " 条日程、待办或日历已损坏，无法找回。";
    if (!plugins && repair.salvaged && repair.otherLost > 0)
        found += "另有 " + std::to_string(repair.otherLost) + " 条提醒、例外或共享记录已损坏，无法找回。";
    if (plugins)
        return store + "已损坏，" + found + kept + "登录后下次同步时，将从服务器取回已同步过的生日。";
    return store + "已损坏，" + found + kept + "登录后下次同步时，将从服务器取回已同步过的日程、日历和待办。";
}

}

std::vector<std::shared_ptr<UIAlertView>> showDatabaseRepairAlerts()
{
    std::vector<std::shared_ptr<UIAlertView>> shown;
    for (const DatabaseRepair& repair : DatabaseManager::takeRepairs()) {
        const char* title = repair.outcome == DatabaseRepair::Outcome::Unchecked ? "数据无法检查"
            : repair.outcome == DatabaseRepair::Outcome::LogSetAside          ? "数据库日志已另存"
                                                                              : "数据已损坏";
        auto alert = UIAlertView::initWithTitle(title, repairMessage(repair), nullptr, "确定");
        alert->show();
        shown.push_back(std::move(alert));
    }
    return shown;
}

void installSettingsFailureAlert()
{
    // One observer in a world, however often the application launches in it.
    static const char owner = 0;
    NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
    center.removeObserver(&owner, kUserDefaultsWriteFailedNotification);
    auto shown = std::make_shared<std::weak_ptr<UIAlertView>>();
    center.addObserver(&owner, kUserDefaultsWriteFailedNotification, [shown](const NSNotification&) {
        if (auto alert = shown->lock(); alert && alert->isVisible())
            return;
        auto alert = UIAlertView::initWithTitle("设置没有保存",
            "设置文件无法写入（磁盘可能已满，或文件夹是只读的），刚才的更改在重新启动后不会保留。"
            "请腾出存储空间后再改一次。",
            nullptr, "确定");
        alert->show();
        *shown = alert;
    });
}

void installOutsideURLOpeners()
{
    URLOpener::shared().setConfirmation(alertConfirmation());
    UIWebView::setDefaultOutsideURLOpener([](const std::string& url) { URLOpener::shared().openConfirmedURL(url); });
}

}
