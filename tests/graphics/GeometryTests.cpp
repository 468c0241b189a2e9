/*
 * Checks the rectangle and affine transform functions on small values that can be worked out by
 * hand. No drawing context is needed, as these functions only take and return values.
 */
#include "platform/graphics/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace daymark {
namespace {

// Compares each part within 1e-9, as a turned rectangle may carry rounding errors.
void expectRect(const CGRect& actual, const CGRect& expected)
{
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-9);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-9);
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-9);
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-9);
}

TEST(Geometry, RectanglesContainOffsetInsetAndMeet)
{
    CGRect r = CGRectMake(10, 20, 100, 50);
    struct Case {
        const char* name;
        CGPoint point;
        bool inside;
    };
    // The maximum edges are 10 + 100 = 110 and 20 + 50 = 70, and they no longer belong to the
    // rectangle.
    const Case cases[] = {
        { "origin is inside", { 10, 20 }, true },
        { "maximum edges are outside", { 110, 70 }, false },
        { "just before the maximum", { 109.9, 69.9 }, true },
        { "left of it", { 9.9, 30 }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CGRectContainsPoint(r, c.point), c.inside);
    }
    expectRect(CGRectOffset(r, 5, -5), CGRectMake(15, 15, 100, 50));
    expectRect(CGRectInset(r, 10, 5), CGRectMake(20, 25, 80, 40));
    // Taking 60 off both sides of a width of 100 leaves less than nothing.
    EXPECT_TRUE(CGRectIsNull(CGRectInset(r, 60, 0)));
    expectRect(CGRectIntersection(r, CGRectMake(100, 60, 50, 50)), CGRectMake(100, 60, 10, 10));
    EXPECT_TRUE(CGRectIsNull(CGRectIntersection(r, CGRectMake(200, 200, 1, 1))));
    expectRect(CGRectUnion(r, CGRectMake(0, 0, 1, 1)), CGRectMake(0, 0, 110, 70));
    expectRect(CGRectStandardize(CGRectMake(10, 10, -5, -5)), CGRectMake(5, 5, 5, 5));
    // The insets are top, left, bottom, right: the width becomes 100 - 2 - 4 = 94 and the height
    // 50 - 1 - 3 = 46.
    expectRect(UIEdgeInsetsInsetRect(r, UIEdgeInsetsMake(1, 2, 3, 4)), CGRectMake(12, 21, 94, 46));
}

TEST(Geometry, TransformsComposeInvertAndMapRectangles)
{
    CGAffineTransform rotate = CGAffineTransformMakeRotation(M_PI / 2);
    CGPoint p = CGPointApplyAffineTransform({ 1, 0 }, rotate);
    // This comparison allows almost no error near zero. The 6e-17 that cos(M_PI / 2) gives would
    // fail, so a quarter turn must be exact.
    EXPECT_DOUBLE_EQ(p.x, 0);
    EXPECT_DOUBLE_EQ(p.y, 1);

    // Scale first, then translate.
    CGAffineTransform t = CGAffineTransformConcat(CGAffineTransformMakeScale(2, 3), CGAffineTransformMakeTranslation(10, 20));
    p = CGPointApplyAffineTransform({ 1, 1 }, t);
    // 1 * 2 + 10 = 12 and 1 * 3 + 20 = 23. The other order would give 22 and 63.
    EXPECT_DOUBLE_EQ(p.x, 12);
    EXPECT_DOUBLE_EQ(p.y, 23);
    CGPoint back = CGPointApplyAffineTransform(p, CGAffineTransformInvert(t));
    EXPECT_NEAR(back.x, 1, 1e-12);
    EXPECT_NEAR(back.y, 1, 1e-12);

    // The corner (40, 0) goes to (0, 40) and (0, 10) to (-10, 0); the result is the box around all
    // four.
    expectRect(CGRectApplyAffineTransform(CGRectMake(0, 0, 40, 10), rotate), CGRectMake(-10, 0, 10, 40));
    EXPECT_TRUE(CGAffineTransformIsIdentity(CGAffineTransformInvert(CGAffineTransformIdentity)));
    // A singular transform comes back unchanged.
    CGAffineTransform flat = CGAffineTransformMakeScale(0, 1);
    EXPECT_EQ(CGAffineTransformInvert(flat), flat);
}

}
}
