/*
 * Tests the text field that holds recipients as tokens in front of the typed text, together with
 * the tokens and the rule for when two recipients are the same. The field's raw text starts with a
 * marker, a space when there are tokens and a backtick when one is selected, while getInputText()
 * gives only what was typed. Edits lead to a new layout, which can change the height and is
 * reported to the delegate; searches wait until the run loop gets its turn. A Recorder keeps these
 * calls in order. Fixed text metrics make the widths and line counts in the tables exact.
 */
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "social/ShareToObject.h"
#include "social/ShareToTextField.h"
#include "social/ShareToViewCell.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/Screenshots.h"
#include "tests/support/ShareRecipients.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace daymark {
namespace {

using test::friendRecipient;
using test::typedRecipient;

// A contact recipient, with a small photo when `photo` holds.
std::shared_ptr<ShareToObject> contactRecipient(const std::string& name, const std::string& number, bool photo = false)
{
    // The namespace is needed: the plain name would find this very function, whose third argument
    // has a default, and call it without end.
    auto item = test::contactRecipient(name, number);
    // Nothing is drawn into the photo, as only its presence matters to the comparison.
    if (photo)
        item->contactObject()->setPhoto(GraphicsContext::makeImageContext(CGSizeMake(4, 4), 1, false)->makeImage());
    return item;
}

// Every call of the field, in order, with the token count at that moment.
struct Recorder final : ShareToTextFieldDelegate {
    // Set by the fixture before the field gets its delegate. While it is null the token count
    // reads as 0.
    ShareToTextField* field { nullptr };
    std::vector<std::string> calls;
    std::vector<std::string> searches;
    std::vector<std::string> dones;
    std::vector<bool> resizes;

    // Read during the call, so "removeObject B of 2" proves that the token was still in the field
    // when the delegate was told.
    std::string tokens() const { return std::to_string(field ? field->cellViews().size() : 0); }
    void didAddCellAtIndex(int index) override { calls.push_back("add " + std::to_string(index)); }
    void didRemoveCellAtIndex(int index) override { calls.push_back("removeCell " + std::to_string(index)); }
    void didRemoveObject(const std::shared_ptr<ShareToObject>& object) override
    {
        calls.push_back("removeObject " + (object ? object->showTitle : "-") + " of " + tokens());
    }
    // True when the field grew and false when it shrank.
    void textFieldDidResize(bool grew) override { resizes.push_back(grew); }
    void searchText(const std::string& text) override { searches.push_back(text); }
    // Accepts whatever it is given. The field then clears the typed text, as the tests of Return
    // see.
    bool doneAction(const std::string& text) override
    {
        dones.push_back(text);
        return true;
    }
};

// A 310-point field of 15-point text in a scroll view on the window, with
// the keyboard on it.
class TokenField : public ::testing::Test {
protected:
    // The order matters: the font comes before the height, which depends on it, and the delegate
    // comes last, so the set-up itself leaves no calls in the recorder. If the field does not get
    // the keyboard, the failed ASSERT keeps the test body from running.
    void SetUp() override
    {
        scroll = std::make_shared<UIScrollView>(CGRectMake(0, 60, 320, 200));
        scroll->setBackgroundColor(UIColor::whiteColor());
        auto backdrop = std::make_shared<UIView>(world.window().bounds());
        backdrop->setBackgroundColor(UIColor::colorWithWhite(0.93, 1));
        world.window().addSubview(backdrop);
        world.window().addSubview(scroll);
        field = std::make_shared<ShareToTextField>(CGRectMake(5, 0, 310, 0));
        field->setFont(UIFont::systemFontOfSize(15));
        // Tall enough for one line: no resize until a second one is needed.
        CGRect frame = field->frame();
        frame.size.height = field->layoutCells();
        field->setFrame(frame);
        field->setPlaceholder("输入手机号码");
        scroll->addSubview(field);
        recorder.field = field.get();
        field->setMyDelegate(&recorder);
        ASSERT_TRUE(field->becomeFirstResponder());
    }
    // The scroll view holds the field too and outlives recorder, which is destroyed first. The
    // field must not keep the pointer.
    void TearDown() override { field->setMyDelegate(nullptr); }

    // Adds the tokens one after the other and then lets the run loop finish the work they left
    // waiting.
    void addTokens(const std::vector<std::string>& titles)
    {
        for (const auto& title : titles)
            field->addCellWithObject(typedRecipient(title));
        world.host().runUntilIdle();
    }
    std::vector<std::string> titles() const
    {
        std::vector<std::string> out;
        for (const auto& cell : field->cellViews())
            out.push_back(cell->title());
        return out;
    }
    // The token's fill at its centre as drawn.
    test::Rgb fillOf(const ShareToViewCell& cell)
    {
        auto context = GraphicsContext::makeImageContext(cell.bounds().size, 2, false);
        cell.layer().renderInContext(*context);
        auto image = context->makeImage();
        // At scale 2 a token of height h has 2h pixel rows, so row h is half way down. Column 4 is
        // 2 points from the left edge, beside the title and not on it.
        return test::rgbOf(image->colorAtPixel(4, int(cell.bounds().size.height)));
    }

    test::SkinWorld world;
    std::shared_ptr<UIScrollView> scroll;
    std::shared_ptr<ShareToTextField> field;
    Recorder recorder;
};

// Each row begins with some tokens and typed text, presses keys and compares the raw text, the
// typed part, the tokens, the selection and the calls. With A and B, the first backspace selects B
// and the text becomes "`"; the second reports B, removes it and leaves " ".
TEST_F(TokenField, BackspaceAndTypingFollowTheFourEditRules)
{
    struct Case {
        const char* name;
        std::vector<std::string> tokens;
        std::string typed;
        std::vector<std::string> keys; // "\b" is backspace
        // The raw text with its marker: " x" when a token stands before the x, but plain "" once
        // the last token has gone by backspace.
        std::string text;
        std::string input;
        std::vector<std::string> left;
        const char* selected; // title of the selected token, or nullptr
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        { "backspace with nothing typed selects the last token", { "A", "B" }, "", { "\b" }, "`", "", { "A", "B" }, "B", {} },
        { "a second backspace removes it, told before it goes", { "A", "B" }, "", { "\b", "\b" }, " ", "", { "A" }, nullptr,
            { "removeObject B of 2", "removeCell 1" } },
        { "backspace in typed text deletes a character only", { "A", "B" }, "ab", { "\b" }, " a", "a", { "A", "B" }, nullptr, {} },
        { "typing over a selected token replaces it", { "A", "B" }, "", { "\b", "x" }, " x", "x", { "A" }, nullptr,
            { "removeObject B of 2", "removeCell 1" } },
        { "typing over the only token keeps the letter", { "A" }, "", { "\b", "x" }, " x", "x", {}, nullptr,
            { "removeObject A of 1", "removeCell 0" } },
        { "removing the only token brings the placeholder back", { "A" }, "", { "\b", "\b" }, "", "", {}, nullptr,
            { "removeObject A of 1", "removeCell 0" } },
        { "backspace on an empty field does nothing", {}, "", { "\b" }, "", "", {}, nullptr, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Tokens first and text second, so the row starts with no marker from the one before.
        field->removeAllCells();
        field->setText("");
        addTokens(c.tokens);
        if (!c.typed.empty())
            world.host().type(c.typed);
        // Adding the start tokens is reported too, so the calls are cleared only now.
        recorder.calls.clear();
        for (const auto& key : c.keys) {
            if (key == "\b")
                world.host().pressBackspace();
            else
                world.host().type(key);
        }
        EXPECT_EQ(field->text(), c.text);
        EXPECT_EQ(field->getInputText(), c.input);
        EXPECT_EQ(titles(), c.left);
        EXPECT_EQ(recorder.calls, c.calls);
        if (c.selected) {
            ASSERT_TRUE(field->selectedCell());
            EXPECT_EQ(field->selectedCell()->title(), c.selected);
            // Dark green with a white title, and no caret text.
            EXPECT_EQ(fillOf(*field->selectedCell()), (test::Rgb { 107, 189, 13 }));
            EXPECT_TRUE(field->selectedCell()->labelView()->isHighlighted());
            EXPECT_EQ(field->textRectForBounds(field->bounds()).origin.x, -10);
            // The field holds "`" at this point, but the marker does not count as text.
            EXPECT_FALSE(field->hasText());
        } else {
            EXPECT_FALSE(field->selectedCell());
        }
    }
    for (const auto& cell : field->cellViews())
        EXPECT_NE(fillOf(*cell), (test::Rgb { 107, 189, 13 }));
}

TEST_F(TokenField, TokensWrapToKeepFiftyPointsForTyping)
{
    // Fixed metrics: a 12-point Latin letter is 6 wide, so a token of n
    // letters is 6n + 10 wide, and the cursor moves on by that plus 5.
    struct Case {
        const char* name;
        std::vector<std::string> tokens;
        // Counts the line left free for typing as well, even when no token stands on it.
        int lines;
        // One entry for each change of height. A single true means that adding all the tokens made
        // the field grow once.
        std::vector<bool> resizes;
        // Each width is 6 for a letter plus 10: 20 letters give 130 and 18 give 118. Sixty letters
        // would need 370 and are cut to 320.
        std::vector<CGFloat> widths;
    };
    const Case cases[] = {
        // 5 + 135 + 123 = 263, leaving 310 - 268 = 42 points.
        { "less than fifty points left: typing on a new line", { std::string(20, 'A'), std::string(18, 'B') }, 2, { true },
            { 130, 118 } },
        // 5 + 135 + 117 = 257: 48 left.
        { "just under fifty", { std::string(20, 'A'), std::string(17, 'B') }, 2, { true }, { 130, 112 } },
        // 5 + 135 + 111 = 251: 54 left.
        { "enough room stays on the line", { std::string(20, 'A'), std::string(16, 'B') }, 1, {}, { 130, 106 } },
        { "a title wider than the field is 320 wide", { std::string(60, 'W') }, 3, { true }, { 320 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        field->removeAllCells();
        field->setText("");
        CGRect frame = field->frame();
        // Starts each row at the height of a single line, 31 + 3 = 34. A row that stays on one
        // line then reports no resize, whatever the row before needed.
        frame.size.height = field->heightWithLines(1) + 3;
        field->setFrame(frame);
        field->setText("");
        // The reset above may itself change the height, so the list is emptied after it.
        recorder.resizes.clear();
        addTokens(c.tokens);
        EXPECT_EQ(field->lineCount(), c.lines);
        EXPECT_EQ(recorder.resizes, c.resizes);
        std::vector<CGFloat> widths;
        for (const auto& cell : field->cellViews())
            widths.push_back(cell->cellWidth());
        EXPECT_EQ(widths, c.widths);
        // The field is as tall as its lines need.
        EXPECT_EQ(field->frame().size.height, field->layoutCells());
    }
}

TEST_F(TokenField, LineGeometryFollowsTheFontHeight)
{
    // Fixed metrics: F = 15, marginY = floor(15 / 1.75) = 8.
    EXPECT_EQ(field->fontHeight(), 15);
    EXPECT_EQ(field->marginY(), 8);
    struct Case {
        int line;
        CGFloat top, center, height;
    };
    const Case cases[] = { { 0, 0, 14, 16 }, { 1, 23, 37, 31 }, { 2, 52, 66, 60 }, { 3, 81, 95, 89 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(field->topOfLine(c.line), c.top);
        EXPECT_EQ(field->centerOfLine(c.line), c.center);
        EXPECT_EQ(field->heightWithLines(c.line), c.height);
    }
}

// This way of removing is for a caller that already knows who goes, for example after a row is
// unchecked. Only removeCell is reported, without the removeObject that a removal by key brings.
TEST_F(TokenField, RemovingByObjectKeepsTheTextAndFindsTheSameRecipient)
{
    addTokens({ "138" });
    field->addCellWithObject(contactRecipient("王芳", "+8613900000000"));
    ASSERT_EQ(field->text(), " ");
    recorder.calls.clear();
    // A probe of the same recipient, not the same record.
    field->removeCellWithObject(contactRecipient("王芳", "13900000000", true));
    field->removeCellWithObject(typedRecipient(" 138\t"));
    EXPECT_TRUE(field->cellViews().empty());
    // The marker stays although the last token is gone. Removing by backspace would have emptied
    // the text.
    EXPECT_EQ(field->text(), " ");
    // 王芳 stood behind "138", so index 1 goes first and index 0 after it.
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "removeCell 1", "removeCell 0" }));
    // An unknown kind finds nothing.
    addTokens({ "139" });
    auto odd = typedRecipient("139");
    // The title still fits the token, but the kind decides first which rule applies, and there is
    // none for 7.
    odd->setObjectType(7);
    field->removeCellWithObject(odd);
    EXPECT_EQ(titles(), (std::vector<std::string> { "139" }));
}

TEST_F(TokenField, EditsInOnePassOfTheRunLoopSearchOnce)
{
    addTokens({ "A" });
    recorder.searches.clear();
    // Goes straight to the window, so the run loop gets no turn between the characters.
    world.window().insertText("1");
    world.window().insertText("3");
    world.window().insertText("8");
    EXPECT_TRUE(recorder.searches.empty());
    world.host().runUntilIdle();
    // One search with the final text, not one for each of 1, 13 and 138. The marker of token A is
    // not part of it.
    EXPECT_EQ(recorder.searches, (std::vector<std::string> { "138" }));
}

TEST_F(TokenField, DoneHandsOverOnlyNonEmptyTypedText)
{
    struct Case {
        const char* name;
        std::string typed;
        // Blanks alone expect an empty list: the delegate is not called at all, rather than called
        // with "".
        std::vector<std::string> dones;
    };
    const Case cases[] = {
        { "only spaces", "   ", {} },
        { "a number with blanks and a tab", " 138\t", { "138" } },
        { "nothing", "", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Return takes the keyboard away from the field, so each row has to ask for it again.
        ASSERT_TRUE(field->becomeFirstResponder());
        field->setText("");
        recorder.dones.clear();
        if (!c.typed.empty())
            world.host().type(c.typed);
        world.host().pressReturn();
        EXPECT_EQ(recorder.dones, c.dones);
        EXPECT_FALSE(field->isFirstResponder());
        // With no tokens the cleared text is truly empty, without a marker.
        EXPECT_EQ(field->text(), "");
    }
}

TEST_F(TokenField, TypedTextSurvivesEndingTheEditWithTokens)
{
    addTokens({ "A" });
    world.host().type("139");
    world.host().pressReturn();
    EXPECT_EQ(recorder.dones, (std::vector<std::string> { "139" }));
    // The number has been handed over and only the marker for token A is left.
    EXPECT_EQ(field->text(), " ");
    EXPECT_EQ(scroll->contentOffset().y, 0);
}

TEST_F(TokenField, TypingOnTheSecondLineScrollsToItAndEndingScrollsBack)
{
    // Widths of 130 and 118 leave 42 of the 310 points, less than the fifty needed, so typing
    // moves to the second line.
    addTokens({ std::string(20, 'A'), std::string(18, 'B') });
    ASSERT_EQ(field->lineCount(), 2);
    world.host().type("1");
    world.settle();
    // The top of the second line is 23, so the view scrolls to 33. It stays locked there while the
    // user types.
    EXPECT_EQ(scroll->contentOffset().y, field->topOfLine(1) + 10);
    EXPECT_FALSE(scroll->isScrollEnabled());
    recorder.resizes.clear();
    // Ends the edit without Return, so nothing is handed over and the "1" stays as typed text.
    field->resignFirstResponder();
    world.settle();
    EXPECT_EQ(scroll->contentOffset().y, 0);
    // The field shrinks once when the edit ends, which the delegate hears as false.
    EXPECT_EQ(recorder.resizes, (std::vector<bool> { false }));
    EXPECT_EQ(field->inputText(), "1");
}

// A height of zero is left alone: the field still counts its lines, but it neither changes its
// frame nor reports a resize.
TEST_F(TokenField, AFieldWithoutHeightIsNeverResized)
{
    CGRect frame = field->frame();
    frame.size.height = 0;
    field->setFrame(frame);
    recorder.resizes.clear();
    addTokens({ std::string(20, 'A'), std::string(18, 'B'), std::string(30, 'C') });
    EXPECT_GT(field->lineCount(), 1);
    EXPECT_EQ(field->frame().size.height, 0);
    EXPECT_TRUE(recorder.resizes.empty());
}

TEST_F(TokenField, TouchesSelectATokenOrClearTheSelection)
{
    addTokens({ "A", "B" });
    // Gives the keyboard up first, so that the tap on the token has to bring it back.
    field->resignFirstResponder();
    world.host().tap(*field->cellViews()[0]);
    ASSERT_TRUE(field->selectedCell());
    EXPECT_EQ(field->selectedCell(), field->cellViews()[0]);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->text(), "`");
    // Tokens A and B are 16 wide each and end at 5 + 16 + 5 + 16 = 42, so x = 300 is well beside
    // them. The point is turned into window coordinates for the tap.
    world.host().tap(field->convertPointToView({ 300, 10 }, nullptr));
    EXPECT_FALSE(field->selectedCell());
    EXPECT_EQ(field->text(), " ");
}

// Each kind compares its own values: a friend by id and exact title, a contact by name and number
// without the country code, a typed number by title. A photo plays no part, and two kinds are not
// equal even with the same title.
TEST(RecipientIdentity, FollowsTheKindsOwnRule)
{
    struct Case {
        const char* name;
        std::shared_ptr<ShareToObject> a, b;
        bool same;
    };
    const Case cases[] = {
        { "same friend", friendRecipient("Li", 7), friendRecipient("Li", 7), true },
        { "friend with another id", friendRecipient("Li", 7), friendRecipient("Li", 8), false },
        { "friend renamed", friendRecipient("Li", 7), friendRecipient("li", 7), false },
        { "contact with the country code", contactRecipient("王芳", "+8613900000000"), contactRecipient("王芳", "13900000000"), true },
        { "contact with a photo on one side", contactRecipient("王芳", "139", true), contactRecipient("王芳", "139"), true },
        { "contact of another name", contactRecipient("王芳", "139"), contactRecipient("王方", "139"), false },
        { "typed numbers by title", typedRecipient("138"), typedRecipient("\t138 "), true },
        { "typed numbers differ", typedRecipient("138"), typedRecipient("1380"), false },
        { "kinds differ", typedRecipient("Li"), friendRecipient("Li", 7), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a->isSameRecipient(*c.b), c.same);
        // The rule must give the same answer from both sides, because either the token or the
        // probe may be the one that is asked.
        EXPECT_EQ(c.b->isSameRecipient(*c.a), c.same);
    }
    // The blanks are already gone from the title when the recipient is made. Text of blanks only
    // leaves an empty title.
    EXPECT_EQ(typedRecipient("\t138 ")->showTitle, "138");
    EXPECT_EQ(typedRecipient(" \t ")->showTitle, "");
}

// The capsule as drawn at scale 2: the fill's ends, the outline at the top
// middle, and the corners outside the rounding left clear.
TEST(RecipientToken, DrawsTheCapsuleOfItsState)
{
    test::SkinWorld world;
    struct Probe {
        int x, y;
        // Taken at the middle of the pixel: row 3 lies at 3.5 / 48 = 7.3 %, so red is 211 - 53 ×
        // 0.073 = 207. A selected token has one flat colour, so its rows 3 and 44 are equal.
        test::Rgb color;
        // From 0 to 255, while the image gives 0 to 1; hence the factor of 255 in the check.
        int alpha;
    };
    struct Case {
        const char* name;
        bool selected;
        std::vector<Probe> probes;
    };
    // A 60 by 24 token: 120 by 48 pixels, radius 12 points. The fill runs
    // from (211, 252, 168) at the top edge to (158, 212, 91) at the bottom:
    // pixel rows 3 and 44 are 7.3 % and 92.7 % of the way.
    const Case cases[] = {
        { "normal", false,
            { { 60, 3, { 207, 249, 162 }, 255 }, { 60, 44, { 162, 215, 97 }, 255 }, { 60, 0, { 158, 198, 96 }, 255 },
                { 60, 47, { 158, 198, 96 }, 255 }, { 0, 0, {}, 0 }, { 119, 47, {}, 0 } } },
        { "selected", true,
            { { 60, 3, { 107, 189, 13 }, 255 }, { 60, 44, { 107, 189, 13 }, 255 }, { 60, 0, { 103, 147, 33 }, 255 },
                { 0, 0, {}, 0 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShareToViewCell cell(CGRectMake(0, 0, 60, 24));
        cell.setSelected(c.selected);
        auto context = GraphicsContext::makeImageContext(CGSizeMake(60, 24), 2, false);
        {
            // Makes the context the current one, which drawRect draws into. The block ends this
            // before the image is taken.
            GraphicsContextScope scope(*context);
            cell.drawRect(cell.bounds());
        }
        auto image = context->makeImage();
        for (const auto& p : c.probes) {
            SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
            auto pixel = image->colorAtPixel(p.x, p.y);
            EXPECT_NEAR(pixel.alpha * 255, p.alpha, 2);
            // A fully clear pixel has no colour worth comparing.
            if (p.alpha == 0)
                continue;
            auto rgb = test::rgbOf(pixel);
            // Three steps of tolerance take up the rounding of the gradient.
            EXPECT_NEAR(rgb.red, p.color.red, 3);
            EXPECT_NEAR(rgb.green, p.color.green, 3);
            EXPECT_NEAR(rgb.blue, p.color.blue, 3);
        }
    }
}

TEST(RecipientToken, FitsItsTitle)
{
    test::SkinWorld world;
    ShareToViewCell cell;
    // With no title only the margins are left: 10 in width and 8 in height.
    EXPECT_EQ(cell.sizeThatFits(CGSizeZero), CGSizeMake(10, 8));
    cell.setTitle("Li");
    CGSize size = cell.sizeThatFits(CGSizeZero);
    EXPECT_EQ(size.width, 12 + 10);
    cell.setTitle(std::string(100, 'x'));
    // 100 letters would need 610 points; the width stops at 320.
    EXPECT_EQ(cell.sizeThatFits(CGSizeZero).width, 320);
}

TEST_F(TokenField, ScreenshotOfThreeTokensOverTwoLines)
{
    // The fixture has laid out its field with fixed metrics. From here on real fonts are measured,
    // so only the line count and the order of the tokens are checked, not exact widths.
    setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
    field->addCellWithObject(contactRecipient("王芳", "13900000000"));
    field->addCellWithObject(friendRecipient("李明 (Daymark)", 7));
    field->addCellWithObject(typedRecipient("+86 138 1234 5678 转 8001"));
    // Leaves the third token selected, so the picture shows both states of a token.
    field->selectLastCell();
    world.settle();
    // The third token opens the second line; the typing area follows it.
    EXPECT_EQ(field->lineCount(), 2);
    EXPECT_GT(field->cellViews()[2]->frame().origin.y, field->cellViews()[0]->frame().origin.y);
    auto path = test::writeScreenshot(world.host(), "recipient_field.png");
    EXPECT_FALSE(path.empty());
}

}
}
