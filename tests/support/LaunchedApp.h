#pragma once

#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/UIApplication.h"
#include "platform/kits/Reachability.h"
#include "tests/support/StartupTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace daymark::test {

// The whole application launched in a world of its own, as main() starts
// it, on the headless host: the month screen shows when the case begins.
class LaunchedAppTest : public ::testing::Test {
protected:
    LaunchedAppTest() : LaunchedAppTest([] { }) { }
    // `beforeLaunch` runs in the case's world just before the launch. The
    // first-launch guide counts as shown unless `beforeLaunch` clears it.
    explicit LaunchedAppTest(const std::function<void()>& beforeLaunch)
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

}
