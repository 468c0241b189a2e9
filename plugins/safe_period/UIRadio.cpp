/*
 * Builds a keyed radio button, pairs it with an icon button, and gathers such pairs in a panel. A
 * tap sets the radio's own selected state and then reports to its delegate, the group, which
 * unselects the other radios and remembers the chosen option. The group holds no separate list: it
 * finds its options among its subviews each time it needs them. Radios point back to the group
 * without owning it, so the group withdraws itself from them when they are replaced or when it
 * goes.
 */
#include "plugins/safe_period/UIRadio.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"

namespace daymark {

UIRadio::UIRadio(const CGRect& frame)
    : UIButton(frame)
{
    setImage(UIImage::imageNamed(kUnselectedImage), UIControlStateNormal);
    setImage(UIImage::imageNamed(kSelectedImage), UIControlStateSelected);
    addTarget(this, [this](UIControl& sender) { radioTapped(sender); }, UIControlEventTouchUpInside);
}

void UIRadio::radioTapped(UIControl&)
{
    setSelected(true);
    if (radioDelegate)
        radioDelegate->radioWasSelected(*this);
}

IconRadioView::IconRadioView()
    : UIView(CGRectMake(0, 0, kSize.width, kSize.height))
{
    setBackgroundColor(UIColor::clearColor());
    m_imageView = std::make_shared<UIButton>(CGRectMake(8, 0, 34, 34));
    addSubview(m_imageView);
    m_radioView = std::make_shared<UIRadio>(CGRectMake(12, 38, 26, 26));
    addSubview(m_radioView);
}

UIRadioGroup::UIRadioGroup()
    : UIView(CGRectMake(0, 0, kSize.width, kSize.height))
{
    setBackgroundColor(UIColor::whiteColor());
    layer().setCornerRadius(8);
    setClipsToBounds(true);
    layer().setBorderWidth(1);
    layer().setBorderColor(UIColor::colorWithRed(252 / 255.0, 195 / 255.0, 205 / 255.0, 1));
    m_backgroundImageView = std::make_shared<UIImageView>(CGRectMake(0, 0, kSize.width, kSize.height));
    m_backgroundImageView->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("sp_tie_bg_center.png")));
    addSubview(m_backgroundImageView);
}

UIRadioGroup::~UIRadioGroup()
{
    // Options are shared and may outlive the group. A delegate that someone else has set since is
    // left alone.
    for (const auto& option : iconRadios())
        if (option->radioView()->radioDelegate == this)
            option->radioView()->radioDelegate = nullptr;
}

std::vector<std::shared_ptr<IconRadioView>> UIRadioGroup::iconRadios() const
{
    std::vector<std::shared_ptr<IconRadioView>> options;
    for (const auto& view : subviews())
        if (auto option = std::dynamic_pointer_cast<IconRadioView>(view))
            options.push_back(option);
    return options;
}

void UIRadioGroup::layoutIconRadios(const std::vector<std::shared_ptr<IconRadioView>>& options)
{
    // iconRadios() returns a fresh vector, so taking views out of the superview does not disturb
    // this loop.
    for (const auto& old : iconRadios()) {
        if (old->radioView()->radioDelegate == this)
            old->radioView()->radioDelegate = nullptr;
        old->removeFromSuperview();
    }
    // The remembered choice belonged to the options just removed.
    m_selectedIconRadio.reset();
    for (const auto& option : options) {
        option->radioView()->radioDelegate = this;
        addSubview(option);
    }
}

void UIRadioGroup::radioWasSelected(UIRadio& radio)
{
    for (const auto& option : iconRadios()) {
        // Compared by object, not by key, so two options with equal keys still count as different.
        if (option->radioView().get() == &radio)
            m_selectedIconRadio = option;
        else
            option->radioView()->setSelected(false);
    }
}

void UIRadioGroup::selectRadioWithIdentify(const std::string& key)
{
    for (const auto& option : iconRadios()) {
        if (option->radioView()->key == key) {
            option->radioView()->setSelected(true);
            m_selectedIconRadio = option;
            return;
        }
    }
}

}
