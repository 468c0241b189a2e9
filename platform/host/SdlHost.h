#pragma once

#include "platform/host/HostLifecycle.h"
#include "platform/host/Renderer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace daymark {

// The window on a desktop: an SDL2 window showing the key window at the
// screen's scale. The left mouse button is a finger (press, drag, lift;
// cancelled when the window loses focus), the wheel scrolls the view under
// it, and typed text (SDL text input, so an input method works), Backspace
// and Return go to the first responder. Losing and gaining focus,
// minimising and restoring the window move the application through its
// life cycle. It redraws only when something
// changed or an animation runs, and sleeps until the next event or timer.
class SdlHost {
public:
    SdlHost();
    // Closes the window, unless the window system reported an error: then
    // it is left to the process's end, since the teardown could wait on it
    // forever.
    ~SdlHost();
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // Opens the window; false, with the reason, when there is no display.
    bool open(std::string& error);
    // Runs the main loop until the window closes or a quit is asked for.
    // Returns the exit status. The window shows once its first frame is
    // drawn. Afterwards the host needs no world (it may outlive it).
    int run();
    // Asks the loop to end as a close of the window does, from any thread
    // (a quit signal's); asked before the loop runs, it ends at once.
    static void requestQuit();
    // What to do when the display goes away under the app (the window
    // system's connection lost): the app's quit work, before the process
    // ends.
    void setConnectionLostHandler(std::function<void()> handler);
    // Restores the window when minimised and raises it above the others,
    // asking the window manager for the focus. On the main thread.
    void bringToFront();

private:
    struct State;
    void handleEvent(const void* event, bool& quit);
    void present();

    std::unique_ptr<State> m_state;
    Renderer m_renderer;
};

// The window change that an SDL window event (SDL_WINDOWEVENT_*) means to
// the app's life cycle; none for the others (moves, sizes, exposures).
std::optional<HostWindowChange> windowChangeOfSdlEvent(int windowEvent);

// Keeps libdbus from starting a session bus of its own (set before SDL
// starts; an existing session bus is left alone).
void avoidBusAutolaunch();

}
