/*
 * Holds a view's border, corner and shadow settings and asks the view to redraw after each change,
 * even when the value stays the same. Clipping is forwarded to the view, which keeps the one copy
 * of that flag.
 */
#include "platform/ui/CALayer.h"

#include "platform/graphics/UIBezierPath.h"
#include "platform/ui/UIView.h"

#include <algorithm>

namespace daymark {

void CALayer::changed() { m_view.setNeedsDisplay(); }

void CALayer::setCornerRadius(CGFloat radius)
{
    m_cornerRadius = std::max<CGFloat>(0, radius);
    changed();
}

bool CALayer::masksToBounds() const { return m_view.clipsToBounds(); }
void CALayer::setMasksToBounds(bool masks) { m_view.setClipsToBounds(masks); }

void CALayer::setBorderWidth(CGFloat width)
{
    m_borderWidth = std::max<CGFloat>(0, width);
    changed();
}

void CALayer::setBorderColor(CGColorRef color)
{
    m_borderColor = std::move(color);
    changed();
}

void CALayer::setShadowColor(CGColorRef color)
{
    m_shadowColor = std::move(color);
    changed();
}

void CALayer::setShadowOffset(CGSize offset)
{
    m_shadowOffset = offset;
    changed();
}

void CALayer::setShadowOpacity(CGFloat opacity)
{
    // Kept within 0 to 1: 1.5 is stored as 1, and -0.2 as 0.
    m_shadowOpacity = std::clamp<CGFloat>(opacity, 0, 1);
    changed();
}

void CALayer::setShadowRadius(CGFloat radius)
{
    m_shadowRadius = std::max<CGFloat>(0, radius);
    changed();
}

void CALayer::setShadowPath(std::shared_ptr<const UIBezierPath> path)
{
    m_shadowPath = std::move(path);
    changed();
}

void CALayer::renderInContext(GraphicsContext& context) const
{
    // Pending layout is settled first, so that the snapshot doesn't show subviews at outdated
    // frames.
    m_view.layoutIfNeeded();
    m_view.renderContent(context, m_view.presentation());
}

}
