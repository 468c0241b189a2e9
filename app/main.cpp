#include "app/ActiveManager.h"
#include "app/AppAlerts.h"
#include "app/AppInfo.h"
#include "app/FirstScreen.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/UIApplication.h"
#include "platform/kits/LocalNotifications.h"
#include "platform/ui/UIWindow.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Holds the first window for the life of the application.
class LaunchDelegate : public daymark::UIApplicationDelegate {
public:
    bool didFinishLaunchingWithOptions(daymark::UIApplication&, const daymark::ValueDictionary&) override
    {
        daymark::installOutsideURLOpeners();
        m_window = daymark::makeFirstWindow();
        return true;
    }

    void applicationDidBecomeActive(daymark::UIApplication&) override { daymark::ActiveManager::registerAlarm(); }

    void didReceiveLocalNotification(
        daymark::UIApplication& application, const std::shared_ptr<daymark::UILocalNotification>& notification) override
    {
        if (notification)
            daymark::showLocalNotificationAlert(application, *notification);
    }

private:
    std::shared_ptr<daymark::UIWindow> m_window;
};

int screenshot(const std::string& path)
{
    auto window = daymark::makeFirstWindow();
    daymark::HeadlessHost host;
    host.runUntilIdle();
    if (!host.writeScreenshot(path)) {
        std::fprintf(stderr, "daymark: cannot write the screenshot to %s\n", path.c_str());
        return 1;
    }
    return 0;
}

}

int main(int argc, char** argv)
{
    std::string screenshotPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", daymark::AppInfo::name(), daymark::AppInfo::version());
            return 0;
        }
        if (std::strcmp(argv[i], "--screenshot") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "daymark: --screenshot needs a file name\n");
                return 2;
            }
            screenshotPath = argv[++i];
        }
    }
    daymark::World world(daymark::World::settingsFromEnvironment());
    daymark::World::install(&world);
    daymark::RunLoop::main().becomeMainThread();
    // Alarms due while the app runs show on the desktop as well; the title
    // is the one the in-app alert has.
    daymark::LocalNotificationCenter::shared().setDesktopPresenter(daymark::desktopNotificationPresenter("提醒"));
    int status = screenshotPath.empty() ? daymark::UIApplicationMain(std::make_shared<LaunchDelegate>())
                                        : screenshot(screenshotPath);
    world.shutdown();
    daymark::World::install(nullptr);
    return status;
}
