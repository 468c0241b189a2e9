/*
 * Checks how a button reports touches, picks what to show for its state and places its image and
 * title, and how an image view fits its picture. Touches go through the test host into the window,
 * and handlers write to a local list that is compared afterwards. Button layout is forced by hand
 * before labels and frames are read, because setting a property need not move the subviews at
 * once. Table rows run against one shared view, so a row must set whatever it depends on.
 */
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "tests/ui/UiTestWorld.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

class Controls : public test::UiTest { };

// The drawing calls act on the current image context, so the image must be fetched before the
// context is ended. At scale 2 an image of 10 by 10 points has 20 by 20 pixels.
std::shared_ptr<UIImage> solidImage(CGSize size, CGFloat r, CGFloat g, CGFloat b)
{
    UIGraphicsBeginImageContextWithOptions(size, false, 2);
    UIGraphicsGetCurrentContext()->setRGBFillColor(r, g, b, 1);
    UIGraphicsGetCurrentContext()->fillRect(CGRect { CGPointZero, size });
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

TEST_F(Controls, ButtonFiresOnTouchUpInsideOnly)
{
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRectMake(100, 100, 80, 40));
    button->setTitle("确定", UIControlStateNormal);
    window().addSubview(button);
    std::vector<std::string> events;
    // The test object serves as the key for all three handlers, which lets one removeTarget call
    // drop them together later. The handlers hold the list by reference, so it must outlive the
    // touches.
    button->addTarget(this, [&](UIControl&) { events.push_back("up inside"); }, UIControlEventTouchUpInside);
    button->addTarget(this, [&](UIControl&) { events.push_back("up outside"); }, UIControlEventTouchUpOutside);
    // Reads the highlight from inside the handler, which proves that the button lights up before
    // touch down is reported.
    button->addTarget(this, [&](UIControl& c) { events.push_back(c.isHighlighted() ? "down lit" : "down"); },
        UIControlEventTouchDown);

    host().tap(*host().findByText("确定"));
    EXPECT_EQ(events, (std::vector<std::string> { "down lit", "up inside" }));
    EXPECT_FALSE(button->isHighlighted());

    events.clear();
    // The button covers y 100 to 140, so a release at y 300 is 160 points below it and counts as
    // outside.
    host().drag({ 140, 120 }, { 140, 300 });
    EXPECT_EQ(events, (std::vector<std::string> { "down lit", "up outside" }));

    events.clear();
    button->setEnabled(false);
    host().tap({ 140, 120 });
    EXPECT_TRUE(events.empty());

    button->setEnabled(true);
    // The button is enabled again first, so that silence after the next tap can only come from the
    // removed handlers.
    button->removeTarget(this, UIControlEventAllEvents);
    host().tap({ 140, 120 });
    EXPECT_TRUE(events.empty());
}

TEST_F(Controls, ButtonStatesPickTitlesColoursAndImages)
{
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRectMake(0, 0, 120, 40));
    auto normal = solidImage({ 10, 10 }, 1, 0, 0);
    auto lit = solidImage({ 12, 12 }, 0, 1, 0);
    button->setTitle("普通", UIControlStateNormal);
    button->setTitle("选中", UIControlStateSelected);
    button->setTitleColor(UIColor::blueColor(), UIControlStateHighlighted);
    button->setImage(normal, UIControlStateNormal);
    button->setImage(lit, UIControlStateHighlighted);
    struct Case {
        const char* name;
        bool highlighted, selected, enabled;
        const char* title;
        std::shared_ptr<UIImage> image;
        bool blue;
    };
    // A combined state without an entry of its own does not borrow from highlighted: selected and
    // highlighted together show the selected title, but the normal image and no blue.
    const Case cases[] = {
        { "normal", false, false, true, "普通", normal, false },
        { "highlighted", true, false, true, "普通", lit, true },
        { "selected", false, true, true, "选中", normal, false },
        { "selected and highlighted falls back to selected", true, true, true, "选中", normal, false },
        { "disabled falls back to normal", false, false, false, "普通", normal, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All three flags are set for every row, so no state is left over from the row before.
        button->setEnabled(c.enabled);
        button->setSelected(c.selected);
        button->setHighlighted(c.highlighted);
        button->layoutIfNeeded();
        EXPECT_EQ(button->titleLabel()->text(), c.title);
        // Compares pointers: the image view must hold the very image given to the button, not an
        // equal picture.
        EXPECT_EQ(button->imageView()->image(), c.image);
        EXPECT_EQ(button->titleLabel()->textColor()->isEqual(*UIColor::blueColor()), c.blue);
    }
    // Image and title sit side by side, centred: 10 + 30 points in 120.
    button->setEnabled(true);
    button->setSelected(false);
    button->setHighlighted(false);
    button->layoutIfNeeded();
    // The 40 points of content leave 80 free, 40 on each side. The image is centred vertically at
    // (40 - 10) / 2 = 15, and the title starts where the image ends, at 40 + 10 = 50.
    EXPECT_EQ(button->imageView()->frame(), CGRectMake(40, 15, 10, 10));
    EXPECT_EQ(button->titleLabel()->frame().origin.x, 50);
    button->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Left);
    button->setContentEdgeInsets(UIEdgeInsetsMake(0, 10, 0, 0));
    button->layoutIfNeeded();
    EXPECT_EQ(button->imageView()->frame().origin.x, 10);
    button->sizeToFit();
    // The fitted width counts the left content inset as well as the image and the title.
    EXPECT_EQ(button->frame().size.width, 10 + 10 + 30);
}

TEST_F(Controls, TitleInsetsMoveTheTitleWithoutCuttingIt)
{
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRectMake(0, 0, 180, 27));
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14));
    button->setTitle("按月重复", UIControlStateNormal);
    button->setTitleEdgeInsets(UIEdgeInsetsMake(0, 10, 0, 0));
    button->layoutIfNeeded();
    const CGFloat textWidth = button->titleLabel()->sizeThatFits(CGSizeZero).width;
    // A label without text would let the comparisons below pass with no title to place, and the
    // last check needs more than the 10 points of inset.
    ASSERT_GT(textWidth, 40);
    struct Case {
        const char* name;
        UIControlContentHorizontalAlignment alignment;
        CGFloat x;
    };
    // The left inset leaves a space from 10 to 180. Centred in it, a title 56 points wide starts
    // at 10 + (170 - 56) / 2 = 67, which is 5 more than the 62 it has without an inset.
    const Case cases[] = {
        { "left: moved by the left inset", UIControlContentHorizontalAlignment::Left, 10 },
        { "centre: moved by half of it", UIControlContentHorizontalAlignment::Center, (180 - textWidth) / 2 + 5 },
        { "right: ends at the right edge", UIControlContentHorizontalAlignment::Right, 180 - textWidth },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        button->setContentHorizontalAlignment(c.alignment);
        button->layoutIfNeeded();
        EXPECT_DOUBLE_EQ(button->titleLabel()->frame().origin.x, c.x);
        EXPECT_DOUBLE_EQ(button->titleLabel()->frame().size.width, textWidth);
    }
    // Without room the title is cut to what is left inside the insets.
    button->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Left);
    // The button is now exactly as wide as the text, so the inset of 10 must come off the title.
    button->setFrame(CGRectMake(0, 0, textWidth, 27));
    button->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(button->titleLabel()->frame().size.width, textWidth - 10);
}

TEST_F(Controls, ImageViewsTakeTheirImageSizeAndFitByContentMode)
{
    auto image = solidImage({ 40, 20 }, 0, 0, 1);
    auto view = std::make_shared<UIImageView>(image);
    // The view takes the size in points, not the 80 by 40 pixels behind it.
    EXPECT_EQ(view->frame(), CGRectMake(0, 0, 40, 20));
    EXPECT_FALSE(view->isUserInteractionEnabled());
    view->setFrame(CGRectMake(0, 0, 100, 100));
    struct Case {
        const char* name;
        UIViewContentMode mode;
        CGRect expected;
    };
    // Fit scales by the smaller ratio, 100 / 40 = 2.5, giving 100 by 50. Fill scales by the
    // larger, 100 / 20 = 5, giving 200 by 100, so the rectangle begins at -50, outside the view.
    // The two placement modes keep 40 by 20 and only move it.
    const Case cases[] = {
        { "fill", UIViewContentMode::ScaleToFill, CGRectMake(0, 0, 100, 100) },
        { "aspect fit", UIViewContentMode::ScaleAspectFit, CGRectMake(0, 25, 100, 50) },
        { "aspect fill", UIViewContentMode::ScaleAspectFill, CGRectMake(-50, 0, 200, 100) },
        { "centre", UIViewContentMode::Center, CGRectMake(30, 40, 40, 20) },
        { "bottom right", UIViewContentMode::BottomRight, CGRectMake(60, 80, 40, 20) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->setContentMode(c.mode);
        EXPECT_EQ(view->imageRect(), c.expected);
    }
}

}
}
