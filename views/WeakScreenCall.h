#pragma once

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIViewController.h"

#include <functional>
#include <memory>

namespace daymark {

// A call of one of the screen's methods that does nothing once the screen
// has gone: for blocks that may run after the screen closed.
template<class Screen>
std::function<void()> weakScreenCall(Screen& screen, void (Screen::*method)())
{
    std::weak_ptr<UIViewController> weak = screen.weak_from_this();
    return [weak, method] {
        if (auto alive = std::dynamic_pointer_cast<Screen>(weak.lock()))
            ((*alive).*method)();
    };
}

// Off the main thread, hands the call to the main thread's next turn and
// answers true; on the main thread answers false, for the caller to go on.
template<class Screen>
bool handedToMainThread(Screen& screen, void (Screen::*method)())
{
    if (NSThread::isMainThread())
        return false;
    performOnMainThread(weakScreenCall(screen, method), false);
    return true;
}

// A notification observer that calls one of the screen's methods on the
// main thread (at once when posted there), while the screen lives and its
// view is loaded: for notifications that other threads post too.
template<class Screen>
NSNotificationCenter::Observer mainThreadObserver(Screen& screen, void (Screen::*method)())
{
    std::weak_ptr<UIViewController> weak = screen.weak_from_this();
    return [weak, method](const NSNotification&) {
        performOnMainThread(
            [weak, method] {
                if (auto alive = std::dynamic_pointer_cast<Screen>(weak.lock()); alive && alive->isViewLoaded())
                    ((*alive).*method)();
            },
            false);
    };
}

}
