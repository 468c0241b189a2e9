/*
 * Runs the weather manager and the list screen's weather strip against a fake peer that serves a
 * forecast page in GB 18030. A test makes its world first, with the clock at a fixed time, then
 * the peer and the host override that leads to it, and only then asks for data. The generated page
 * carries the day's index in its texts, so the expected values come from the loop variable. Later
 * tests move the clock to see a stored forecast grow too old and the strip fetch again.
 */
#include "feeds/WeatherManager.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/UILabel.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/HangGuard.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TestWorld.h"
#include "tests/views/ListScreenFixture.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

// 2015-08-10 10:00 Beijing time, a Monday.
constexpr double kNow = 1439172000.0;

// Kept apart from the rest of the page as a raw string, since the tag is full of quotes.
const std::string kTable = R"(<table width="700" borderColorDark="#ffffff" borderColorLight="#008000" border="1" cellspacing="0" cellpadding="1" align="center">)";

// A forecast page: seven days of dates, weather and wind, and as many
// temperature cells as asked.
std::string page(int temperatures)
{
    // Another table comes before the forecast, so a reader that simply took the first table would
    // find none of the days.
    std::string html = "<html><head><title>天气预报</title></head><body><table><tr><td>其他</td></tr></table>" + kTable;
    html += "<tr><th>日期</th>";
    for (int day = 0; day < 7; ++day)
        html += R"(<th class="tdc1" style="white-space:nowrap;">8月)" + std::to_string(10 + day) + "日</td>";
    html += "</tr>\n<tr><th>天气</th>";
    for (int day = 0; day < 7; ++day)
        html += R"(<td><img src="/image/b)" + std::to_string(day) + R"(.gif" alt="x" /><br/>多云)" + std::to_string(day) + "</td>";
    html += "</tr>\n<tr><th>气温</th>";
    // The one loop whose length varies. With 5, days 0 to 4 get a cell and the last two columns
    // have none.
    for (int day = 0; day < temperatures; ++day)
        html += "<td>" + std::to_string(20 + day) + "℃~30℃</td>";
    html += "</tr>\n<tr><th>风向</th>";
    for (int day = 0; day < 7; ++day)
        html += "<td>北风" + std::to_string(day) + "级</td>";
    html += "</tr></table></body></html>";
    return html;
}

// Encodes the page as the charset in its content type says. If the conversion fails, the check
// records it and an empty body is sent, as the empty optional must not be read.
test::FakeReply gbPage(const std::string& utf8)
{
    const auto bytes = utf8ToGb18030(utf8);
    EXPECT_TRUE(bytes);
    return test::FakeReply::text(bytes.value_or(""), "text/html; charset=gb18030");
}

// Both cities get the same page, so the path requested is what tells them apart. The host is
// optional because the peer's address is asked for only after start(). As the later member it is
// destroyed first, so the override ends before the peer it leads to.
struct Site {
    explicit Site(int temperatures = 7)
    {
        peer.route("/weather/beijing/Beijing.htm", gbPage(page(temperatures)));
        peer.route("/weather/guangdong/Guangzhou.htm", gbPage(page(temperatures)));
        peer.start();
        host.emplace(ServerHosts::weather, peer.host());
    }
    test::FakePeer peer;
    std::optional<test::ScopedServerHost> host;
};

// Each sound case is also encoded back and must give the very same bytes. The broken case has no
// text to go back from.
TEST(GB18030, DecodesAndRefusesBrokenBytes)
{
    test::TestWorld world;
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> text;
    };
    // The four-byte case is U+0080, which UTF-8 writes as C2 80. The last case is the first byte
    // of a pair with no second one, and the whole decode must then give nothing.
    const Case cases[] = {
        { "two-byte", "\xC8\xD5\xC6\xDA", "日期" },
        { "four-byte", "\x81\x30\x81\x30", "\xC2\x80" },
        { "ASCII", "abc", "abc" },
        { "a lead byte cut off", "\xC8", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gb18030ToUtf8(c.bytes), c.text);
        if (c.text) {
            EXPECT_EQ(utf8ToGb18030(*c.text), c.bytes);
        }
    }
}

// The code is the part of the path between "/weather/" and ".htm". Each case has its own peer, so
// its request count starts from zero.
TEST(Weather, RequestsTheStoredCityOrBeijing)
{
    struct Case {
        const char* name;
        std::optional<std::string> code;
        const char* path;
    };
    const Case cases[] = {
        { "no city code", std::nullopt, "/weather/beijing/Beijing.htm" },
        { "a stored code", "guangdong/Guangzhou", "/weather/guangdong/Guangzhou.htm" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestWorld world(test::TestWorldOptions { .start = kNow });
        Site site;
        if (c.code)
            NSUserDefaults::standardUserDefaults().setObject(Value(*c.code), WeatherManager::kCityCodeKey);
        WeatherManager weather;
        EXPECT_TRUE(weather.getData(true));
        EXPECT_EQ(site.peer.requestsTo(c.path).size(), 1u);
    }
}

// The page has seven days but five temperatures, so one run covers both whole and incomplete
// columns.
TEST(Weather, ReadsTheForecastTable)
{
    test::TestWorld world(test::TestWorldOptions { .start = kNow });
    Site site(5);
    WeatherManager weather;
    auto forecast = weather.getData(true);
    ASSERT_TRUE(forecast);
    // Seven entries keyed by day, and the "date" entry beside them.
    EXPECT_EQ(forecast->size(), 8u);
    ASSERT_TRUE((*forecast)["date"].date());
    const char* days[] = { "2015-08-10", "2015-08-11", "2015-08-12", "2015-08-13", "2015-08-14", "2015-08-15", "2015-08-16" };
    for (int day = 0; day < 7; ++day) {
        SCOPED_TRACE(days[day]);
        const Value& entry = (*forecast)[days[day]];
        ASSERT_TRUE(entry.dictionary());
        EXPECT_EQ(entry["weekday"].stringValue(), "8月" + std::to_string(10 + day) + "日");
        // Only the number from the image's path is kept: "/image/b3.gif" gives "3".
        EXPECT_EQ(entry["iconName"].stringValue(), std::to_string(day));
        EXPECT_EQ(entry["condition"].stringValue(), "多云" + std::to_string(day));
        EXPECT_EQ(entry["windCondition"].stringValue(), "北风" + std::to_string(day) + "级");
        // Days 5 and 6 had no cell. Their key must be absent, not present with an empty text,
        // while their other values are still read.
        if (day < 5) {
            EXPECT_EQ(entry["temperature"].stringValue(), std::to_string(20 + day) + "℃~30℃");
        } else {
            EXPECT_FALSE(entry.contains("temperature"));
        }
    }
}

// Both ways of fetching must give nothing, whether the page has no table, its bytes end inside a
// two-byte character, or the peer answers with status 500.
TEST(Weather, FailuresGiveNothing)
{
    struct Case {
        const char* name;
        test::FakeReply reply;
    };
    const Case cases[] = {
        { "no table", gbPage("<html>天气</html>") },
        { "not GB 18030", test::FakeReply::text(std::string("<html>\xC8") , "text/html") },
        { "an error status", test::FakeReply::json("", 500) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestWorld world(test::TestWorldOptions { .start = kNow });
        test::FakePeer peer;
        peer.route("/weather/beijing/Beijing.htm", c.reply);
        peer.start();
        test::ScopedServerHost host(ServerHosts::weather, peer.host());
        // Made before the manager is called, so that the message is caught.
        LogCapture log;
        WeatherManager weather;
        EXPECT_FALSE(weather.getData(true));
        EXPECT_FALSE(weather.updateWeatherData());
        EXPECT_TRUE(log.contains("fetch weather data from web failed."));
    }
}

// No peer is set up here. The result still has its eight entries, and the last of the seven days,
// 16 August, holds an empty dictionary.
TEST(Weather, WithoutFetchingGivesEmptyDays)
{
    test::TestWorld world(test::TestWorldOptions { .start = kNow });
    auto forecast = WeatherManager().getData(false);
    ASSERT_TRUE(forecast);
    EXPECT_EQ(forecast->size(), 8u);
    EXPECT_TRUE((*forecast)["2015-08-16"].dictionary() && (*forecast)["2015-08-16"].dictionary()->empty());
}

// The forecast is stored at the start time and read again after the clock has moved. The two ages
// lie on either side of one day.
TEST(Weather, KeepsTheForecastForADay)
{
    struct Case {
        const char* name;
        double age;
        bool returned;
        const char* logged;
    };
    const Case cases[] = {
        { "23 hours old", 23 * 3600, true, nullptr },
        { "25 hours old", 25 * 3600, false, "Weather Data is too old." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestWorld world(test::TestWorldOptions { .start = kNow });
        Site site;
        WeatherManager weather;
        ASSERT_TRUE(weather.updateWeatherData());
        world.clock().advance(c.age);
        LogCapture log;
        EXPECT_EQ(weather.loadWeatherData().has_value(), c.returned);
        // A null text means that the case makes no demand on the log.
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
    // In a new world with nothing stored yet, loading also gives nothing, but with a message of
    // its own.
    test::TestWorld world(test::TestWorldOptions { .start = kNow });
    LogCapture log;
    EXPECT_FALSE(WeatherManager().loadWeatherData());
    EXPECT_TRUE(log.contains("Weather Data File Not Exist"));
}

// The list screen's strip: nothing without a weather site; with one,
// today's texts, fetched once a day.
TEST(WeatherStrip, ShowsTodaysWeatherOnceADay)
{
    {
        // No host override exists in this block. Threads are joined and the main loop settled
        // before the check, so the strip is not found hidden merely because a result was still on
        // its way.
        SCOPED_TRACE("shipped package");
        test::ListWorld list(kNow);
        list.show();
        list.waitForLoad();
        joinTrackedThreads();
        list.world.settle(0);
        ASSERT_TRUE(list.screen->weatherView());
        EXPECT_TRUE(list.screen->weatherView()->isHidden());
        EXPECT_FALSE(WeatherManager::hasHost());
    }
    test::ListWorld list(kNow);
    Site site;
    list.show();
    list.waitForLoad();
    auto strip = list.screen->weatherView();
    // The strip can appear after the list has loaded, so the main loop runs until it does. The
    // guard ends the wait if it never happens.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !strip->isHidden(); }, test::kHangGuard));
    // The clock stands at 10 August, the page's first column, so the texts are those with index 0.
    EXPECT_EQ(strip->tempLbl()->text(), "20℃~30℃");
    EXPECT_EQ(strip->typeLbl()->text(), "多云0");
    EXPECT_EQ(site.peer.requestsTo("/weather/beijing/Beijing.htm").size(), 1u);

    // Appearing again on the same day must not fetch. Joining the threads first lets any request
    // that was started reach the peer before the count is read.
    list.screen->viewWillAppear(false);
    joinTrackedThreads();
    EXPECT_EQ(site.peer.requestsTo("/weather/beijing/Beijing.htm").size(), 1u);

    // 86400 seconds are one day, after which the same call must make a second request.
    list.world.settle(86400);
    list.screen->viewWillAppear(false);
    joinTrackedThreads();
    EXPECT_EQ(site.peer.requestsTo("/weather/beijing/Beijing.htm").size(), 2u);
}

TEST(WeatherStrip, Screenshots)
{
    struct Case {
        int skin;
        const char* file;
    };
    const Case cases[] = { { 0, "list_weather_white.png" }, { 2, "list_weather_pink.png" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        test::ListWorld list(kNow);
        // Set before the list is shown, so that its texts are measured with Pango from the start.
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        Site site;
        list.addSchedule("晨会", test::wall(2015, 8, 10, 9));
        list.world.app->skin = c.skin;
        list.show();
        list.app().setShouldReloadThemeListView(true);
        list.screen->viewWillAppear(false);
        list.waitForLoad();
        // The strip starts hidden until its forecast arrives, so the picture has to wait for it.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !list.screen->weatherView()->isHidden(); }, test::kHangGuard));
        list.world.settle(0.5);
        EXPECT_FALSE(test::writeScreenshot(list.world.host(), c.file).empty());
    }
}

}
}
