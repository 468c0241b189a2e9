#pragma once

#include "platform/ui/UIButton.h"
#include "shell/SkinManager.h"


namespace daymark {

// The back-to-today button of the calendar screens in the current skin.
// The skin's content inset is room taken from the title's side; the drawn
// picture is the same on both sides, so the room is shared between them
// and the title (its width unchanged: "回到今天" still fits) stands in the
// middle of the button.
inline void styleTodayButton(UIButton& button)
{
    button.setBackgroundImage(SkinManager::todayBtnImage(), UIControlStateNormal);
    button.setTitleColor(SkinManager::todayBtnTitleColor(), UIControlStateNormal);
    UIEdgeInsets insets = SkinManager::todayBtnContentEdgeInsets();
    insets.left = insets.right = (insets.left + insets.right) / 2;
    button.setContentEdgeInsets(insets);
    button.setFrame(SkinManager::todayBtnFrame(button.frame()));
}

}
