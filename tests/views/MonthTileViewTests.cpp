/*
 * Checks a single month tile, built without a grid, for its caption, colours, holiday flag and
 * redrawing. Each test first makes a CalendarWorld, whose app object holds the skin and holiday
 * dictionary that the tests set. Tables of cases then set a tile's date and flags and compare what
 * it reports, or its rendered pixels. A caption outlives a change of date until resetState(), so
 * the order of those two calls matters throughout.
 */
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/CALayer.h"
#include "shell/SkinManager.h"
#include "tests/views/CalendarViewsTestSupport.h"
#include "views/MonthTileView.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

using test::gregorian;

// Compares components, since two equal colours may be different objects. The comparison is exact,
// and neither pointer may be null.
bool sameColor(const std::shared_ptr<UIColor>& a, const std::shared_ptr<UIColor>& b)
{
    auto x = a->components();
    auto y = b->components();
    return x.red == y.red && x.green == y.green && x.blue == y.blue && x.alpha == y.alpha;
}

// A tile drawn alone, at the screen's scale, over white.
std::shared_ptr<UIImage> drawnTile(const MonthTileView& tile)
{
    // At scale 2 a tile of 45 by 39 points gives an image of 90 by 78 pixels.
    auto context = GraphicsContext::makeImageContext(tile.bounds().size, 2, true);
    tile.layer().renderInContext(*context);
    return context->makeImage();
}

bool samePixels(const UIImage& a, const UIImage& b)
{
    // Images of different size count as different, and the check keeps the loops below within both
    // images.
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight())
        return false;
    for (int y = 0; y < a.pixelHeight(); ++y) {
        for (int x = 0; x < a.pixelWidth(); ++x) {
            if (a.colorAtPixel(x, y) != b.colorAtPixel(x, y))
                return false;
        }
    }
    return true;
}

// Draws one tile three times: in the old state, in the new state, and in the new state again after
// the laid-out text was dropped. The last two must match pixel for pixel, or something from the
// old state was reused.
TEST(MonthTileView, RedrawAfterItsTextOrTheSkinChangesShowsNothingKeptFromBefore)
{
    test::CalendarWorld world(test::may15th2012);
    struct State {
        int skin;
        CFGregorianDate date;
        bool selected;
    };
    struct Case {
        const char* name;
        State before;
        State after;
    };
    // Skins go by index: 0 is White, 1 Brown and 2 Pink. Each case changes the date, the skin, the
    // selection, or the skin and the date together.
    const Case cases[] = {
        { "another day and caption", { 0, gregorian(2012, 5, 1), false }, { 0, gregorian(2012, 5, 22), false } },
        { "White to Brown", { 0, gregorian(2012, 5, 22), false }, { 1, gregorian(2012, 5, 22), false } },
        { "Brown to Pink", { 1, gregorian(2012, 5, 5), false }, { 2, gregorian(2012, 5, 5), false } },
        { "Pink to White, another day", { 2, gregorian(2012, 5, 8), false }, { 0, gregorian(2012, 5, 9), false } },
        { "selected", { 1, gregorian(2012, 5, 22), false }, { 1, gregorian(2012, 5, 22), true } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonthTileView tile(CGRectMake(0, 0, 45, 39));
        // The reset has to come first: it frees the caption for the new date, and it would clear a
        // selection made before it.
        auto show = [&](const State& state) {
            world.app->skin = state.skin;
            tile.resetState();
            tile.setGregorianDate(state.date);
            tile.setSelected(state.selected);
        };
        show(c.before);
        auto before = drawnTile(tile);
        show(c.after);
        auto redrawn = drawnTile(tile);
        // The same tile drawn with nothing kept from earlier frames.
        discardLaidOutText();
        auto firstDraw = drawnTile(tile);
        // Without this check a change that never reached the picture would let the next comparison
        // pass for nothing.
        EXPECT_FALSE(samePixels(*before, *redrawn)) << "the change shows";
        EXPECT_TRUE(samePixels(*redrawn, *firstDraw));
    }
}

TEST(MonthTileView, CaptionTakesFestivalThenTermThenLunarDate)
{
    test::CalendarWorld world(test::may15th2012);
    struct Case {
        const char* name;
        CFGregorianDate date;
        const char* caption;
        int shouldHighlight;
    };
    // Lunar days follow from each other: 21 May opens the leap fourth month and shows the month's
    // name, so 22 May is its second day, 初二. Festivals and solar terms ask for the highlight; a
    // month name does not, though it too replaces the day.
    const Case cases[] = {
        { "Gregorian festival", gregorian(2012, 5, 1), "劳动", 1 },
        { "solar term", gregorian(2012, 5, 5), "立夏", 1 },
        { "first day of a leap month", gregorian(2012, 5, 21), "闰四月", 0 },
        { "plain lunar day", gregorian(2012, 5, 22), "初二", 0 },
        { "lunar festival", gregorian(2012, 6, 23), "端午", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonthTileView tile(CGRectMake(0, 0, 45, 39));
        tile.setGregorianDate(c.date);
        EXPECT_EQ(tile.helperDict()["name"].stringValue(), c.caption);
        EXPECT_EQ(tile.helperDict()["shouldHighlight"].intValue(), c.shouldHighlight);
        // Kept for the tile's life, whatever its date becomes.
        tile.setGregorianDate(gregorian(2012, 5, 3));
        EXPECT_EQ(tile.helperDict()["name"].stringValue(), c.caption);
    }
}

TEST(MonthTileView, ColoursFollowSelectionTodayAndCaptionKind)
{
    test::CalendarWorld world(test::may15th2012);
    using Colour = std::shared_ptr<UIColor> (*)();
    // Colours are held as functions, not values, because their result depends on the skin in force
    // when they are called.
    struct Case {
        const char* name;
        bool selected;
        int type;
        CFGregorianDate date;
        Colour number;
        Colour caption;
    };
    // Selection outranks the rest: the selected festival's caption has the same colour as the
    // selected plain day's. Without selection, today changes the number's colour, and a solar term
    // changes the caption's.
    const Case cases[] = {
        { "selected today festival", true, 2, gregorian(2012, 5, 1), &SkinManager::monthViewSelectDateHighlightColor,
            &SkinManager::monthViewSelectDateHelperColor },
        { "selected plain day", true, 0, gregorian(2012, 5, 22), &SkinManager::monthViewSelectDateTextColor,
            &SkinManager::monthViewSelectDateHelperColor },
        { "today, solar term", false, 2, gregorian(2012, 5, 5), &SkinManager::highlightTextColor,
            &SkinManager::monthViewLunarHighlightColor },
        { "plain day", false, 0, gregorian(2012, 5, 22), &SkinManager::monthViewTextColor, &SkinManager::helperTextColor },
        { "lunar month name", false, 0, gregorian(2012, 5, 21), &SkinManager::monthViewTextColor,
            &SkinManager::helperTextColor },
    };
    for (int skin = 0; skin < SkinManager::skinCount; ++skin) {
        world.app->skin = skin;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in skin " + std::to_string(skin));
            MonthTileView tile(CGRectMake(0, 0, 45, 39));
            tile.setGregorianDate(c.date);
            tile.setSelected(c.selected);
            tile.setType(c.type);
            // Today follows from type 2 and not from the clock: the world stands at 15 May, yet
            // the tiles of 1 and 5 May count as today here.
            EXPECT_EQ(tile.isToday(), c.type == 2);
            // Called here, after the skin was set, so the expected colour is that of the current
            // skin.
            EXPECT_TRUE(sameColor(tile.dayNumberColor(), c.number()));
            EXPECT_TRUE(sameColor(tile.captionColor(), c.caption()));
        }
    }
}

TEST(MonthTileView, HolidayFlagImageComesFromTheDictionaryOnlyWhenHighlighted)
{
    test::CalendarWorld world(test::may15th2012);
    // Keys are dates with zero-padded month and day. Value 2 selects the workday image and 1 the
    // holiday image.
    world.app->holidayFlags = ValueDictionary {
        { "2012-04-28", Value(2) }, { "2012-04-30", Value(1) }, { "2012-05-02", Value(3) } };
    struct Case {
        const char* name;
        CFGregorianDate date;
        bool highlighted;
        const char* image;
    };
    // 30 April appears twice with the same entry: highlighted it gets the holiday image, without
    // the highlight none. Value 3 and a day with no entry give none either.
    const Case cases[] = {
        { "workday", gregorian(2012, 4, 28), true, "workday_flag_right.png" },
        { "holiday", gregorian(2012, 4, 30), true, "holiday_flag_right.png" },
        { "other value", gregorian(2012, 5, 2), true, "" },
        { "no entry", gregorian(2012, 5, 3), true, "" },
        { "entry without the highlight", gregorian(2012, 4, 30), false, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonthTileView tile(CGRectMake(0, 0, 45, 39));
        tile.setGregorianDate(c.date);
        tile.setHighlighted(c.highlighted);
        EXPECT_EQ(tile.holidayFlagImageName(), c.image);
    }
}

// Sets every flag, then changes the date and resets. The date survives the reset, so the caption
// is worked out afresh for 22 May.
TEST(MonthTileView, ResetStateClearsFlagsAndCaption)
{
    test::CalendarWorld world(test::may15th2012);
    MonthTileView tile(CGRectMake(0, 0, 45, 39));
    tile.setGregorianDate(gregorian(2012, 5, 1));
    tile.setSelected(true);
    tile.setHighlighted(true);
    tile.setMarked(true);
    tile.setType(2);
    // Confirms that the tile has its first caption, 劳动, which would outlast the new date if the
    // reset did not drop it.
    EXPECT_EQ(tile.helperDict()["name"].stringValue(), "劳动");
    tile.setGregorianDate(gregorian(2012, 5, 22));
    tile.resetState();
    // One flag left standing is enough to fail; the today state goes too, although it was set
    // through the type.
    EXPECT_FALSE(tile.isSelected() || tile.isHighlighted() || tile.isMarked() || tile.isToday());
    EXPECT_EQ(tile.helperDict()["name"].stringValue(), "初二");
}

}
}
