/*
 * Launches the app for the first time on a headless host and checks that the guide comes before
 * the hint of the shown screen, and that neither comes back. FirstLaunch stores the settings,
 * starts the shared UIApplication, and then offers the visible hints and a way to move the clock
 * on. The test goes through fade, guide, swipe and hint in that order and reads the stored flags
 * between steps. Application and defaults are shared objects, so each case builds its own
 * FirstLaunch.
 */
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/UIApplication.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIButton.h"
#include "shell/FadeOutView.h"
#include "shell/GuideView.h"
#include "shell/HintsView.h"
#include "tests/support/StartupTestSupport.h"
#include "views/MasterViewController.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

// The application's very first launch, with the calendar screen of
// `shownIndex` on show.
class FirstLaunch {
public:
    explicit FirstLaunch(int shownIndex)
    {
        Reachability::setSimulatedStatus(NotReachable);
        // Stored before launch(), so that the launch can open on this screen.
        NSUserDefaults::standardUserDefaults().setInteger(shownIndex, "last_selected_idx");
        UIApplication::sharedApplication().setDelegate(delegate);
        UIApplication::sharedApplication().launch();
        host.runUntilIdle();
    }
    // The shared application outlives this object, so it has to let go of the delegate first.
    ~FirstLaunch() { UIApplication::sharedApplication().setDelegate(nullptr); }

    std::vector<std::shared_ptr<HintsView>> hints() const
    {
        std::vector<std::shared_ptr<HintsView>> shown;
        for (auto& hint : host.findAll<HintsView>())
            if (HeadlessHost::isVisible(*hint))
                shown.push_back(hint);
        return shown;
    }
    void wait(double seconds)
    {
        host.advanceClock(seconds);
        host.runUntilIdle();
    }

    // Declared first, so it is set up before the delegate and the host and torn down after them.
    test::StartupWorld world;
    std::shared_ptr<DaymarkAppDelegate> delegate { std::make_shared<DaymarkAppDelegate>() };
    HeadlessHost host;
};

TEST(FirstLaunchHints, TheShownScreensHintWaitsForTheGuideAndShowsOnce)
{
    struct Case {
        const char* name;
        int shownIndex;
        int hintsType;
        const char* shownKey;
    };
    const Case cases[] = {
        { "month screen", MasterViewController::monthIndex, 2, "month_view_show_hint" },
        { "list screen", MasterViewController::listIndex, 1, "list_view_show_hint" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FirstLaunch launch(c.shownIndex);
        auto& defaults = NSUserDefaults::standardUserDefaults();
        MasterViewController* master = launch.delegate->masterVCtrl();
        ASSERT_NE(master, nullptr);
        auto guide = master->guideView();
        ASSERT_NE(guide, nullptr);
        EXPECT_TRUE(defaults.boolForKey("has_show_new_guide"));
        // The launch picture lies over the guide and fades once the master
        // screen shows.
        ASSERT_FALSE(master->view()->subviews().empty());
        auto fade = master->view()->subviews().back();
        EXPECT_EQ(fade->tag(), FadeOutView::tag);
        EXPECT_NE(dynamic_cast<FadeOutView*>(fade.get()), nullptr);
        // Time alone takes away the fade but not the guide: three seconds on there is still no
        // hint, and its key is unset.
        launch.wait(3);
        EXPECT_EQ(fade->superview(), nullptr);
        EXPECT_TRUE(launch.hints().empty());
        EXPECT_FALSE(defaults.boolForKey(c.shownKey));

        // Swiped on to the seventh page, the guide closes a second later
        // and the hint comes in its place.
        guide->setContentOffset(CGPointMake(320 * 5, 0));
        // Offset 320 * 5 is page index 5, so one swipe to the left lands on index 6, the seventh
        // page.
        launch.host.swipe(CGPointMake(280, 200), SwipeDirection::Left, 200);
        launch.wait(0.5);
        EXPECT_TRUE(launch.hints().empty());
        launch.wait(1);
        EXPECT_FALSE(master->isShowingGuide());
        auto hints = launch.hints();
        ASSERT_EQ(hints.size(), 1u);
        EXPECT_EQ(hints[0]->hintsType(), c.hintsType);
        EXPECT_TRUE(defaults.boolForKey(c.shownKey));

        // Done with the hint, a new day's navigation shows neither again.
        while (hints[0]->superview())
            launch.host.tap(*hints[0]->actionBtn());
        // The master controller is asked for again below, because the pointer in master was taken
        // before this call.
        launch.delegate->loadWindowAndInitViews();
        launch.wait(3);
        EXPECT_FALSE(launch.delegate->masterVCtrl()->isShowingGuide());
        EXPECT_TRUE(launch.hints().empty());
    }
}

}
}
