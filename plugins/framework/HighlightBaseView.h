#pragma once

#include "platform/ui/UIView.h"

namespace daymark {

// A dimming backdrop over a whole screen that holds a pop-up.
class HighlightBaseView : public UIView {
public:
    static constexpr double fadeDuration = 0.3;

    explicit HighlightBaseView(const CGRect& frame);

    // Fades out, then leaves its superview.
    void dismiss();
};

}
