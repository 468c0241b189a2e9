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
    // How frames reach the window. A GPU takes a whole frame as a texture
    // for next to nothing; a renderer that draws on the CPU (a machine
    // without a GPU, a virtual display) costs as much for each frame as the
    // window has pixels. Automatic picks the texture on a GPU and otherwise
    // the window's own surface, of which only the changed rectangles are
    // sent to the window system; Texture always takes the texture.
    enum class Presentation { Automatic, Texture };

    explicit SdlHost(Presentation presentation = Presentation::Automatic);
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
    // drawn; a quit asked for before it ends the run without drawing. Afterwards the host needs no world (it may
    // outlive it).
    int run();
    // Asks the loop to end as a close of the window does, from any thread
    // (a quit signal's); asked before the loop runs, it ends at once.
    static void requestQuit();
    // Whether a quit was asked for (requestQuit).
    static bool quitRequested();
    // What to do when the display goes away under the app (the window
    // system's connection lost): the app's quit work, before the process
    // ends.
    void setConnectionLostHandler(std::function<void()> handler);
    // Restores the window when minimised and raises it above the others,
    // asking the window manager for the focus. On the main thread.
    void bringToFront();
    // Whether frames go into the window's surface, changed rectangles only
    // (known once the window is open).
    bool presentsChangesOnly() const;

private:
    struct State;
    void handleEvent(const void* event, bool& quit);
    void present();
    void choosePresentation(Presentation wanted);
    bool presentToSurface(const unsigned char* pixels, int stride, int width, int height, bool partial);
    void countFrame();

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
