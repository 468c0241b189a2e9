#pragma once

#include "platform/graphics/TextMeasurer.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/UIScreen.h"
#include "platform/ui/UIWindow.h"
#include "tests/support/TestWorld.h"

#include <memory>

namespace daymark::test {

// A test world with a key window the size of the screen, fixed text
// metrics, and the headless host to drive it.
class UiTest : public WorldTest {
protected:
    UiTest()
    {
        setTextMeasurer(world(), std::make_shared<FixedMetricTextMeasurer>());
        m_window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
        m_window->makeKeyAndVisible();
    }

    UIWindow& window() { return *m_window; }
    HeadlessHost& host() { return m_host; }

private:
    std::shared_ptr<UIWindow> m_window;
    HeadlessHost m_host;
};

}
