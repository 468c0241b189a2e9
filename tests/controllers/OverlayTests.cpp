/*
 * Checks what is laid over a screen or drawn on it: a popover, a floating panel, marked-up text
 * and a range of components. The popover and panel tests follow one overlay from showing to
 * dismissal, using settle() to finish animations and the journal to see which screens heard about
 * it. The markup test compares parsed runs and then a laid-out label. The drawing test takes a
 * window snapshot before and after a component is shown and lets changeWithin() count the
 * differing pixels inside that component's frame.
 */
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/FloatingPanel.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UIPlaceholderTextView.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UIRichTextLabel.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIToolbar.h"
#include "tests/controllers/ControllerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace daymark {
namespace {

// The fixture is the popover's delegate. It notes the question before answering it, so a refused
// dismissal leaves a trace as well. Refusal is the starting answer; a test sets allowDismiss to
// let the popover close.
class Overlays : public test::ControllerTest, public PopoverControllerDelegate {
protected:
    bool popoverControllerShouldDismissPopover(PopoverController&) override
    {
        events.push_back("should dismiss");
        return allowDismiss;
    }
    void popoverControllerDidDismissPopover(PopoverController&) override { events.push_back("did dismiss"); }

    std::vector<std::string> events;
    bool allowDismiss = false;
};

TEST_F(Overlays, PopoverPointsAtItsRectAndClosesOnATouchOutside)
{
    // The trailing underscore keeps this variable from hiding the fixture's host(), which is
    // needed for the taps below.
    auto host_ = screen("Host");
    window().setRootViewController(host_);
    takeJournal();
    auto menu = screen("Menu");
    PopoverController popover(menu);
    popover.setDelegate(this);
    popover.setPopoverContentSize({ 120, 3 * 35 + 49 });
    popover.presentPopoverFromRect(CGRectMake(295, 25, 2, 10), *host_->view(), PopoverArrowDirectionUp, true);
    settle();
    EXPECT_TRUE(popover.isPopoverVisible());
    // The tip sits under the middle of the rect: x = 295 + 2 / 2 = 296. The rect ends at y = 25 +
    // 10 = 35 in the host view, which itself starts 20 points down the window, giving 55.
    EXPECT_EQ(popover.arrowTip().x, 296);
    EXPECT_EQ(popover.arrowTip().y, 20 + 35) << "below the rect, in window coordinates";
    CGRect bubble = popover.bubbleFrame();
    // Content 120 wide and centred on x = 296 would reach 356, so the bubble has to shift left
    // while its tip stays on the rect.
    EXPECT_LE(CGRectGetMaxX(bubble), 320) << "kept on screen";
    // Only the menu is listed: the screen below stays visible and must not hear that it
    // disappears.
    EXPECT_EQ(takeJournal(), (std::vector<std::string> { "Menu did load", "Menu will appear", "Menu did appear" }));

    host().tap({ 20, 400 });
    EXPECT_EQ(events, (std::vector<std::string> { "should dismiss" }));
    EXPECT_TRUE(popover.isPopoverVisible()) << "the delegate said no";
    allowDismiss = true;
    host().tap({ 20, 400 });
    settle();
    // The list was not cleared after the refusal, so it holds both questions and the one dismissal
    // that followed.
    EXPECT_EQ(events, (std::vector<std::string> { "should dismiss", "should dismiss", "did dismiss" }));
    EXPECT_FALSE(popover.isPopoverVisible());
    EXPECT_EQ(menu->view()->window(), nullptr);
}

TEST_F(Overlays, FloatingPanelShowsContentWithABarOverAView)
{
    auto base = screen("Base");
    window().setRootViewController(base);
    takeJournal();
    auto content = screen("Content");
    auto& panel = FloatingPanel::sharedInstance();
    panel.showContentController(content, *base->view(), true);
    settle();
    ASSERT_TRUE(panel.isShowing());
    // A root screen's view covers (0, 20, 320, 460) of the window. Ten points in from each edge
    // gives x = 10, y = 30, width 300 and height 440.
    EXPECT_TRUE(CGRectEqualToRect(panel.panelFrame(), CGRectMake(10, 30, 300, 440)));
    // The panel wraps the content in a navigation controller of its own, and the bar takes its
    // title from the content screen.
    EXPECT_EQ(panel.navigationController()->navigationBar().titleLabel()->text(), "Content");
    EXPECT_TRUE(HeadlessHost::isVisible(*content->view()));
    panel.dismissAnimated(true);
    settle();
    EXPECT_FALSE(panel.isShowing());
    EXPECT_EQ(content->view()->window(), nullptr);
    // One read covers both showing and dismissal. The base screen is absent because the panel lies
    // over it without replacing it.
    EXPECT_EQ(takeJournal(),
        (std::vector<std::string> { "Content did load", "Content will appear", "Content did appear", "Content will disappear",
            "Content did disappear" }));
}

TEST_F(Overlays, RichTextReadsNestedMarkup)
{
    // The three lists run in parallel, with one entry for each run of text. A size of 0 means that
    // the markup set none.
    struct Case {
        const char* name;
        std::string markup;
        std::vector<std::string> texts;
        std::vector<CGFloat> sizes;
        std::vector<bool> bold;
    };
    // In the first case the bold run keeps size 20 from the font tag around it, closing the bold
    // tag ends only the bold, and closing the font tag brings the size back to 0. A stray closing
    // tag vanishes without leaving an empty run.
    const Case cases[] = {
        { "nested font and bold", "前<font size=20 color=#ff0000>红<b>粗</b>字</font>后", { "前", "红", "粗", "字", "后" },
            { 0, 20, 20, 20, 0 }, { false, false, true, false, false } },
        { "named colour and escapes", "<font color=white>a &lt;b&gt; &amp; c</font>", { "a <b> & c" }, { 0 }, { false } },
        { "unknown tags stay text", "<i>x</i>", { "<i>x</i>" }, { 0 }, { false } },
        { "stray closing tag", "</font>甲", { "甲" }, { 0 }, { false } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto runs = parseRichText(c.markup);
        // Stops the test on a wrong count, since the loop below indexes the expected lists by the
        // position of the run.
        ASSERT_EQ(runs.size(), c.texts.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].text, c.texts[i]);
            EXPECT_EQ(runs[i].fontSize, c.sizes[i]);
            EXPECT_EQ(runs[i].bold, c.bold[i]);
        }
    }
    // The table does not compare colours, so one is checked here: ff is the top of the range and
    // becomes a component of 1.
    auto red = parseRichText("<font color=#ff0000>r</font>")[0].color;
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->components().red, 1);
    // Escaping and then parsing must give back the original text as plain characters, so the size
    // in it has no effect.
    EXPECT_EQ(parseRichText(richTextEscape("<font size=99>x</font>"))[0].text, "<font size=99>x</font>")
        << "escaped values stay text";

    // At size 10 the ten characters fill the width of 100 exactly, so the two larger ones wrap to
    // a second line. The fixed line height of 20 holds for that line too: 3 lines make 60. Only
    // the break tag puts a newline into plainText(); the wrap does not.
    UIRichTextLabel label(CGRectMake(0, 0, 100, 0));
    label.setFont(UIFont::systemFontOfSize(10));
    label.setLineHeight(20);
    label.setText("一二三四五六七八九十<font size=20>十一</font><br>末");
    label.resizeToFit();
    auto lines = label.layoutLines(100);
    ASSERT_EQ(lines.size(), 3u) << "ten wide characters fill a line, the break makes a third";
    EXPECT_EQ(label.frame().size.height, 60);
    EXPECT_EQ(label.plainText(), "一二三四五六七八九十十一\n末");
}

// How many pixels of a window rectangle differ between two snapshots of
// the window, and how many pixels the rectangle holds.
struct PixelChange {
    int changed { 0 };
    int total { 0 };
};

// Both images must have the same pixel size, which the caller asserts first, because the bounds
// come from the second one alone. The rectangle is scaled from points to pixels and cut to the
// image; right and bottom are exclusive. At a scale of 2, (10, 10, 200, 31) covers x 20 to 419 and
// y 20 to 81, so 400 * 62 = 24800 pixels. A rectangle entirely off the image gives a total of 0.
PixelChange changeWithin(const UIImage& before, const UIImage& after, const CGRect& rect)
{
    PixelChange change;
    const CGFloat scale = after.scale();
    const int left = std::max(0, int(CGRectGetMinX(rect) * scale));
    const int top = std::max(0, int(CGRectGetMinY(rect) * scale));
    const int right = std::min(after.pixelWidth(), int(CGRectGetMaxX(rect) * scale));
    const int bottom = std::min(after.pixelHeight(), int(CGRectGetMaxY(rect) * scale));
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const auto a = before.colorAtPixel(x, y);
            const auto b = after.colorAtPixel(x, y);
            ++change.total;
            // The whole comparison yields one true or false, so a pixel counts once however many
            // of its channels differ.
            change.changed += a.red != b.red || a.green != b.green || a.blue != b.blue || a.alpha != b.alpha;
        }
    }
    return change;
}

// Each component, put on an otherwise unchanged screen, changes the pixels
// of its own frame: a component that lays itself out but draws nothing (or
// draws somewhere else) leaves its frame as the screen was without it.
TEST_F(Overlays, EveryComponentDrawsOnTheScreen)
{
    struct Case {
        const char* name;
        // Puts the component on the screen's view; returns it.
        std::function<std::shared_ptr<UIView>(UIView&)> show;
    };
    // Builds the show function for components that only need adding to the view. The returned
    // function holds a shared pointer, so the component lives as long as its case does.
    auto added = [](std::shared_ptr<UIView> component) {
        return [component](UIView& view) {
            view.addSubview(component);
            return component;
        };
    };
    auto field = std::make_shared<UITextField>(CGRectMake(10, 10, 200, 31));
    field->setBorderStyle(UITextBorderStyle::RoundedRect);
    field->setPlaceholder("名称");
    field->setClearButtonMode(UITextFieldViewMode::WhileEditing);
    auto textView = std::make_shared<UIPlaceholderTextView>(CGRectMake(10, 50, 200, 60));
    textView->setPlaceholder("备注");
    auto rich = std::make_shared<UIRichTextLabel>(CGRectMake(10, 120, 300, 40));
    rich->setText("<b>粗</b><font color=red size=18>红</font>");
    rich->setTextAlignment(UITextAlignment::Right);
    auto toolbar = std::make_shared<UIToolbar>(CGRectMake(0, 160, 320, 44));
    toolbar->setItems({ UIBarButtonItem::initWithTitle("完成", UIBarButtonItemStyle::Done, nullptr) });
    auto progress = std::make_shared<UIProgressView>();
    // Only the position and width are chosen here; the height is the one the progress view gave
    // itself.
    progress->setFrame(CGRectMake(10, 190, 200, progress->frame().size.height));
    progress->setProgress(0.5);
    auto segments = std::make_shared<UISegmentedControl>(std::vector<std::string> { "一", "二" });
    segments->setFrame(CGRectMake(10, 210, 120, 30));
    // The size is left to the switch. If it stayed at zero, its frame would hold no pixels and the
    // check on change.total would fail.
    auto toggle = std::make_shared<UISwitch>(CGRectMake(200, 210, 0, 0));
    toggle->setOn(true);
    const Case cases[] = {
        { "text field being edited",
            [field](UIView& view) {
                // The field goes into the view before it becomes first responder, and takes the
                // text only after that, so it is drawn in its editing state.
                view.addSubview(field);
                field->becomeFirstResponder();
                field->insertText("中文");
                return std::shared_ptr<UIView>(field);
            } },
        { "text view with a placeholder", added(textView) },
        { "rich text label", added(rich) },
        { "toolbar", added(toolbar) },
        { "progress view", added(progress) },
        { "segmented control", added(segments) },
        { "switch", added(toggle) },
        { "search bar", added(std::make_shared<UISearchBar>(CGRectMake(0, 250, 320, 44))) },
        { "date picker", added(std::make_shared<UIDatePicker>(CGRectMake(0, 244, 320, 216))) },
        { "alert",
            [](UIView&) {
                auto alert = UIAlertView::initWithTitle("提示", "内容", nullptr, "取消", { "确定" });
                alert->show();
                return std::shared_ptr<UIView>(alert);
            } },
        { "action sheet",
            [](UIView& view) {
                auto sheet = UIActionSheet::initWithTitle("选择", nullptr, "取消", "删除", { "其他" });
                sheet->showInView(view);
                return std::shared_ptr<UIView>(sheet);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case gives a plain background. It has to settle before the first
        // snapshot, or its own arrival would count as pixels changed by the component.
        auto base = screen(c.name);
        window().setRootViewController(base);
        settle();
        const auto without = host().snapshot();
        ASSERT_NE(without, nullptr);

        const auto component = c.show(*base->view());
        settle();
        ASSERT_NE(component->window(), nullptr) << "on the screen";
        const auto with = host().snapshot();
        ASSERT_NE(with, nullptr);
        ASSERT_EQ(with->pixelWidth(), without->pixelWidth());
        ASSERT_EQ(with->pixelHeight(), without->pixelHeight());
        // Converting to a null view gives window coordinates, the ones the snapshots are taken in.
        const CGRect frame = component->convertRectToView(component->bounds(), nullptr);
        const PixelChange change = changeWithin(*without, *with, frame);
        ASSERT_GT(change.total, 0) << "the frame lies on the screen";
        // Multiplying instead of dividing keeps the one percent limit exact in whole numbers:
        // 24800 pixels need at least 248 changed.
        EXPECT_GE(change.changed * 100, change.total) << change.changed << " of " << change.total
                                                      << " pixels changed: at least one in a hundred";

        // The cast gives null for ordinary components, which are simply removed below. An overlay
        // is closed through its cancel button first, without animation.
        if (auto overlay = std::dynamic_pointer_cast<AlertOverlayView>(component))
            overlay->dismissWithClickedButtonIndex(overlay->cancelButtonIndex(), false);
        // Ends editing for the text field, so that its editing state does not carry over into the
        // snapshots of the next case.
        component->resignFirstResponder();
        component->removeFromSuperview();
        settle();
    }
}

}
}
