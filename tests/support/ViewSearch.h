#pragma once

#include "platform/ui/UIButton.h"
#include "platform/ui/UIView.h"

#include <string>

namespace daymark::test {

// The first button titled `title` inside a view (an alert, a sheet),
// looking at each child before the views inside it; nullptr if none.
inline UIButton* buttonTitled(const UIView& container, const std::string& title)
{
    for (const auto& child : container.subviews()) {
        auto* button = dynamic_cast<UIButton*>(child.get());
        if (button && button->currentTitle() == title)
            return button;
        if (auto* inside = buttonTitled(*child, title))
            return inside;
    }
    return nullptr;
}

}
