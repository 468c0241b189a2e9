/*
 * Builds an icon button that can carry a numbered badge, with one tap action serving both. The
 * badge is not held in a member but found among the subviews by its tag, so its presence there is
 * the only record that it is shown. Setting a number stores it and then adds or removes the badge
 * to match.
 */
#include "views/PluginButton.h"

#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <string>

namespace daymark {

PluginButton::PluginButton(const CGRect& frame)
    : UIButton(frame)
{
    imageView()->setContentMode(UIViewContentMode::ScaleAspectFit);
    // The action is looked up at each tap, so it can be set or replaced after construction; with
    // none set, a tap does nothing.
    addTarget(this, [this](UIControl&) {
        if (m_tapAction)
            m_tapAction(*this);
    }, UIControlEventTouchUpInside);
}

void PluginButton::setTapAction(std::function<void(PluginButton&)> action)
{
    m_tapAction = std::move(action);
}

void PluginButton::badgeVwTapped()
{
    if (m_tapAction)
        m_tapAction(*this);
}

std::shared_ptr<UIButton> PluginButton::badge() const
{
    for (const auto& view : subviews()) {
        if (view->tag() == badgeTag)
            return std::dynamic_pointer_cast<UIButton>(view);
    }
    return nullptr;
}

// Picks the image by the number of digits: 7, 42 and 350 give images 1, 2 and 3. Outside 1 to 999
// the name is empty, and the badge is made without an image.
std::string PluginButton::badgeImageName(std::int32_t number)
{
    if (number < 1 || number >= 1000)
        return {};
    if (number <= 9)
        return "plugins_bar_badge_1.png";
    if (number <= 99)
        return "plugins_bar_badge_2.png";
    return "plugins_bar_badge_3.png";
}

void PluginButton::setBadgeNum(std::int32_t number)
{
    m_badgeNum = number;
    reloadBadgeNum();
}

void PluginButton::reloadBadgeNum()
{
    auto shown = badge();
    if (m_badgeNum < 1) {
        if (shown)
            shown->removeFromSuperview();
        return;
    }
    // A badge already shown keeps its number until it is removed.
    if (shown)
        return;
    auto made = std::make_shared<UIButton>(CGRectZero);
    made->setTag(badgeTag);
    if (std::string image = badgeImageName(m_badgeNum); !image.empty())
        made->setBackgroundImage(UIImage::imageNamed(image), UIControlStateNormal);
    made->titleLabel()->setFont(UIFont::boldSystemFontOfSize(12));
    made->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    made->setTitle(std::to_string(m_badgeNum), UIControlStateNormal);
    // Titled before it is fitted, so that a badge without an image still
    // has the size of its number.
    made->sizeToFit();
    // Placed after the fitting, so that the final size is centred on this point.
    made->setCenter(badgeCentre);
    made->addTarget(this, [this](UIControl&) { badgeVwTapped(); }, UIControlEventTouchUpInside);
    addSubview(made);
}

}
