#pragma once

#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/UIApplication.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "shell/UISyncAlertView.h"
#include "tests/support/HangGuard.h"
#include "tests/support/StartupTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace daymark::test {

// Turns the main loop until `done` holds, moving the virtual clock on a
// tenth of a second each time it does not hold yet; false if it never
// did (the hang guard's real time only ends a broken case, never a slow
// honest one).
inline bool runUntilOnClock(HeadlessHost& host, const std::function<bool()>& done)
{
    const auto turn = [&] {
        if (done())
            return true;
        host.advanceClock(0.1);
        return done();
    };
    return RunLoop::main().runUntil(turn, test::kHangGuard);
}

// The whole application launched in a world of its own, as main() starts
// it, on the headless host. `beforeLaunch` runs in that world just before
// the launch. The first-launch guide counts as shown unless `beforeLaunch`
// clears it. A case whose rows each need a launch of their own makes one
// of these a row.
class LaunchedApp {
public:
    explicit LaunchedApp(const std::function<void()>& beforeLaunch = [] { })
    {
        // A reachable network registers an account; the cases that want it
        // say so and point the API server at a fake peer.
        Reachability::setSimulatedStatus(NotReachable);
        NSUserDefaults::standardUserDefaults().setBool(true, "has_show_new_guide");
        beforeLaunch();
        UIApplication::sharedApplication().setDelegate(m_delegate);
        UIApplication::sharedApplication().launch();
        m_host.runUntilIdle();
    }

    DaymarkAppDelegate& app() { return *m_delegate; }
    StartupWorld& w() { return m_world; }
    HeadlessHost& host() { return m_host; }

private:
    StartupWorld m_world;
    std::shared_ptr<DaymarkAppDelegate> m_delegate { std::make_shared<DaymarkAppDelegate>() };
    HeadlessHost m_host;
};

// The application launched for a case: the month screen shows when the
// case begins.
class LaunchedAppTest : public ::testing::Test {
protected:
    LaunchedAppTest() : LaunchedAppTest([] { }) { }
    explicit LaunchedAppTest(const std::function<void()>& beforeLaunch) : m_launched(beforeLaunch) { }

    DaymarkAppDelegate& app() { return m_launched.app(); }
    StartupWorld& w() { return m_launched.w(); }
    HeadlessHost& host() { return m_launched.host(); }

private:
    LaunchedApp m_launched;
};

// The launched application with what its screens' cases do most: let
// the screens settle, wait on the clock, push a screen and read the
// alerts on screen.
class LaunchedScreenTest : public LaunchedAppTest {
protected:
    using LaunchedAppTest::LaunchedAppTest;

    // A second of the clock, the loop run until idle and the window laid
    // out: what a screen needs to come to rest after a change.
    void settle()
    {
        host().advanceClock(1);
        host().runUntilIdle();
        host().window().layoutIfNeeded();
    }
    bool waitFor(const std::function<bool()>& done) { return runUntilOnClock(host(), done); }

    // Pushes a screen on the application's navigation, without animation,
    // and lets it settle.
    template<class Screen>
    std::shared_ptr<Screen> push(std::shared_ptr<Screen> screen)
    {
        app().navigationController()->pushViewController(screen, false);
        settle();
        return screen;
    }
    bool onTop(const std::shared_ptr<UIViewController>& screen)
    {
        return app().navigationController()->topViewController() == screen;
    }

    // The alerts on screen, the sync progress panels left out, and their
    // messages.
    std::vector<std::shared_ptr<UIAlertView>> shownAlerts()
    {
        std::vector<std::shared_ptr<UIAlertView>> out;
        for (const auto& alert : host().findAll<UIAlertView>()) {
            if (alert->isVisible() && !std::dynamic_pointer_cast<UISyncAlertView>(alert))
                out.push_back(alert);
        }
        return out;
    }
    std::vector<std::string> shownMessages()
    {
        std::vector<std::string> out;
        for (const auto& alert : shownAlerts())
            out.push_back(alert->message());
        return out;
    }
};

}
