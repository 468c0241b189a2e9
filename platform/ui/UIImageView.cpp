/*
 * Chooses between a normal and a highlighted image and draws the choice inside the view's bounds.
 * currentImage makes the choice, imageRect feeds that image's size and the content mode to
 * rectForContentMode, and drawRect draws into the result. No placement is stored, so the setters
 * need only replace a field and ask for a redraw.
 */
#include "platform/ui/UIImageView.h"

#include "platform/graphics/UIImage.h"

#include <algorithm>

namespace daymark {

CGRect rectForContentMode(UIViewContentMode mode, CGSize item, const CGRect& box)
{
    // An item without area has no aspect ratio, and the divisions below would be by zero.
    // imageRect passes a zero size when there is no image and so gets the whole bounds back.
    if (item.width <= 0 || item.height <= 0)
        return box;
    CGSize size = item;
    switch (mode) {
    case UIViewContentMode::ScaleToFill:
    case UIViewContentMode::Redraw:
        return box;
    case UIViewContentMode::ScaleAspectFit:
    case UIViewContentMode::ScaleAspectFill: {
        CGFloat sx = box.size.width / item.width;
        CGFloat sy = box.size.height / item.height;
        // A 100x50 item in a 200x200 box gives sx 2 and sy 4. Fit takes 2 for 200x100, while fill
        // takes 4 for 400x200 and spills over both sides.
        CGFloat s = mode == UIViewContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        size = { item.width * s, item.height * s };
        break;
    }
    default:
        break;
    }
    // Centred on both axes to begin with. Each switch below overrides one axis, so Top keeps the
    // centred x while TopLeft is caught by both.
    CGFloat x = box.origin.x + (box.size.width - size.width) / 2;
    CGFloat y = box.origin.y + (box.size.height - size.height) / 2;
    switch (mode) {
    case UIViewContentMode::Top:
    case UIViewContentMode::TopLeft:
    case UIViewContentMode::TopRight:
        y = box.origin.y;
        break;
    case UIViewContentMode::Bottom:
    case UIViewContentMode::BottomLeft:
    case UIViewContentMode::BottomRight:
        y = box.origin.y + box.size.height - size.height;
        break;
    default:
        break;
    }
    switch (mode) {
    case UIViewContentMode::Left:
    case UIViewContentMode::TopLeft:
    case UIViewContentMode::BottomLeft:
        x = box.origin.x;
        break;
    case UIViewContentMode::Right:
    case UIViewContentMode::TopRight:
    case UIViewContentMode::BottomRight:
        x = box.origin.x + box.size.width - size.width;
        break;
    default:
        break;
    }
    return CGRectMake(x, y, size.width, size.height);
}

UIImageView::UIImageView(const CGRect& frame)
    : UIView(frame)
{
    setUserInteractionEnabled(false);
}

UIImageView::UIImageView(std::shared_ptr<const UIImage> image)
    : UIView(image ? CGRect { CGPointZero, image->size() } : CGRectZero)
    , m_image(std::move(image))
{
    setUserInteractionEnabled(false);
}

void UIImageView::setImage(std::shared_ptr<const UIImage> image)
{
    m_image = std::move(image);
    setNeedsDisplay();
}

void UIImageView::setHighlightedImage(std::shared_ptr<const UIImage> image)
{
    m_highlightedImage = std::move(image);
    setNeedsDisplay();
}

void UIImageView::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    setNeedsDisplay();
}

const std::shared_ptr<const UIImage>& UIImageView::currentImage() const
{
    return m_highlighted && m_highlightedImage ? m_highlightedImage : m_image;
}

CGRect UIImageView::imageRect() const
{
    const auto& image = currentImage();
    return rectForContentMode(contentMode(), image ? image->size() : CGSizeZero, bounds());
}

void UIImageView::drawRect(const CGRect&)
{
    if (const auto& image = currentImage())
        image->drawInRect(imageRect());
}

// Measures the normal image even while the highlighted one is on show, and ignores the size
// offered.
CGSize UIImageView::sizeThatFits(CGSize) const { return m_image ? m_image->size() : CGSizeZero; }

}
