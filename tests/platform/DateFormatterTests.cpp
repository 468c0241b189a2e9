/*
 * Checks dates written out by a pattern and read back from text. A formatter with no zone or
 * locale of its own uses those of the current TestWorld, so the tables build a new world for each
 * row before they make the formatter. Reading gives an optional: the instant if the whole text
 * fits the pattern with fields in range, else nothing. One test sets zone and locale on the
 * formatter, which then override the world's.
 */
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSTimeZone.h"
#include "tests/support/TestWorld.h"

namespace daymark {
namespace {

// 2012-12-21 10:00:00 in Beijing, 2012-12-20 21:00 in New York.
constexpr double beijingTenAm = 1356055200.0;
// 1988-07-01 00:00 in Beijing, under that year's summer time (UTC+9).
constexpr double beijingSummer1988 = 583686000.0;

TEST(DateFormatter, PatternsInTheDeviceLocaleAndZone)
{
    struct Case {
        const char* name;
        const char* zone;
        const char* locale;
        const char* pattern;
        double at;
        const char* expected;
    };
    // Characters such as 年 are copied as they stand, while runs of pattern letters become fields.
    // Twelve days after December 21 is January 2, so a single d gives 2 without a zero; five hours
    // after 10:00 is 15:00, which h shows as 3 with the afternoon mark.
    const Case cases[] = {
        { "Chinese full date", "Asia/Shanghai", "zh_CN", "yyyy年MM月dd日", beijingTenAm, "2012年12月21日" },
        { "Chinese month name", "Asia/Shanghai", "zh_CN", "MMMM", beijingTenAm, "十二月" },
        { "morning hour", "Asia/Shanghai", "zh_CN", "h a", beijingTenAm, "10 上午" },
        { "afternoon hour", "Asia/Shanghai", "zh_CN", "h a", beijingTenAm + 5 * 3600, "3 下午" },
        { "month and year", "Asia/Shanghai", "zh_CN", "MMMM yyyy", beijingTenAm, "十二月 2012" },
        { "compact stamp", "Asia/Shanghai", "zh_CN", "yyyyMMdd-HHmm", beijingTenAm, "20121221-1000" },
        { "month and day", "Asia/Shanghai", "zh_CN", "MM月dd日", beijingTenAm, "12月21日" },
        { "day without padding", "Asia/Shanghai", "zh_CN", "d", beijingTenAm + 86400 * 12, "2" },
        { "Beijing summer time", "Asia/Shanghai", "zh_CN", "yyyy-MM-dd HH:mm", beijingSummer1988, "1988-07-01 00:00" },
        { "New York the evening before", "America/New_York", "zh_CN", "yyyy-MM-dd HH:mm", beijingTenAm, "2012-12-20 21:00" },
        { "New York in daylight time", "America/New_York", "zh_CN", "yyyy年MM月dd日 HH:mm", 1362931200.0, "2013年03月10日 12:00" },
        { "English month name", "Asia/Shanghai", "en_US", "MMMM yyyy", beijingTenAm, "December 2012" },
        { "English hour", "Asia/Shanghai", "en_US", "h a", beijingTenAm, "10 AM" },
        { "empty pattern", "Asia/Shanghai", "zh_CN", "", beijingTenAm, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one row: the next world is built only after this one is gone, so no zone or
        // locale carries over.
        test::TestWorld world({ .timeZone = c.zone, .locale = c.locale });
        NSDateFormatter formatter;
        formatter.setDateFormat(c.pattern);
        EXPECT_EQ(formatter.stringFromDate(NSDate::dateWithTimeIntervalSince1970(c.at)), c.expected);
    }
}

TEST(DateFormatter, ZoneAndLocaleSetOnTheFormatterWin)
{
    test::TestWorld world;
    NSDateFormatter formatter;
    formatter.setDateFormat("yyyy-MM-dd HH:mm MMMM");
    // Offset 0 turns 10:00 in Beijing into 02:00 on the same day.
    formatter.setTimeZone(NSTimeZone::timeZoneForSecondsFromGMT(0));
    formatter.setLocale(NSLocale("en_US"));
    EXPECT_EQ(formatter.stringFromDate(NSDate::dateWithTimeIntervalSince1970(beijingTenAm)), "2012-12-21 02:00 December");
}

TEST(DateFormatter, ParsesStrictly)
{
    struct Case {
        const char* name;
        const char* zone;
        const char* pattern;
        const char* text;
        std::optional<double> expected;
    };
    // Unlike dateFromComponents, reading does not roll fields over: February 30 gives nothing, not
    // March 2. A missing day is not filled in with 1 either. In the compact stamp no separator
    // ends the year, so yyyy has to stop after four digits: 2012, 12, 21.
    const Case cases[] = {
        { "a day in Beijing", "Asia/Shanghai", "yyyy-MM-dd", "2012-12-21", 1356019200.0 },
        { "a day of Beijing summer time", "Asia/Shanghai", "yyyy-MM-dd", "1988-07-01", beijingSummer1988 },
        { "a day in New York", "America/New_York", "yyyy-MM-dd", "2013-03-10", 1362891600.0 },
        { "date and time", "Asia/Shanghai", "yyyy-MM-dd HH:mm", "2012-12-21 10:00", beijingTenAm },
        { "compact stamp", "Asia/Shanghai", "yyyyMMdd-HHmm", "20121221-1000", beijingTenAm },
        { "month and day out of range with trailing text", "Asia/Shanghai", "yyyy-MM-dd", "2012-13-40x", std::nullopt },
        { "month out of range", "Asia/Shanghai", "yyyy-MM-dd", "2012-13-01", std::nullopt },
        { "February 30", "Asia/Shanghai", "yyyy-MM-dd", "2013-02-30", std::nullopt },
        { "trailing text", "Asia/Shanghai", "yyyy-MM-dd", "2012-12-21x", std::nullopt },
        { "not a date", "Asia/Shanghai", "yyyy-MM-dd", "abc", std::nullopt },
        { "empty text", "Asia/Shanghai", "yyyy-MM-dd", "", std::nullopt },
        { "a prefix only", "Asia/Shanghai", "yyyy-MM-dd", "2012-12", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestWorld world({ .timeZone = c.zone });
        NSDateFormatter formatter;
        formatter.setDateFormat(c.pattern);
        auto parsed = formatter.dateFromString(c.text);
        // Has to stop the test on a mismatch: an unexpected result would otherwise lead to reading
        // the empty c.expected below.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->timeIntervalSince1970(), *c.expected);
        }
    }
}

TEST(DateFormatter, ParsesADayWhoseMidnightIsSkipped)
{
    // Clocks in São Paulo went from 00:00 to 01:00 on 2012-10-21.
    test::TestWorld world({ .timeZone = "America/Sao_Paulo" });
    NSDateFormatter formatter;
    formatter.setDateFormat("yyyy-MM-dd");
    auto parsed = formatter.dateFromString("2012-10-21");
    ASSERT_TRUE(parsed);
    // 03:00 UTC, the instant of the change itself. Midnight at UTC-3 does not exist on that day,
    // so the result is the first moment of the day, 01:00 at UTC-2. The strict reading must not
    // refuse such a date, since the text is a valid day.
    EXPECT_EQ(parsed->timeIntervalSince1970(), 1350788400.0);
}

}
}
