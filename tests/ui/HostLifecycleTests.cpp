/*
 * Checks that window system events and a quit request take the application through its life cycle
 * states in the right order. An SDL event is first turned into a window change, then into the
 * transitions that fit the current state, and these are applied to the application, which tells
 * its delegate. A recording delegate keeps the calls in order. The application object is shared,
 * so each case brings it back to active before it starts.
 */
#include "platform/host/HostLifecycle.h"
#include "platform/host/SdlHost.h"
#include "platform/host/UIApplication.h"
#include "tests/support/TestWorld.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace daymark {
namespace {

// Keeps one word per callback in the order of arrival, so a test can compare a whole sequence,
// including calls that should not have come.
class RecordingDelegate : public UIApplicationDelegate {
public:
    std::vector<std::string> heard;
    void applicationWillResignActive(UIApplication&) override { heard.push_back("resign"); }
    void applicationDidEnterBackground(UIApplication&) override { heard.push_back("background"); }
    void applicationWillEnterForeground(UIApplication&) override { heard.push_back("foreground"); }
    void applicationDidBecomeActive(UIApplication&) override { heard.push_back("active"); }
    void applicationWillTerminate(UIApplication&) override { heard.push_back("terminate"); }
};

using HostLifecycleTest = test::WorldTest;

// The window system's events, from an active application, in the orders
// that desktops send them; what the delegate hears and where it ends.
TEST_F(HostLifecycleTest, WindowEventsMoveTheApplicationThroughItsLifeCycleInThePlatformsOrder)
{
    struct Case {
        const char* name;
        std::vector<int> events;
        std::vector<std::string> heard;
        UIApplicationState end;
    };
    // Steps the window system leaves out are filled in: minimising a focused window resigns first,
    // and gaining focus in the background passes through foreground. Events that ask for the state
    // already reached are silent, so a second minimise adds nothing.
    const std::vector<Case> cases {
        { "focus lost", { SDL_WINDOWEVENT_FOCUS_LOST }, { "resign" }, UIApplicationState::Inactive },
        { "focus lost and gained", { SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED },
            { "resign", "active" }, UIApplicationState::Active },
        { "minimised after losing focus", { SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED },
            { "resign", "background" }, UIApplicationState::Background },
        { "minimised while focused", { SDL_WINDOWEVENT_MINIMIZED }, { "resign", "background" },
            UIApplicationState::Background },
        { "minimised, restored, focused",
            { SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED,
                SDL_WINDOWEVENT_FOCUS_GAINED },
            { "resign", "background", "foreground", "active" }, UIApplicationState::Active },
        { "focus straight back from the background",
            { SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_FOCUS_GAINED },
            { "resign", "background", "foreground", "active" }, UIApplicationState::Active },
        { "restored without being minimised", { SDL_WINDOWEVENT_RESTORED }, {}, UIApplicationState::Active },
        { "focus gained while active", { SDL_WINDOWEVENT_FOCUS_GAINED }, {}, UIApplicationState::Active },
        { "minimised twice", { SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_MINIMIZED }, { "resign", "background" },
            UIApplicationState::Background },
        { "moved, resized, exposed", { SDL_WINDOWEVENT_MOVED, SDL_WINDOWEVENT_RESIZED, SDL_WINDOWEVENT_EXPOSED }, {},
            UIApplicationState::Active },
    };
    UIApplication& application = UIApplication::sharedApplication();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<RecordingDelegate>();
        // The reset to active runs without a delegate, so its callbacks do not land in the new
        // recorder or in the one from the previous case.
        application.setDelegate(nullptr);
        application.fireDidBecomeActive();
        application.setDelegate(delegate);
        // The state is read again for each event, because the transitions just applied decide what
        // the next event means. With focus lost and then minimised, the second event starts from
        // inactive and adds only background.
        for (int event : c.events) {
            // An event that stands for no window change gives an empty result and is passed over.
            if (auto change = windowChangeOfSdlEvent(event))
                applyTransitions(application, transitionsForWindowChange(*change, application.applicationState()));
        }
        EXPECT_EQ(delegate->heard, c.heard);
        EXPECT_EQ(application.applicationState(), c.end);
    }
    // The shared application outlives this test, so it is not left with the test's recorder.
    application.setDelegate(nullptr);
}

// A desktop quit from wherever the application is: it goes to the
// background first, as a phone app does before it is ended.
TEST_F(HostLifecycleTest, AQuitGoesToTheBackgroundBeforeTerminating)
{
    struct Case {
        const char* name;
        int windowEvent;
        std::vector<std::string> heard;
    };
    // The fewer steps remain to the background, the fewer are heard: three from active, two after
    // losing focus, and only terminate when minimised. Gaining focus leaves an active application
    // as it is, which makes it the starting event for the first row.
    const Case cases[] = {
        { "active", SDL_WINDOWEVENT_FOCUS_GAINED, { "resign", "background", "terminate" } },
        { "focus lost", SDL_WINDOWEVENT_FOCUS_LOST, { "background", "terminate" } },
        { "minimised", SDL_WINDOWEVENT_MINIMIZED, { "terminate" } },
    };
    UIApplication& application = UIApplication::sharedApplication();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        application.setDelegate(nullptr);
        application.fireDidBecomeActive();
        // Brings the application to its starting state before the recorder is attached, so that
        // only the callbacks of the quit are compared.
        if (auto change = windowChangeOfSdlEvent(c.windowEvent))
            applyTransitions(application, transitionsForWindowChange(*change, application.applicationState()));
        auto delegate = std::make_shared<RecordingDelegate>();
        application.setDelegate(delegate);
        application.fireQuit();
        EXPECT_EQ(delegate->heard, c.heard);
        // Terminating is a callback and not a state of its own: the application stays in the
        // background.
        EXPECT_EQ(application.applicationState(), UIApplicationState::Background);
    }
    application.setDelegate(nullptr);
}

}
}
