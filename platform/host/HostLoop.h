#pragma once

namespace daymark {

class RunLoop;
class UIWindow;

// What a window host does within its main loop: wait for input, handle it,
// and draw.
class HostEvents {
public:
    virtual ~HostEvents() = default;

    // Waits up to timeout seconds (infinity: until something arrives) for
    // the next event, then handles it and every other one already queued.
    // Returns false when the host is to quit.
    virtual bool waitAndHandle(double timeout) = 0;
    // Draws the window when something changed or an animation runs.
    virtual void drawIfNeeded() = 0;
    // Whether animations run, which want a frame at the display's rate.
    virtual bool animating() const = 0;
    // Whether the window changed again while it was being drawn (a view
    // made or moved in its own drawing, a layout that asked for another):
    // that change wants the next frame, not the next input event.
    virtual bool needsDraw() const { return false; }
};

// Whether the picture of the window on screen is out of date: the host
// saw a change of its own (the window exposed or resized), the window
// changed, or an animation moves something.
bool windowNeedsFrame(const UIWindow* window, bool hostDirty);

// How long the host may sleep: until the run loop's next timer, or a frame
// while animations run, or without limit when neither. Blocks posted or
// timers added by other threads end the sleep through the run loop's wake
// handler, so the loop never wakes to look for work.
double hostWaitTimeout(const RunLoop& loop, bool animating);

// The host's main loop over the run loop: run what is due, draw, sleep
// until the next event or timer. Returns when the events say to quit.
void runHostLoop(RunLoop& loop, HostEvents& events);

}
