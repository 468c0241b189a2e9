#pragma once

#include "platform/graphics/Geometry.h"

#include <functional>
#include <memory>
#include <string>

namespace daymark {

class UIButton;
class UILabel;
class UIView;

// The header bar of the constellation screens: a centred title in bold
// white 20 points and a white "返回" button at its left edge.
struct ConstellationHeader {
    std::shared_ptr<UIView> view;
    std::shared_ptr<UILabel> titleLabel;
    std::shared_ptr<UIButton> backButton;

    // Adds a bar of that height to the top of root; a tap on the button
    // calls back (the screen owns the bar, so back may hold the screen's
    // own pointer).
    static ConstellationHeader add(UIView& root, CGFloat height, const std::string& title, const void* target,
        std::function<void()> back);
};

}
