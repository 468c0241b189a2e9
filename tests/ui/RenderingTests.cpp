/*
 * Checks drawing by reading pixels back from pictures made at two pixels to the point. Small views
 * are drawn through snapshotOf, while the demo screen is built in the window and pictured by the
 * host. The tests cover skipping of hidden views, clipping, glyphs in low labels, the look of the
 * common controls, and partial pictures against the whole screen. Colours are compared with a
 * tolerance, since smoothing and rounding shift them by a few levels.
 */
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "tests/ui/UiTestWorld.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace daymark {
namespace {

class Rendering : public test::UiTest { };

struct Rgb {
    int r, g, b;
};

// Takes a place in points and reads the one pixel there, without averaging: at scale 2, (20, 125)
// reads pixel (40, 250). The channels are rounded to 0..255 and alpha is dropped, so transparency
// has to be checked through colorAtPixel.
Rgb pixel(const UIImage& image, CGFloat x, CGFloat y)
{
    auto c = image.colorAtPixel(int(x * image.scale()), int(y * image.scale()));
    return { int(std::lround(c.red * 255)), int(std::lround(c.green * 255)), int(std::lround(c.blue * 255)) };
}

// The tolerance holds for each channel by itself, not for their sum.
bool near(Rgb a, Rgb b, int tolerance = 6)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// A view that paints a vertical gradient from white to blue.
class GradientView : public UIView {
public:
    using UIView::UIView;
    void drawRect(const CGRect& rect) override
    {
        // Two colours of four components each, white and then blue. With no locations given they
        // sit at the two ends of the gradient.
        const CGFloat components[] = { 1, 1, 1, 1, 0, 0, 1, 1 };
        auto gradient = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), components, nullptr, 2);
        UIGraphicsGetCurrentContext()->drawLinearGradient(*gradient, rect.origin, { rect.origin.x, CGRectGetMaxY(rect) }, 0);
    }
};

// Fills an ellipse rather than the whole rectangle, so the corners stay transparent and a colour
// check has to read near the middle. The image must be taken before the context is ended.
std::shared_ptr<UIImage> solid(CGSize size, CGFloat r, CGFloat g, CGFloat b)
{
    UIGraphicsBeginImageContextWithOptions(size, false, 2);
    UIGraphicsGetCurrentContext()->setRGBFillColor(r, g, b, 1);
    UIGraphicsGetCurrentContext()->fillEllipseInRect(CGRect { CGPointZero, size });
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// The view and its subviews at twice their point size.
std::shared_ptr<UIImage> snapshotOf(const UIView& view)
{
    // The context is not opaque, so what the view leaves unpainted keeps alpha 0; the rounded
    // corner checks depend on that. The size comes from the bounds, so the view's place in its
    // parent doesn't matter.
    UIGraphicsBeginImageContextWithOptions(view.bounds().size, false, 2.0);
    view.layer().renderInContext(*UIGraphicsGetCurrentContext());
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// A view that counts the times it was asked to draw.
class DrawCountingView : public UIView {
public:
    using UIView::UIView;
    // Paints nothing itself; what shows of this view is its background colour.
    void drawRect(const CGRect&) override { ++drawn; }
    int drawn { 0 };
};

TEST_F(Rendering, WhatAnOpaqueSubviewHidesWholeIsLeftUndrawnAndNothingElse)
{
    // One cover laid over a subview and its parent, with the views that must still be drawn. A
    // view may be skipped only if opaque paint fills every pixel it touches, so each row that
    // expects drawing breaks that in one way.
    struct Case {
        const char* name;
        CGRect coverFrame;
        CGFloat alpha;
        CGFloat cornerRadius;
        std::shared_ptr<UIColor> colour;
        bool hidden;
        bool coveredByItsChild; // a clear cover whose own subview is the red one
        bool inPartPixelClip; // both inside a clipping view whose edge cuts pixels
        bool beneathDrawn; // the subview below the cover, at 10, 10, 30 x 30
        bool rootDrawn; // the view that holds both, 100 x 60
    };
    const auto red = UIColor::redColor();
    const auto clear = UIColor::clearColor();
    // The subview ends at 40 points, pixel 80. The cover that is half a pixel short ends at 5 +
    // 34.75 = 39.75 points, pixel 79.5, so the last column is only partly covered and the subview
    // must be drawn. The cover over the subview only, from 5 to 45, hides it whole but leaves most
    // of the root in view.
    const Case cases[] = {
        { "opaque over all", CGRectMake(0, 0, 100, 60), 1, 0, red, false, false, false, false, false },
        { "opaque over all and more", CGRectMake(-5, -5, 110, 70), 1, 0, red, false, false, false, false, false },
        { "through an opaque subview", CGRectMake(0, 0, 100, 60), 1, 0, clear, false, true, false, false, false },
        { "over the subview only", CGRectMake(5, 5, 40, 40), 1, 0, red, false, false, false, false, true },
        { "half a pixel short of its edge", CGRectMake(5, 5, 34.75, 40), 1, 0, red, false, false, false, true, true },
        { "translucent view", CGRectMake(0, 0, 100, 60), 0.5, 0, red, false, false, false, true, true },
        { "translucent colour", CGRectMake(0, 0, 100, 60), 1, 0, UIColor::colorWithRed(1, 0, 0, 0.5), false, false,
            false, true, true },
        { "rounded corners", CGRectMake(0, 0, 100, 60), 1, 8, red, false, false, false, true, true },
        { "hidden", CGRectMake(0, 0, 100, 60), 1, 0, red, true, false, false, true, true },
        { "clear", CGRectMake(0, 0, 100, 60), 1, 0, clear, false, false, false, true, true },
        { "in a clip that cuts pixels", CGRectMake(-5, -5, 110, 70), 1, 0, red, false, false, true, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = std::make_shared<DrawCountingView>(CGRectMake(0, 0, 100, 60));
        root->setBackgroundColor(UIColor::whiteColor());
        std::shared_ptr<UIView> parent = root;
        if (c.inPartPixelClip) {
            // The clip runs from 0.25 to 99.75 points, pixels 0.5 to 199.5, so its edge columns
            // are half covered. Both views are then expected to be drawn, although the cover
            // reaches beyond the clip.
            parent = std::make_shared<UIView>(CGRectMake(0.25, 0, 99.5, 60));
            parent->setClipsToBounds(true);
            root->addSubview(parent);
        }
        auto beneath = std::make_shared<DrawCountingView>(CGRectMake(10, 10, 30, 30));
        beneath->setBackgroundColor(UIColor::blueColor());
        parent->addSubview(beneath);
        auto cover = std::make_shared<UIView>(c.coverFrame);
        cover->setBackgroundColor(c.colour);
        cover->setAlpha(c.alpha);
        cover->layer().setCornerRadius(c.cornerRadius);
        cover->setHidden(c.hidden);
        if (c.coveredByItsChild) {
            // The cover itself is clear here; its child takes the same bounds and does the hiding.
            auto inner = std::make_shared<UIView>(cover->bounds());
            inner->setBackgroundColor(red);
            cover->addSubview(inner);
        }
        // Added after the subview, so it lies on top of it.
        parent->addSubview(cover);

        auto image = snapshotOf(*root);
        ASSERT_TRUE(image);
        // Only whether a view was drawn counts, not how often.
        EXPECT_EQ(beneath->drawn > 0, c.beneathDrawn);
        EXPECT_EQ(root->drawn > 0, c.rootDrawn);
        // Skipping must not change the picture: the point lies inside the hidden subview, and the
        // cover's red has to be there.
        if (!c.beneathDrawn)
            EXPECT_TRUE(near(pixel(*image, 20, 20), { 255, 0, 0 }));
    }
}

TEST_F(Rendering, SnapshotsAreTwiceThePointSizeAndIncludeSubviews)
{
    // The origin away from zero would shift the picture if the frame were used in place of the
    // bounds.
    auto view = std::make_shared<UIView>(CGRectMake(50, 50, 100, 60));
    view->setBackgroundColor(UIColor::redColor());
    auto child = std::make_shared<UIView>(CGRectMake(50, 0, 50, 60));
    child->setBackgroundColor(UIColor::blueColor());
    view->addSubview(child);
    view->layer().setCornerRadius(10);
    view->setClipsToBounds(true);

    auto image = snapshotOf(*view);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 200);
    EXPECT_EQ(image->pixelHeight(), 120);
    EXPECT_EQ(image->size(), (CGSize { 100, 60 }));
    EXPECT_TRUE(near(pixel(*image, 20, 30), { 255, 0, 0 }));
    EXPECT_TRUE(near(pixel(*image, 80, 30), { 0, 0, 255 }));
    EXPECT_EQ(image->colorAtPixel(0, 0).alpha, 0); // the rounded corner clips the child too
    EXPECT_EQ(image->colorAtPixel(199, 119).alpha, 0);
}

// The rows of the image that hold ink (a dark pixel).
std::pair<int, int> inkRows(const UIImage& image)
{
    // Both stay -1 when no row holds ink. The last row is inclusive, so last - first is one less
    // than the height in pixels.
    int first = -1, last = -1;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            auto c = image.colorAtPixel(x, y);
            // The alpha test keeps transparent pixels from counting as ink whatever their red
            // value. One dark pixel settles a row, hence the break.
            if (c.alpha > 0.5 && c.red < 0.5) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
        }
    }
    return { first, last };
}

TEST_F(Rendering, AOneLineLabelLowerThanItsLineKeepsItsGlyphsWhole)
{
    // Measured as drawn, with the font's own line height.
    setTextMeasurer(world(), std::make_shared<PangoTextMeasurer>());
    // Draws the same text in a label of the given height, black on white so that inkRows can find
    // it.
    auto render = [](CGFloat height) {
        auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 60, height));
        label->setFont(UIFont::boldSystemFontOfSize(16));
        label->setBackgroundColor(UIColor::whiteColor());
        label->setTextColor(UIColor::blackColor());
        label->setText("九月");
        return snapshotOf(*label);
    };
    const CGFloat lineHeight = UIFont::boldSystemFontOfSize(16)->lineHeight();
    // Ten spare points give the reference height of the glyphs, with no edge near them.
    auto roomy = render(std::ceil(lineHeight) + 10);
    auto tight = render(18);
    ASSERT_TRUE(roomy && tight);
    // Guards the premise: with a line of 18 points or less the tight label would not be lower than
    // its line, and the test would show nothing.
    ASSERT_GT(lineHeight, 18);
    auto [roomyTop, roomyBottom] = inkRows(*roomy);
    auto [tightTop, tightBottom] = inkRows(*tight);
    // A label without ink gives -1 for both rows, and two blank pictures would agree in height.
    ASSERT_GE(roomyTop, 0);
    // The same glyph height, neither edge at the label's border.
    EXPECT_NEAR(tightBottom - tightTop, roomyBottom - roomyTop, 1);
    EXPECT_GT(tightTop, 0);
    // The tight picture is 36 pixels high, so the last ink row must lie above row 35.
    EXPECT_LT(tightBottom, tight->pixelHeight() - 1);
}

// Labels (centred, wrapped, shadowed, turned), rounded buttons with
// borders (one highlighted, one greyed at half opacity), a picture, a
// gradient and a spinner, on white; the spinner is returned.
std::shared_ptr<UIActivityIndicatorView> buildDemoScreen(UIWindow& window)
{
    // The demo uses the real font metrics, as the screen would.
    setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
    // The pixel checks count on this white, both for the bare margin and for what shows through
    // the half transparent button.
    window.setBackgroundColor(UIColor::whiteColor());

    auto title = std::make_shared<UILabel>(CGRectMake(10, 10, 300, 30));
    title->setText("日历 Daymark 2012");
    title->setFont(UIFont::boldSystemFontOfSize(20));
    title->setTextAlignment(UITextAlignment::Center);
    window.addSubview(title);
    auto wrapped = std::make_shared<UILabel>(CGRectMake(10, 45, 300, 60));
    wrapped->setText("农历十一月初九，壬辰年。A label that wraps onto a second line of text.");
    wrapped->setNumberOfLines(0);
    wrapped->setFont(UIFont::systemFontOfSize(14));
    wrapped->setShadowColor(UIColor::lightGrayColor());
    wrapped->setShadowOffset({ 0, 1 });
    window.addSubview(wrapped);

    const char* names[] = { "普通", "按下", "停用" };
    for (int i = 0; i < 3; ++i) {
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        // Each button is 95 wide with a gap of 10, so they start at 10, 115 and 220. The tags 200
        // to 202 find them again below.
        button->setFrame(CGRectMake(10 + i * 105, 120, 95, 40));
        button->setTag(200 + i);
        button->setTitle(names[i], UIControlStateNormal);
        button->setBackgroundColor(UIColor::colorWithRed(0, 200 / 255.0, 171 / 255.0, 1));
        button->setTitleColor(UIColor::blackColor(), UIControlStateHighlighted);
        button->layer().setCornerRadius(6);
        button->layer().setBorderWidth(2);
        button->layer().setBorderColor(UIColor::darkGrayColor());
        window.addSubview(button);
    }
    static_cast<UIButton&>(*window.viewWithTag(201)).setHighlighted(true);
    static_cast<UIButton&>(*window.viewWithTag(202)).setEnabled(false);
    window.viewWithTag(202)->setAlpha(0.5);

    auto imageView = std::make_shared<UIImageView>(solid({ 60, 60 }, 1, 0.6, 0));
    imageView->setFrame(CGRectMake(10, 180, 60, 60));
    window.addSubview(imageView);
    auto gradient = std::make_shared<GradientView>(CGRectMake(90, 180, 100, 100));
    gradient->setTag(300);
    window.addSubview(gradient);
    auto turned = std::make_shared<UILabel>(CGRectMake(200, 210, 100, 30));
    turned->setText("旋转 45°");
    turned->setBackgroundColor(UIColor::colorWithRed(0.9, 0.3, 0.3, 1));
    turned->setTextColor(UIColor::whiteColor());
    turned->setTextAlignment(UITextAlignment::Center);
    // The label turns about its centre, (250, 225), which therefore stays put while the corners
    // move away.
    turned->setTransform(CGAffineTransformMakeRotation(M_PI / 4));
    window.addSubview(turned);
    auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    spinner->setCenter({ 160, 320 });
    spinner->startAnimating();
    window.addSubview(spinner);

    return spinner;
}

TEST_F(Rendering, ADemoScreenDrawsLabelsButtonsImagesGradientsAndTurns)
{
    auto spinner = buildDemoScreen(window());
    auto image = host().snapshot();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 640);
    EXPECT_EQ(image->pixelHeight(), 960);
    // Kept beside the test binary for a look by eye.
    EXPECT_TRUE(writePNGToFile(*image, "ui-demo-screen.png"));

    EXPECT_TRUE(near(pixel(*image, 5, 5), { 255, 255, 255 }));
    // Inside the two-point border and well left of the centred title, so only the background is
    // read.
    EXPECT_TRUE(near(pixel(*image, 20, 125), { 0, 200, 171 }));         // normal button
    // The border covers 10 to 12 points and this reads its middle. Dark gray is a third of white,
    // 255 / 3 = 85.
    EXPECT_TRUE(near(pixel(*image, 11, 140), { 85, 85, 85 }, 30));      // its border
    // Half the button's colour and half the white behind it: (0 + 255) / 2, (200 + 255) / 2 and
    // (171 + 255) / 2 give about 128, 228 and 213.
    EXPECT_TRUE(near(pixel(*image, 230, 125), { 128, 228, 213 }, 8));   // disabled at half alpha
    EXPECT_TRUE(near(pixel(*image, 40, 210), { 255, 153, 0 }));         // the image
    // One point down a gradient of 100: red and green have lost about a hundredth of 255. Near the
    // bottom, at 98 points, about 5 of them are left.
    EXPECT_TRUE(near(pixel(*image, 140, 181), { 253, 253, 255 }, 8));   // gradient top
    EXPECT_TRUE(near(pixel(*image, 140, 278), { 5, 5, 255 }, 8));       // gradient bottom
    EXPECT_TRUE(near(pixel(*image, 250, 225), { 230, 77, 77 }, 40));    // the turned label's middle
    // This point lies in the label's frame as it was before the turn. After 45 degrees it is more
    // than 15 points, half the label's height, from the long axis, so the white window shows.
    EXPECT_TRUE(near(pixel(*image, 205, 212), { 255, 255, 255 }));      // its corner turned away
    // Some dark text in the title's line, none above it.
    int dark = 0;
    // Row 40 is 20 points down, inside the title's frame of 10 to 40. The comparison adds 1 for
    // each dark pixel.
    for (int x = 0; x < 640; ++x)
        dark += image->colorAtPixel(x, 40).red < 0.3;
    EXPECT_GT(dark, 10);
    // The wrapped label's second line shows.
    int secondLine = 0;
    for (int x = 0; x < 640; ++x)
        secondLine += image->colorAtPixel(x, 2 * 82).red < 0.3;
    EXPECT_GT(secondLine, 10);
    int inMargin = 0;
    // Row 10 is 5 points down, above the title's top edge at 10, so nothing may be painted there.
    for (int x = 0; x < 640; ++x)
        inMargin += image->colorAtPixel(x, 10).red < 0.9;
    EXPECT_EQ(inMargin, 0);
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
}

// A check that reads one view's pixels draws that view's area alone: the
// area's picture holds the whole screen's pixels there, over every view's
// frame and over rectangles cut at half points.
TEST_F(Rendering, AnAreaDrawnAloneReadsAsTheWholeScreenThere)
{
    buildDemoScreen(window());
    const auto whole = host().snapshot();
    ASSERT_TRUE(whole);
    // The first three show at least in part: nearly the whole screen, the gap between two buttons,
    // and a piece hanging off the lower left corner. The last two, one without size and one beyond
    // the right edge, must give no image.
    std::vector<CGRect> areas { CGRectMake(0.5, 0.5, 319, 479), CGRectMake(95.5, 118.25, 40.5, 30.75),
        CGRectMake(-20, 470, 100, 40), CGRectMake(300, 300, 0, 0), CGRectMake(400, 10, 20, 20) };
    for (const auto& view : host().allViews())
        areas.push_back(view->convertRectToView(view->bounds(), nullptr));
    // The smoothing of a curve that the area's edge cuts (a rounded
    // corner) may round a level differently; nothing more.
    constexpr int kRounding = 2;
    int compared = 0;
    for (const CGRect& area : areas) {
        SCOPED_TRACE(testing::Message() << area.origin.x << "," << area.origin.y << " " << area.size.width << "x"
                                        << area.size.height);
        const auto part = host().snapshot(area);
        const auto& p = part.pixels;
        // The emptiness test is needed as well, since a rectangle without size can still lie
        // within the window.
        const bool shows = CGRectIntersectsRect(area, window().bounds()) && !CGRectIsEmpty(area);
        ASSERT_EQ(bool(part.image), shows);
        if (!part.image)
            continue;
        ++compared;
        // The part starts at the pixel holding the area's corner, after cutting at the screen's
        // edge: 95.5 points give 191, 118.25 give 236.5 and so 236, and -20 gives 0.
        EXPECT_EQ(p.x, int(std::floor(std::max<CGFloat>(0, area.origin.x) * 2)));
        EXPECT_EQ(p.y, int(std::floor(std::max<CGFloat>(0, area.origin.y) * 2)));
        // The image may be larger than the reported size, so the loops below go by that size and
        // read from the image's top left.
        ASSERT_GE(part.image->pixelWidth(), p.width);
        ASSERT_GE(part.image->pixelHeight(), p.height);
        int differing = 0;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const auto a = part.image->colorAtPixel(x, y);
                // The same pixel in the whole picture lies further on by the part's origin.
                const auto b = whole->colorAtPixel(p.x + x, p.y + y);
                differing += !near(Rgb { int(std::lround(a.red * 255)), int(std::lround(a.green * 255)),
                                       int(std::lround(a.blue * 255)) },
                    Rgb { int(std::lround(b.red * 255)), int(std::lround(b.green * 255)),
                        int(std::lround(b.blue * 255)) },
                    kRounding);
            }
        }
        EXPECT_EQ(differing, 0) << "of " << p.width * p.height << " pixels";
    }
    // Areas without an image are passed over, so this keeps the test from succeeding with little
    // compared. The listed rectangles supply three; the others must come from the views.
    EXPECT_GT(compared, 10);
}
}
}
