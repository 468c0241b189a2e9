/*
 * Does the arithmetic of rectangles and affine transforms on values: no function changes its
 * arguments or keeps state. Many rectangle helpers first go through CGRectStandardize, so that a
 * negative size gives the same answer as the same area written with a positive one. The null
 * rectangle, marked by an infinite origin, stands for no area at all: intersections produce it and
 * unions ignore it. Transforms are composed through CGAffineTransformConcat; translate, scale and
 * rotate put their step before the transform they are given.
 */
#include "platform/graphics/Geometry.h"

#include <algorithm>
#include <limits>

namespace daymark {

// Not the same as an empty rectangle: CGRectZero has a place, at the origin, and can widen a
// union, while this one does not.
const CGRect CGRectNull { { std::numeric_limits<CGFloat>::infinity(), std::numeric_limits<CGFloat>::infinity() }, { 0, 0 } };

// Turns a negative size positive by moving the origin to the opposite edge: x 10 with width -4
// becomes x 6 with width 4.
CGRect CGRectStandardize(const CGRect& rect)
{
    CGRect r = rect;
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

CGFloat CGRectGetMinX(const CGRect& rect) { return CGRectStandardize(rect).origin.x; }
CGFloat CGRectGetMinY(const CGRect& rect) { return CGRectStandardize(rect).origin.y; }
// Needs no standardising: half the signed width from the origin is the middle either way, 10 - 4 /
// 2 = 8 for x 10 and width -4.
CGFloat CGRectGetMidX(const CGRect& rect) { return rect.origin.x + rect.size.width / 2; }
CGFloat CGRectGetMidY(const CGRect& rect) { return rect.origin.y + rect.size.height / 2; }
CGFloat CGRectGetMaxX(const CGRect& rect)
{
    CGRect r = CGRectStandardize(rect);
    return r.origin.x + r.size.width;
}
CGFloat CGRectGetMaxY(const CGRect& rect)
{
    CGRect r = CGRectStandardize(rect);
    return r.origin.y + r.size.height;
}
CGFloat CGRectGetWidth(const CGRect& rect) { return std::abs(rect.size.width); }
CGFloat CGRectGetHeight(const CGRect& rect) { return std::abs(rect.size.height); }

bool CGRectIsNull(const CGRect& rect) { return std::isinf(rect.origin.x) || std::isinf(rect.origin.y); }

bool CGRectIsEmpty(const CGRect& rect)
{
    return CGRectIsNull(rect) || rect.size.width == 0 || rect.size.height == 0;
}

bool CGRectContainsPoint(const CGRect& rect, CGPoint point)
{
    if (CGRectIsNull(rect))
        return false;
    CGRect r = CGRectStandardize(rect);
    return point.x >= r.origin.x && point.x < r.origin.x + r.size.width && point.y >= r.origin.y
        && point.y < r.origin.y + r.size.height;
}

bool CGRectContainsRect(const CGRect& rect, const CGRect& other)
{
    if (CGRectIsNull(rect) || CGRectIsNull(other))
        return false;
    // Edges may coincide, so a rectangle contains itself.
    return CGRectGetMinX(other) >= CGRectGetMinX(rect) && CGRectGetMinY(other) >= CGRectGetMinY(rect)
        && CGRectGetMaxX(other) <= CGRectGetMaxX(rect) && CGRectGetMaxY(other) <= CGRectGetMaxY(rect);
}

CGRect CGRectIntersection(const CGRect& a, const CGRect& b)
{
    if (CGRectIsNull(a) || CGRectIsNull(b))
        return CGRectNull;
    CGFloat x0 = std::max(CGRectGetMinX(a), CGRectGetMinX(b));
    CGFloat y0 = std::max(CGRectGetMinY(a), CGRectGetMinY(b));
    CGFloat x1 = std::min(CGRectGetMaxX(a), CGRectGetMaxX(b));
    CGFloat y1 = std::min(CGRectGetMaxY(a), CGRectGetMaxY(b));
    // Strictly less, so rectangles that share just an edge give a result of zero width or height
    // rather than null; CGRectIntersectsRect then asks for a positive size.
    if (x1 < x0 || y1 < y0)
        return CGRectNull;
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

bool CGRectIntersectsRect(const CGRect& a, const CGRect& b)
{
    CGRect r = CGRectIntersection(a, b);
    return !CGRectIsNull(r) && r.size.width > 0 && r.size.height > 0;
}

CGRect CGRectUnion(const CGRect& a, const CGRect& b)
{
    // The null rectangle's maximum edges are infinite too and would make the union endless.
    if (CGRectIsNull(a))
        return b;
    if (CGRectIsNull(b))
        return a;
    CGFloat x0 = std::min(CGRectGetMinX(a), CGRectGetMinX(b));
    CGFloat y0 = std::min(CGRectGetMinY(a), CGRectGetMinY(b));
    CGFloat x1 = std::max(CGRectGetMaxX(a), CGRectGetMaxX(b));
    CGFloat y1 = std::max(CGRectGetMaxY(a), CGRectGetMaxY(b));
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

CGRect CGRectOffset(const CGRect& rect, CGFloat dx, CGFloat dy)
{
    CGRect r = CGRectStandardize(rect);
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

// Takes dx and dy off both sides, or adds them where they are negative. A width of 10 with dx 6
// would come to -2 and so gives null; exactly 0 is kept.
CGRect CGRectInset(const CGRect& rect, CGFloat dx, CGFloat dy)
{
    CGRect r = CGRectStandardize(rect);
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    if (r.size.width < 0 || r.size.height < 0)
        return CGRectNull;
    return r;
}

// Rounds outwards, so the result covers the whole input: x 1.2 with width 2.5 ends at 3.7 and
// becomes x 1 with width 3.
CGRect CGRectIntegral(const CGRect& rect)
{
    if (CGRectIsNull(rect))
        return rect;
    CGRect r = CGRectStandardize(rect);
    CGFloat x0 = std::floor(r.origin.x);
    CGFloat y0 = std::floor(r.origin.y);
    CGFloat x1 = std::ceil(r.origin.x + r.size.width);
    CGFloat y1 = std::ceil(r.origin.y + r.size.height);
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

bool CGRectEqualToRect(const CGRect& a, const CGRect& b) { return CGRectStandardize(a) == CGRectStandardize(b); }
bool CGPointEqualToPoint(CGPoint a, CGPoint b) { return a == b; }
bool CGSizeEqualToSize(CGSize a, CGSize b) { return a == b; }

// Works on the origin and size as stored; insets larger than the rectangle leave a negative size.
CGRect UIEdgeInsetsInsetRect(const CGRect& rect, const UIEdgeInsets& insets)
{
    return CGRectMake(rect.origin.x + insets.left, rect.origin.y + insets.top,
        rect.size.width - insets.left - insets.right, rect.size.height - insets.top - insets.bottom);
}

CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx, CGFloat ty)
{
    return { a, b, c, d, tx, ty };
}

CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) { return { 1, 0, 0, 1, tx, ty }; }
CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return { sx, 0, 0, sy, 0, 0 }; }

CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle)
{
    CGFloat s = std::sin(angle);
    CGFloat c = std::cos(angle);
    // Quarter and half turns come out exact, so that rotated frames stay
    // on whole points.
    auto snap = [](CGFloat v) { return std::abs(v) < 1e-12 ? 0.0 : v; };
    return { snap(c), snap(s), snap(-s), snap(c), 0, 0 };
}

// The matrix product for row vectors, so the order matters: scaling by 2 and then moving by 10
// takes x 3 to 16, the other way round to 26.
CGAffineTransform CGAffineTransformConcat(const CGAffineTransform& t1, const CGAffineTransform& t2)
{
    return { t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d, t1.c * t2.a + t1.d * t2.c,
        t1.c * t2.b + t1.d * t2.d, t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty };
}

// The new move comes first, in the coordinates before t: translating a scale of 2 by 10 gives a tx
// of 20.
CGAffineTransform CGAffineTransformTranslate(const CGAffineTransform& t, CGFloat tx, CGFloat ty)
{
    return CGAffineTransformConcat(CGAffineTransformMakeTranslation(tx, ty), t);
}

CGAffineTransform CGAffineTransformScale(const CGAffineTransform& t, CGFloat sx, CGFloat sy)
{
    return CGAffineTransformConcat(CGAffineTransformMakeScale(sx, sy), t);
}

CGAffineTransform CGAffineTransformRotate(const CGAffineTransform& t, CGFloat angle)
{
    return CGAffineTransformConcat(CGAffineTransformMakeRotation(angle), t);
}

// The linear part is inverted through the determinant, then the translation is sent back through
// that inverse: scale 2 with tx 10 gives scale 0.5 with tx -5.
CGAffineTransform CGAffineTransformInvert(const CGAffineTransform& t)
{
    CGFloat det = t.a * t.d - t.b * t.c;
    if (det == 0)
        return t;
    CGAffineTransform r;
    r.a = t.d / det;
    r.b = -t.b / det;
    r.c = -t.c / det;
    r.d = t.a / det;
    r.tx = -(t.tx * r.a + t.ty * r.c);
    r.ty = -(t.tx * r.b + t.ty * r.d);
    return r;
}

bool CGAffineTransformIsIdentity(const CGAffineTransform& t) { return t == CGAffineTransformIdentity; }
bool CGAffineTransformEqualToTransform(const CGAffineTransform& a, const CGAffineTransform& b) { return a == b; }

CGPoint CGPointApplyAffineTransform(CGPoint p, const CGAffineTransform& t)
{
    return { t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty };
}

// A size has no place, so the translation is left out; a half turn makes both sides negative.
CGSize CGSizeApplyAffineTransform(CGSize s, const CGAffineTransform& t)
{
    return { t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height };
}

CGRect CGRectApplyAffineTransform(const CGRect& rect, const CGAffineTransform& t)
{
    // Infinity times a zero coefficient is NaN, so the null rectangle is not sent through the
    // sums.
    if (CGRectIsNull(rect))
        return rect;
    CGRect r = CGRectStandardize(rect);
    CGPoint corners[4] = { r.origin, { r.origin.x + r.size.width, r.origin.y },
        { r.origin.x, r.origin.y + r.size.height }, { r.origin.x + r.size.width, r.origin.y + r.size.height } };
    CGFloat x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (CGPoint c : corners) {
        CGPoint p = CGPointApplyAffineTransform(c, t);
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

}
