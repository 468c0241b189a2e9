/*
 * Recolours whichever of the strip's two labels are set, after the base class has done its layout.
 */
#include "views/ListWeatherView.h"

#include "platform/ui/UILabel.h"
#include "shell/SkinManager.h"

namespace daymark {

void ListWeatherView::layoutSubviews()
{
    UIView::layoutSubviews();
    for (const auto& label : { m_tempLbl, m_typeLbl }) {
        if (label)
            label->setTextColor(SkinManager::helperTextColor());
    }
}

}
