/*
 * Shows a title, an image and a background picked by the control's current state. The setters
 * store values in maps keyed by state and ask for layout and redraw; nothing reaches the label or
 * the image view until layoutSubviews looks up the values for the state and places both. The
 * background image is drawn by drawRect instead of having a view of its own. sizeThatFits reads
 * the same maps directly, so it gives the right size even before a layout has run.
 */
#include "platform/ui/UIButton.h"

#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <algorithm>
#include <cmath>

namespace daymark {

namespace {

constexpr CGFloat kTitleFontSize = 15;

}

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type)
{
    auto button = std::make_shared<UIButton>();
    button->m_type = type;
    // The other types only record their value and keep the look set by the constructor.
    if (type == UIButtonType::RoundedRect) {
        // A plain stand-in for the system's rounded button: white with a
        // grey rim and blue titles.
        button->setBackgroundColor(UIColor::whiteColor());
        button->layer().setCornerRadius(8);
        button->layer().setBorderWidth(1);
        button->layer().setBorderColor(UIColor::lightGrayColor());
        button->setTitleColor(UIColor::colorWithRed(0.2, 0.3, 0.5, 1), UIControlStateNormal);
        button->setTitleColor(UIColor::whiteColor(), UIControlStateHighlighted);
    }
    return button;
}

UIButton::UIButton(const CGRect& frame)
    : UIControl(frame)
    , m_titleLabel(std::make_shared<UILabel>())
    , m_imageView(std::make_shared<UIImageView>())
{
    setOpaque(false);
    m_titleLabel->setFont(UIFont::systemFontOfSize(kTitleFontSize));
    m_titleLabel->setLineBreakMode(UILineBreakMode::TailTruncation);
    // Both parts start hidden, and layoutSubviews shows each one only when the state has something
    // for it.
    m_titleLabel->setHidden(true);
    m_imageView->setHidden(true);
    m_imageView->setContentMode(UIViewContentMode::Center);
    addSubview(m_imageView);
    addSubview(m_titleLabel);
    // A normal colour from the start gives the colour lookup something to fall back on when a
    // state has none of its own.
    m_titleColors[UIControlStateNormal] = UIColor::whiteColor();
}

template<class T>
T UIButton::lookUp(const std::map<unsigned, T>& values, unsigned state)
{
    // Returns a pointer so that a missing entry differs from a stored null or empty value. A null
    // image set for a state therefore counts as that state's value and stops the fallback.
    auto find = [&](unsigned s) -> const T* {
        auto it = values.find(s);
        return it == values.end() ? nullptr : &it->second;
    };
    // The exact combination of bits is tried first. For a control both highlighted and selected,
    // with values only for normal and selected, this misses and the selected value is used; when
    // it is merely highlighted, the normal one is.
    if (auto* v = find(state))
        return *v;
    if (state & UIControlStateSelected) {
        if (auto* v = find(UIControlStateSelected))
            return *v;
    }
    if (auto* v = find(UIControlStateNormal))
        return *v;
    return T {};
}

std::string UIButton::titleForState(unsigned state) const { return lookUp(m_titles, state); }
std::shared_ptr<UIColor> UIButton::titleColorForState(unsigned state) const { return lookUp(m_titleColors, state); }
std::shared_ptr<UIColor> UIButton::titleShadowColorForState(unsigned state) const
{
    return lookUp(m_titleShadowColors, state);
}
std::shared_ptr<const UIImage> UIButton::imageForState(unsigned state) const { return lookUp(m_images, state); }
std::shared_ptr<const UIImage> UIButton::backgroundImageForState(unsigned state) const
{
    return lookUp(m_backgroundImages, state);
}

void UIButton::stateChanged()
{
    // Layout refreshes the label and the image view, while the redraw is for the background image,
    // which drawRect paints.
    setNeedsLayout();
    setNeedsDisplay();
}

void UIButton::setTitle(const std::string& title, unsigned state)
{
    m_titles[state] = title;
    stateChanged();
}

void UIButton::setTitleColor(std::shared_ptr<UIColor> color, unsigned state)
{
    m_titleColors[state] = std::move(color);
    stateChanged();
}

void UIButton::setTitleShadowColor(std::shared_ptr<UIColor> color, unsigned state)
{
    m_titleShadowColors[state] = std::move(color);
    stateChanged();
}

void UIButton::setImage(std::shared_ptr<const UIImage> image, unsigned state)
{
    m_images[state] = std::move(image);
    stateChanged();
}

void UIButton::setBackgroundImage(std::shared_ptr<const UIImage> image, unsigned state)
{
    m_backgroundImages[state] = std::move(image);
    stateChanged();
}

void UIButton::setContentEdgeInsets(UIEdgeInsets insets)
{
    m_contentInsets = insets;
    setNeedsLayout();
}

void UIButton::setTitleEdgeInsets(UIEdgeInsets insets)
{
    m_titleInsets = insets;
    setNeedsLayout();
}

void UIButton::setImageEdgeInsets(UIEdgeInsets insets)
{
    m_imageInsets = insets;
    setNeedsLayout();
}

void UIButton::layoutSubviews()
{
    unsigned s = state();
    std::string title = titleForState(s);
    auto image = imageForState(s);
    // The text has to be in the label before it is measured further down.
    m_titleLabel->setText(title);
    m_titleLabel->setTextColor(titleColorForState(s));
    m_titleLabel->setShadowColor(titleShadowColorForState(s));
    m_titleLabel->setHidden(title.empty());
    m_imageView->setImage(image);
    m_imageView->setHidden(!image);

    // The image and the title each take a box of their size plus their own
    // insets; the boxes are aligned in the content rect and then inset, so an
    // inset moves its part rather than cutting into it.
    CGRect content = UIEdgeInsetsInsetRect(bounds(), m_contentInsets);
    // Adding the insets here and taking them off again at the end is what makes them shift a part.
    // An image 20 wide with left 10 and right -10 keeps a box of 20 and ends up 10 further right
    // at the same width. The floor of 0 covers negative insets larger than the part itself.
    auto boxed = [](CGSize size, const UIEdgeInsets& insets) {
        return CGSizeMake(std::max<CGFloat>(0, size.width + insets.left + insets.right),
            std::max<CGFloat>(0, size.height + insets.top + insets.bottom));
    };
    CGSize imageSize = image ? boxed(image->size(), m_imageInsets) : CGSizeZero;
    // The image claims its width first and the title gets what is left: in a content width of 50,
    // an image of 20 leaves 30 for a title that wants 40, and the label truncates its tail.
    imageSize.width = std::min(imageSize.width, std::max<CGFloat>(0, content.size.width));
    imageSize.height = std::min(imageSize.height, std::max<CGFloat>(0, content.size.height));
    CGSize titleSize = title.empty() ? CGSizeZero : boxed(m_titleLabel->sizeThatFits(CGSizeZero), m_titleInsets);
    titleSize.width = std::min(titleSize.width, std::max<CGFloat>(0, content.size.width - imageSize.width));
    titleSize.height = std::min(titleSize.height, std::max<CGFloat>(0, content.size.height));
    CGFloat total = imageSize.width + titleSize.width;
    CGFloat x = content.origin.x;
    switch (contentHorizontalAlignment()) {
    case UIControlContentHorizontalAlignment::Center:
        // In a content width of 100, an image of 20 and a title of 40 make a total of 60, so the
        // pair starts 20 in and the title follows at 40.
        x += (content.size.width - total) / 2;
        break;
    case UIControlContentHorizontalAlignment::Right:
        x += content.size.width - total;
        break;
    case UIControlContentHorizontalAlignment::Fill:
        // Fill stretches only the title's box; the image keeps its width at the left edge.
        titleSize.width = std::max<CGFloat>(0, content.size.width - imageSize.width);
        break;
    case UIControlContentHorizontalAlignment::Left:
        break;
    }
    // Takes the size by value, so that vertical Fill changes only this copy, and x by reference,
    // so that moving x between the two calls puts the title right after the image. Each part is
    // aligned vertically by its own height.
    auto place = [&](CGSize size) {
        CGFloat y = content.origin.y;
        switch (contentVerticalAlignment()) {
        case UIControlContentVerticalAlignment::Center:
            y += (content.size.height - size.height) / 2;
            break;
        case UIControlContentVerticalAlignment::Bottom:
            y += content.size.height - size.height;
            break;
        case UIControlContentVerticalAlignment::Fill:
            size.height = content.size.height;
            break;
        case UIControlContentVerticalAlignment::Top:
            break;
        }
        return CGRectMake(x, y, size.width, size.height);
    };
    CGRect imageFrame = place(imageSize);
    x += imageSize.width;
    CGRect titleFrame = place(titleSize);
    m_imageView->setFrame(UIEdgeInsetsInsetRect(imageFrame, m_imageInsets));
    m_titleLabel->setFrame(UIEdgeInsetsInsetRect(titleFrame, m_titleInsets));
}

void UIButton::drawRect(const CGRect&)
{
    // Without a background image for the state nothing is painted here.
    if (auto background = currentBackgroundImage())
        background->drawInRect(bounds());
}

// The proposed size is ignored and the natural size returned. An image of 20 by 20 beside a title
// of 40 by 18, with content insets of 5 on each side, gives 70 by 30. The title and image insets
// are not counted.
CGSize UIButton::sizeThatFits(CGSize) const
{
    unsigned s = state();
    auto image = imageForState(s);
    auto background = backgroundImageForState(s);
    std::string title = titleForState(s);
    CGSize imageSize = image ? image->size() : CGSizeZero;
    // Measured on one line without limits from the stored title, since the label may still hold
    // the text of an earlier layout.
    CGSize titleSize = title.empty() ? CGSizeZero : measureText(title, *m_titleLabel->font(), { INFINITY, INFINITY }, UILineBreakMode::Clip, 1);
    CGSize size { imageSize.width + titleSize.width + m_contentInsets.left + m_contentInsets.right,
        std::max(imageSize.height, titleSize.height) + m_contentInsets.top + m_contentInsets.bottom };
    // The background sets a minimum in each direction: one of 80 by 25 widens 70 by 30 to 80 by
    // 30.
    if (background) {
        size.width = std::max(size.width, background->size().width);
        size.height = std::max(size.height, background->size().height);
    }
    return size;
}

}
