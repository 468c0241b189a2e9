/*
 * Builds the launch window over the whole screen and puts the page for the current date inside the
 * application frame.
 */
#include "app/FirstScreen.h"

#include "app/TodayView.h"
#include "platform/host/UIScreen.h"
#include "platform/ui/UIWindow.h"

namespace daymark {

std::shared_ptr<UIWindow> makeFirstWindow()
{
    CGRect screen = UIScreen::mainScreen().bounds();
    auto window = std::make_shared<UIWindow>(screen);
    window->setBackgroundColor(UIColor::whiteColor());
    // The status bar's strip stays the window's own.
    CGRect content = UIScreen::mainScreen().applicationFrame();
    auto today = std::make_shared<TodayView>(content, NSDate::date());
    window->setRootView(today);
    // Set after the root view is installed, so this frame is the one that holds.
    today->setFrame(content);
    window->makeKeyAndVisible();
    return window;
}

}
