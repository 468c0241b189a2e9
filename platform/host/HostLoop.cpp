/*
 * Alternates between running due work, drawing and sleeping, with the sleep's length taken from
 * the next timer and any pending frame.
 */
#include "platform/host/HostLoop.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animator.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>

namespace daymark {

namespace {

// A frame at 60 Hz while something moves.
constexpr double kFrameInterval = 1.0 / 60;

}

bool windowNeedsFrame(const UIWindow* window, bool hostDirty)
{
    return window && (hostDirty || window->needsDisplay() || Animator::current().hasRunningAnimations());
}

double hostWaitTimeout(const RunLoop& loop, bool animating)
{
    double timeout = loop.timeUntilNextWork();
    // A timer due in 0.005 seconds keeps its time; one due in 0.5 is cut to a frame.
    if (animating)
        timeout = std::min(timeout, kFrameInterval);
    return timeout;
}

void runHostLoop(RunLoop& loop, HostEvents& events)
{
    for (;;) {
        loop.runUntilIdle();
        events.drawIfNeeded();
        // Asked after drawing, so changes made by the drawing itself count.
        if (!events.waitAndHandle(hostWaitTimeout(loop, events.animating() || events.needsDraw())))
            return;
    }
}

}
