/*
 * Drives view controllers on a headless window and checks which appearance calls they hear, in
 * what order, and where their views end up. Screens made by screen() write lines such as "A will
 * appear" to a journal; takeJournal() is relied on to hand over only what was written since its
 * last call, so a bare call discards setup lines before the step under test. Animated steps are
 * followed by settle() before their end state is read, while several unanimated ones are read
 * straight away. The side menu test also acts as the delegate and keeps those callbacks apart from
 * the journal.
 */
#include "platform/ui/RevealSideViewController.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UILabel.h"
#include "tests/controllers/ControllerTestSupport.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

using Journal = std::vector<std::string>;

class Navigation : public test::ControllerTest { };

TEST_F(Navigation, ViewLoadsLazilyOnce)
{
    auto a = screen("A");
    EXPECT_FALSE(a->isViewLoaded());
    // Asking for the view is what loads it. The second view() call below must return the same
    // object, and the single "A did load" entry proves that loading did not run twice.
    auto& view = a->view();
    EXPECT_TRUE(a->isViewLoaded());
    EXPECT_EQ(a->view(), view);
    EXPECT_EQ(takeJournal(), (Journal { "A did load" }));
    EXPECT_EQ(view->nextResponder(), a.get());
    EXPECT_TRUE(a->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation::Portrait));
    EXPECT_FALSE(a->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation::LandscapeLeft));
}

TEST_F(Navigation, PushAndPopMakeAppearanceCallsInOrder)
{
    auto a = screen("A"), b = screen("B"), c = screen("C");
    auto navigation = UINavigationController::initWithRootViewController(a);
    window().setRootViewController(navigation);
    // Nothing was loaded before the window took the navigation controller, so the load line comes
    // first here.
    EXPECT_EQ(takeJournal(), (Journal { "A did load", "A will appear", "A did appear" }));

    struct Case {
        const char* name;
        bool animated;
    };
    // Both passes use the same stack, so a pass has to end with A alone or the size check of the
    // next one fails.
    for (const Case& k : { Case { "animated", true }, Case { "at once", false } }) {
        SCOPED_TRACE(k.name);
        navigation->pushViewController(b, k.animated);
        // This push starts before settle(), so in the animated pass it follows directly on the
        // push of B.
        navigation->pushViewController(c, k.animated);
        settle();
        // Dropped because the passes differ here: B and C load their views in the first pass only.
        takeJournal();
        ASSERT_EQ(navigation->viewControllers().size(), 3u);
        EXPECT_EQ(navigation->topViewController(), c);
        EXPECT_EQ(c->navigationController(), navigation.get());

        auto popped = navigation->popToViewController(a.get(), k.animated);
        settle();
        // The popped screens come back from the bottom up, without the target A. B was covered by
        // C, so it leaves the stack without an entry in the journal below.
        EXPECT_EQ(popped, (std::vector<std::shared_ptr<UIViewController>> { b, c }));
        EXPECT_EQ(takeJournal(), (Journal { "C will disappear", "A will appear", "C did disappear", "A did appear" }));
        EXPECT_EQ(navigation->viewControllers().size(), 1u);
        EXPECT_EQ(navigation->topViewController(), a);
        EXPECT_EQ(b->navigationController(), nullptr);
        EXPECT_EQ(c->view()->superview(), nullptr);
        EXPECT_TRUE(HeadlessHost::isVisible(*a->view()));
    }

    // The first push shows the order of a single step.
    navigation->pushViewController(b, true);
    settle();
    // B was loaded in the loop above, so no load line appears. Both "will" calls come before both
    // "did" calls, with the leaving screen first in each pair.
    EXPECT_EQ(takeJournal(), (Journal { "A will disappear", "B will appear", "A did disappear", "B did appear" }));
    EXPECT_EQ(navigation->popViewControllerAnimated(false), b);
    EXPECT_EQ(navigation->popViewControllerAnimated(false), nullptr) << "the root stays";
    EXPECT_TRUE(navigation->popToViewController(c.get(), false).empty()) << "not in the stack";
}

// A container that shows one child at a time inside its view, as the
// master screen does: a child switched in while the container is on screen
// hears what a pushed screen hears; one switched in while it is not hears
// nothing until the container appears, and then with it.
TEST_F(Navigation, ChildScreensHearTheAppearanceCallsOfTheirContainer)
{
    // The journal is read twice per case: "switched" holds the lines caused by replacing A with B,
    // "whenShown" those that follow once the container is in the window. The second list is empty
    // if the container was there from the start.
    struct Case {
        const char* name;
        bool onScreen;
        Journal switched;
        Journal whenShown;
    };
    const Case cases[] = {
        { "container on screen", true,
            { "A will disappear", "B did load", "B will appear", "A did disappear", "B did appear" }, {} },
        { "container not yet shown", false, { "B did load" }, { "P will appear", "B will appear", "P did appear", "B did appear" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = screen("P"), a = screen("A"), b = screen("B");
        parent->addChildViewController(a);
        parent->addChildViewController(b);
        EXPECT_EQ(b->parentViewController(), parent.get());
        const auto& root = parent->view();
        // With no screen to leave, this only puts A in place, so that the switch under test has
        // something to replace.
        parent->transitionFromViewController(nullptr, a, *root, root->bounds());
        if (c.onScreen)
            window().setRootViewController(parent);
        // Discards the load lines of P and A, which is why neither case lists them.
        takeJournal();

        parent->transitionFromViewController(a, b, *root, root->bounds());
        EXPECT_EQ(takeJournal(), c.switched);
        // The switch must take the old child's view out of the container, but A is still a child
        // of P afterwards.
        EXPECT_EQ(a->view()->superview(), nullptr);
        EXPECT_EQ(b->view()->superview(), root.get());
        EXPECT_EQ(b->view()->frame(), root->bounds());
        if (!c.onScreen)
            window().setRootViewController(parent);
        // On first showing, the parent comes before its child within the "will" pair and again
        // within the "did" pair.
        EXPECT_EQ(takeJournal(), c.whenShown);

        // Children that left the parent's view or the parent hear no more.
        b->removeFromParentViewController();
        EXPECT_EQ(b->parentViewController(), nullptr);
        window().setRootViewController(nullptr);
        // Read once for both steps above, so taking B out of its parent must add no line of its
        // own either.
        EXPECT_EQ(takeJournal(), (Journal { "P will disappear", "P did disappear" }));
    }
}

TEST_F(Navigation, BarShowsTitleItemsAndBackButton)
{
    auto a = screen("日历"), b = screen("设置");
    int saves = 0;
    // The handler counts in a local variable held by reference, so the tap has to happen while
    // this test is still running.
    b->navigationItem().rightBarButtonItem
        = UIBarButtonItem::initWithTitle("保存", UIBarButtonItemStyle::Done, [&](UIBarButtonItem&) { ++saves; });
    auto navigation = UINavigationController::initWithRootViewController(a);
    window().setRootViewController(navigation);
    navigation->pushViewController(b, false);

    EXPECT_EQ(navigation->navigationBar().titleLabel()->text(), "设置");
    // The content starts right below the bar. Once the bar is hidden, the last check expects the
    // same origin to be 0.
    EXPECT_EQ(b->view()->frame().origin.y, UINavigationBar::kHeight);
    host().tap(*host().findByText("保存"));
    EXPECT_EQ(saves, 1);
    auto back = host().findByText("日历");
    ASSERT_NE(back, nullptr);
    host().tap(*back); // the back button carries the title below
    settle();
    EXPECT_EQ(navigation->topViewController(), a);

    navigation->setNavigationBarHidden(true, true);
    settle();
    EXPECT_TRUE(navigation->navigationBar().isHidden());
    EXPECT_EQ(a->view()->frame().origin.y, 0);
}

TEST_F(Navigation, ModalOverNavigationStackAndDismissalFromInside)
{
    auto a = screen("A"), b = screen("B"), editor = screen("E");
    auto navigation = UINavigationController::initWithRootViewController(a);
    window().setRootViewController(navigation);
    navigation->pushViewController(b, false);
    takeJournal();

    auto modalStack = UINavigationController::initWithRootViewController(editor);
    // B presents, but the navigation controller around it becomes the presenter, as the
    // presentingViewController() check shows. B still reports the modal stack as its own, so
    // either of them can be asked for it.
    b->presentModalViewController(modalStack, true);
    settle();
    // The calls go to the screens on top of the two stacks, B and E. E loads first because its
    // view is needed before anything can move.
    EXPECT_EQ(takeJournal(), (Journal { "E did load", "B will disappear", "E will appear", "B did disappear", "E did appear" }));
    EXPECT_EQ(b->modalViewController(), modalStack);
    EXPECT_EQ(editor->presentingViewController(), navigation.get());
    EXPECT_FALSE(HeadlessHost::isVisible(*b->view()));
    EXPECT_TRUE(HeadlessHost::isVisible(*editor->view()));

    // The editor closes itself from inside its own stack.
    editor->dismissModalViewControllerAnimated(true);
    // The link is cleared as soon as the dismissal starts, before settle() lets the animation
    // finish. The editor presented nothing itself, so its request had to reach the presenter of
    // the stack it sits in.
    EXPECT_EQ(navigation->modalViewController(), nullptr);
    settle();
    EXPECT_EQ(takeJournal(), (Journal { "E will disappear", "B will appear", "E did disappear", "B did appear" }));
    EXPECT_EQ(modalStack->view()->superview(), nullptr);
    EXPECT_TRUE(HeadlessHost::isVisible(*b->view()));

    // Dismiss then present on the same presenter, both at once.
    auto n2 = screen("N2");
    // Without animation each step must finish before the next begins. The journal is read with no
    // settle() and has to hold 5 lines for showing N1, 4 for its dismissal and 5 for N2, with B
    // fully back in between.
    b->presentModalViewController(screen("N1"), false);
    b->dismissModalViewControllerAnimated(false);
    b->presentModalViewController(n2, false);
    EXPECT_EQ(takeJournal(),
        (Journal { "N1 did load", "B will disappear", "N1 will appear", "B did disappear", "N1 did appear",
            "N1 will disappear", "B will appear", "N1 did disappear", "B did appear", "N2 did load", "B will disappear",
            "N2 will appear", "B did disappear", "N2 did appear" }));
    EXPECT_EQ(navigation->modalViewController(), n2);
}

TEST_F(Navigation, RootSwapDropsTheOldStack)
{
    auto a = screen("A"), b = screen("B");
    auto navigation = UINavigationController::initWithRootViewController(a);
    window().setRootViewController(navigation);
    navigation->pushViewController(b, false);
    b->presentModalViewController(screen("M"), false);
    // Weak pointers do not keep the objects alive. After the two resets below, this test no longer
    // owns the navigation controller or B, so they expire only if the window and the modal screen
    // let go of them too. A is still held here and is therefore not checked.
    std::weak_ptr<UIViewController> weakNavigation = navigation, weakB = b;
    navigation.reset();
    b.reset();
    takeJournal();

    window().setRootViewController(screen("Z"));
    // M was the visible screen, so it alone hears the old tree leave; B, covered by it, adds
    // nothing. The old tree is gone before Z loads.
    EXPECT_EQ(takeJournal(), (Journal { "M will disappear", "M did disappear", "Z did load", "Z will appear", "Z did appear" }));
    EXPECT_TRUE(weakNavigation.expired());
    EXPECT_TRUE(weakB.expired());
    EXPECT_EQ(window().subviews().size(), 1u) << "the modal screen left with its tree";
    EXPECT_TRUE(CGRectEqualToRect(window().rootViewController()->view()->frame(), CGRectMake(0, 20, 320, 460)));
}

TEST_F(Navigation, RegistryMakesScreensByName)
{
    ViewControllerRegistry::shared().registerClass("DayViewController", [this] { return screen("Day"); });
    // The title shows that the registered function made this screen. A name that was not
    // registered gives null.
    auto made = ViewControllerRegistry::shared().controllerWithClassName("DayViewController");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->title(), "Day");
    EXPECT_EQ(ViewControllerRegistry::shared().controllerWithClassName("NoSuchController"), nullptr);
    EXPECT_FALSE(ViewControllerRegistry::shared().hasClass("NoSuchController"));
}

// The fixture is its own delegate. Widths are kept apart from the events because a drag reports
// many of them, which would make an exact event list impractical.
class SideMenu : public test::ControllerTest, public RevealSideViewControllerDelegate {
protected:
    void willOpenSide(RevealSideViewController&, RevealSide) override { events.push_back("will open"); }
    void didPanCentre(RevealSideViewController&, CGFloat visibleWidth) override { widths.push_back(visibleWidth); }
    void willClose(RevealSideViewController&) override { events.push_back("will close"); }
    void didClose(RevealSideViewController&) override { events.push_back("did close"); }

    std::vector<std::string> events;
    std::vector<CGFloat> widths;
};

TEST_F(SideMenu, PanOpensWithVisibleWidthsAndTapOnCentreCloses)
{
    auto centre = screen("Centre"), side = screen("Side");
    auto reveal = std::make_shared<RevealSideViewController>(centre);
    reveal->setDelegate(this);
    window().setRootViewController(reveal);
    // The 90 is the width of the centre that stays visible when the side is open: on a screen 320
    // wide the centre moves by 320 - 90 = 230, hence the origin of -230 below.
    reveal->preloadViewController(side, RevealSide::Right, 90);
    EXPECT_EQ(centre->revealSideViewController(), reveal.get());
    // The load line of the side screen must fall before this point, since the journal read after
    // the drag lists only its appearance.
    takeJournal();

    // The finger travels 300 - 60 = 240 points, ten more than the 230 the centre may move, so the
    // stop at the offset is really reached.
    host().drag({ 300, 200 }, { 60, 200 }, 8, 0.2);
    settle();
    EXPECT_EQ(events, (std::vector<std::string> { "will open" }));
    ASSERT_FALSE(widths.empty());
    // Read from the back, the widths must not fall, which means that in time order they never
    // grow. Equal neighbours are allowed, as when the finger goes on past the stop.
    EXPECT_TRUE(std::is_sorted(widths.rbegin(), widths.rend())) << "the centre only moved left";
    EXPECT_EQ(widths.back(), 90) << "the drag passed the stop at the offset";
    EXPECT_EQ(reveal->sideDirectionOpened(), RevealSide::Right);
    EXPECT_EQ(centre->view()->frame().origin.x, -230);
    EXPECT_EQ(takeJournal(), (Journal { "Side will appear", "Side did appear" }));

    events.clear();
    host().tap({ 40, 200 }); // on the 90 points of the centre still showing
    settle();
    EXPECT_EQ(events, (std::vector<std::string> { "will close", "did close" }));
    EXPECT_EQ(reveal->sideDirectionOpened(), RevealSide::None);
    EXPECT_EQ(centre->view()->frame().origin.x, 0);

    // Opened by a call; a short drag back closes it.
    events.clear();
    // A call reports "will open" just as the drag did. The drag back starts at x = 40, inside the
    // 90 points of the centre still showing, and moves 160 of the 230 points; the rest of the way
    // is left to settle().
    reveal->pushViewController(side, RevealSide::Right, 90, true);
    settle();
    host().drag({ 40, 200 }, { 200, 200 });
    settle();
    EXPECT_EQ(events, (std::vector<std::string> { "will open", "will close", "did close" }));
    EXPECT_EQ(reveal->sideDirectionOpened(), RevealSide::None);
}

}
}
