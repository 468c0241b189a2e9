/*
 * Runs the download of the solar term exception list against a fake web server and checks what
 * reaches the cache file and the term days. A good reply is stored and takes effect on the next
 * day lookup; a bad one must leave the stored bytes and the days as they were. The fixture points
 * the web host at the fake peer, each test sets the reply for the path, and then the updater is
 * called. The term asked about is mostly number 2 of 2021, which falls on 3 February without a
 * list and on the 4th with one.
 */
#include "Library/CalendarLib/SolarTerm.h"
#include "Library/CalendarLib/SolarTermExceptionUpdater.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/Value.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/TestWorld.h"

#include <fstream>
#include <iterator>
#include <string>

namespace daymark {
namespace {

constexpr const char* kPath = "/dl/android/solarterm/SolarTermException";

// Reads the cache file of the current test world, byte for byte. A file that isn't there reads as
// an empty string.
std::string fileText()
{
    std::ifstream file(SolarTermExceptionUpdater::exceptionFilePath(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class SolarTermExceptionDownload : public test::WorldTest {
protected:
    // Lets the peer be started inside the initializer of m_host, which needs the host of a running
    // peer.
    static test::FakePeer& started(test::FakePeer& peer)
    {
        peer.start();
        return peer;
    }

    // Must stay declared before m_host: members are built in this order, and m_host's initializer
    // starts and reads m_peer. They are destroyed in reverse, so the host override ends while the
    // peer still exists.
    test::FakePeer m_peer;
    test::ScopedServerHost m_host { ServerHosts::web, started(m_peer).host() };
};

TEST_F(SolarTermExceptionDownload, StoresTheListAndAppliesItAtOnce)
{
    // The list is nested as year, month, original day, amended day: in 2021, a term on 3 February
    // moves to the 4th. The amended day may be a number or numeric text.
    m_peer.route(kPath, test::FakeReply::json(R"({"2021":{"2":{"3":4}},"2030":{"12":{"21":"22"}}})"));
    EXPECT_EQ(SolarTerm::getDayForTerm(2021, 2), 3);

    SolarTermExceptionUpdater::updateSolarTermException();

    const auto requests = m_peer.requestsTo(kPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_TRUE(SolarTermExceptionUpdater::isExceptionExists());
    EXPECT_EQ(SolarTerm::getDayForTerm(2021, 2), 4);
    EXPECT_EQ(SolarTerm::getDayForTerm(2021, 3), 18);
    // Takes the term, the year and the original day. Two terms fall in each month, so term 23 is
    // looked up under December, where 21 leads to 22.
    EXPECT_EQ(SolarTermExceptionUpdater::amendmentDayOfTerm(23, 2030, 21), 22);

    // A later run starts from the cached file.
    const std::string cached = fileText();
    // The new world starts without a cache file, which the day 3 below confirms. The text
    // therefore has to be read before this line.
    test::TestWorld nextRun;
    EXPECT_EQ(SolarTerm::getDayForTerm(2021, 2), 3);
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the next lookup.
    std::ofstream(SolarTermExceptionUpdater::exceptionFilePath(), std::ios::binary) << cached;
    EXPECT_EQ(SolarTerm::getDayForTerm(2021, 2), 4);
}

TEST_F(SolarTermExceptionDownload, BadRepliesKeepTheOldList)
{
    m_peer.route(kPath, test::FakeReply::json(R"({"2021":{"2":{"3":4}}})"));
    SolarTermExceptionUpdater::updateSolarTermException();
    const std::string stored = fileText();
    // The loop below proves something only if the good list is in force, so the test stops here
    // otherwise.
    ASSERT_EQ(SolarTerm::getDayForTerm(2021, 2), 4);

    struct Case {
        const char* name;
        test::FakeReply reply;
    };
    // The list sent with status 500 is well formed and names day 5, so accepting it would show as
    // 5 instead of 4.
    const Case cases[] = {
        { "not JSON", test::FakeReply::text("<html>busy</html>", "text/html") },
        { "empty body", test::FakeReply::text("") },
        { "a JSON array", test::FakeReply::json("[1,2,3]") },
        { "a JSON text", test::FakeReply::json(R"("2021")") },
        { "a year that is no number", test::FakeReply::json(R"({"abc":{"2":{"3":4}}})") },
        { "a month out of range", test::FakeReply::json(R"({"2021":{"13":{"3":4}}})") },
        { "a day of 0", test::FakeReply::json(R"({"2021":{"2":{"3":0}}})") },
        { "a day of 32", test::FakeReply::json(R"({"2021":{"2":{"3":32}}})") },
        { "a fractional day", test::FakeReply::json(R"({"2021":{"2":{"3":4.5}}})") },
        { "a null day", test::FakeReply::json(R"({"2021":{"2":{"3":null}}})") },
        { "a text day that is no number", test::FakeReply::json(R"({"2021":{"2":{"3":"x"}}})") },
        { "a month that is no object", test::FakeReply::json(R"({"2021":{"2":5}})") },
        { "a good list with a server error", test::FakeReply::json(R"({"2021":{"2":{"3":5}}})", 500) },
        { "a dropped connection", test::FakeReply::dropped() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_peer.route(kPath, c.reply);
        SolarTermExceptionUpdater::updateSolarTermException();
        EXPECT_EQ(SolarTerm::getDayForTerm(2021, 2), 4);
        // Comparing the bytes also catches a rewritten file that happens to give the same day.
        EXPECT_EQ(fileText(), stored);
    }
}

TEST_F(SolarTermExceptionDownload, NoListUntilAGoodReply)
{
    // Valid JSON, but an array and not an object, so nothing may be stored.
    m_peer.route(kPath, test::FakeReply::json("[]"));
    SolarTermExceptionUpdater::updateSolarTermException();
    EXPECT_FALSE(SolarTermExceptionUpdater::isExceptionExists());
    EXPECT_FALSE(SolarTermExceptionUpdater::loadExceptionDictionary());

    m_peer.route(kPath, test::FakeReply::json(R"({"2021":{"2":{"3":"4"}}})"));
    SolarTermExceptionUpdater::updateSolarTermException();
    const auto list = SolarTermExceptionUpdater::loadExceptionDictionary();
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)["2021"]["2"]["3"].stringValue(), "4");
    EXPECT_EQ(SolarTerm::getDayForTerm(2021, 2), 4);
}

}
}
