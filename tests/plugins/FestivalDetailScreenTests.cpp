/*
 * Drives the festival day page: turning days by swipe, the slide between two days, the walk handed
 * over by the list, the header line and readability in each skin. Tests stock packs first and then
 * open a page, since the page works on the days the packs hold at that moment. The swipe helper
 * runs the slide to its end, so tests that use it see only the settled page; the slide test swipes
 * by itself to look at the page midway.
 */
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextView.h"
#include "tests/plugins/FestivalScreenSupport.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

using namespace test;

class FestivalDetail : public ::testing::Test, public FestivalScreens {
protected:
    void swipe(SwipeDirection direction)
    {
        // The start lies on the side the finger leaves, so the 120 points run inward: a right
        // swipe goes from x 60 to 180, a left one from 260 to 140.
        const CGPoint from = direction == SwipeDirection::Right ? CGPointMake(60, 150) : CGPointMake(260, 150);
        skins.host().swipe(from, direction, 120);
        settle();
    }
};

TEST_F(FestivalDetail, SwipesTurnInTimeOrderAndStopAtTheEnds)
{
    // IDs are deliberately not in time order: by date the walk is day 2 (2012), day 3 (2013), day
    // 1 (2014). The last number of a day is its description's ID, which differs from the day's
    // own, so mixing the two up shows as a wrong text.
    stock(kSolarPack,
        { { 1, "丙节", localTime(2014, 5, 1), 3 }, { 2, "甲节", localTime(2012, 5, 1), 1 }, { 3, "乙节", localTime(2013, 5, 1), 2 } },
        { { 1, "甲的来历" }, { 2, "乙的来历" }, { 3, "丙的来历" } });
    stock(kTermPack, { { 1, "独节", localTime(2013, 6, 1) } });
    struct Case {
        const char* name;
        std::int64_t pack;
        std::int64_t day;
        SwipeDirection direction;
        const char* shown;
        const char* description;
    };
    // Right goes back in time and left goes forward. From day 2, the earliest, left gives 乙节 and
    // right stays on 甲节; the walk does not wrap round.
    const Case cases[] = {
        { "right on the first day", kSolarPack, 2, SwipeDirection::Right, "甲节", "甲的来历" },
        { "left on the last day", kSolarPack, 1, SwipeDirection::Left, "丙节", "丙的来历" },
        { "left on the first day", kSolarPack, 2, SwipeDirection::Left, "乙节", "乙的来历" },
        { "right on the last day", kSolarPack, 1, SwipeDirection::Right, "乙节", "乙的来历" },
        { "the only day, left", kTermPack, 1, SwipeDirection::Left, "独节", "" },
        { "the only day, right", kTermPack, 1, SwipeDirection::Right, "独节", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto detail = openDetail(item(c.pack, c.day), pack(c.pack));
        ASSERT_TRUE(detail);
        swipe(c.direction);
        EXPECT_EQ(detail->festivalItem->name, c.shown);
        // A position of 0 means that the line begins with this text. The date that follows the
        // name is not compared here.
        EXPECT_EQ(detail->festivalLabel()->text().find(std::string("   ") + c.shown + "  "), 0u);
        EXPECT_EQ(detail->detailTextView()->text(), c.description);
        // These days are stocked without a picture, so the placeholder has to be there after a
        // turn as well.
        EXPECT_EQ(detail->festivalImageView()->image(), UIImage::imageNamed(FestivalDetailViewController::kPlaceholderImage));
        // The index and the shown item are separate fields and have to move together; at() throws
        // if the index leaves the walk.
        EXPECT_EQ(detail->allFestivalItems.at(static_cast<std::size_t>(detail->currentIndex))->name, c.shown);
        EXPECT_FALSE(detail->viewImageView()) << "the slide's picture is gone once it ended";
        EXPECT_EQ(detail->view()->superview()->subviews().size(), 1u);
        // The page is popped so that the next case opens its own page on the same stack.
        navigation->popViewControllerAnimated(false);
        settle();
    }
}

TEST_F(FestivalDetail, ASlideMovesTheOldPageOutOverTheNewOne)
{
    stock(kSolarPack, { { 1, "甲节", localTime(2013, 5, 1) }, { 2, "乙节", localTime(2013, 6, 1) } });
    auto detail = openDetail(item(kSolarPack, 1), pack(kSolarPack));
    // Swiped on the host directly, without settle(), because the snapshot exists only while the
    // slide runs.
    skins.host().swipe(CGPointMake(260, 150), SwipeDirection::Left, 120);
    auto snapshot = detail->viewImageView();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->superview(), detail->view()->superview());
    EXPECT_EQ(snapshot->image()->scale(), 2.0);
    // The page already holds the new day during the slide; what moves away is just a picture of
    // the old one.
    EXPECT_EQ(detail->festivalItem->name, "乙节");
    EXPECT_LT(snapshot->transform().tx, 0) << "the old page leaves to the left";
    // A tenth of a second past the duration, so that the slide has surely ended before its
    // clean-up is checked.
    skins.host().advanceClock(FestivalDetailViewController::kSlideDuration + 0.1);
    skins.host().runUntilIdle();
    EXPECT_FALSE(snapshot->superview());
    EXPECT_EQ(detail->view()->transform().tx, 0);
}

TEST_F(FestivalDetail, TheWalkFromTheListHoldsItsEntrysDaysOfAllYears)
{
    stock(kSolarPack,
        { { 1, "元旦", localTime(2013, 1, 1) }, { 2, "旧元旦", localTime(2012, 1, 1) }, { 3, "新元旦", localTime(2014, 1, 1) } });
    stock(kLunarPack, { { 1, "春节", localTime(2013, 2, 10) } });
    struct Case {
        const char* name;
        int entry;
        std::vector<std::string> walk;
    };
    // Both walks are in time order over all years. 元旦 of 2013 has 旧元旦 of 2012 before it in either
    // one, which is why its index is 1 in both cases; with all packs, 春节 comes in between 元旦 and
    // 新元旦.
    const Case cases[] = {
        { "one pack", 1, { "旧元旦", "元旦", "新元旦" } },
        { "all packs", 0, { "旧元旦", "元旦", "春节", "新元旦" } },
    };
    auto list = openList();
    ASSERT_TRUE(list);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pickEntry(*list, c.entry);
        auto cell = list->tableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
        ASSERT_TRUE(cell);
        tap(*cell);
        auto detail = std::dynamic_pointer_cast<FestivalDetailViewController>(navigation->topViewController());
        ASSERT_TRUE(detail);
        EXPECT_EQ(namesOf(detail->allFestivalItems), c.walk);
        EXPECT_EQ(detail->festivalItem->name, "元旦");
        EXPECT_EQ(detail->currentIndex, 1);
        // The list is opened once for both cases, so each has to return to it before the next
        // entry is picked.
        tap(*detail->backButton());
        EXPECT_EQ(navigation->topViewController(), list);
    }
}

TEST_F(FestivalDetail, TheHeaderLineGivesTheLunarPacksLunarDate)
{
    stock(kSolarPack, { { 1, "元旦", localTime(2013, 1, 1) } });
    stock(kLunarPack, { { 1, "春节", localTime(2013, 2, 10) }, { 2, "除夕", localTime(2014, 1, 30) } });
    struct Case {
        std::int64_t pack;
        std::int64_t day;
        const char* line;
    };
    // The same call gives a full solar date for one pack and a lunar month and day without a year
    // for the other: 10 February 2013 is the first day of the first lunar month, 30 January 2014
    // the thirtieth of the twelfth.
    const Case cases[] = {
        { kSolarPack, 1, "   元旦  2013年01月01日" },
        { kLunarPack, 1, "   春节  正月初一" },
        { kLunarPack, 2, "   除夕  腊月三十" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto day = item(c.pack, c.day);
        ASSERT_TRUE(day);
        EXPECT_EQ(FestivalDetailViewController::festivalLine(*day), c.line);
    }
}

// A plain TEST, since the skin is given to the FestivalScreens constructor and each pass needs a
// fresh one.
TEST(FestivalDetailScreenshots, ADayPageReadsInEverySkin)
{
    for (const auto& c : kAllSkins) {
        SCOPED_TRACE(c.name);
        FestivalScreens s(kMarch10th2013, c.skin);
        // Set before the page opens, so that its text is laid out with Pango's measures.
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        s.stock(kLunarPack, { { 1, "春节", localTime(2013, 2, 10), 1 } },
            { { 1, "春节是农历新年的第一天，家家户户贴春联、放鞭炮、吃团圆饭，走亲访友，互道祝福。" } });
        auto detail = s.openDetail(s.item(kLunarPack, 1));
        ASSERT_TRUE(detail);
        EXPECT_FALSE(writeScreenshot(s.skins.host(), std::string("festival_detail_") + c.name + ".png").empty());
        // The bar, the day's line and its description.
        EXPECT_GE(expectAllTextReadable(s.skins.host(), *detail->view()), 2);
        EXPECT_GE(expectAllMarkedUpTextReadable(s.skins.host(), *detail->view()), 1);
    }
}

}
}
