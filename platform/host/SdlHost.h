#pragma once

#include "platform/host/Renderer.h"

#include <string>

namespace daymark {

// The window on a desktop: an SDL2 window showing the key window at the
// screen's scale. The left mouse button is a finger (press, drag, lift;
// cancelled when the window loses focus), the wheel scrolls the view under
// it, and typed text (SDL text input, so an input method works), Backspace
// and Return go to the first responder. It redraws only when something
// changed or an animation runs.
class SdlHost {
public:
    SdlHost();
    ~SdlHost();
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // Opens the window; false, with the reason, when there is no display.
    bool open(std::string& error);
    // Runs the main loop until the window closes. Returns the exit status.
    int run();

private:
    struct State;
    void handleEvent(const void* event, bool& quit);
    void present();

    std::unique_ptr<State> m_state;
    Renderer m_renderer;
};

}
