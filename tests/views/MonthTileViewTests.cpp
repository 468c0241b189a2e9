#include "platform/graphics/UIColor.h"
#include "shell/SkinManager.h"
#include "tests/views/CalendarViewsTestSupport.h"
#include "views/MonthTileView.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

using test::gregorian;

bool sameColor(const std::shared_ptr<UIColor>& a, const std::shared_ptr<UIColor>& b)
{
    auto x = a->components();
    auto y = b->components();
    return x.red == y.red && x.green == y.green && x.blue == y.blue && x.alpha == y.alpha;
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
    struct Case {
        const char* name;
        bool selected;
        int type;
        CFGregorianDate date;
        Colour number;
        Colour caption;
    };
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
            EXPECT_EQ(tile.isToday(), c.type == 2);
            EXPECT_TRUE(sameColor(tile.dayNumberColor(), c.number()));
            EXPECT_TRUE(sameColor(tile.captionColor(), c.caption()));
        }
    }
}

TEST(MonthTileView, HolidayFlagImageComesFromTheDictionaryOnlyWhenHighlighted)
{
    test::CalendarWorld world(test::may15th2012);
    world.app->holidayFlags = ValueDictionary {
        { "2012-04-28", Value(2) }, { "2012-04-30", Value(1) }, { "2012-05-02", Value(3) } };
    struct Case {
        const char* name;
        CFGregorianDate date;
        bool highlighted;
        const char* image;
    };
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

TEST(MonthTileView, ResetStateClearsFlagsAndCaption)
{
    test::CalendarWorld world(test::may15th2012);
    MonthTileView tile(CGRectMake(0, 0, 45, 39));
    tile.setGregorianDate(gregorian(2012, 5, 1));
    tile.setSelected(true);
    tile.setHighlighted(true);
    tile.setMarked(true);
    tile.setType(2);
    EXPECT_EQ(tile.helperDict()["name"].stringValue(), "劳动");
    tile.setGregorianDate(gregorian(2012, 5, 22));
    tile.resetState();
    EXPECT_FALSE(tile.isSelected() || tile.isHighlighted() || tile.isMarked() || tile.isToday());
    EXPECT_EQ(tile.helperDict()["name"].stringValue(), "初二");
}

}
}
