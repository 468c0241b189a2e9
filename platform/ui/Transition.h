#pragma once

#include "platform/ui/UIView.h"

#include <functional>
#include <utility>

namespace daymark {

// How long the containers' slides and fades last.
constexpr double kUITransitionDuration = 0.3;

// Runs a change of the screen: over the animator's clock when animated
// (the completion comes when the animation ends), or at once with the
// completion called before returning, so that a screen changed without
// animation is settled when the call returns.
inline void runTransition(bool animated, const std::function<void()>& animations, std::function<void()> completion,
    double duration = kUITransitionDuration)
{
    if (!animated || !UIView::areAnimationsEnabled()) {
        if (animations)
            animations();
        if (completion)
            completion();
        return;
    }
    UIView::animateWithDuration(duration, animations, [completion = std::move(completion)](bool) {
        if (completion)
            completion();
    });
}

}
