/*
 * Tests the two views that lie over the app at launch: the fading launch picture and the guide
 * with its pages. The FadeOutView test steps the clock to just before and just after the end of
 * the fade, with and without a cut. The GuideView tests use GuideWorld, whose loader counts each
 * request and can fail a name once, so caching and retries can be seen from outside. Moving the
 * guide's offset changes the page and with it the pictures that are held.
 */
#include "platform/graphics/UIImage.h"
#include "platform/ui/Animator.h"
#include "platform/ui/UIImageView.h"
#include "shell/FadeOutView.h"
#include "shell/GuideView.h"
#include "shell/HintsView.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/Screenshots.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace daymark {
namespace {

// The launch picture covers the window from the view's corner: pixels of
// its icon (blue, and the white within) are on the screen.
void expectLaunchPictureShows(test::SkinWorld& world, const UIView& fade)
{
    auto launch = UIImage::imageNamed(FadeOutView::kLaunchImageName);
    ASSERT_TRUE(launch);
    auto shot = world.host().snapshot();
    ASSERT_TRUE(shot);
    const CGFloat scale = shot->scale();
    const CGPoint points[] = { { 130, 160 }, { 160, 181 }, { 160, 190 } };
    for (const CGPoint& p : points) {
        SCOPED_TRACE(testing::Message() << "point " << p.x << "," << p.y);
        // The picture starts at the fade's origin, not the window's. With the fade at y -20, the
        // window point (130, 160) is point (130, 180) of the picture, and each side is then
        // multiplied by its own scale.
        const auto want = launch->colorAtPixel(int((p.x - fade.frame().origin.x) * launch->scale()),
            int((p.y - fade.frame().origin.y) * launch->scale()));
        const auto got = shot->colorAtPixel(int(p.x * scale), int(p.y * scale));
        EXPECT_NEAR(got.red, want.red, 0.02);
        EXPECT_NEAR(got.green, want.green, 0.02);
        EXPECT_NEAR(got.blue, want.blue, 0.02);
    }
}

TEST(FadeOutView, FadesForSixTenthsThenLeavesUnlessCutShort)
{
    struct Case {
        const char* name;
        bool cutShort;
    };
    const Case cases[] = { { "runs to its end", false }, { "cut short", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::SkinWorld world;
        auto fade = std::make_shared<FadeOutView>(CGRectMake(0, -20, 320, 480));
        world.window().addSubview(fade);
        // Checked before customInit(), which starts the fade, while the picture is still fully
        // opaque.
        expectLaunchPictureShows(world, *fade);
        fade->customInit();
        world.host().advanceClock(0.3);
        EXPECT_GT(fade->presentation().alpha, 0.1);
        EXPECT_LT(fade->presentation().alpha, 0.9);
        if (c.cutShort) {
            // The fade reports that it did not finish.
            Animator::current().removeAnimations(*fade);
        }
        // 0.3 + 0.29 = 0.59 seconds, just short of the end, so the view is still in the window in
        // both cases. The next 0.02 goes past 0.6.
        world.host().advanceClock(0.29);
        world.host().runUntilIdle();
        EXPECT_EQ(fade->superview(), &world.window());
        world.host().advanceClock(0.02);
        world.host().runUntilIdle();
        EXPECT_DOUBLE_EQ(fade->presentation().alpha, 0);
        // Both cases end up transparent, but only a fade that ran to its end takes itself out of
        // the window.
        EXPECT_EQ(fade->superview() != nullptr, c.cutShort);
    }
}

// A guide whose pictures come through a recording loader; names listed in
// `missing` fail to load the first time.
struct GuideWorld {
    explicit GuideWorld(std::set<std::string> missingOnce = {})
        : missing(std::move(missingOnce))
    {
        // The loader captures this, so a GuideWorld has to stay where it was built and must not be
        // copied or moved.
        guide = std::make_shared<GuideView>(CGRectMake(0, 0, 320, 460), [this](const std::string& name) {
            ++loads[name];
            // erase() returns 1 only the first time, so a listed name fails once and loads
            // normally after that.
            if (missing.erase(name))
                return std::shared_ptr<UIImage>();
            return UIImage::imageNamed(name);
        });
        world.window().addSubview(guide);
    }
    std::shared_ptr<const UIImage> shown(int page) const
    {
        auto view = std::dynamic_pointer_cast<UIImageView>(guide->viewWithTag(GuideView::pageTagBase + page));
        // Null stands both for a page without a picture and for a page without an image view.
        return view ? view->image() : nullptr;
    }
    // Pages are 320 wide and counted from 0, so page 3 is at offset 960.
    void goTo(int page) { guide->setContentOffset(CGPointMake(320 * page, 0)); }

    test::SkinWorld world;
    std::set<std::string> missing;
    std::map<std::string, int> loads;
    std::shared_ptr<GuideView> guide;
};

TEST(GuideView, APageOnShowAndItsNeighboursHoldTheirPictures)
{
    // Picture names count from 1 and pages from 0, so page 2 shows intro_3.jpg. The images are
    // compared by pointer.
    const auto intro = [](int n) { return std::shared_ptr<const UIImage>(UIImage::imageNamed("intro_" + std::to_string(n) + ".jpg")); };
    struct Case {
        const char* name;
        int from;
    };
    const Case cases[] = { { "forward from the first page", 0 }, { "back from page 5", 5 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuideWorld g;
        EXPECT_EQ(g.shown(0), intro(1));
        EXPECT_EQ(g.shown(1), intro(2));
        g.goTo(c.from);
        // Page 3 keeps its neighbours 2 and 4, while pages 1 and 5 give up theirs. Coming from
        // page 5, the picture of page 4 is needed at both stops and still loads only once.
        g.goTo(3);
        EXPECT_EQ(g.guide->currentPage(), 3);
        EXPECT_EQ(g.shown(2), intro(3));
        EXPECT_EQ(g.shown(4), intro(5));
        EXPECT_EQ(g.shown(1), nullptr);
        EXPECT_EQ(g.shown(5), nullptr);
        // The seventh page never has a picture.
        EXPECT_EQ(g.guide->guideImageAtIndex(7), nullptr);
        for (const auto& [name, count] : g.loads)
            EXPECT_EQ(count, 1) << name << ": loaded pictures stay cached";
    }
}

TEST(GuideView, AMissingPictureLeavesItsPageBlankAndIsTriedAgain)
{
    GuideWorld g({ "intro_3.jpg" });
    // Page 2 is a neighbour of page 1, so its picture is asked for here and fails.
    g.goTo(1);
    EXPECT_EQ(g.shown(2), nullptr);
    g.goTo(3);
    g.goTo(1);
    EXPECT_EQ(g.shown(2), std::shared_ptr<const UIImage>(UIImage::imageNamed("intro_3.jpg")));
    // One failed load and one good one; the good one is kept, so there is no third.
    EXPECT_EQ(g.loads["intro_3.jpg"], 2);
}

TEST(GuideView, SettlingOnTheSeventhPageClosesItASecondLater)
{
    struct Case {
        const char* name;
        int startPage;
        bool closes;
    };
    const Case cases[] = { { "onto the seventh page", 5, true }, { "onto page 5", 3, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GuideWorld g;
        bool dismissed = false;
        g.guide->setOnDismiss([&] { dismissed = true; });
        g.goTo(c.startPage);
        // One swipe moves one page: from 5 to index 6, the seventh page, or from 3 to index 4,
        // where the guide stays open.
        g.world.host().swipe(CGPointMake(280, 200), SwipeDirection::Left, 200);
        g.world.host().advanceClock(0.5);
        g.world.host().runUntilIdle();
        EXPECT_EQ(g.guide->contentOffset().x, 320 * (c.startPage + 1));
        // Closing has two stages: after half a second the guide is hidden but still in the window,
        // and a second later it is removed and the dismiss callback has run.
        EXPECT_EQ(g.guide->isHidden(), c.closes);
        EXPECT_NE(g.guide->superview(), nullptr);
        g.world.host().advanceClock(1);
        g.world.host().runUntilIdle();
        EXPECT_EQ(g.guide->superview() == nullptr, c.closes);
        EXPECT_EQ(dismissed, c.closes);
    }
}

TEST(GuideView, FirstPageScreenshot)
{
    GuideWorld g;
    // Lets the view come to rest before the picture is taken. The test asks only for a non-empty
    // result and compares no pixels.
    g.world.settle();
    EXPECT_FALSE(test::writeScreenshot(g.world.host(), "guide_first_page.png").empty());
}

}
}
