#include "views/PluginButton.h"

#include "platform/graphics/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <string>

namespace daymark {

PluginButton::PluginButton(const CGRect& frame)
    : UIButton(frame)
{
    imageView()->setContentMode(UIViewContentMode::ScaleAspectFit);
    addTarget(this, [this](UIControl&) {
        if (m_tapAction)
            m_tapAction(*this);
    }, UIControlEventTouchUpInside);
}

void PluginButton::setTapAction(std::function<void(PluginButton&)> action)
{
    m_tapAction = std::move(action);
}

void PluginButton::setBadgeNum(std::int32_t number)
{
    m_badgeNum = number;
    if (number < 1) {
        if (m_badge)
            m_badge->removeFromSuperview();
        m_badge.reset();
        return;
    }
    if (!m_badge) {
        m_badge = std::make_shared<UIButton>(CGRectMake(bounds().size.width - 18, 0, 18, 18));
        m_badge->setBackgroundColor(UIColor::redColor());
        m_badge->titleLabel()->setFont(UIFont::boldSystemFontOfSize(11));
        m_badge->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        m_badge->addTarget(this, [this](UIControl&) {
            if (m_tapAction)
                m_tapAction(*this);
        }, UIControlEventTouchUpInside);
        addSubview(m_badge);
    }
    m_badge->setTitle(std::to_string(number), UIControlStateNormal);
}

}
