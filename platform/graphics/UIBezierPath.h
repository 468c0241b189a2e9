#pragma once

#include "platform/graphics/Geometry.h"

#include <memory>
#include <vector>

namespace daymark {

class GraphicsContext;

// A path kept as its elements, so that it can be filled, stroked or used
// as a layer's shadow shape in any context.
class UIBezierPath {
public:
    static std::shared_ptr<UIBezierPath> bezierPath();
    static std::shared_ptr<UIBezierPath> bezierPathWithRect(const CGRect& rect);
    static std::shared_ptr<UIBezierPath> bezierPathWithOvalInRect(const CGRect& rect);
    static std::shared_ptr<UIBezierPath> bezierPathWithRoundedRect(const CGRect& rect, CGFloat cornerRadius);

    void moveToPoint(CGPoint point);
    void addLineToPoint(CGPoint point);
    void addCurveToPoint(CGPoint point, CGPoint controlPoint1, CGPoint controlPoint2);
    void closePath();
    void removeAllPoints();
    bool isEmpty() const { return m_elements.empty(); }
    // The box of the points and control points.
    CGRect bounds() const;

    CGFloat lineWidth() const { return m_lineWidth; }
    void setLineWidth(CGFloat width) { m_lineWidth = width; }

    // Into the current context, in its colours (stroke: this path's width).
    void fill() const;
    void stroke() const;
    // Adds the elements to a context's current path.
    void addToContext(GraphicsContext& context) const;

private:
    enum class Kind { Move, Line, Curve, Close, Rect, Oval, RoundedRect };
    struct Element {
        Kind kind { Kind::Move };
        CGPoint points[3] {};
        CGRect rect;
        CGFloat radius { 0 };
    };

    std::vector<Element> m_elements;
    CGFloat m_lineWidth { 1 };
};

}
