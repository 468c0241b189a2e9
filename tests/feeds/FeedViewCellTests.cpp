/*
 * Fills single feed cells and reads their labels and image views back, without a table or a
 * server. One test covers the date text chosen from an item's start and end, the other which parts
 * of the cell are hidden. Both work from a table of cases and make a new item and a new cell for
 * each.
 */
#include "feeds/FeedItem.h"
#include "feeds/FeedViewCell.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "tests/shell/SkinTestSupport.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

// Beijing time on 2013-05-d.
NSDate may(int day, int hour, int minute, int second = 0)
{
    // The base is midnight of 1 May in Beijing, so day 1 adds nothing. For may(3, 18, 0) the sum
    // is 1367337600 + 172800 + 64800 = 1367575200.
    return NSDate::dateWithTimeIntervalSince1970(1367337600.0 + (day - 1) * 86400.0 + hour * 3600 + minute * 60 + second);
}

TEST(FeedViewCell, ShowsTheDayTheTimeOrTheSpan)
{
    test::SkinWorld skins;
    struct Case {
        const char* name;
        NSDate start;
        NSDate end;
        const char* text;
    };
    // An event counts as a whole day only when it runs from 00:00:00 to 23:59:59 exactly. Ending
    // at 23:59:58 already brings the start time back, as 00:00. Once the end falls on a later day,
    // both dates are shown and the times are dropped, so 09:00 and 18:00 don't appear.
    const Case cases[] = {
        { "the whole day", may(1, 0, 0), may(1, 23, 59, 59), "2013-05-01" },
        { "part of the day", may(1, 9, 30), may(1, 11, 0), "2013-05-01 09:30" },
        { "one second short of the whole day", may(1, 0, 0), may(1, 23, 59, 58), "2013-05-01 00:00" },
        { "first to third", may(1, 9, 0), may(3, 18, 0), "2013-05-01 至 2013-05-03" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedItem item;
        item.title = "音乐会";
        item.startDate = c.start;
        item.endDate = c.end;
        FeedViewCell cell;
        cell.fill(item, FeedViewCell::Screen::FeedsHome);
        EXPECT_EQ(cell.dateLbl()->text(), c.text);
        EXPECT_EQ(cell.titleLbl()->text(), "音乐会");
    }
}

TEST(FeedViewCell, ShowsTheHeartOnlyWithLikesAndThePictureOnlyForEvents)
{
    test::SkinWorld skins;
    struct Case {
        const char* name;
        int likes;
        int feedType;
        FeedViewCell::Screen screen;
        bool heart;
        bool picture;
    };
    // The heart and its count depend on the likes alone. The picture depends on the type and the
    // screen: type 0 hides it on the feeds home but not in category contents.
    const Case cases[] = {
        { "no likes", 0, 0, FeedViewCell::Screen::FeedsHome, false, false },
        { "three likes on an event", 3, 1, FeedViewCell::Screen::FeedsHome, true, true },
        { "category contents always show the picture", 0, 0, FeedViewCell::Screen::CategoryContents, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FeedItem item;
        item.likeCount = c.likes;
        item.feedType = c.feedType;
        item.startDate = may(1, 0, 0);
        item.endDate = may(1, 1, 0);
        FeedViewCell cell;
        cell.fill(item, c.screen);
        EXPECT_EQ(!cell.retweetImageView()->isHidden(), c.heart);
        EXPECT_EQ(!cell.countLbl()->isHidden(), c.heart);
        EXPECT_EQ(!cell.imgView()->isHidden(), c.picture);
        if (c.heart) {
            EXPECT_EQ(cell.countLbl()->text(), std::to_string(c.likes));
        }
        EXPECT_EQ(cell.reuseIdentifier(), "FeedViewCellIdentifier");
    }
}

}
}
