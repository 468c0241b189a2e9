/*
 * Checks the view tree under a headless window: which view a point hits, how subviews are ordered
 * and moved, how coordinates convert, when layout runs and which view receives typed text. The
 * tests build small trees with known frames and tags, then compare the results with values worked
 * out by hand. Sibling order matters throughout: the last subview is the front one, and hit
 * testing prefers it. Each test starts with a new window from the shared fixture, so views from
 * one test do not reach another.
 */
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "tests/ui/UiTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>

namespace daymark {
namespace {

class ViewTree : public test::UiTest { };

std::shared_ptr<UIView> viewAt(CGFloat x, CGFloat y, CGFloat w, CGFloat h, int tag)
{
    auto v = std::make_shared<UIView>(CGRectMake(x, y, w, h));
    v->setTag(tag);
    return v;
}

TEST_F(ViewTree, HitTestingFollowsTransformsAndSkipsHiddenAndDisabledViews)
{
    // The panel fills the area the cases probe, so a point that misses or skips the views on it
    // comes back as tag 1.
    auto panel = viewAt(0, 0, 320, 480, 1);
    window().addSubview(panel);
    auto back = viewAt(10, 10, 100, 100, 2);
    auto front = viewAt(60, 60, 100, 100, 3);
    panel->addSubview(back);
    panel->addSubview(front);
    // A child hanging outside its parent's bounds cannot be hit there.
    auto outside = viewAt(90, 0, 50, 20, 4);
    // In window points this child spans x 100 to 150 and y 10 to 30, but its parent ends at x 110.
    // So (105, 15) hits it and (125, 15) falls through to the panel.
    back->addSubview(outside);
    // A 40 x 10 bar turned a quarter: it stands 10 x 40 about its centre.
    auto turned = viewAt(200, 200, 40, 10, 5);
    // The centre stays at (220, 205), so the bar now covers x 215 to 225 and y 185 to 225. (220,
    // 222) is inside, and (205, 205), inside before, no longer is.
    turned->setTransform(CGAffineTransformMakeRotation(M_PI / 2));
    panel->addSubview(turned);
    auto hidden = viewAt(0, 300, 50, 50, 6);
    hidden->setHidden(true);
    panel->addSubview(hidden);
    auto faint = viewAt(100, 300, 50, 50, 7);
    faint->setAlpha(0.005);
    panel->addSubview(faint);
    auto inert = viewAt(200, 300, 50, 50, 8);
    inert->setUserInteractionEnabled(false);
    // This child accepts touches itself, yet must be skipped along with its parent.
    inert->addSubview(viewAt(0, 0, 50, 50, 81));
    panel->addSubview(inert);
    auto button = std::make_shared<UIButton>(CGRectMake(0, 400, 50, 50));
    button->setTag(9);
    button->setEnabled(false);
    panel->addSubview(button);

    struct Case {
        const char* name;
        CGPoint point;
        int tag;
    };
    const Case cases[] = {
        { "front-most wins where views overlap", { 80, 80 }, 3 },
        { "the back view where it shows", { 20, 20 }, 2 },
        { "a child hanging out, where it overlaps its parent", { 105, 15 }, 4 },
        { "the child's part outside is not hit", { 125, 15 }, 1 },
        { "inside the turned bar", { 220, 222 }, 5 },
        { "where the bar was before turning", { 205, 205 }, 1 },
        { "hidden views are skipped", { 10, 310 }, 1 },
        { "nearly transparent views are skipped", { 110, 310 }, 1 },
        { "no interaction skips the subtree", { 210, 310 }, 1 },
        { "a disabled control lets touches through", { 10, 410 }, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UIView* hit = window().hitTest(c.point, nullptr);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->tag(), c.tag);
    }
    // Outside the window there is no view at all, not even the window, so the answer is null.
    EXPECT_EQ(window().hitTest({ 400, 10 }, nullptr), nullptr);
}

TEST_F(ViewTree, SubviewsMoveReorderAndAreFoundByTag)
{
    auto a = viewAt(0, 0, 10, 10, 10086);
    auto b = viewAt(0, 0, 10, 10, 717);
    auto c = viewAt(0, 0, 10, 10, 2000);
    window().addSubview(a);
    window().addSubview(b);
    window().insertSubviewAtIndex(c, 0);
    // Reads the tags from back to front, the order in which subviews are kept.
    auto tags = [&] {
        std::vector<int> out;
        for (auto& v : window().subviews())
            out.push_back(v->tag());
        return out;
    };
    EXPECT_EQ(tags(), (std::vector<int> { 2000, 10086, 717 }));
    window().bringSubviewToFront(c.get());
    EXPECT_EQ(tags(), (std::vector<int> { 10086, 717, 2000 }));
    window().sendSubviewToBack(b.get());
    EXPECT_EQ(tags(), (std::vector<int> { 717, 10086, 2000 }));
    // b is already a subview here, so it is moved and not added twice: 717, 10086, 2000 becomes
    // 10086, 717, 2000.
    window().insertSubviewAboveSubview(b, a.get());
    EXPECT_EQ(tags(), (std::vector<int> { 10086, 717, 2000 }));
    window().insertSubviewBelowSubview(c, a.get());
    EXPECT_EQ(tags(), (std::vector<int> { 2000, 10086, 717 }));

    // A view has one parent: adding it elsewhere moves it.
    a->addSubview(b);
    EXPECT_EQ(tags(), (std::vector<int> { 2000, 10086 }));
    EXPECT_EQ(b->superview(), a.get());
    EXPECT_TRUE(b->isDescendantOfView(&window()));
    EXPECT_EQ(window().viewWithTag(717), b);
    // The search includes the view it starts from but goes only downwards, so c does not find b,
    // which sits under its sibling.
    EXPECT_EQ(a->viewWithTag(10086), a);
    EXPECT_EQ(c->viewWithTag(717), nullptr);
    // A view cannot take its own ancestor.
    b->addSubview(a);
    // Had the call been obeyed, a and b would each contain the other and the tree would have a
    // loop; a keeps its place in the window instead.
    EXPECT_EQ(a->superview(), &window());

    b->removeFromSuperview();
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_FALSE(b->window());
    EXPECT_TRUE(a->subviews().empty());
}

TEST_F(ViewTree, GeometryConvertsBetweenViewsAndAutoresizes)
{
    auto outer = viewAt(10, 20, 200, 100, 1);
    auto inner = viewAt(5, 5, 50, 50, 2);
    window().addSubview(outer);
    outer->addSubview(inner);
    // Each parent's origin is added on the way up: 1 + 5 + 10 = 16 across and 1 + 5 + 20 = 26
    // down.
    CGPoint p = inner->convertPointToView({ 1, 1 }, nullptr);
    EXPECT_EQ(p, (CGPoint { 16, 26 }));
    EXPECT_EQ(outer->convertPointFromView({ 16, 26 }, nullptr), (CGPoint { 6, 6 }));
    EXPECT_EQ(inner->convertRectToView(CGRectMake(0, 0, 10, 10), outer.get()), CGRectMake(5, 5, 10, 10));

    // Scrolling content moves the bounds origin.
    outer->setBounds(CGRectMake(0, 30, 200, 100));
    // The bounds origin is subtracted from what lies inside: 5 + 20 - 30 = -5. The frame of outer
    // itself does not change.
    EXPECT_EQ(inner->convertPointToView({ 0, 0 }, nullptr), (CGPoint { 15, -5 }));
    EXPECT_EQ(outer->frame(), CGRectMake(10, 20, 200, 100));

    // A scaled view keeps its centre; its frame grows around it.
    auto scaled = viewAt(100, 100, 20, 10, 3);
    scaled->setTransform(CGAffineTransformMakeScale(1.2, 1.2));
    // Width 20 grows to 24 about the centre at x 110, so the left edge is 98. 1.2 has no exact
    // binary form, hence the tolerance.
    EXPECT_NEAR(scaled->frame().origin.x, 98, 1e-9);
    EXPECT_NEAR(scaled->frame().size.height, 12, 1e-9);
    EXPECT_EQ(scaled->bounds().size, (CGSize { 20, 10 }));

    auto bar = viewAt(0, 90, 200, 10, 4);
    bar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    auto side = viewAt(150, 0, 50, 50, 5);
    side->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    outer->addSubview(bar);
    outer->addSubview(side);
    // Both children must be in place before this, as the resize is what adjusts them. The 100
    // extra points each way widen bar to 300 and push it from 90 down to 190, while side keeps its
    // size and moves from 150 to 250.
    outer->setFrame(CGRectMake(10, 20, 300, 200));
    EXPECT_EQ(bar->frame(), CGRectMake(0, 190, 300, 10));
    EXPECT_EQ(side->frame(), CGRectMake(250, 0, 50, 50));
}

TEST_F(ViewTree, LabelsSizeToFitAndLayoutRunsBeforeDrawing)
{
    auto label = std::make_shared<UILabel>(CGRectMake(10, 10, 0, 0));
    label->setFont(UIFont::systemFontOfSize(10));
    label->setText("日历 ab");
    label->sizeToFit();
    // Fixed metrics: two ems, a space and two half ems.
    EXPECT_EQ(label->frame(), CGRectMake(10, 10, 35, 12));
    label->setNumberOfLines(0);
    // At width 20 the two full-width characters fill the first line and "ab" wraps to a second,
    // giving 2 * 12 = 24; zero lines means no limit.
    label->setFrame(CGRectMake(0, 0, 20, 100));
    EXPECT_EQ(label->sizeThatFits({ 20, 0 }), (CGSize { 20, 24 }));

    // Counts layout passes: the first snapshot lays the view out, a second without changes must
    // not, and a new frame makes it due again.
    struct Counting : UIView {
        int layouts { 0 };
        void layoutSubviews() override { ++layouts; }
    };
    auto counting = std::make_shared<Counting>();
    window().addSubview(counting);
    host().snapshot();
    EXPECT_EQ(counting->layouts, 1);
    host().snapshot();
    EXPECT_EQ(counting->layouts, 1);
    counting->setFrame(CGRectMake(0, 0, 30, 30));
    host().snapshot();
    EXPECT_EQ(counting->layouts, 2);
}

TEST_F(ViewTree, FirstResponderTakesTheKeyboardAndLeavesWithItsView)
{
    struct Field : UIView {
        std::string text;
        bool canBecomeFirstResponder() const override { return true; }
        void insertText(const std::string& t) override { text += t; }
        void deleteBackward() override
        {
            // Removes one byte, which is enough for the plain ASCII letters typed here.
            if (!text.empty())
                text.pop_back();
        }
    };
    auto field = std::make_shared<Field>();
    auto other = std::make_shared<Field>();
    window().addSubview(field);
    window().addSubview(other);
    EXPECT_FALSE(std::make_shared<Field>()->becomeFirstResponder()); // not in a window
    ASSERT_TRUE(field->becomeFirstResponder());
    host().type("ab");
    host().pressBackspace();
    host().pressReturn();
    // Backspace takes the b, and return arrives as an inserted line break.
    EXPECT_EQ(field->text, "a\n");
    ASSERT_TRUE(other->becomeFirstResponder());
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_TRUE(window().endEditing(true));
    EXPECT_EQ(window().firstResponderView(), nullptr);
    other->becomeFirstResponder();
    // The view stays alive through the local pointer, so it is leaving the window that ends its
    // focus, not being destroyed.
    other->removeFromSuperview();
    EXPECT_EQ(window().firstResponderView(), nullptr);
    host().type("x"); // nobody listens; nothing breaks
    EXPECT_EQ(other->text, "");
}

}
}
