/*
 * Checks the colours, fonts and metrics that SkinManager answers, and how colorWithHexString reads
 * its text. The skin tests set app().index, call the look-ups and compare the results with values
 * written out for that skin. The index has to be set before the call, because the answer belongs
 * to the skin that is current at that moment. Colours are compared through rgbOf, which rounds
 * each component to 0 to 255 and drops alpha, so alpha is checked separately where it matters.
 */
#include "platform/graphics/UIFont.h"
#include "shell/UIColorCategory.h"
#include "tests/shell/SkinTestSupport.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

using test::Rgb;
using test::rgbOf;

// What colorWithHexString answers for text that it cannot read as a colour; it gives this, not
// null.
constexpr Rgb defaultColor { 0, 200, 171 };
constexpr Rgb white { 255, 255, 255 };

TEST(ColorWithHexString, ReadsSixDigitsAfterTheKnownPrefixes)
{
    struct Case {
        const char* name;
        const char* text;
        Rgb expected;
    };
    // Blanks around the text go first, then 0x or 0X, then #, and exactly six characters must be
    // left. So "0X#336699" leaves 336699, while "#0x336699" loses only the # and keeps eight
    // characters, which gives the default. Each pair is one channel: 33, 66 and 99 are 51, 102 and
    // 153. A bad digit does not reject the text: GG reads as 0 and 3G as 3.
    const Case cases[] = {
        { "blanks, line break and a lower-case 0x", " 0x336699\n", { 51, 102, 153 } },
        { "hash", "#336699", { 51, 102, 153 } },
        { "bare digits", "336699", { 51, 102, 153 } },
        { "lower-case digits", "#aabbcc", { 170, 187, 204 } },
        { "both prefixes in order", "0X#336699", { 51, 102, 153 } },
        { "seven digits", "#3366999", defaultColor },
        { "three digits", "#369", defaultColor },
        { "empty", "", defaultColor },
        { "blanks only", " \t\n ", defaultColor },
        { "hash before 0x", "#0x336699", defaultColor },
        { "a pair without hex digits reads 0", "#33GG99", { 51, 0, 153 } },
        { "a pair reads its leading digit", "#3G6699", { 3, 102, 153 } },
        { "six characters that are not all ASCII", "#中文ab", defaultColor },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto color = colorWithHexString(c.text);
        ASSERT_TRUE(color);
        EXPECT_EQ(rgbOf(color), c.expected);
        EXPECT_DOUBLE_EQ(color->components().alpha, 1);
    }
}

// GoogleTest builds a new fixture for each test, with its own package, world and delegate, so an
// index set in one test does not reach the next, which starts at 0 again.
class SkinColors : public test::SkinTest { };

TEST_F(SkinColors, AnswerEachSkinsValuesAndFollowDelegations)
{
    using Op = std::shared_ptr<UIColor> (*)();
    // The columns follow the index: White 0, Brown 1, Pink 2. The member white is a column, while
    // a bare white in the rows is the constant at the top.
    struct Case {
        const char* name;
        Op op;
        Rgb white, brown, pink;
    };
    // Each row writes out its three values even where two look-ups agree in every skin, as
    // mainTextColor and customSwitchOnTextColor do, so each is held to them by itself.
    const Case cases[] = {
        { "mainTextColor", SkinManager::mainTextColor, { 67, 81, 87 }, { 133, 103, 77 }, { 156, 95, 95 } },
        { "highlightTextColor", SkinManager::highlightTextColor, { 0, 115, 196 }, { 178, 79, 0 }, { 45, 112, 184 } },
        { "helperViewTextColor", SkinManager::helperViewTextColor, white, { 112, 102, 93 }, { 104, 104, 104 } },
        { "scheduleTextColor", SkinManager::scheduleTextColor, { 45, 65, 74 }, { 133, 103, 77 }, { 97, 97, 97 } },
        { "headerViewTextColor", SkinManager::headerViewTextColor, { 67, 81, 87 }, white, white },
        { "listViewSepColor", SkinManager::listViewSepColor, { 219, 219, 219 }, { 231, 221, 211 }, { 255, 217, 217 } },
        { "listViewCellBgColor", SkinManager::listViewCellBgColor, white, { 246, 241, 237 }, { 255, 240, 240 } },
        { "listViewMonthSepColor", SkinManager::listViewMonthSepColor, { 0, 120, 204 }, { 133, 103, 77 }, { 242, 151, 151 } },
        { "monthViewTitleBgColor", SkinManager::monthViewTitleBgColor, { 249, 249, 249 }, { 133, 103, 77 }, { 190, 82, 92 } },
        { "monthViewTitleDarkBgColor", SkinManager::monthViewTitleDarkBgColor, { 249, 249, 249 }, { 46, 39, 32 }, { 120, 64, 70 } },
        { "monthViewSepColor", SkinManager::monthViewSepColor, { 223, 223, 223 }, { 231, 221, 211 }, { 214, 214, 214 } },
        { "monthViewLunarHighlightColor", SkinManager::monthViewLunarHighlightColor, { 45, 122, 19 }, { 155, 100, 59 }, { 166, 90, 102 } },
        { "monthViewSelectDateBgColor", SkinManager::monthViewSelectDateBgColor, { 0, 120, 204 }, { 191, 86, 1 }, { 91, 118, 148 } },
        { "customSwitchOnTextColor", SkinManager::customSwitchOnTextColor, { 67, 81, 87 }, { 133, 103, 77 }, { 156, 95, 95 } },
        { "swtichAccountBtnTextColor", SkinManager::swtichAccountBtnTextColor, { 45, 65, 74 }, { 133, 103, 77 }, white },
        { "toolsContentTextColor", SkinManager::toolsContentTextColor, white, { 133, 103, 77 }, { 97, 97, 97 } },
        { "noteListHeaderViewTextColor", SkinManager::noteListHeaderViewTextColor, white, { 129, 104, 82 }, { 150, 82, 90 } },
        { "feedCellSepColor", SkinManager::feedCellSepColor, { 177, 179, 182 }, { 218, 208, 190 }, { 222, 198, 198 } },
        { "searchBarBgColor", SkinManager::searchBarBgColor, { 94, 94, 94 }, { 233, 217, 201 }, { 245, 213, 213 } },
        { "calendarTypeCellBgColor", SkinManager::calendarTypeCellBgColor, { 178, 193, 201 }, { 249, 245, 242 }, { 255, 250, 250 } },
        { "scheduleCommentContactBtnBgColor", SkinManager::scheduleCommentContactBtnBgColor, { 209, 210, 210 }, { 200, 186, 180 }, { 242, 190, 190 } },
        { "moreSyncBtnTitleColor", SkinManager::moreSyncBtnTitleColor, { 50, 70, 79 }, white, white },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Indexed by skin, so it needs an entry for each index below skinCount. A further skin
        // needs a further column here, or the loop would read past the end.
        const Rgb expected[] = { c.white, c.brown, c.pink };
        for (int skin = 0; skin < SkinManager::skinCount; ++skin) {
            SCOPED_TRACE(skin);
            app().index = skin;
            auto color = c.op();
            EXPECT_EQ(rgbOf(color), expected[skin]);
            EXPECT_DOUBLE_EQ(color->components().alpha, 1);
            EXPECT_FALSE(color->patternImage());
        }
    }
}

// Words drawn straight onto a coloured ground, not labels that the screen
// tests measure: the month grid's weekday words on both parts of their bar,
// the list's day badges and lunar line.
TEST_F(SkinColors, BarTextsReadOnTheirBarsInEverySkin)
{
    using Op = std::shared_ptr<UIColor> (*)();
    struct Case {
        const char* name;
        Op text;
        Op bar;
    };
    const Case cases[] = {
        { "weekday words on the weekday bar", SkinManager::weekdayTextColor, SkinManager::monthViewTitleBgColor },
        { "weekday words on the weekend bar", SkinManager::weekdayTextColor, SkinManager::monthViewTitleDarkBgColor },
        // The White skin's badges have no ground and show the tile's.
        { "list badges", SkinManager::termFestivalLabelTextColor,
            [] {
                // A clear ground hides nothing, so its own contrast would not tell what is seen;
                // the tile's colour is measured instead. Both look-ups run when the pointer is
                // called, after the index has been set, so they answer for the skin under test.
                auto ground = SkinManager::termFestivalLabelBgColor();
                return ground->components().alpha == 0 ? SkinManager::listViewCellBgColor() : ground;
            } },
        { "list lunar line on its tile", SkinManager::listViewLunarTextColor, SkinManager::listViewCellBgColor },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int skin = 0; skin < SkinManager::skinCount; ++skin) {
            SCOPED_TRACE(skin);
            app().index = skin;
            // A limit rather than fixed values: either colour may change as long as the pair stays
            // at or above kReadableContrast.
            EXPECT_GE(contrastRatio(c.text()->components(), c.bar()->components()), kReadableContrast);
        }
    }
}

TEST_F(SkinColors, ClearAlphaAndPatterns)
{
    app().index = SkinManager::White;
    // Only alpha is compared, since the other components of a fully clear colour are not seen.
    EXPECT_DOUBLE_EQ(SkinManager::tableViewSepColor()->components().alpha, 0) << "clear";
    EXPECT_DOUBLE_EQ(SkinManager::termFestivalLabelBgColor()->components().alpha, 0) << "clear";
    auto header = SkinManager::headerViewColor();
    ASSERT_TRUE(header->patternImage());
    EXPECT_EQ(imageColor(header->patternImage()),
        test::packageImageColor(SkinManager::White, "Background/header_bg.png"));
    ASSERT_TRUE(SkinManager::contentViewBgColor()->patternImage());

    app().index = SkinManager::Pink;
    auto share = SkinManager::shareToMobileColor();
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(rgbOf(share), (Rgb { 124, 68, 68 }));
    EXPECT_NEAR(share->components().alpha, 0.8, 1e-9);
    // The search background is the same path in every skin, from the current folder.
    auto search = SkinManager::searchBgColor();
    ASSERT_TRUE(search->patternImage());
    EXPECT_EQ(imageColor(search->patternImage()),
        test::packageImageColor(SkinManager::Pink, "Tools/search_bg.png"));
}

TEST_F(SkinColors, ChangeOfIndexShowsAtTheNextCall)
{
    // Each step expects something that the skin before it would not answer: a pattern in White,
    // then plain colours in Pink, then another header colour in Brown. A colour kept across a
    // change of index would fail.
    app().index = 0;
    EXPECT_TRUE(SkinManager::mainBgColor()->patternImage()) << "White: the header pattern";
    app().index = 2;
    EXPECT_EQ(rgbOf(SkinManager::headerViewColor()), (Rgb { 242, 151, 151 }));
    auto main = SkinManager::mainBgColor();
    EXPECT_FALSE(main->patternImage());
    EXPECT_EQ(rgbOf(main), white);
    app().index = 1;
    EXPECT_EQ(rgbOf(SkinManager::headerViewColor()), (Rgb { 133, 103, 77 }));
}

TEST_F(SkinColors, TableCellBackgroundByRow)
{
    struct Case {
        int skin;
        long row;
        Rgb expected;
        double alpha;
    };
    // White stripes its rows: the even ones are white, the odd ones (1 and 7) tinted. Pink gives
    // rows 0 and 3 the same colour. Brown's cells are clear, so the zeros there are fillers: the
    // check below compares the colour only when alpha is above 0.
    const Case cases[] = {
        { 0, 0, white, 1 },
        { 0, 1, { 237, 242, 243 }, 1 },
        { 0, 2, white, 1 },
        { 0, 7, { 237, 242, 243 }, 1 },
        { 1, 0, { 0, 0, 0 }, 0 },
        { 1, 1, { 0, 0, 0 }, 0 },
        { 2, 0, { 255, 245, 245 }, 1 },
        { 2, 3, { 255, 245, 245 }, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "skin " << c.skin << " row " << c.row);
        app().index = c.skin;
        auto color = SkinManager::tableViewCellBgColor(c.row);
        EXPECT_DOUBLE_EQ(color->components().alpha, c.alpha);
        if (c.alpha > 0) {
            EXPECT_EQ(rgbOf(color), c.expected);
        }
    }
}

TEST_F(SkinColors, SelectedDayColoursAreWhiteForAnyIndex)
{
    // 7 and -1 belong to no skin, and the three colours must stay white even there.
    for (int index : { 0, 1, 2, 7, -1 }) {
        SCOPED_TRACE(index);
        app().index = index;
        EXPECT_EQ(rgbOf(SkinManager::monthViewSelectDateHelperColor()), white);
        EXPECT_EQ(rgbOf(SkinManager::monthViewSelectDateHighlightColor()), white);
        EXPECT_EQ(rgbOf(SkinManager::monthViewSelectDateTextColor()), white);
    }
}

TEST_F(SkinColors, UnknownIndexAnswersWhiteColoursAndNoImages)
{
    // The index is handed on as it is, not clamped. Colours fall back to White's, here the 67, 81,
    // 87 of the White column above, but images do not: the look-up gives null although all three
    // skin folders hold this file.
    app().index = 7;
    EXPECT_EQ(SkinManager::skinIndex(), 7);
    EXPECT_EQ(rgbOf(SkinManager::mainTextColor()), (Rgb { 67, 81, 87 }));
    EXPECT_FALSE(SkinManager::skinImage("Background/header_bg.png"));
    EXPECT_EQ(SkinManager::skinFolderName(7), "");
}

TEST_F(SkinColors, FontsAndMetricsBySkin)
{
    struct Case {
        int skin;
        const char* listFont;
        CGFloat termFontSize;
        UITextAlignment alignment;
        UIEdgeInsets insets;
        CGRect todayFrame;
        CGRect yearMonthFrame;
        CGSize shadow;
    };
    // Insets are listed top, left, bottom, right, so Brown and Pink move only the left by 10.
    // todayBtnFrame is given 99 for y and height, a number in no expected frame, so a value left
    // unreplaced would fail; x 7 and width 55 pass through. Both results are centred on y 24: 8 +
    // 32 / 2 in White, 10 + 28 / 2 in the others.
    const Case cases[] = {
        { 0, "WhiteFont", 12, UITextAlignment::Left, { 0, 0, 0, 0 }, { { 7, 8 }, { 55, 32 } }, { { 135, 0 }, { 160, 16 } }, { 0, 1 } },
        { 1, "Helvetica", 10, UITextAlignment::Center, { 0, 10, 0, 0 }, { { 7, 10 }, { 55, 28 } }, { { 16, 0 }, { 160, 16 } }, { 0, 0 } },
        { 2, "Helvetica", 10, UITextAlignment::Center, { 0, 10, 0, 0 }, { { 7, 10 }, { 55, 28 } }, { { 16, 0 }, { 160, 16 } }, { 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skin);
        app().index = c.skin;
        auto listFont = SkinManager::listViewTextFont();
        EXPECT_EQ(listFont->fontName(), c.listFont);
        EXPECT_EQ(listFont->pointSize(), 36);
        auto term = SkinManager::termFestivalLabelFont();
        EXPECT_TRUE(term->isBold());
        EXPECT_EQ(term->pointSize(), c.termFontSize);
        auto day = SkinManager::monthDayFont();
        EXPECT_TRUE(day->isBold());
        EXPECT_EQ(day->pointSize(), 22);
        EXPECT_EQ(SkinManager::listViewLabelTextAlignment(), c.alignment);
        UIEdgeInsets insets = SkinManager::todayBtnContentEdgeInsets();
        EXPECT_EQ(insets.top, c.insets.top);
        EXPECT_EQ(insets.left, c.insets.left);
        EXPECT_EQ(insets.bottom, c.insets.bottom);
        EXPECT_EQ(insets.right, c.insets.right);
        // Only y and height are replaced.
        EXPECT_TRUE(CGRectEqualToRect(SkinManager::todayBtnFrame(CGRectMake(7, 99, 55, 99)), c.todayFrame));
        EXPECT_TRUE(CGRectEqualToRect(SkinManager::yearMonthLblFrame(), c.yearMonthFrame));
        EXPECT_TRUE(CGSizeEqualToSize(SkinManager::commonTextShadowSize(), c.shadow));
    }
}

TEST(SkinIndex, WithoutTheSkinsDelegateIsWhite)
{
    // The world has to come first, since its constructor installs the skins' delegate, which the
    // next line takes away. Its destructor clears the delegate, so none stays for later tests.
    test::SkinWorld world;
    UIApplication::sharedApplication().setDelegate(nullptr);
    EXPECT_EQ(SkinManager::skinIndex(), SkinManager::White);
    // A delegate of another kind answers the same.
    UIApplication::sharedApplication().setDelegate(std::make_shared<UIApplicationDelegate>());
    EXPECT_EQ(SkinManager::skinIndex(), SkinManager::White);
    EXPECT_EQ(rgbOf(SkinManager::alarmTextColor()), (Rgb { 0, 150, 255 }));
}

}
}
