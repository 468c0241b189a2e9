#pragma once

#include "platform/ui/UIButton.h"
#include "shell/SkinManager.h"

#include <algorithm>

namespace daymark {

// The back-to-today button of the calendar screens in the current skin.
// The skin's left content inset keeps the title clear of the picture's
// left edge; the drawn picture is the same on both sides, so the title
// keeps as much room on the right and stands in the middle of the button.
inline void styleTodayButton(UIButton& button)
{
    button.setBackgroundImage(SkinManager::todayBtnImage(), UIControlStateNormal);
    button.setTitleColor(SkinManager::todayBtnTitleColor(), UIControlStateNormal);
    UIEdgeInsets insets = SkinManager::todayBtnContentEdgeInsets();
    insets.right = std::max(insets.right, insets.left);
    insets.left = insets.right;
    button.setContentEdgeInsets(insets);
    button.setFrame(SkinManager::todayBtnFrame(button.frame()));
}

}
