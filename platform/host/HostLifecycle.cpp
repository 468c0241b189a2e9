/*
 * Turns window events into application callbacks in two steps: a pure lookup from the change and
 * the current state to a list of transitions, then a pass that fires them. The list is fixed
 * before the first callback runs, so a state changed by one callback does not alter the rest.
 */
#include "platform/host/HostLifecycle.h"

namespace daymark {

std::vector<AppTransition> transitionsForWindowChange(HostWindowChange change, UIApplicationState state)
{
    using enum AppTransition;
    switch (change) {
    case HostWindowChange::FocusLost:
        return state == UIApplicationState::Active ? std::vector { WillResignActive } : std::vector<AppTransition> {};
    case HostWindowChange::Minimized:
        // Minimising an active app gives both steps; a focus loss reported after it, in the
        // background, then gives none.
        if (state == UIApplicationState::Active)
            return { WillResignActive, DidEnterBackground };
        return state == UIApplicationState::Inactive ? std::vector { DidEnterBackground }
                                                     : std::vector<AppTransition> {};
    case HostWindowChange::Restored:
        // Restoring does not activate; that waits for the focus gain.
        return state == UIApplicationState::Background ? std::vector { WillEnterForeground }
                                                       : std::vector<AppTransition> {};
    case HostWindowChange::FocusGained:
        if (state == UIApplicationState::Background)
            return { WillEnterForeground, DidBecomeActive };
        return state == UIApplicationState::Inactive ? std::vector { DidBecomeActive } : std::vector<AppTransition> {};
    }
    // Reached only by a value outside the enumeration.
    return {};
}

void applyTransitions(UIApplication& application, const std::vector<AppTransition>& transitions)
{
    for (AppTransition transition : transitions) {
        switch (transition) {
        case AppTransition::WillResignActive:
            application.fireWillResignActive();
            break;
        case AppTransition::DidEnterBackground:
            application.fireDidEnterBackground();
            break;
        case AppTransition::WillEnterForeground:
            application.fireWillEnterForeground();
            break;
        case AppTransition::DidBecomeActive:
            application.fireDidBecomeActive();
            break;
        }
    }
}

}
