/*
 * Drives alerts and action sheets in a test window by taps and typed keys, then checks what the
 * delegate hears, in what order, and whether the view was still in a window at the time. The
 * fixture is itself the delegate: its callbacks append strings to one list, which the cases
 * compare whole, so a missing, extra or reordered call fails. Cases that show something settle the
 * window before they touch it and again before they compare, since a dismissal is reported later
 * than the click that caused it.
 */
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIWindow.h"
#include "tests/controllers/ControllerTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace daymark {
namespace {

class Alerts : public test::ControllerTest, public UIAlertViewDelegate, public UIActionSheetDelegate {
protected:
    // Routes by tag, as the screens do; notes whether the alert still
    // showed at each call.
    void alertViewClickedButtonAtIndex(UIAlertView& alert, int index) override
    {
        calls.push_back("clicked " + std::to_string(alert.tag()) + ":" + std::to_string(index) + shown(alert));
    }
    void alertViewDidDismissWithButtonIndex(UIAlertView& alert, int index) override
    {
        calls.push_back("dismissed " + std::to_string(alert.tag()) + ":" + std::to_string(index) + shown(alert));
    }
    // Unlike the alert's click, this one notes the button's title and not whether the sheet still
    // shows, which ties the reported index to the button that was tapped.
    void actionSheetClickedButtonAtIndex(UIActionSheet& sheet, int index) override
    {
        calls.push_back("sheet clicked " + std::to_string(index) + " " + sheet.buttonTitleAtIndex(index));
    }
    void actionSheetDidDismissWithButtonIndex(UIActionSheet& sheet, int index) override
    {
        calls.push_back("sheet dismissed " + std::to_string(index) + shown(sheet));
    }
    // A view without a window counts as gone, so the text tells whether the callback ran before or
    // after the view was taken down.
    static std::string shown(const UIView& view) { return view.window() ? " on screen" : " gone"; }

    // Calls from different alerts land in the same list, so the order between two alerts is
    // checked too. A case that loops clears it at the start of each round.
    std::vector<std::string> calls;
};

TEST_F(Alerts, ButtonIndicesFollowTheKitsRules)
{
    struct Case {
        const char* name;
        std::string cancel;
        std::vector<std::string> others;
        int cancelIndex, firstOther, count;
    };
    // An index of -1 stands for a button that is not there. A cancel title takes index 0 and moves
    // the others to 1, so one cancel and two others count 3. An empty cancel title adds no button,
    // and the sole other gets index 0.
    const Case cases[] = {
        { "cancel and two others", "取消", { "确定", "稍后" }, 0, 1, 3 },
        { "no cancel: others from 0", "", { "确定" }, -1, 0, 1 },
        { "cancel only", "知道了", {}, 0, -1, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto alert = UIAlertView::initWithTitle("提示", "消息", this, c.cancel, c.others);
        EXPECT_EQ(alert->cancelButtonIndex(), c.cancelIndex);
        EXPECT_EQ(alert->firstOtherButtonIndex(), c.firstOther);
        EXPECT_EQ(alert->numberOfButtons(), c.count);
        // With cancel alone the first other index is -1, which names no button to ask the title
        // of.
        if (!c.others.empty()) {
            EXPECT_EQ(alert->buttonTitleAtIndex(c.firstOther), c.others[0]);
        }
    }
}

TEST_F(Alerts, DelegateHearsClickThenDismissalRoutedByTag)
{
    struct Case {
        int tag;
        const char* tap;
        int index;
    };
    for (const Case& c : { Case { 6, "确定", 1 }, Case { 200, "取消", 0 } }) {
        SCOPED_TRACE(c.tag);
        calls.clear();
        auto alert = UIAlertView::initWithTitle("同步", "是否现在同步？", this, "取消", { "确定" });
        alert->setTag(c.tag);
        alert->show();
        // Watches the alert's lifetime without prolonging it: it must outlive the reset below
        // while shown, and be freed once answered.
        std::weak_ptr<UIAlertView> weak = alert;
        alert.reset(); // the window keeps a shown alert
        settle();
        ASSERT_FALSE(weak.expired());

        // Nothing behind the alert takes the touch.
        host().tap({ 10, 470 });
        EXPECT_TRUE(calls.empty());

        host().tap(*host().findByText(c.tap));
        // The click is reported during the tap itself and the dismissal only after settling, so
        // exactly one call is expected at this point.
        ASSERT_EQ(calls.size(), 1u);
        settle();
        std::string tag = std::to_string(c.tag), index = std::to_string(c.index);
        EXPECT_EQ(calls,
            (std::vector<std::string> { "clicked " + tag + ":" + index + " on screen", "dismissed " + tag + ":" + index + " gone" }));
        EXPECT_TRUE(weak.expired()) << "gone with its overlay";
    }
}

// While an alert shows, nothing behind it takes a tap, a key or the
// keyboard, and a second alert waits for the first to be answered: one
// alert at a time, whoever asks for the next.
TEST_F(Alerts, AnAlertHoldsTheWindowAndTheNextWaitsForItsAnswer)
{
    auto field = std::make_shared<UITextField>(CGRectMake(20, 60, 280, 31));
    window().addSubview(field);
    int behindTaps = 0;
    auto behind = UIButton::buttonWithType(UIButtonType::Custom);
    behind->setFrame(CGRectMake(0, 420, 320, 60));
    behind->setTitle("后面", UIControlStateNormal);
    behind->addTarget(this, [&](UIControl&) { ++behindTaps; }, UIControlEventTouchUpInside);
    window().addSubview(behind);
    // Shows that the field takes the focus and a key before any alert is up; otherwise the
    // unchanged text checked below would prove nothing.
    host().tap(*field);
    host().type("记");
    ASSERT_EQ(field->text(), "记");

    struct Attempt {
        const char* name;
        std::function<void()> run;
    };
    // These run in turn against the same first alert, and what they leave behind adds up. The tap
    // at y 450 falls inside the button behind (420 to 480) and the one at y 75 inside the field
    // (60 to 91). The refused request for the keys and the queued second alert are both needed by
    // the checks after the loop.
    const Attempt attempts[] = {
        { "typing", [&] { host().type("下"); } },
        { "deleting", [&] { host().pressBackspace(); } },
        { "a tap behind", [&] { host().tap(CGPointMake(160, 450)); } },
        { "a tap on the field", [&] { host().tap(CGPointMake(160, 75)); } },
        { "asking for the keys", [&] { EXPECT_FALSE(field->becomeFirstResponder()); } },
        { "a second alert", [&] {
             auto second = UIAlertView::initWithTitle("第二个", "", this, "好", {});
             second->setTag(2);
             second->show();
         } },
    };
    auto first = UIAlertView::initWithTitle("第一个", "语音输入不可用", this, "确定", {});
    first->setTag(1);
    first->show();
    settle();
    for (const auto& attempt : attempts) {
        SCOPED_TRACE(attempt.name);
        attempt.run();
        settle();
        EXPECT_EQ(field->text(), "记");
        EXPECT_EQ(behindTaps, 0);
        EXPECT_FALSE(field->isFirstResponder());
        EXPECT_FALSE(window().keyboard() && window().keyboard()->isShown());
        EXPECT_TRUE(first->isVisible());
        // The waiting alert may or may not be found by its text; what matters is that it is not in
        // a window yet.
        EXPECT_FALSE(host().findByText("第二个") && host().findByText("第二个")->window());
    }
    // Answered, the first goes and the second comes; the field, which
    // asked for the keys meanwhile, gets them once no alert is left.
    host().tap(*host().findByText("确定"));
    settle();
    EXPECT_FALSE(first->isVisible());
    auto second = host().findByText("第二个");
    ASSERT_TRUE(second && second->window());
    // The second alert is up now, so the field's earlier request still has to wait.
    EXPECT_FALSE(field->isFirstResponder());
    host().tap(*host().findByText("好"));
    settle();
    // Both alerts have just a cancel button, hence index 0 twice. The first is dismissed before
    // anything is heard from the second.
    EXPECT_EQ(calls, (std::vector<std::string> { "clicked 1:0 on screen", "dismissed 1:0 gone", "clicked 2:0 on screen",
                         "dismissed 2:0 gone" }));
    EXPECT_TRUE(field->isFirstResponder());
    host().type("下");
    EXPECT_EQ(field->text(), "记下");
    EXPECT_EQ(behindTaps, 0);
}

TEST_F(Alerts, DismissFromAnotherThreadWaitsForMain)
{
    auto alert = UIAlertView::initWithTitle("", "正在同步…", this, "", {});
    alert->setTag(3);
    alert->show();
    settle();
    std::thread worker([&] { alert->dismissWithClickedButtonIndex(0, false); });
    // The main loop is run before the join: if the worker is waiting for main, joining first would
    // leave both threads stuck.
    while (alert->isVisible())
        host().runUntilIdle();
    worker.join();
    // Lets work still queued when the alert stopped being visible finish before the calls are
    // compared.
    host().runUntilIdle();
    EXPECT_EQ(calls, (std::vector<std::string> { "dismissed 3:0 gone" })) << "no click call for a dismissal by call";
}

TEST_F(Alerts, ActionSheetPutsDestructiveFirstAndCancelLast)
{
    auto sheet = UIActionSheet::initWithTitle("", this, "取消", "删除日程", { "仅删除此次", "删除以后" });
    sheet->setTag(10577);
    // The destructive button takes 0, the two others 1 and 2, and cancel comes last at 3. With an
    // empty destructive title, as in the plain sheet, that index is -1, the others start at 0 and
    // cancel moves to 2.
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
    auto plain = UIActionSheet::initWithTitle("分享", this, "取消", "", { "微信", "短信" });
    EXPECT_EQ(plain->destructiveButtonIndex(), -1);
    EXPECT_EQ(plain->buttonTitleAtIndex(0), "微信");
    EXPECT_EQ(plain->cancelButtonIndex(), 2);

    sheet->showInView(window());
    settle();
    // Shown from top to bottom in index order, cancel at the bottom edge.
    const auto& buttons = sheet->buttons();
    // Converts both buttons to a common space before comparing, as origins within their own
    // parents need not be comparable. Starting at 1 gives every button a predecessor.
    for (std::size_t i = 1; i < buttons.size(); ++i)
        EXPECT_LT(buttons[i - 1]->convertRectToView(buttons[i - 1]->bounds(), nullptr).origin.y,
            buttons[i]->convertRectToView(buttons[i]->bounds(), nullptr).origin.y);
    host().tap(*host().findByText("删除日程"));
    settle();
    EXPECT_EQ(calls, (std::vector<std::string> { "sheet clicked 0 删除日程", "sheet dismissed 0 gone" }));
}

}
}
