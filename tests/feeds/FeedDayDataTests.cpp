/*
 * Checks when FeedManager asks the server for day icons and holiday flags and when it serves its
 * stored copy, using a fake server and a clock moved by hand. Each table runs in order within one
 * world, so clock and stored data carry over and a case depends on those before it. Clearing the
 * request log before a call makes the count afterwards show whether the server was asked.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "feeds/FeedManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/TestWorld.h"

#include <functional>
#include <optional>
#include <string>

namespace daymark {
namespace {

// Signed in; the subscription server is a fake. It is 2012-12-21 10:00.
class FeedDayDataTest : public test::WorldTest {
protected:
    FeedDayDataTest()
    {
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value("77"), "userid");
        defaults.setObject(Value("0123456789abcdef0123456789abcdef"), "password");
        // The handler reads m_reply when a request arrives, so a test changes the answer by
        // assigning the member before the call.
        m_peer.route("/subscribe/listDayPictures.do",
            [this](const test::FakeRequest&) { return test::FakeReply::json(m_reply); });
        m_peer.route("/subscribe/listHoliday.do",
            [this](const test::FakeRequest&) { return test::FakeReply::json(m_reply); });
        m_peer.start();
        m_host.emplace(ServerHosts::subscription, m_peer.host());
    }
    // The result is dereferenced unchecked, so the text must be a valid date such as 2012-10-22.
    NSDate day(const char* text) { return *dateFromFullStyleDateStr(text); }

    // Declared before the peer so that it outlives the handlers that read it.
    std::string m_reply { "[]" };
    test::FakePeer m_peer;
    std::optional<test::ScopedServerHost> m_host;
};

TEST_F(FeedDayDataTest, PicturesAreAskedForAtMostEveryFourHours)
{
    struct Case {
        const char* name;
        std::function<void()> before;
        std::string reply;
        bool asks;
        std::optional<ValueDictionary> result;
    };
    const ValueDictionary stored { { "20121005", Value("abc") } };
    // Only the first of the three entries has both a day and an icon, so it alone is kept. The
    // limit is exact: 60 + 14340 = 14400 seconds after the fetch still serves the copy, and 14401
    // asks again. The need_load_ui marker comes only with a successful fetch, even an empty one.
    const std::vector<Case> cases {
        { "first", [] { }, R"([{"day":20121005,"icon":"abc"},{"day":20121006},{"icon":"x"}])", true,
            ValueDictionary { { "20121005", Value("abc") }, { "need_load_ui", Value("true") } } },
        { "a minute later: the stored copy, no marker", [&] { clock().advance(60); }, "[]", false, stored },
        { "four hours after the fetch", [&] { clock().advance(14400 - 60); }, "[]", false, stored },
        { "and a second: asked again", [&] { clock().advance(1); }, "[]", true,
            ValueDictionary { { "need_load_ui", Value("true") } } },
        { "a failed fetch: empty, the stored copy kept", [&] { clock().advance(14401); }, R"({"state":"nouser"})",
            true, ValueDictionary {} },
        { "signed out: nothing sent", [&] {
              clock().advance(14401);
              NSUserDefaults::standardUserDefaults().removeObjectForKey("userid");
          }, "[]", false, ValueDictionary {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        m_reply = c.reply;
        m_peer.clearRequests();
        EXPECT_EQ(FeedManager::getFeedDayIconFrom(day("2012-10-22"), day("2013-02-19")), c.result);
        ASSERT_EQ(m_peer.requests().size(), c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_EQ(m_peer.requests()[0].query, "user_id=77&start=20121022&end=20130219");
        }
    }
    // The empty reply of the fourth case replaced the icons, and neither the failure nor the
    // sign-out removed that copy. The marker is not stored.
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().objectForKey("day_feed_icon_dict"), Value(ValueDictionary {}));
}

TEST_F(FeedDayDataTest, FlagsAreAskedForOncePerCalendarMonth)
{
    struct Case {
        const char* name;
        double advance;
        std::string reply;
        bool asks;
        std::optional<ValueDictionary> result;
    };
    // 10:00 and 10:01 on 2012-12-21, 23:59 on 2012-12-31, then 2013-01-01 00:00.
    const ValueDictionary flags { { "2012-10-01", Value(1) }, { "2012-10-08", Value(2) } };
    // A failure does not use up the month, so the second case asks again a minute later; its entry
    // without a status is dropped. The month that counts is the clock's, not one from the
    // requested range.
    const std::vector<Case> cases {
        { "failed: nothing stored", 0, R"({"state":"nouser"})", true, ValueDictionary {} },
        { "again the same month", 60, R"([{"date":"2012-10-01","status":1},{"date":"2012-10-08","status":2},{"date":"2012-10-09"}])",
            true, flags },
        { "held for the rest of the month", 10 * 86400 + 13 * 3600 + 58 * 60, "[]", false, flags },
        { "a new month asks again", 60, "[]", true, ValueDictionary {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock().advance(c.advance);
        m_reply = c.reply;
        m_peer.clearRequests();
        EXPECT_EQ(FeedManager::getHolidayFlagFrom(day("2012-06-24"), day("2013-12-16")), c.result);
        EXPECT_EQ(m_peer.requests().size(), c.asks ? 1u : 0u);
    }
    // An empty list is still a success, so the last fetch moves the stored month on to January
    // 2013.
    EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey("last_get_holiday_flag_date"), "201301");
}

}
}
