#pragma once

#include "platform/ui/UIView.h"

namespace daymark {

// The launch image laid over the master screen, faded away once the
// screen shows, so that the platform's launch picture gives way smoothly.
// It leaves its superview only when the fade ran to its end; a fade cut
// short leaves it in place, transparent.
class FadeOutView : public UIView {
public:
    static constexpr int tag = 717;
    static constexpr double fadeDuration = 0.6;
    static constexpr const char* kLaunchImageName = "Default.png";

    explicit FadeOutView(const CGRect& frame);

    // Starts the fade.
    void customInit();

    // The launch image at its own size, from the view's corner.
    void drawRect(const CGRect& rect) override;
    // The launch image is opaque and as large as the screen: while it
    // shows whole, nothing beneath needs drawing.
    bool drawRectHidesBounds(const CGRect& bounds) const override;
};

}
