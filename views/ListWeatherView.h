#pragma once

#include "platform/ui/UIView.h"

#include <memory>

namespace daymark {

class UIButton;
class UIImageView;
class UILabel;

// A passive weather strip of the list view family: whoever creates it
// supplies the temperature and weather-type labels, the icon and the
// button, and fills them; the strip only keeps its two texts in the skin's
// helper colour, at every layout, so that a skin change shows at the next.
class ListWeatherView : public UIView {
public:
    explicit ListWeatherView(const CGRect& frame = CGRectZero) : UIView(frame) { }

    const std::shared_ptr<UILabel>& tempLbl() const { return m_tempLbl; }
    void setTempLbl(std::shared_ptr<UILabel> label) { m_tempLbl = std::move(label); }
    const std::shared_ptr<UILabel>& typeLbl() const { return m_typeLbl; }
    void setTypeLbl(std::shared_ptr<UILabel> label) { m_typeLbl = std::move(label); }
    const std::shared_ptr<UIImageView>& typeIcon() const { return m_typeIcon; }
    void setTypeIcon(std::shared_ptr<UIImageView> icon) { m_typeIcon = std::move(icon); }
    const std::shared_ptr<UIButton>& weatherBtn() const { return m_weatherBtn; }
    void setWeatherBtn(std::shared_ptr<UIButton> button) { m_weatherBtn = std::move(button); }

    void layoutSubviews() override;

private:
    std::shared_ptr<UILabel> m_tempLbl;
    std::shared_ptr<UILabel> m_typeLbl;
    std::shared_ptr<UIImageView> m_typeIcon;
    std::shared_ptr<UIButton> m_weatherBtn;
};

}
