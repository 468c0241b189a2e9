/*
 * Checks how the host stands in for a phone: screen geometry and application transitions, the
 * today view with its lunar date, and loading of named images. Each test works on the window,
 * clock and home folder that the UiTest fixture supplies. The image test writes its own package
 * into that home and puts a second world in place over the fixture's, sharing its clock.
 */
#include "app/TodayView.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIImage.h"
#include "platform/host/UIApplication.h"
#include "platform/ui/UILabel.h"
#include "tests/ui/UiTestWorld.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace daymark {
namespace {

class Host : public test::UiTest { };

TEST_F(Host, TheScreenIsAPhoneAndTheApplicationFiresItsTransitions)
{
    UIScreen& screen = UIScreen::mainScreen();
    EXPECT_EQ(screen.bounds(), CGRectMake(0, 0, 320, 480));
    EXPECT_EQ(screen.applicationFrame(), CGRectMake(0, 20, 320, 460));
    EXPECT_EQ(screen.scale(), 2);

    // Each callback appends to one list, so a single comparison checks both which calls came and
    // their order.
    struct Recorder : UIApplicationDelegate {
        std::vector<std::string> calls;
        bool didFinishLaunchingWithOptions(UIApplication&, const ValueDictionary& options) override
        {
            calls.push_back("launch " + std::to_string(options.size()));
            return true;
        }
        bool handleOpenURL(UIApplication&, const std::string& url) override
        {
            calls.push_back(url);
            return true;
        }
        void applicationWillResignActive(UIApplication&) override { calls.push_back("resign"); }
        void applicationDidEnterBackground(UIApplication& app) override
        {
            // The state is read inside the callback: a state that changed only after the call
            // would be logged as "?".
            calls.push_back(app.applicationState() == UIApplicationState::Background ? "background" : "?");
        }
        void applicationWillEnterForeground(UIApplication&) override { calls.push_back("foreground"); }
        void applicationDidBecomeActive(UIApplication&) override { calls.push_back("active"); }
        void applicationDidReceiveMemoryWarning(UIApplication&) override { calls.push_back("memory"); }
    };
    auto recorder = std::make_shared<Recorder>();
    UIApplication& app = UIApplication::sharedApplication();
    app.setDelegate(recorder);
    int activations = 0;
    // The block holds a reference to a local counter, so the observer has to be removed before the
    // test returns.
    NSNotificationCenter::defaultCenter().addObserver(
        this, "UIApplicationDidBecomeActiveNotification", [&](const NSNotification&) { ++activations; });
    // One entry in the options, though its value is an empty dictionary, gives "launch 1".
    app.launch({ { "UIApplicationLaunchOptionsRemoteNotificationKey", Value(ValueDictionary {}) } });
    app.fireBackgroundAndReturn();
    app.fireMemoryWarning();
    EXPECT_TRUE(app.openURL("daymark://sync?u=a"));
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "launch 1", "active", "resign", "background", "foreground",
                                   "active", "memory", "daymark://sync?u=a" }));
    // One activation comes from the launch and one from the return to the foreground.
    EXPECT_EQ(activations, 2);
    EXPECT_EQ(app.applicationState(), UIApplicationState::Active);
    EXPECT_EQ(app.keyWindow(), &window());
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(Host, TodayShowsTheDateWithItsLunarDate)
{
    auto today = std::make_shared<TodayView>(UIScreen::mainScreen().applicationFrame(), NSDate::date());
    window().setRootView(today);
    host().runUntilIdle();
    host().snapshot(); // lays the screen out
    auto text = [&](int tag) { return std::dynamic_pointer_cast<UILabel>(host().findByTag(tag))->text(); };
    // The test clock stands at 2012-12-21 10:00 in Beijing.
    EXPECT_EQ(text(101), "21");
    EXPECT_EQ(text(102), "2012年12月21日 星期五");
    EXPECT_EQ(text(103), "农历十一月初九");
    EXPECT_EQ(text(104), "壬辰年");
    EXPECT_EQ(host().findByTag(100)->frame(), CGRectMake(0, 0, 320, 44));
    EXPECT_EQ(host().findByText("今天")->window(), &window());

    // Outside the lunar table's years the lunar lines stay empty.
    today->setDay(NSDate::dateWithTimeIntervalSince1970(-2500000000.0)); // 1890
    EXPECT_EQ(text(103), "");
}

TEST_F(Host, NamedImagesComeFromThePackageOnceAndPreferTwiceScale)
{
    std::string package = testWorld().home() + "/Daymark.app";
    std::filesystem::create_directories(package);
    UIGraphicsBeginImageContextWithOptions({ 4, 2 }, true, 2);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // The picture is 4 x 2 points at scale 2, thus 8 x 4 pixels. The same pixels go into both
    // files, so only the file name can make the sizes differ below.
    writeToFile(UIImagePNGRepresentation(image), package + "/dot@2x.png", false);
    writeToFile(UIImagePNGRepresentation(image), package + "/plain.png", false);
    World::Settings settings;
    settings.home = testWorld().home();
    settings.bundle = package;
    settings.clock = world().clockPointer();
    ScopedWorld scoped(settings);

    auto dot = UIImage::imageNamed("dot");
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->scale(), 2);
    EXPECT_EQ(dot->size(), (CGSize { 4, 2 }));
    EXPECT_EQ(UIImage::imageNamed("dot"), dot); // cached
    auto plain = UIImage::imageNamed("plain.png");
    ASSERT_TRUE(plain);
    // Without the @2x mark a pixel counts as a point, hence 8 x 4 here against 4 x 2 for the dot.
    EXPECT_EQ(plain->size(), (CGSize { 8, 4 }));
    EXPECT_FALSE(UIImage::imageNamed("missing"));
    // This path leads back to a file that does exist, so the empty result shows that the name
    // itself is refused.
    EXPECT_FALSE(UIImage::imageNamed("../Daymark.app/plain.png"));
    // From a path: not cached, a new image each time.
    EXPECT_NE(UIImage::imageWithContentsOfFile(package + "/plain.png"), UIImage::imageWithContentsOfFile(package + "/plain.png"));
    UIImage::clearNamedImageCache();
    // The old image is still held by dot, so its address cannot be reused and a different pointer
    // means a fresh load.
    EXPECT_NE(UIImage::imageNamed("dot"), dot);
}

}
}
