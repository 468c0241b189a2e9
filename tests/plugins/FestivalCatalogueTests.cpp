/*
 * Checks how a catalogue reply becomes FestivalCategory entries and what the request for it
 * carries. The fixture starts a local peer and names it as the download host, so
 * listAllAvailableFestivals asks that peer; a test sets its route before the call. The
 * refused-server test builds its own world, because it needs a host that has stopped listening.
 * The key map test compares a plain dictionary and needs no server.
 */
#include "Library/CalendarLib/FestivalRecords.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ServerHosts.h"
#include "plugins/festival/FestivalFactory.h"
#include "tests/fakes/FakePeer.h"
#include "tests/plugins/PluginServerFixture.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace daymark {
namespace {

using namespace test;

class FestivalCatalogueTest : public WorldTest {
protected:
    // Declared before downloadHost, whose initializer reads peer.host(). Members go in reverse
    // order, so the host override ends before the peer does.
    StartedPeer peer;
    ScopedServerHost downloadHost { ServerHosts::download, peer.host() };
};

// The five catalogue fields of an entry, "-" for an empty one.
std::vector<std::string> fieldsOf(const FestivalCategory& pack)
{
    std::vector<std::string> fields;
    // This order is the column order of the entries in the case table below; changing one means
    // changing the other.
    for (const auto* field : { &pack.name, &pack.databaseName, &pack.url, &pack.version, &pack.label })
        fields.push_back(field->value_or("-"));
    return fields;
}

TEST_F(FestivalCatalogueTest, RepliesGiveTheirEntriesByTheExactKeys)
{
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::vector<std::string>> entries;
    };
    // The last key has to stay "lable": keyMap ties that spelling to the label field, and a case
    // below shows that "label" leaves the field empty.
    const std::string full
        = R"({"name":"港澳节日","db":"hk.sqlite","dburl":"http://d/hk.sqlite","version":"1.2","lable":"港澳"})";
    // In the case with files outside Caches only the full entry survives: "../", a subfolder, the
    // name calDaymark.db and a missing db each drop their entry. In the object case full.substr(1)
    // cuts the opening brace and "{" puts it back, so the body is the bare entry with no array
    // around it.
    const std::vector<Case> cases = {
        { "empty array", "[]", {} },
        { "all five keys", "[" + full + "]", { { "港澳节日", "hk.sqlite", "http://d/hk.sqlite", "1.2", "港澳" } } },
        { "label is not the catalogue's key", R"([{"name":"a","db":"a.sqlite","label":"x","extra":1}])",
            { { "a", "a.sqlite", "-", "-", "-" } } },
        { "keys are matched with their case", R"([{"Name":"a","db":"a.sqlite"}])",
            { { "-", "a.sqlite", "-", "-", "-" } } },
        { "a version given as a number", R"([{"db":"a.sqlite","version":3}])", { { "-", "a.sqlite", "-", "3", "-" } } },
        { "a pack file outside Caches is left out",
            R"([{"name":"bad","db":"../calDaymark.sqlite"},)" + full
                + R"(,{"name":"dir","db":"sub/a.sqlite"},{"name":"other","db":"calDaymark.db"},{"name":"none"}])",
            { { "港澳节日", "hk.sqlite", "http://d/hk.sqlite", "1.2", "港澳" } } },
        { "an object instead of an array", "{" + full.substr(1), {} },
        { "an array of texts", R"(["a.sqlite"])", {} },
        { "not JSON", "<html>busy</html>", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Routed anew on each pass, so the next request is answered with this case's body.
        peer.route(FestivalFactory::kCataloguePath, FakeReply::json(c.body));
        std::vector<std::vector<std::string>> entries;
        for (const auto& pack : FestivalFactory::listAllAvailableFestivals()) {
            entries.push_back(fieldsOf(*pack));
            // An offered pack has no row in the registry yet, hence ID 0 and no place in the
            // calendar.
            EXPECT_EQ(pack->ID, 0);
            EXPECT_FALSE(pack->showInCalendar);
        }
        EXPECT_EQ(entries, c.entries);
    }
}

TEST_F(FestivalCatalogueTest, TheRequestCarriesNoIdentityAndLogsEachKey)
{
    peer.route(FestivalFactory::kCataloguePath, FakeReply::json(R"([{"db":"a.sqlite","lable":"x"}])"));
    // The capture has to exist before the request, since the keys are logged while the reply is
    // parsed.
    LogCapture log;
    ASSERT_EQ(FestivalFactory::listAllAvailableFestivals().size(), 1u);
    const auto requests = peer.requestsTo(FestivalFactory::kCataloguePath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_FALSE(requests[0].header("User-Agent"));
    EXPECT_FALSE(requests[0].header("Authorization"));
    EXPECT_TRUE(log.contains("key : db"));
    EXPECT_TRUE(log.contains("key : lable"));
}

TEST(FestivalCatalogueRefusedTest, AServerThatIsNotThereGivesNoEntries)
{
    TestWorld world;
    std::string host;
    {
        // The peer lives just long enough to give a real address. It is gone at the closing brace,
        // so the call below meets a host where nothing answers.
        StartedPeer gone;
        host = gone.host();
    }
    ScopedServerHost downloadHost { ServerHosts::download, host };
    EXPECT_TRUE(FestivalFactory::listAllAvailableFestivals().empty());
}

TEST(FestivalKeyMapTest, MapsTheFiveCatalogueKeys)
{
    // The whole dictionary is compared, so an added key fails the test just as a missing one does.
    const ValueDictionary expected {
        { "name", Value("name") },
        { "db", Value("databaseName") },
        { "dburl", Value("url") },
        { "version", Value("version") },
        { "lable", Value("label") },
    };
    EXPECT_EQ(FestivalFactory::keyMap(), expected);
}

}
}
