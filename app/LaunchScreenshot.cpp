/*
 * Drives a launch in-process and saves the settled result as a picture; the delegate must be set
 * before the launch.
 */
#include "app/LaunchScreenshot.h"

#include "app/DaymarkAppDelegate.h"
#include "platform/host/HeadlessHost.h"
#include "platform/ui/Animator.h"

namespace daymark {

bool writeLaunchScreenshot(const std::string& path)
{
    UIApplication& application = UIApplication::sharedApplication();
    application.setDelegate(std::make_shared<DaymarkAppDelegate>());
    application.launch();
    HeadlessHost host;
    host.runUntilIdle();
    // The launch fade would otherwise be caught in the picture.
    Animator::current().finishAllAnimations();
    // Ending the animations can leave new work queued.
    host.runUntilIdle();
    return host.writeScreenshot(path);
}

}
