#include "app/AppInfo.h"
#include "app/DaymarkAppDelegate.h"
#include "app/LaunchScreenshot.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/kits/LocalNotifications.h"
#include "sync/SyncServiceManager.h"

#include <cstdio>
#include <cstring>
#include <string>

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
    daymark::SyncServiceManager::initEnviroment();
    // Alarms due while the app runs show on the desktop as well; the title
    // is the one the in-app alert has.
    daymark::LocalNotificationCenter::shared().setDesktopPresenter(daymark::desktopNotificationPresenter("提醒"));
    int status = 0;
    if (screenshotPath.empty()) {
        status = daymark::UIApplicationMain(std::make_shared<daymark::DaymarkAppDelegate>());
    } else if (!daymark::writeLaunchScreenshot(screenshotPath)) {
        std::fprintf(stderr, "daymark: cannot write the screenshot to %s\n", screenshotPath.c_str());
        status = 1;
    }
    world.shutdown();
    daymark::World::install(nullptr);
    return status;
}
