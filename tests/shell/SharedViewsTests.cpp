/*
 * Checks the shared shell views by drawing them to images and by reading the frames and alphas
 * they end up with. The tests share one fixture, which supplies the skin world and a draw helper
 * that exports a view to an image. The text view tests depend on order, because the placeholder
 * label comes into being at the first drawing and reacts to change notices after that. The icon
 * test reads single pixels, while the container tests need no drawing, since frames are set as
 * views are added.
 */
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UILabel.h"
#include "shell/CalendarIcon.h"
#include "shell/ImageContainerView.h"
#include "shell/TextViewWithPlaceholder.h"
#include "shell/ViewSnapshot.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

using test::Rgb;
using test::rgbOf;

class SharedViews : public ::testing::Test {
protected:
    // Draws the view as the screen would.
    static std::shared_ptr<UIImage> draw(const UIView& view) { return exportToImage(view); }

    // The test framework builds a new fixture for each test, so every test gets its own SkinWorld.
    test::SkinWorld skins;
};

// The label is fetched once and kept, so the later alpha checks follow the same object through
// typing, deleting and redrawing.
TEST_F(SharedViews, PlaceholderShowsWhileTheTextIsEmpty)
{
    auto view = std::make_shared<TextViewWithPlaceholder>(CGRectMake(0, 0, 320, 100));
    view->setPlaceholder("添加备注");
    skins.window().addSubview(view);
    EXPECT_FALSE(view->hasPlaceholderLabel());
    // Drawing is what creates the label; setting the placeholder and joining the window leave
    // hasPlaceholderLabel false.
    draw(*view);
    ASSERT_TRUE(view->hasPlaceholderLabel());
    auto label = view->placeholderLabel();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "添加备注");
    EXPECT_EQ(label->frame().origin.x, 8);
    EXPECT_EQ(label->frame().origin.y, 8);
    EXPECT_GT(label->frame().size.height, 0) << "sized to its text";
    EXPECT_EQ(view->subviews().front(), label) << "behind the other subviews";
    EXPECT_EQ(label->alpha(), 1);

    struct Step {
        const char* name;
        std::string text;
        CGFloat alpha;
    };
    const Step steps[] = { { "typed", "开会", 0 }, { "deleted", "", 1 }, { "typed again", "x", 0 } };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        view->setText(step.text);
        // Posted by hand because setText sends no notice. There is no drawing between the post and
        // the check, so the alpha must come from the notice alone.
        NSNotificationCenter::defaultCenter().postNotificationName(UITextViewTextDidChangeNotification, view.get());
        EXPECT_EQ(label->alpha(), step.alpha);
    }

    // Another text view's change is heard as well; the answer is this view's text.
    view->setText("");
    UITextView other;
    NSNotificationCenter::defaultCenter().postNotificationName(UITextViewTextDidChangeNotification, &other);
    EXPECT_EQ(label->alpha(), 1);

    // Text put in by code sends no notice: the next drawing hides the hint.
    view->setText("周五前交季度报告");
    draw(*view);
    EXPECT_EQ(label->alpha(), 0);
}

TEST_F(SharedViews, PlaceholderIsFixedAtTheFirstDrawing)
{
    auto empty = std::make_shared<TextViewWithPlaceholder>(CGRectMake(0, 0, 320, 100));
    skins.window().addSubview(empty);
    draw(*empty);
    auto label = empty->placeholderLabel();
    ASSERT_TRUE(label);
    // The text is empty here too, so an empty text is not enough to show the label; the
    // placeholder must have content.
    EXPECT_EQ(label->alpha(), 0) << "an empty hint never shows";

    empty->setPlaceholder("later");
    empty->setPlaceholderColor(UIColor::redColor());
    draw(*empty);
    EXPECT_EQ(empty->placeholderLabel(), label);
    EXPECT_EQ(label->text(), "") << "the label already made keeps its text";
    EXPECT_EQ(rgbOf(label->textColor()), rgbOf(UIColor::lightGrayColor()));
}

TEST_F(SharedViews, PlaceholderViewPaintsItsWhiteMargins)
{
    auto view = std::make_shared<TextViewWithPlaceholder>(CGRectMake(0, 0, 320, 100));
    // Black makes the white margins stand out from the view's own background.
    view->setBackgroundColor(UIColor::blackColor());
    auto image = draw(*view);
    // Takes points and reads pixels: the image has two pixels per point, so (5, 50) reads pixel
    // (10, 100).
    auto at = [&](int x, int y) { return rgbOf(image->colorAtPixel(x * 2, y * 2)); };
    EXPECT_EQ(at(5, 50), (Rgb { 255, 255, 255 })) << "left margin";
    EXPECT_EQ(at(315, 50), (Rgb { 255, 255, 255 })) << "right margin";
    EXPECT_EQ(at(100, 5), (Rgb { 255, 255, 255 })) << "top band";
    EXPECT_EQ(at(100, 60), (Rgb { 0, 0, 0 })) << "the view's own background";
}

// The margins end where the text begins: each line's first character
// shows from its first stroke.
TEST_F(SharedViews, ThePaintedMarginsLeaveTheFirstCharacterWhole)
{
    setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
    auto view = std::make_shared<TextViewWithPlaceholder>(CGRectMake(0, 0, 320, 100));
    view->setFont(UIFont::boldSystemFontOfSize(16));
    skins.window().addSubview(view);
    const std::string text = "一月工作计划";
    view->setText(text);
    // The ink of a glyph can start a little off the text origin, so the expected left edge is the
    // padding plus that offset.
    const CGFloat inkLeft = UITextView::kTextPadding + textMeasurer().inkBounds(text, *view->font()).origin.x;
    // The callback switches the text on and off, so the pixels that differ belong to the text and
    // not to the background or margins.
    const auto shown = test::drawnTextContrast(skins.host(), *view, [&](bool on) { view->setText(on ? text : ""); });
    // With no text pixels the drawn rectangle would say nothing about the left edge, so the test
    // stops here.
    ASSERT_GT(shown.textPixels, 0);
    EXPECT_NEAR(CGRectGetMinX(shown.drawn), inkLeft, 0.5);
}

TEST_F(SharedViews, CalendarIconDrawsItsColourOrTheDefault)
{
    struct Case {
        const char* name;
        std::shared_ptr<UIColor> color;
        Rgb expected;
    };
    const Case cases[] = {
        { "no colour", nullptr, { 0, 200, 171 } },
        { "a calendar's colour", UIColor::colorWithRed(1, 0, 0, 1), { 255, 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CalendarIcon icon(CGRectMake(0, 0, 10, 10));
        icon.setCalendarColor(c.color);
        auto image = draw(icon);
        // At two pixels per point, pixel (10, 10) is the middle of the 10 by 10 icon.
        EXPECT_EQ(rgbOf(image->colorAtPixel(10, 10)), c.expected) << "the centre";
        EXPECT_DOUBLE_EQ(image->colorAtPixel(0, 0).alpha, 0) << "outside the circle: clear";
    }
}

TEST_F(SharedViews, ImageContainerLaysOutRows)
{
    struct Item {
        CGFloat width, height;
        CGPoint expected;
    };
    struct Case {
        const char* name;
        std::vector<Item> items;
        CGFloat height;
    };
    // Rows start at (10, 15), with 17 between views and 18 between rows. A view wraps when its
    // right edge would pass 285: 10 + 275 fits, 10 + 276 does not, even in an empty row, which
    // drops it to 15 + 0 + 18 = 33. In the second case the third view would end at 244 + 60 = 304,
    // so it goes to 15 + 50 + 18 = 83, and the height becomes 83 + 20 = 103.
    const Case cases[] = {
        { "two in a row", { { 60, 40, { 10, 15 } }, { 60, 30, { 87, 15 } } }, 100 },
        { "a new row under the tallest",
            { { 100, 40, { 10, 15 } }, { 100, 50, { 127, 15 } }, { 60, 20, { 10, 83 } } }, 103 },
        { "too wide for the first row", { { 276, 20, { 10, 33 } } }, 100 },
        { "just narrow enough", { { 275, 20, { 10, 15 } } }, 100 },
        { "grows to the last row's bottom",
            { { 150, 60, { 10, 15 } }, { 150, 60, { 10, 93 } } }, 153 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto container = std::make_shared<ImageContainerView>(CGRectMake(0, 5, 320, 100));
        for (const auto& item : c.items) {
            // The origin of 99, 99 matches no expected place, so a view left unplaced fails the
            // check.
            auto view = std::make_shared<UIView>(CGRectMake(99, 99, item.width, item.height));
            container->addImageView(view);
            EXPECT_TRUE(CGPointEqualToPoint(view->frame().origin, item.expected))
                << view->frame().origin.x << ", " << view->frame().origin.y;
        }
        // The container keeps its origin and width; only the height may change, and it stays at
        // 100 when the rows need less.
        EXPECT_TRUE(CGRectEqualToRect(container->frame(), CGRectMake(0, 5, 320, c.height)));
    }
}

TEST_F(SharedViews, ImageContainerCountsViewsAddedOtherwise)
{
    auto container = std::make_shared<ImageContainerView>(CGRectMake(0, 0, 320, 100));
    auto stray = std::make_shared<UIView>(CGRectMake(200, 50, 60, 40));
    // The cast picks the base class's addSubview, which leaves the frame alone; the call on the
    // container itself places the view.
    static_cast<UIView&>(*container).addSubview(stray);
    EXPECT_EQ(stray->frame().origin.x, 200) << "not placed";
    auto placed = std::make_shared<UIView>(CGRectMake(0, 0, 60, 40));
    container->addSubview(placed);
    // Only the stray view's size counts, not its position at 200: 10 + 60 + 17 = 87.
    EXPECT_EQ(placed->frame().origin.x, 87) << "after the stray one's size";
    EXPECT_EQ(container->frame().size.height, 100) << "tall enough already";
}

}
}
