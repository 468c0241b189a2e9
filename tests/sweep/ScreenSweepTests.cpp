#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/ui/AlertOverlayView.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"
#include "tests/support/InkChecks.h"
#include "tests/support/KeyboardChecks.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/LayoutChecks.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/ScreenSweep.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"
#include "tests/support/TextCuts.h"
#include "views/MasterViewController.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>

namespace daymark {
namespace {

constexpr double kTextRatio = 4.5;
constexpr double kGlyphRatio = 3;

// The screen itself, the form on top of a navigation it comes in, or a
// screen whose view shows inside it (the tab of a home).
bool isScreenOf(HeadlessHost& host, UIViewController& screen, const std::string& className)
{
    if (test::classNameOf(screen) == className)
        return true;
    const auto* navigation = dynamic_cast<const UINavigationController*>(&screen);
    if (navigation && navigation->topViewController())
        return test::classNameOf(*navigation->topViewController()) == className;
    for (const auto& view : host.allViews()) {
        const auto* owner = dynamic_cast<const UIViewController*>(view->viewController());
        if (owner && test::classNameOf(*owner) == className && HeadlessHost::isVisible(*view)
            && test::isWithin(*view, *screen.view()))
            return true;
    }
    return false;
}

// The table's screens are swept in this many parts, each in an
// application of its own, so that a part is a case of its own.
constexpr int kParts = 2;

// A skin and which part of the table's screens to sweep in it.
struct SweepPart {
    test::NamedSkin skin;
    int part;
};

std::vector<SweepPart> allSweepParts()
{
    std::vector<SweepPart> parts;
    for (const auto& skin : test::kAllSkins) {
        for (int part = 0; part < kParts; ++part)
            parts.push_back({ skin, part });
    }
    return parts;
}

class ScreenSweep : public ::testing::TestWithParam<SweepPart> {
protected:
    // Opens the screens of the table's `part` (a run of its rows in their
    // order) in one launched application in `skin`: one screenshot each,
    // every text, glyph and cut measured on it.
    void sweep(const test::NamedSkin& skin, int part)
    {
        test::LaunchedApp launched([&] {
            auto& defaults = NSUserDefaults::standardUserDefaults();
            defaults.setInteger(skin.skin, "skin_index");
            // The one-time hints would cover the first screen's pages.
            defaults.setBool(true, "month_view_show_hint");
            defaults.setBool(true, "list_view_show_hint");
        });
        ASSERT_EQ(launched.app().skinIndex(), skin.skin);
        test::SweepWorld world { launched.app(), launched.host() };
        const auto& rows = test::sweptScreens();
        const auto openable = std::count_if(rows.begin(), rows.end(), [](const auto& row) { return bool(row.open); });
        int opened = 0;
        int index = 0;
        for (const auto& row : rows) {
            if (!row.open)
                continue;
            if (index++ * kParts / openable != part)
                continue;
            SCOPED_TRACE(row.className);
            ASSERT_TRUE(test::seedFixtures(world, row.fixtures));
            auto screen = row.open(world);
            ASSERT_TRUE(screen) << row.className << " does not open";
            show(world, row.shown, screen);
            // An alert a screen or its predecessor left up (no network, an
            // outside link) dims the screen; the screen is read without it.
            dismissAlerts(world);
            EXPECT_TRUE(isScreenOf(world.host, *screen, row.className)) << "opened " << test::classNameOf(*screen);
            ++opened;
            test::writeScreenshot(world.host, std::string("sweep_") + skin.name + "_" + row.className + ".png");
            measure(world, row.className, rootsOf(row, *screen));
            // Tapped and typed into, the field takes the keys and the form
            // keeps what comes next within reach (before anything is raised
            // over it).
            const auto shot = std::string("sweep_") + skin.name + "_" + row.className + "_keyboard.png";
            for (const auto& fault : test::findKeyboardFaults(
                     world.host, *screen->view(), [&] { settle(world); },
                     [&] { test::writeScreenshot(world.host, shot); }))
                report(row.className, test::SweepCheck::Keyboard, fault.title, fault.detail);
            dismissAlerts(world);
            if (row.raise) {
                const auto panel = row.raise(world, *screen);
                settle(world);
                std::vector<const UIView*> raised;
                if (panel)
                    raised.push_back(panel.get());
                for (const auto& alert : world.host.findAll<AlertOverlayView>()) {
                    if (!panel && alert->isVisible())
                        raised.push_back(alert.get());
                }
                EXPECT_FALSE(raised.empty()) << "nothing raised over " << row.className;
                test::writeScreenshot(world.host, std::string("sweep_") + skin.name + "_" + row.className + "_raised.png");
                measure(world, row.className, raised);
                dismissAlerts(world);
            }
            close(world, row.shown);
            dismissAlerts(world);
        }
        std::cout << "the sweep opened " << opened << " screens in the " << skin.name << " skin (part " << part + 1
                  << " of " << kParts << ")\n";
        RecordProperty("screens", opened);
    }

private:
    static void settle(test::SweepWorld& world)
    {
        world.host.advanceClock(1);
        world.host.runUntilIdle();
        // What a screen hands to threads (a contact list read, a cache
        // built) ends before it is read, or a progress panel may or may not
        // still dim it: the loop serves the blocks they post meanwhile.
        while (trackedThreadsRunning()) {
            world.host.runUntilIdle();
            std::this_thread::yield();
        }
        world.host.advanceClock(1);
        world.host.runUntilIdle();
        world.host.window().layoutIfNeeded();
    }

    static void dismissAlerts(test::SweepWorld& world)
    {
        for (int round = 0; round < 3; ++round) {
            bool any = false;
            for (const auto& alert : world.host.findAll<AlertOverlayView>()) {
                if (alert->isVisible()) {
                    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
                    any = true;
                }
            }
            if (!any)
                return;
            settle(world);
        }
    }

    static void show(test::SweepWorld& world, test::SweepShown shown, const std::shared_ptr<UIViewController>& screen)
    {
        auto& navigation = *world.app.navigationController();
        if (shown == test::SweepShown::Pushed)
            navigation.pushViewController(screen, false);
        else if (shown == test::SweepShown::Presented)
            navigation.presentModalViewController(screen, false);
        settle(world);
    }

    static void close(test::SweepWorld& world, test::SweepShown shown)
    {
        auto& navigation = *world.app.navigationController();
        if (shown == test::SweepShown::Pushed)
            navigation.popToRootViewControllerAnimated(false);
        else if (shown == test::SweepShown::Presented)
            navigation.dismissModalViewControllerAnimated(false);
        else if (auto* master = dynamic_cast<MasterViewController*>(navigation.viewControllers().front().get())) {
            master->coverBtnTapped();
            master->setSelectedIndex(0);
        }
        settle(world);
    }

    // A failure for each finding, named by the screen and the check.
    static void report(
        const char* className, test::SweepCheck check, const std::string& text, const std::string& detail)
    {
        static constexpr const char* kChecks[] = { "contrast", "glyph", "cut", "layout", "ink", "keyboard" };
        ADD_FAILURE() << className << " (" << kChecks[static_cast<int>(check)] << "): \"" << text << "\" " << detail;
    }

    // The screen's view, and the navigation bar over a pushed one.
    static std::vector<const UIView*> rootsOf(const test::SweptScreen& row, UIViewController& screen)
    {
        std::vector<const UIView*> roots { screen.view().get() };
        if (auto* navigation = screen.navigationController();
            row.shown == test::SweepShown::Pushed && navigation && !navigation->isNavigationBarHidden())
            roots.push_back(&navigation->navigationBar());
        return roots;
    }

    static void measure(test::SweepWorld& world, const char* className, const std::vector<const UIView*>& roots)
    {
        for (const UIView* root : roots) {
            auto texts = test::measureAllText(world.host, *root);
            const auto marked = test::measureAllMarkedUpText(world.host, *root);
            texts.insert(texts.end(), marked.begin(), marked.end());
            for (const auto& text : texts) {
                if (text.contrast.ratio < kTextRatio)
                    report(className, test::SweepCheck::Contrast, text.text, text.contrast.describe());
            }
            for (const auto& glyph : test::measureAllGlyphs(world.host, *root)) {
                if (glyph.contrast.ratio < kGlyphRatio)
                    report(className, test::SweepCheck::Glyph, glyph.text, glyph.contrast.describe());
            }
            for (const auto& cut : test::findCutTexts(world.host, *root))
                report(className, test::SweepCheck::Cut, cut.text, "cut by " + cut.cutBy);
            for (const auto& ink : test::findInkFaults(world.host, *root))
                report(className, test::SweepCheck::Ink, ink.text,
                    std::string(test::describe(ink.fault)) + ": " + ink.detail + " in a "
                        + test::bareClassName(typeid(*ink.view)));
            for (const auto& fault : test::findLayoutFaults(world.host, *root))
                report(className, test::SweepCheck::Layout, fault.subject,
                    std::string(test::describe(fault.kind)) + ": " + fault.detail);
        }
    }
};

TEST_P(ScreenSweep, EveryScreenReads)
{
    sweep(GetParam().skin, GetParam().part);
}

INSTANTIATE_TEST_SUITE_P(
    EverySkin, ScreenSweep, ::testing::ValuesIn(allSweepParts()), [](const ::testing::TestParamInfo<SweepPart>& info) {
        return std::string(info.param.skin.name) + "Part" + std::to_string(info.param.part + 1);
    });

// A controller class added to the program joins the table, opened or with
// the reason it is not; a row whose class went is dropped.
TEST(ScreenSweepTable, NamesEveryControllerClassOfTheProgramOnce)
{
    const char* source = std::getenv("DAYMARK_SOURCE_DIR");
    ASSERT_TRUE(source);
    const auto classes = test::controllerClassesInSources(source);
    EXPECT_GT(classes.size(), 100u) << "the scan finds the program's screens";
    std::set<std::string> rows;
    for (const auto& row : test::sweptScreens()) {
        SCOPED_TRACE(row.className);
        EXPECT_TRUE(rows.insert(row.className).second) << "named twice";
        EXPECT_TRUE(classes.contains(row.className)) << "no such controller class";
        EXPECT_NE(bool(row.open), *row.notOpened != '\0') << "either opened or said why not";
        for (const auto& fixture : row.fixtures) {
            const auto& fixtures = test::sweepFixtures();
            EXPECT_TRUE(std::any_of(fixtures.begin(), fixtures.end(), [&](const auto& f) { return f.name == fixture; }))
                << fixture;
        }
    }
    for (const auto& name : classes)
        EXPECT_TRUE(rows.contains(name)) << name << " is not in the sweep's table";
}

}
}
