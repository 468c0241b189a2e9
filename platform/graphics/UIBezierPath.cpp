/*
 * Records a path as a list of elements and replays it into a graphics context. The factories and
 * the add methods only append to the list, so no context is needed until fill or stroke, which
 * take the current one and do nothing without it. Rectangles, ovals and rounded rectangles stay
 * whole elements instead of becoming lines and curves. Both bounds and addToContext switch over
 * the element kinds, so a new kind needs a case in each.
 */
#include "platform/graphics/UIBezierPath.h"

#include "platform/graphics/GraphicsContext.h"

namespace daymark {

std::shared_ptr<UIBezierPath> UIBezierPath::bezierPath() { return std::make_shared<UIBezierPath>(); }

std::shared_ptr<UIBezierPath> UIBezierPath::bezierPathWithRect(const CGRect& rect)
{
    auto path = bezierPath();
    path->m_elements.push_back({ Kind::Rect, {}, rect, 0 });
    return path;
}

std::shared_ptr<UIBezierPath> UIBezierPath::bezierPathWithOvalInRect(const CGRect& rect)
{
    auto path = bezierPath();
    path->m_elements.push_back({ Kind::Oval, {}, rect, 0 });
    return path;
}

std::shared_ptr<UIBezierPath> UIBezierPath::bezierPathWithRoundedRect(const CGRect& rect, CGFloat cornerRadius)
{
    auto path = bezierPath();
    path->m_elements.push_back({ Kind::RoundedRect, {}, rect, cornerRadius });
    return path;
}

void UIBezierPath::moveToPoint(CGPoint point) { m_elements.push_back({ Kind::Move, { point }, {}, 0 }); }
void UIBezierPath::addLineToPoint(CGPoint point) { m_elements.push_back({ Kind::Line, { point }, {}, 0 }); }

void UIBezierPath::addCurveToPoint(CGPoint point, CGPoint controlPoint1, CGPoint controlPoint2)
{
    // The control points come first and the end point last, the order in which addToContext passes
    // them on.
    m_elements.push_back({ Kind::Curve, { controlPoint1, controlPoint2, point }, {}, 0 });
}

void UIBezierPath::closePath() { m_elements.push_back({ Kind::Close, {}, {}, 0 }); }
void UIBezierPath::removeAllPoints() { m_elements.clear(); }

CGRect UIBezierPath::bounds() const
{
    // Starting from the null rectangle instead of the zero one keeps the origin out of the box of
    // a path that lies elsewhere.
    CGRect box = CGRectNull;
    for (const auto& e : m_elements) {
        switch (e.kind) {
        case Kind::Move:
        case Kind::Line:
            box = CGRectUnion(box, CGRectMake(e.points[0].x, e.points[0].y, 0, 0));
            break;
        case Kind::Curve:
            // Control points count as well, so the box can be larger than the curve that is drawn.
            for (const auto& p : e.points)
                box = CGRectUnion(box, CGRectMake(p.x, p.y, 0, 0));
            break;
        case Kind::Rect:
        case Kind::Oval:
        case Kind::RoundedRect:
            box = CGRectUnion(box, e.rect);
            break;
        case Kind::Close:
            break;
        }
    }
    // The box is still null when the path is empty or holds nothing but close elements.
    return CGRectIsNull(box) ? CGRectZero : box;
}

void UIBezierPath::addToContext(GraphicsContext& context) const
{
    for (const auto& e : m_elements) {
        switch (e.kind) {
        case Kind::Move:
            context.moveToPoint(e.points[0].x, e.points[0].y);
            break;
        case Kind::Line:
            context.addLineToPoint(e.points[0].x, e.points[0].y);
            break;
        case Kind::Curve:
            context.addCurveToPoint(e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
            break;
        case Kind::Close:
            context.closePath();
            break;
        case Kind::Rect:
            context.addRect(e.rect);
            break;
        case Kind::Oval:
            context.addEllipseInRect(e.rect);
            break;
        case Kind::RoundedRect:
            context.addRoundedRect(e.rect, e.radius);
            break;
        }
    }
}

void UIBezierPath::fill() const
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    // Drops any path the context was still building, so that only this one is filled.
    context->beginPath();
    addToContext(*context);
    context->fillPath();
}

void UIBezierPath::stroke() const
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    // The line width is part of the context's state; without the save and restore, this path's
    // width would carry over to later strokes.
    context->saveGState();
    context->setLineWidth(m_lineWidth);
    context->beginPath();
    addToContext(*context);
    context->strokePath();
    context->restoreGState();
}

}
