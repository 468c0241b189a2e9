/*
 * Types, taps and presses keys in text fields, text views and search bars, and checks text, caret,
 * keyboard and delegate calls. The fixture is the delegate of the fields and of the text view, and
 * logs into offered both the edits a field proposes and the changes a text view reports. A field
 * asks before it edits, so the log also holds edits that maxLength then refuses. Ranges and carets
 * count UTF-16 units, in which an emoji here takes two. Input goes to the first responder, so a
 * test taps or focuses a control before typing.
 */
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UIPlaceholderTextView.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "tests/controllers/ControllerTestSupport.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

class TextInput : public test::ControllerTest, public UITextFieldDelegate, public UITextViewDelegate {
protected:
    // Logs the edit as "location,length 'replacement'" before deciding on it. The length tested is
    // the one after the edit: with two units in the field, five more make 7 and are refused under
    // a limit of 6, while four more make 6 and pass. A false answer leaves the text as it was.
    bool textField(UITextField& field, NSRange range, const std::string& replacement) override
    {
        offered.push_back(std::to_string(range.location) + "," + std::to_string(range.length) + " '" + replacement + "'");
        // At most maxLength characters, as the invitation code field asks.
        return utf16Length(field.text()) - range.length + utf16Length(replacement) <= maxLength;
    }
    bool textFieldShouldReturn(UITextField& field) override
    {
        field.resignFirstResponder();
        return true;
    }
    // Shares the log with the fields; the "changed" prefix tells the two apart.
    void textViewDidChange(UITextView& view) override { offered.push_back("changed " + view.text()); }

    std::shared_ptr<UITextField> field(CGRect frame = CGRectMake(20, 60, 280, 31))
    {
        auto f = std::make_shared<UITextField>(frame);
        f->setBorderStyle(UITextBorderStyle::RoundedRect);
        f->setDelegate(this);
        window().addSubview(f);
        return f;
    }

    std::vector<std::string> offered;
    std::size_t maxLength = 6;
};

TEST_F(TextInput, TypedChineseGoesThroughTheDelegateAndFiresEditingChanged)
{
    auto f = field();
    int changes = 0, posted = 0;
    // Counts edits, not characters: a string typed in one call arrives as one change.
    f->addTarget(this, [&](UIControl&) { ++changes; }, UIControlEventEditingChanged);
    NSNotificationCenter::defaultCenter().addObserver(this, UITextFieldTextDidChangeNotification,
        [&](const NSNotification& n) { posted += n.object == f.get(); });

    host().type("中文");
    EXPECT_EQ(f->text(), "") << "not first responder yet";
    host().tap(*f);
    ASSERT_TRUE(f->isFirstResponder());
    EXPECT_TRUE(f->isEditing());
    host().type("中文");
    EXPECT_EQ(f->text(), "中文");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(posted, 1);

    struct Case {
        const char* name;
        std::function<void()> act;
        std::string text;
        std::string offer;
        int changes;
    };
    // The cases share one field holding two units. The emoji brings it to 4 and backspace takes
    // both its units from location 2. A refused edit is offered but not counted, so changes stays
    // at 3 there.
    const Case cases[] = {
        { "an emoji counts two units", [&] { host().type("😀"); }, "中文😀", "2,0 '😀'", 2 },
        { "backspace takes the pair", [&] { host().pressBackspace(); }, "中文", "2,2 ''", 3 },
        { "over six is refused", [&] { host().type("abcde"); }, "中文", "2,0 'abcde'", 3 },
        { "up to six is taken", [&] { host().type("abcd"); }, "中文abcd", "2,0 'abcd'", 4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        offered.clear();
        c.act();
        EXPECT_EQ(f->text(), c.text);
        EXPECT_EQ(offered, (std::vector<std::string> { c.offer }));
        EXPECT_EQ(changes, c.changes);
    }

    // Text set by call raises no editing-changed event, so the count is still 4 below.
    f->setText("");
    offered.clear();
    host().pressBackspace();
    EXPECT_EQ(offered, (std::vector<std::string> { "0,0 ''" })) << "deletion on an empty field is still offered";
    EXPECT_EQ(changes, 4);

    host().pressReturn();
    EXPECT_FALSE(f->isFirstResponder());
    // The default centre outlives the test, and the handler refers to locals that are about to go.
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(TextInput, ArrowKeysAndTapsMoveTheCaretAndEditsHappenThere)
{
    struct Case {
        const char* name;
        int lefts;
        int rights;
        const char* action;  // "type x", "backspace"
        std::string text;
        std::vector<std::string> offered;
        std::size_t caret;
    };
    // "a中😀b": units a, 中, two for the emoji, b.
    const Case cases[] = {
        { "at the end by default", 0, 0, "backspace", "a中😀", { "4,1 ''" }, 4 },
        { "the emoji as a whole", 1, 0, "backspace", "a中b", { "2,2 ''" }, 2 },
        { "typed in the middle", 2, 0, "type x", "a中x😀b", { "2,0 'x'" }, 3 },
        { "left stops at the start", 9, 0, "backspace", "a中😀b", { "0,0 ''" }, 0 },
        { "right back to the end", 3, 5, "type x", "a中😀bx", { "5,0 'x'" }, 6 },
    };
    // Takes the length limit out of these cases.
    maxLength = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = field();
        host().tap(*f);
        host().type("a中😀b");
        offered.clear();
        // The caret starts at 5 and steps over the emoji in one press: three lefts pass 4 and 2
        // and reach 1, and five rights pass 2 and 4 and stop at 5.
        for (int i = 0; i < c.lefts; ++i)
            host().pressLeft();
        for (int i = 0; i < c.rights; ++i)
            host().pressRight();
        if (std::string(c.action) == "backspace")
            host().pressBackspace();
        else
            host().type("x");
        EXPECT_EQ(f->text(), c.text);
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(f->caret(), c.caret);
        // The next case puts its field in the same place, so this one must not be left there to
        // take the tap.
        f->removeFromSuperview();
    }
    // A tap near the start of the text puts the caret there; setting the
    // text puts it back at the end.
    auto f = field();
    host().tap(*f);
    host().type("abcdef");
    // One point inside the left edge of the text area. The field sits directly in the window, so
    // its frame is already in window coordinates.
    host().tap(CGPointMake(f->frame().origin.x + f->editingRectForBounds(f->bounds()).origin.x + 1, CGRectGetMidY(f->frame())));
    EXPECT_LT(f->caret(), 2u);
    f->setText("xyz");
    EXPECT_EQ(f->caret(), 3u);
}

TEST_F(TextInput, ATapInAWrappedTextViewPutsTheCaretOnTheLineUnderIt)
{
    // 84 points of text width hold four 17-point characters a line:
    // "一二三四" over "五六七".
    const CGFloat em = 17;
    // 20.4 points, so the two lines of text end at 40.8.
    const CGFloat line = 1.2 * em;
    struct Case {
        const char* name;
        CGPoint tap; // From the text's top left.
        std::string text;
    };
    // Taps go to the nearest gap between characters. The first is 20 points in, 3 past the first
    // character, at a height of 30.6 on the second line. The last is at 66, just short of the gap
    // at 68, where the first line ends. The third, at a height of 81.6, is under both lines and
    // goes to the end of the text.
    const Case cases[] = {
        { "the second line after its first character", { em + 3, 1.5 * line }, "一二三四五x六七" },
        { "the start of the first line", { 2, 0.5 * line }, "x一二三四五六七" },
        { "below the text at the far right", { 80, 4 * line }, "一二三四五六七x" },
        { "the end of the first line", { 4 * em - 2, 0.5 * line }, "一二三四x五六七" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = std::make_shared<UITextView>(CGRectMake(20, 60, 100, 120));
        view->setFont(UIFont::systemFontOfSize(em));
        window().addSubview(view);
        // This tap gives focus; the one after the typing places the caret.
        host().tap(*view);
        host().type("一二三四五六七");
        // Drawn with the caret where it stands.
        window().layoutIfNeeded();
        // The view's origin, plus the padding before the text, plus the case's point within the
        // text.
        host().tap(CGPointMake(20 + UITextView::kTextPadding + c.tap.x, 60 + UITextView::kTextPadding + c.tap.y));
        host().type("x");
        EXPECT_EQ(view->text(), c.text);
        view->removeFromSuperview();
    }
}

TEST_F(TextInput, KeyboardComesAndGoesWithTheFirstResponder)
{
    auto first = field(), second = field(CGRectMake(20, 100, 280, 31));
    std::vector<std::string> seen;
    std::vector<CGRect> frames;
    for (const char* name : { UIKeyboardWillShowNotification, UIKeyboardDidShowNotification, UIKeyboardWillHideNotification,
             UIKeyboardDidHideNotification }) {
        // The name is captured by value because the loop variable changes with each round; the two
        // logs are captured by reference and grow together, so frames[i] belongs to seen[i].
        NSNotificationCenter::defaultCenter().addObserver(this, name, [&, name](const NSNotification& n) {
            seen.push_back(name);
            frames.push_back(CGRectValue((*n.userInfo)[UIKeyboardFrameEndUserInfoKey]));
        });
    }
    ASSERT_TRUE(first->becomeFirstResponder());
    EXPECT_EQ(seen, (std::vector<std::string> { UIKeyboardWillShowNotification })) << "did-show waits for the slide";
    settle();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], UIKeyboardDidShowNotification);
    // The keyboard is 216 high on a 480-point screen, so its top is at 480 - 216 = 264. Hidden, it
    // rests at 480, just under the screen.
    EXPECT_TRUE(CGRectEqualToRect(frames[1], CGRectMake(0, 264, 320, 216)));
    ASSERT_NE(window().keyboard(), nullptr);
    EXPECT_TRUE(CGRectEqualToRect(window().keyboard()->frame(), CGRectMake(0, 264, 320, 216)));
    EXPECT_TRUE(HeadlessHost::isVisible(*window().keyboard()));

    // Moving between fields keeps the keyboard up.
    host().tap(*second);
    settle();
    EXPECT_TRUE(second->isFirstResponder());
    EXPECT_FALSE(first->isEditing());
    EXPECT_EQ(seen.size(), 2u);

    // Ends editing for whichever field has focus, which brings the two hide notifications in
    // order.
    window().endEditing(true);
    settle();
    EXPECT_EQ(seen, (std::vector<std::string> { UIKeyboardWillShowNotification, UIKeyboardDidShowNotification,
                        UIKeyboardWillHideNotification, UIKeyboardDidHideNotification }));
    EXPECT_TRUE(CGRectEqualToRect(frames[3], CGRectMake(0, 480, 320, 216)));
    EXPECT_FALSE(HeadlessHost::isVisible(*window().keyboard()));
    // The handlers refer to the two local logs, so they have to go before the test returns.
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(TextInput, TextViewScrollsItsSubviewsAndTellsChanges)
{
    auto view = std::make_shared<UIPlaceholderTextView>(CGRectMake(0, 20, 320, 200));
    view->setPlaceholder("备注");
    view->setDelegate(this);
    view->setContentInset(UIEdgeInsetsMake(60, 0, 0, 0));
    // The header lies at -59 in the content and the view at 20 in the window, so an offset of -59
    // shows it at 20 - 59 + 59 = 20.
    view->setContentOffset({ 0, -59 });
    auto header = std::make_shared<UIView>(CGRectMake(0, -59, 320, 59));
    view->addSubview(header);
    window().addSubview(view);
    EXPECT_TRUE(view->showsPlaceholder());
    EXPECT_EQ(header->convertRectToView(header->bounds(), nullptr).origin.y, 20) << "the header shows above the text";

    host().tap({ 160, 150 });
    ASSERT_TRUE(view->isFirstResponder());
    // Thirty lines, far more than the 200 points of the view can show, so that the caret ends up
    // below the fold.
    std::string many;
    for (int i = 0; i < 30; ++i)
        many += "第" + std::to_string(i) + "行\n";
    host().type(many);
    EXPECT_EQ(offered, (std::vector<std::string> { "changed " + many }));
    EXPECT_FALSE(view->showsPlaceholder());
    EXPECT_GT(view->contentSize().height, 200);
    CGFloat end = view->contentOffset().y;
    EXPECT_GT(end, 0) << "typing scrolled to the caret";

    // A drag down scrolls back to the top, the header with it.
    host().drag({ 160, 100 }, { 160, 460 });
    host().drag({ 160, 100 }, { 160, 460 });
    host().drag({ 160, 100 }, { 160, 460 });
    EXPECT_EQ(view->contentOffset().y, -60) << "stops at the inset";
    // At the top the offset is -60, one point past the -59 set at the start, so the header has
    // moved from 20 to 20 - 59 + 60 = 21.
    EXPECT_EQ(header->convertRectToView(header->bounds(), nullptr).origin.y, 21);
}

TEST_F(TextInput, SearchBarTellsTextSearchAndCancel)
{
    struct Recorder : UISearchBarDelegate {
        std::vector<std::string> events;
        void searchBar(UISearchBar&, const std::string& text) override { events.push_back("text " + text); }
        void searchBarSearchButtonClicked(UISearchBar&) override { events.push_back("search"); }
        void searchBarCancelButtonClicked(UISearchBar&) override { events.push_back("cancel"); }
    } recorder;
    auto bar = std::make_shared<UISearchBar>(CGRectMake(0, 20, 320, 44));
    bar->setDelegate(&recorder);
    bar->setShowsCancelButton(true);
    window().addSubview(bar);
    host().tap(*bar->searchField());
    host().type("春节");
    host().pressReturn();
    host().tap(*host().findByText("取消"));
    EXPECT_EQ(recorder.events, (std::vector<std::string> { "text 春节", "search", "cancel" }));
    // The bar reports the cancel but keeps its text; clearing it is left to whoever listens.
    EXPECT_EQ(bar->text(), "春节");
    // The window still holds the bar when the recorder, a local, is destroyed.
    bar->setDelegate(nullptr);
}

TEST_F(TextInput, SearchBarCancelAndPlaceholderReadOnEveryTint)
{
    // The bar's own grey, a light tint, the deep one a screen sets for its
    // white title, and a dark one.
    const std::shared_ptr<UIColor> tints[] = { nullptr, rgb(240, 240, 240), rgb(99, 118, 144), rgb(40, 40, 40) };
    for (const auto& tint : tints) {
        auto bar = std::make_shared<UISearchBar>(CGRectMake(0, 20, 320, 44));
        // A null tint leaves the bar with the colour it starts with.
        if (tint)
            bar->setTintColor(tint);
        bar->setPlaceholder("搜索好友");
        bar->setShowsCancelButton(true);
        window().addSubview(bar);
        host().runUntilIdle();
        SCOPED_TRACE(tint ? "a set tint" : "the bar's own grey");
        // Comparing with 1 makes the check fail too when the helper finds no text to measure.
        EXPECT_EQ(test::expectAllTextReadable(host(), *bar), 1) << "取消";
        EXPECT_EQ(test::expectAllMarkedUpTextReadable(host(), *bar), 1) << "the placeholder";
        bar->removeFromSuperview();
    }
}

}
}
