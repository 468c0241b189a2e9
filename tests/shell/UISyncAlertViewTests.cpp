/*
 * Drives UISyncAlertView on a headless host, once from the main thread and once from a worker. The
 * first test shows the alert, lets the clock advance and compares the spinner and label frames
 * with the size of the background picture. The second changes the text and dismisses from another
 * thread while the main run loop turns, then looks at what is left on screen.
 */
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIImage.h"
#include "platform/host/HeadlessHost.h"
#include "platform/host/UIScreen.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"
#include "shell/UISyncAlertView.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TestWorld.h"
#include "tests/support/TextContrast.h"

#include <atomic>
#include <thread>

namespace daymark {
namespace {

class UISyncAlertViewTest : public test::WorldTest {
protected:
    // Runs after both members below are built, so the window is already the key one when a test
    // body calls show().
    UISyncAlertViewTest() { m_window->makeKeyAndVisible(); }

    HeadlessHost& host() { return m_host; }

private:
    std::shared_ptr<UIWindow> m_window { std::make_shared<UIWindow>(UIScreen::mainScreen().bounds()) };
    HeadlessHost m_host;
};

TEST_F(UISyncAlertViewTest, SpinnerAboveAndMessageBelowTheCentreOfThePicture)
{
    struct Case {
        std::string name;
        std::string message;
    };
    for (const auto& c : std::vector<Case> { { "a message", "正在导入生日" }, { "no message", "" } }) {
        SCOPED_TRACE(c.name);
        auto alert = UISyncAlertView::initWithLabel(c.message);
        alert->show();
        host().advanceClock(1);
        ASSERT_TRUE(alert->isVisible());
        const CGSize picture = alert->backgroundImageView()->image()->size();
        EXPECT_EQ(alert->bounds().size, picture);
        EXPECT_TRUE(alert->activityIndicator()->isAnimating());
        const CGRect spinner = alert->activityIndicator()->frame();
        // For a picture 100 points high the spinner's centre is at 40 and the label's at 85.
        EXPECT_EQ(CGRectGetMidY(spinner), picture.height / 2 - 10);
        EXPECT_EQ(CGRectGetMidX(spinner), picture.width / 2);
        const CGRect label = alert->progressMessage()->frame();
        EXPECT_EQ(CGRectGetMidY(label), picture.height / 2 + 35);
        EXPECT_EQ(alert->progressMessage()->text(), c.message);
        // An empty message must give a label of zero width, and any other text a wider one.
        EXPECT_EQ(c.message.empty(), label.size.width == 0);
        EXPECT_TRUE(alert->backgroundView()->isHidden());
        if (!c.message.empty())
            test::expectReadable(host(), c.message);
        alert->dismiss();
        host().advanceClock(1);
    }
}

TEST_F(UISyncAlertViewTest, UpdateAndDismissFromAWorkerThread)
{
    auto alert = UISyncAlertView::initWithLabel("正在发送");
    alert->show();
    host().advanceClock(1);
    std::atomic<bool> done { false };
    std::atomic<bool> goneWhenReturned { false };
    std::thread worker([&] {
        alert->updateMessage("发送成功");
        alert->dismiss();
        // Read on the worker straight after dismiss() returns, so a dismissal that was merely
        // queued would be seen as still visible.
        goneWhenReturned = !alert->isVisible();
        done = true;
    });
    // The main loop has to turn while the worker runs, because a worker call that waits for the
    // main thread would otherwise never return. Joining comes after done is set.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }, test::kHangGuard));
    worker.join();
    EXPECT_TRUE(goneWhenReturned);
    EXPECT_EQ(alert->progressMessage()->text(), "发送成功");
    host().advanceClock(1);
    EXPECT_TRUE(host().findAll<UISyncAlertView>().empty());
}

}
}
