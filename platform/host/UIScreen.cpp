/*
 * Fixes the screen's height when the screen is constructed and works out the application's frame
 * from the bounds at each call, so setBounds changes the frame too.
 */
#include "platform/host/UIScreen.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/World.h"

#include <string>

namespace daymark {

UIScreen::UIScreen(World&)
{
    // Only the two phone heights are offered; anything else keeps 480.
    if (Environment::value("DAYMARK_SCREEN_HEIGHT") == "568")
        m_bounds.size.height = 568;
}

UIScreen& UIScreen::mainScreen() { return World::current().service<UIScreen>(); }

CGRect UIScreen::applicationFrame() const
{
    // Of 480 points, 460 remain, starting at y 20.
    return CGRectMake(0, kStatusBarHeight, m_bounds.size.width, m_bounds.size.height - kStatusBarHeight);
}

}
