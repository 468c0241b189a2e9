#pragma once

// The application as main() starts it, launched headless in the current
// world: the delegate made and launched, the run loop turned until idle.

#include "app/DaymarkAppDelegate.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/UIApplication.h"
#include "sync/SyncServiceManager.h"

#include <memory>

namespace daymark::bench {

class LaunchedBenchApp {
public:
    LaunchedBenchApp()
    {
        SyncServiceManager::initEnviroment();
        UIApplication& application = UIApplication::sharedApplication();
        application.setDelegate(m_delegate);
        application.launch();
        m_host.runUntilIdle();
    }
    ~LaunchedBenchApp() { UIApplication::sharedApplication().setDelegate(nullptr); }
    LaunchedBenchApp(const LaunchedBenchApp&) = delete;
    LaunchedBenchApp& operator=(const LaunchedBenchApp&) = delete;

    HeadlessHost& host() { return m_host; }

private:
    std::shared_ptr<DaymarkAppDelegate> m_delegate { std::make_shared<DaymarkAppDelegate>() };
    HeadlessHost m_host;
};

}
