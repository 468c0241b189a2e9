#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIColor.h"

#include <memory>

namespace daymark {

class GraphicsContext;
class UIBezierPath;
class UIView;

// The drawing side of a view: corner radius, border and shadow, which the
// view's rendering honours, and rendering into any context (snapshots).
// Every view has one; it lives and dies with its view.
class CALayer {
public:
    explicit CALayer(UIView& view) : m_view(view) { }

    UIView& view() const { return m_view; }

    CGFloat cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(CGFloat radius);
    // The view's clipsToBounds, by its layer's name.
    bool masksToBounds() const;
    void setMasksToBounds(bool masks);
    CGFloat borderWidth() const { return m_borderWidth; }
    void setBorderWidth(CGFloat width);
    const CGColorRef& borderColor() const { return m_borderColor; }
    void setBorderColor(CGColorRef color);

    const CGColorRef& shadowColor() const { return m_shadowColor; }
    void setShadowColor(CGColorRef color);
    CGSize shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(CGSize offset);
    CGFloat shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(CGFloat opacity);
    CGFloat shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(CGFloat radius);
    // The shadow's shape; without one the shadow follows the rounded bounds.
    const std::shared_ptr<const UIBezierPath>& shadowPath() const { return m_shadowPath; }
    void setShadowPath(std::shared_ptr<const UIBezierPath> path);
    // Kept for the callers that ask for it; every frame redraws anyway.
    bool shouldRasterize() const { return m_shouldRasterize; }
    void setShouldRasterize(bool rasterize) { m_shouldRasterize = rasterize; }

    // The view and its subviews with the view's top-left corner at the
    // context's origin (its own position and transform left out).
    void renderInContext(GraphicsContext& context) const;

private:
    void changed();

    UIView& m_view;
    CGFloat m_cornerRadius { 0 };
    CGFloat m_borderWidth { 0 };
    CGColorRef m_borderColor { UIColor::blackColor() };
    CGColorRef m_shadowColor { UIColor::blackColor() };
    CGSize m_shadowOffset { 0, -3 };
    CGFloat m_shadowOpacity { 0 };
    CGFloat m_shadowRadius { 3 };
    std::shared_ptr<const UIBezierPath> m_shadowPath;
    bool m_shouldRasterize { false };
};

}
