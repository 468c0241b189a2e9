#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIFont.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <cmath>

namespace daymark {
namespace {

class TextMeasuring : public test::WorldTest { };

TEST_F(TextMeasuring, ChineseBoldSixteenWrapsWithinTheBox)
{
    auto font = UIFont::boldSystemFontOfSize(16);
    // 40 full-width characters of one em: 17 fit in 280 points, so three lines.
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "日";
    CGSize size = sizeWithFont(text, *font, CGSizeMake(280, 2000), UILineBreakMode::WordWrap);
    EXPECT_NEAR(size.width, 272, 1);
    EXPECT_EQ(size.height, std::ceil(3 * font->lineHeight()));
    EXPECT_GT(font->lineHeight(), 16);
    EXPECT_GT(font->ascender(), 0);
    EXPECT_LT(font->descender(), 0);

    // On one line the string is 40 em wide.
    EXPECT_NEAR(sizeWithFont(text, *font).width, 640, 1);
    // A height for one and a half lines keeps one.
    CGSize shortBox = sizeWithFont(text, *font, CGSizeMake(280, font->lineHeight() * 1.5));
    EXPECT_EQ(shortBox.height, std::ceil(font->lineHeight()));
}

TEST_F(TextMeasuring, FixedMetricsGiveTheSameNumbersEverywhere)
{
    setTextMeasurer(world(), std::make_shared<FixedMetricTextMeasurer>());
    auto font = UIFont::systemFontOfSize(10);
    EXPECT_DOUBLE_EQ(font->lineHeight(), 12);
    EXPECT_DOUBLE_EQ(font->ascender() - font->descender(), 10);
    struct Case {
        const char* name;
        const char* text;
        CGSize box;
        UILineBreakMode mode;
        CGSize expected;
    };
    const Case cases[] = {
        { "one line of Latin", "abcd", { 1000, 1000 }, UILineBreakMode::WordWrap, { 20, 12 } },
        { "Chinese wraps per character", "一二三四五", { 30, 1000 }, UILineBreakMode::WordWrap, { 30, 24 } },
        { "words wrap whole", "ab cd ef", { 30, 1000 }, UILineBreakMode::WordWrap, { 25, 24 } },
        { "a long word breaks", "abcdefgh", { 20, 1000 }, UILineBreakMode::WordWrap, { 20, 24 } },
        { "character wrap", "ab cd", { 15, 1000 }, UILineBreakMode::CharacterWrap, { 10, 24 } },
        { "line breaks", "ab\ncd\n", { 1000, 1000 }, UILineBreakMode::WordWrap, { 10, 36 } },
        { "clip keeps one line", "一二三四五", { 30, 1000 }, UILineBreakMode::Clip, { 30, 12 } },
        { "tail truncation wraps, cutting only the last line", "一二三四五", { 30, 1000 }, UILineBreakMode::TailTruncation, { 30, 24 } },
        { "height limits lines", "一二三四五六", { 20, 30 }, UILineBreakMode::WordWrap, { 20, 24 } },
        { "empty text is one line", "", { 100, 100 }, UILineBreakMode::WordWrap, { 0, 12 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sizeWithFont(c.text, *font, c.box, c.mode), c.expected);
    }
    EXPECT_EQ(measureText("一二三四五六", *font, { 20, 1000 }, UILineBreakMode::WordWrap, 2), (CGSize { 20, 24 }));
}

TEST_F(TextMeasuring, NamedFontsFallBackToTheSystemFace)
{
    auto helvetica = UIFont::fontWithName("Helvetica-Bold", 36);
    EXPECT_TRUE(helvetica->isBold());
    EXPECT_EQ(helvetica->fontName(), "Helvetica-Bold");
    auto white = UIFont::fontWithName("WhiteFont", 36);
    EXPECT_FALSE(white->isBold());
    EXPECT_EQ(white->pointSize(), 36);
    // Chinese in a Latin-only face still measures through the fallback.
    EXPECT_NEAR(sizeWithFont("日历", *white).width, 72, 2);
}


// A line never ends inside a short term of a list set apart by spaces
// (the almanac's activities), inside a Chinese word of running text, nor
// after the hyphen of a word of letters (a program's name in a message); a
// term that no longer fits moves whole.
TEST_F(TextMeasuring, ShortTermsAndHyphenatedWordsMoveToTheNextLineWhole)
{
    auto font = UIFont::systemFontOfSize(16);
    auto width = [&](const std::string& text) { return sizeWithFont(text, *font).width; };
    struct Case {
        std::string name;
        std::string text;
        // The text up to where a line may not end, and the first line kept.
        std::string wouldEnd;
        std::string firstLine;
    };
    const std::vector<Case> cases {
        { "an almanac's activities", "祭祀 祈福 断蚁 入宅", "祭祀 祈福 断", "祭祀 祈福" },
        { "a program's name", "安装 xdg-open 以后", "安装 xdg-", "安装" },
        { "a word of running Chinese", "无法连接到服务器", "无法连接到服", "无法连接到" },
        { "a two-character word", "点击开始同步", "点击开", "点击" },
        // Words the dictionary does not hold come out as single characters,
        // whose run is kept whole.
        { "a word the dictionary lacks", "或者备份，点击确定", "或者备份，点", "或者备份，" },
        { "another, after a particle", "或者用本机其他", "或者用本", "或者" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Room for the text up to the forbidden end, not for one more character.
        const CGFloat room = width(c.wouldEnd) + 2;
        const auto lines = textMeasurer().lineWidths(c.text, *font, room, true, false);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_NEAR(lines.front(), width(c.firstLine), 1);
        EXPECT_LT(lines.front(), width(c.wouldEnd) - 1);
    }
    // Prose without spaces breaks between its words, with no space needed.
    const auto prose
        = textMeasurer().lineWidths("没能打开这个链接可能没有程序", *font, width("没能打开这个") + 2, true, false);
    ASSERT_GE(prose.size(), 2u);
    EXPECT_NEAR(prose.front(), width("没能打开这个"), 1);
    // A word wider than its line still breaks where it must.
    const auto narrow = textMeasurer().lineWidths("开始", *font, width("开") + 2, true, false);
    EXPECT_EQ(narrow.size(), 2u);
}

}
}
