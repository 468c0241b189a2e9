/*
 * Checks the drawing layer by painting small pictures offscreen and reading single pixels back.
 * Most tests go through render(), which makes a context, runs the drawing and hands over the
 * image, and through at(), which turns a point into a pixel and its colour into whole numbers.
 * Sample points are chosen just inside or outside an edge, so a wrong clip, transform or scale
 * changes the colour found. The file tests write into the test world's home folder, and the last
 * test observes drawing through a watch.
 */
#include "platform/graphics/DrawingWatch.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "tests/support/TestWorld.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>

namespace daymark {
namespace {

// Draws into a fresh offscreen context and returns the image.
std::shared_ptr<UIImage> render(CGSize size, CGFloat scale, const std::function<void(GraphicsContext&)>& draw)
{
    // A scale of 0 stands for the default, which is 2 here: 40 x 30 points become 80 x 60 pixels.
    // The drawing must run between begin and end, as text and images draw into the current context
    // without being handed one.
    UIGraphicsBeginImageContextWithOptions(size, false, scale);
    draw(*UIGraphicsGetCurrentContext());
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Pixel colour at a point (in points) of an image, as 0-255 integers.
struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

Rgba at(const UIImage& image, CGFloat x, CGFloat y)
{
    // Points are multiplied by the image's scale and cut to whole pixels: at scale 2, x = 9.5
    // reads pixel 19.
    auto c = image.colorAtPixel(static_cast<int>(x * image.scale()), static_cast<int>(y * image.scale()));
    // Rounded, not cut, so half alpha (127.5) reads as 128.
    return { int(std::lround(c.red * 255)), int(std::lround(c.green * 255)), int(std::lround(c.blue * 255)),
        int(std::lround(c.alpha * 255)) };
}

// GoogleTest finds this by its name and the argument's namespace, and prints colours with it when
// a comparison fails.
void PrintTo(const Rgba& c, std::ostream* os) { *os << "rgba(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")"; }

constexpr Rgba kRed { 255, 0, 0, 255 };
constexpr Rgba kGreen { 0, 255, 0, 255 };
constexpr Rgba kBlue { 0, 0, 255, 255 };
constexpr Rgba kClear { 0, 0, 0, 0 };

class Drawing : public test::WorldTest { };

TEST_F(Drawing, ImageContextsAreTwicePointSizeAndKeepFillsAndClips)
{
    auto image = render({ 40, 30 }, 0, [](GraphicsContext& c) {
        c.setRGBFillColor(1, 0, 0, 1);
        c.fillRect(CGRectMake(0, 0, 20, 30));
        c.saveGState();
        c.clipToRect(CGRectMake(20, 0, 10, 30));
        UIColor::blueColor()->set();
        c.fillRect(CGRectMake(20, 0, 20, 30)); // only the clipped half shows
        // Lifts the clip. With it still in force, the ellipse at x 0 to 10 would fall wholly
        // outside the strip from 20 to 30.
        c.restoreGState();
        c.setFillColorWithColor(UIColor::greenColor());
        c.fillEllipseInRect(CGRectMake(0, 0, 10, 10));
    });
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 80);
    EXPECT_EQ(image->pixelHeight(), 60);
    EXPECT_EQ(image->size(), (CGSize { 40, 30 }));
    EXPECT_EQ(at(*image, 15, 20), kRed);
    EXPECT_EQ(at(*image, 25, 20), kBlue);
    // Inside the blue rectangle, which runs to 40, but outside the clip, which ends at 30.
    EXPECT_EQ(at(*image, 35, 20), kClear);
    EXPECT_EQ(at(*image, 5, 5), kGreen);
    EXPECT_EQ(at(*image, 0.2, 0.2), kRed); // outside the ellipse's curve
}

TEST_F(Drawing, TransformsAlphaAndStrokedLines)
{
    auto image = render({ 40, 40 }, 2, [](GraphicsContext& c) {
        c.saveGState();
        // The origin moves to the centre first and the axes turn there. A point (x, y) then lands
        // at (20 - y, 20 + x), so the 15 x 5 rectangle covers x 15 to 20 and y 20 to 35.
        c.translateCTM(20, 20);
        c.rotateCTM(M_PI / 2);
        c.setRGBFillColor(0, 0, 1, 1);
        c.fillRect(CGRectMake(0, 0, 15, 5)); // rotated: runs down from the centre
        c.restoreGState();
        c.setAlpha(0.5);
        c.setRGBStrokeColor(1, 0, 0, 1);
        c.setLineWidth(2);
        c.moveToPoint(0, 5);
        c.addLineToPoint(40, 5);
        c.strokePath();
    });
    EXPECT_EQ(at(*image, 17.5, 30), kBlue);
    // The rectangle would cover this point had it not been turned.
    EXPECT_EQ(at(*image, 30, 22), kClear);
    // The line is 2 wide around y = 5, so this pixel is fully covered. Its red stays 255 while its
    // alpha is halved, as colours are read back without the alpha multiplied in.
    Rgba line = at(*image, 10, 5);
    EXPECT_EQ(line.r, 255);
    EXPECT_NEAR(line.a, 128, 1);
}

TEST_F(Drawing, GradientsSpreadGreyStopsAndClipToThePath)
{
    // Two grey stops with alpha, locations left out: spread to 0 and 1.
    const CGFloat components[] = { 1, 1, 0, 1 };
    // Each stop takes two numbers, grey and alpha: the first is white, the second black, both
    // opaque. The stored stop has the grey spread over red, green and blue.
    auto gradient = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceGray(), components, nullptr, 2);
    ASSERT_EQ(gradient->stops.size(), 2u);
    EXPECT_EQ(gradient->stops[1].location, 1);
    EXPECT_EQ(gradient->stops[1].color, (UIColor::Components { 0, 0, 0, 1 }));

    auto image = render({ 20, 100 }, 1, [&](GraphicsContext& c) {
        c.saveGState();
        c.addRoundedRect(CGRectMake(0, 0, 20, 100), 10);
        c.clip();
        c.drawLinearGradient(*gradient, { 0, 0 }, { 0, 100 }, 0);
        c.restoreGState();
    });
    // Pixel centres give the expected shades: row 5 lies at 5.5 of 100, about 241, row 95 at about
    // 11, and row 50 at about 126.
    EXPECT_GT(at(*image, 10, 5).r, 230);
    EXPECT_LT(at(*image, 10, 95).r, 25);
    EXPECT_NEAR(at(*image, 10, 50).r, 128, 4);
    EXPECT_EQ(at(*image, 0, 0).a, 0); // the rounded corner is clipped away
}

TEST_F(Drawing, ArcToPointRoundsACapsule)
{
    auto image = render({ 60, 20 }, 1, [](GraphicsContext& c) {
        const CGFloat w = 60, h = 20, r = h / 2;
        // Starts halfway down the right side and goes round the four corners. Each arc is preceded
        // by a straight line to where it begins, and with a radius of half the height two arcs
        // make up each round end. The first runs from (60, 10) to (50, 20).
        c.moveToPoint(w, r);
        c.addArcToPoint(w, h, 0, h, r);
        c.addArcToPoint(0, h, 0, 0, r);
        c.addArcToPoint(0, 0, w, 0, r);
        c.addArcToPoint(w, 0, w, h, r);
        c.closePath();
        c.setRGBFillColor(1, 0, 0, 1);
        c.fillPath();
    });
    EXPECT_EQ(at(*image, 30, 10), kRed);
    EXPECT_EQ(at(*image, 5, 10), kRed);
    EXPECT_EQ(at(*image, 0, 0).a, 0);
    EXPECT_EQ(at(*image, 59, 19).a, 0);
}

// A 21 x 5 image: red left cap of 10, one green column, blue right cap.
std::shared_ptr<UIImage> cappedImage()
{
    return render({ 21, 5 }, 1, [](GraphicsContext& c) {
        c.setRGBFillColor(1, 0, 0, 1);
        c.fillRect(CGRectMake(0, 0, 10, 5));
        c.setRGBFillColor(0, 1, 0, 1);
        c.fillRect(CGRectMake(10, 0, 1, 5));
        c.setRGBFillColor(0, 0, 1, 1);
        c.fillRect(CGRectMake(11, 0, 10, 5));
    });
}

TEST_F(Drawing, StretchableImagesKeepTheirCaps)
{
    // A left cap of 10 in a width of 21 leaves one column to stretch and 21 - 10 - 1 = 10 for the
    // right cap. The 0 means no cap at the top.
    auto stretchable = cappedImage()->stretchableImageWithLeftCapWidth(10, 0);
    EXPECT_EQ(stretchable->leftCapWidth(), 10);
    auto image = render({ 100, 5 }, 2, [&](GraphicsContext&) { stretchable->drawInRect(CGRectMake(0, 0, 100, 5)); });
    struct Case {
        const char* name;
        CGFloat x;
        Rgba colour;
    };
    // Drawn 100 wide, the caps keep their 10 points and the green column fills 10 to 90. The
    // points 89.2 and 90.5 lie close to either side of that last edge, where colours blending into
    // each other would show.
    const Case cases[] = {
        { "left cap start", 0.5, kRed },
        { "left cap end", 9.5, kRed },
        { "stretched middle", 50, kGreen },
        { "middle near the right cap", 89.2, kGreen },
        { "right cap start", 90.5, kBlue },
        { "right cap end", 99.5, kBlue },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(at(*image, c.x, 2), c.colour);
    }
    // Without caps the whole image scales: the green column lands mid-way.
    auto plain = render({ 42, 5 }, 1, [&](GraphicsContext&) { cappedImage()->drawInRect(CGRectMake(0, 0, 42, 5)); });
    // At double width the green column, number 10 of 21, covers x 20 to 22.
    EXPECT_EQ(at(*plain, 10, 2), kRed);
    EXPECT_GT(at(*plain, 21, 2).g, 150); // filtered between its neighbours
    EXPECT_EQ(at(*plain, 30, 2), kBlue);
}

TEST_F(Drawing, PatternColoursTileFromTheOrigin)
{
    // Only the upper row is painted, red then blue. The lower row stays clear, so the tiling can
    // be checked in both directions.
    auto tile = render({ 2, 2 }, 1, [](GraphicsContext& c) {
        c.setRGBFillColor(1, 0, 0, 1);
        c.fillRect(CGRectMake(0, 0, 1, 1));
        c.setRGBFillColor(0, 0, 1, 1);
        c.fillRect(CGRectMake(1, 0, 1, 1));
    });
    auto image = render({ 8, 4 }, 1, [&](GraphicsContext& c) {
        c.setFillColorWithColor(UIColor::colorWithPatternImage(tile));
        c.fillRect(CGRectMake(0, 0, 8, 4));
    });
    // The tile repeats every 2 points from (0, 0): x = 4 falls on its red column and x = 5 on its
    // blue one. Row 2 is an upper row again, and row 3 a clear lower one.
    EXPECT_EQ(at(*image, 4, 0), kRed);
    EXPECT_EQ(at(*image, 5, 0), kBlue);
    EXPECT_EQ(at(*image, 6, 2), kRed);
    EXPECT_EQ(at(*image, 6, 3), kClear);
}

TEST_F(Drawing, PngBytesRoundTripAndBadBytesGiveNil)
{
    auto image = cappedImage();
    Bytes png = UIImagePNGRepresentation(image);
    ASSERT_GT(png.size(), 8u);
    // The scale is given by the caller at decoding: 21 x 5 pixels at scale 2 measure 10.5 x 2.5
    // points.
    auto decoded = UIImage::imageWithData(png, 2);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), (CGSize { 10.5, 2.5 }));
    // At scale 2 these are pixels 10 and 11, the green column and the first blue one, so the
    // pixels came back in place.
    EXPECT_EQ(at(*decoded, 5, 1), kGreen);
    EXPECT_EQ(at(*decoded, 5.5, 1), kBlue);
    // Bytes that are no picture, a picture cut in half and a missing file each give a null image.
    EXPECT_FALSE(UIImage::imageWithData(Bytes { 1, 2, 3 }));
    Bytes truncated(png.begin(), png.begin() + png.size() / 2);
    EXPECT_FALSE(UIImage::imageWithData(truncated));
    EXPECT_FALSE(UIImage::imageWithContentsOfFile(testWorld().home() + "/missing.png"));
}

// Both pictures measure 4 x 3 points, though the blue one has 8 x 6 pixels. The size therefore
// cannot tell which file was read, and the scale and colour must.
TEST_F(Drawing, FilesPreferTheirDoubleScaleSibling)
{
    auto red = render({ 4, 3 }, 1, [](GraphicsContext& c) {
        c.setRGBFillColor(1, 0, 0, 1);
        c.fillRect(CGRectMake(0, 0, 4, 3));
    });
    auto blue = render({ 4, 3 }, 2, [](GraphicsContext& c) {
        c.setRGBFillColor(0, 0, 1, 1);
        c.fillRect(CGRectMake(0, 0, 4, 3));
    });
    const std::string home = testWorld().home();
    ASSERT_TRUE(writePNGToFile(*red, home + "/both.png"));
    ASSERT_TRUE(writePNGToFile(*blue, home + "/both@2x.png"));
    ASSERT_TRUE(writePNGToFile(*red, home + "/single.png"));
    struct Case {
        const char* name;
        std::string path;
        CGFloat scale;
        Rgba colour;
    };
    const Case cases[] = {
        { "the sibling is read instead", home + "/both.png", 2, kBlue },
        { "the double-scale file by its own name", home + "/both@2x.png", 2, kBlue },
        { "without a sibling the file itself", home + "/single.png", 1, kRed },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = UIImage::imageWithContentsOfFile(c.path);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->scale(), c.scale);
        EXPECT_EQ(image->size(), (CGSize { 4, 3 }));
        EXPECT_EQ(at(*image, 1, 1), c.colour);
    }
}

// The screenshot writer has its own encoder: what it writes reads back as
// the PNG encoder of the image data writes it, opaque or not.
TEST_F(Drawing, PngFilesReadBackAsTheImageDataEncodesThem)
{
    struct Case {
        const char* name;
        CGFloat alpha;
        // The last pixel is left clear; else every pixel is painted, and
        // the file holds no alpha.
        bool clearCorner;
    };
    const Case cases[] = { { "opaque", 1, true }, { "translucent", 0.4, true }, { "opaque all over", 1, false } };
    const std::string home = testWorld().home();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CGFloat alpha = c.alpha;
        // Four areas tile the 4 x 3 pixels: red on the left, light blue above on the right, and
        // below it one black pixel and the corner. Four different colours show up swapped
        // channels, and the areas differ enough to show rows or columns out of place.
        auto image = render({ 4, 3 }, 1, [&](GraphicsContext& g) {
            g.setRGBFillColor(1, 0, 0, alpha);
            g.fillRect(CGRectMake(0, 0, 2, 3));
            g.setRGBFillColor(0.2, 0.6, 1, alpha);
            g.fillRect(CGRectMake(2, 0, 2, 2));
            g.setRGBFillColor(0, 0, 0, alpha);
            g.fillRect(CGRectMake(2, 2, 1, 1));
            if (!c.clearCorner) {
                g.setRGBFillColor(0.1, 0.8, 0.3, alpha);
                g.fillRect(CGRectMake(3, 2, 1, 1));
            }
        });
        ASSERT_TRUE(image);
        const std::string path = home + "/" + c.name + ".png";
        ASSERT_TRUE(writePNGToFile(*image, path));
        auto written = UIImage::imageWithContentsOfFile(path);
        auto encoded = UIImage::imageWithData(UIImagePNGRepresentation(image));
        ASSERT_TRUE(written);
        ASSERT_TRUE(encoded);
        ASSERT_EQ(written->size(), encoded->size());
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
                EXPECT_EQ(at(*written, x, y), at(*encoded, x, y));
            }
        }
        // The loop only shows that the two encoders agree. This ties them to what was drawn: an
        // alpha of 0.4 must read back as 102.
        EXPECT_EQ(at(*written, 0, 0).a, std::lround(alpha * 255));
        if (c.clearCorner)
            EXPECT_EQ(at(*written, 3, 2), kClear);
    }
}

TEST_F(Drawing, TextDrawsInTheFillColourWithinItsRectangle)
{
    auto font = UIFont::boldSystemFontOfSize(16);
    CGSize drawn;
    auto image = render({ 100, 40 }, 2, [&](GraphicsContext& c) {
        c.setRGBFillColor(1, 0, 0, 1);
        drawn = drawInRect("日历日历日历日历", CGRectMake(0, 0, 100, 20), *font, UILineBreakMode::Clip);
    });
    // The text is wider than the rectangle, so the width returned is the rectangle's own.
    EXPECT_EQ(drawn.width, 100);
    int red = 0, below = 0;
    // Walks pixels, not points. The rectangle's 20 points are rows 0 to 39, and whatever shows in
    // rows 40 to 79 has left it.
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 200; ++x) {
            auto c = image->colorAtPixel(x, y);
            // Passes over the faint pixels at the edges of the glyphs and judges only those mostly
            // covered.
            if (c.alpha > 0.5) {
                EXPECT_GT(c.red, 0.9);
                ++(y < 40 ? red : below);
            }
        }
    }
    EXPECT_GT(red, 200);
    EXPECT_EQ(below, 0); // the second line of a clipped string never shows
}

// A watch is told of each text and picture with where the whole of it
// lands, can paint it again unclipped, and can keep it off the surface.
TEST_F(Drawing, AWatchSeesEachMarkWholeAndCanKeepTextsOff)
{
    auto font = UIFont::boldSystemFontOfSize(16);
    auto square = render({ 10, 10 }, 2, [](GraphicsContext& c) {
        c.setRGBFillColor(0, 0, 1, 1);
        c.fillRect(CGRectMake(0, 0, 10, 10));
    });
    auto draw = [&](GraphicsContext& c) {
        c.setRGBFillColor(1, 0, 0, 1);
        drawInRect("日历日历日历日历", CGRectMake(0, 0, 60, 20), *font, UILineBreakMode::Clip);
        square->drawInRect(CGRectMake(80, 25, 10, 10));
    };
    // The same drawing runs twice, once with the text let through and once with it held back.
    for (const bool keepText : { true, false }) {
        SCOPED_TRACE(keepText);
        std::vector<DrawnMark> marks;
        std::shared_ptr<UIImage> image;
        {
            // Returning false keeps the mark off the surface. It is recorded before that is
            // decided, so both runs must see two marks. The inner block ends the watch before the
            // checks start.
            DrawingWatch watch([&](const DrawnMark& mark) {
                marks.push_back(mark);
                return keepText || mark.kind != DrawnMark::Kind::Text;
            });
            image = render({ 100, 40 }, 2, draw);
        }
        ASSERT_EQ(marks.size(), 2u);
        const DrawnMark& text = marks[0];
        EXPECT_EQ(text.kind, DrawnMark::Kind::Text);
        EXPECT_EQ(text.text, "日历日历日历日历");
        EXPECT_LE(CGRectGetMaxX(text.clip), 121) << "the clip is the 60 points given, in pixels";
        EXPECT_GT(CGRectGetMaxX(text.box), 200) << "the box holds the whole line, past the clip";
        EXPECT_EQ(marks[1].kind, DrawnMark::Kind::Picture);
        EXPECT_EQ(marks[1].image, square.get());
        // The centre of the square, which shows in both runs, as only texts are held back.
        EXPECT_EQ(at(*image, 85, 30), kBlue);

        // Only the text is red, and its rectangle is the first 40 pixel rows, so counting red
        // pixels there tells whether it was drawn.
        int shown = 0;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 200; ++x)
                shown += image->colorAtPixel(x, y).red > 0.5;
        }
        EXPECT_EQ(shown > 100, keepText);

        // Painted again alone, the text also covers what its clip cut off.
        cairo_surface_t* alone = cairo_image_surface_create(CAIRO_FORMAT_A8, 400, 80);
        // An A8 surface has one byte per pixel, so row times stride plus x finds a pixel directly.
        // It is 400 wide to leave room for the whole line.
        cairo_t* cr = cairo_create(alone);
        text.paint(cr);
        cairo_destroy(cr);
        // Cairo must finish its pending drawing before the bytes are read.
        cairo_surface_flush(alone);
        int past = 0;
        for (int y = 0; y < 80; ++y) {
            // Starts at 130, past the clip's end at 120, so what is counted here was cut off in
            // the picture.
            for (int x = 130; x < 400; ++x)
                past += cairo_image_surface_get_data(alone)[y * cairo_image_surface_get_stride(alone) + x] > 128;
        }
        cairo_surface_destroy(alone);
        EXPECT_GT(past, 100);
    }
}

}
}
