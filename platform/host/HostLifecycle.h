#pragma once

#include "platform/host/UIApplication.h"

#include <vector>

namespace daymark {

// What the desktop window tells about the app's place on screen.
enum class HostWindowChange { FocusLost, Minimized, Restored, FocusGained };

// The application's transitions, each one of UIApplication's fire calls.
enum class AppTransition { WillResignActive, DidEnterBackground, WillEnterForeground, DidBecomeActive };

// The transitions a window change makes from the application's state:
// losing focus resigns, minimising goes to the background, restoring comes
// back to the foreground and gaining focus activates. Steps that the window
// system skipped are filled in (a window minimised while focused resigns
// first; focus gained straight from the background comes to the
// foreground first), and a change that finds the app already there fires
// nothing, so the delegate always sees the platform's order.
std::vector<AppTransition> transitionsForWindowChange(HostWindowChange change, UIApplicationState state);

// Fires the transitions in order.
void applyTransitions(UIApplication& application, const std::vector<AppTransition>& transitions);

}
