/*
 * Checks how LocationManager turns a position fix into a stored city, when it gives a request up,
 * and how it fetches its province list. LocatorTest scripts the fixes and the geocoder's answer,
 * starts a request, runs the main loop and reads the result from the user defaults and the number
 * of refreshCityTitle posts. ProvinceLoadTest has a worker thread fetch the list from a fake peer
 * and then looks at whether locating followed. Answers have to be in place before the request
 * starts, and a delegate still set on the location manager is the sign of an open request.
 */
#include "feeds/LocationManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/World.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

// The name is made from the id, 5 giving "p5"; the tests tell provinces apart by id alone.
ProvinceItem province(std::int32_t id, std::vector<CityItem> cities)
{
    ProvinceItem item;
    item.provinceId = id;
    item.name = "p" + std::to_string(id);
    item.citiesAry = std::move(cities);
    return item;
}

CityItem city(std::int32_t id, std::string name, std::string pinyin)
{
    CityItem item;
    item.cityId = id;
    item.name = std::move(name);
    item.pinyin = std::move(pinyin);
    return item;
}

// Accuracy is a radius in metres and age counts back from now: fix(30, 6) is good to 30 m and was
// taken six seconds ago. The coordinate is the same for every fix, because the city comes from the
// locality set with answer().
CLLocation fix(double accuracy, double ageSeconds)
{
    CLLocation location;
    location.coordinate = { 39.9, 116.4 };
    location.horizontalAccuracy = accuracy;
    location.timestamp = NSDate::date().dateByAddingTimeInterval(-ageSeconds);
    return location;
}

// The city list: 北京 (beijing) in province 1, a 朝阳 in provinces 5 and 6.
class LocatorTest : public test::WorldTest {
protected:
    // The list is set by hand, so matching needs no server. 朝阳 appears twice on purpose, to show
    // which of two equal names is taken.
    LocatorTest()
    {
        world().setService<LocationProvider>(m_fixes);
        manager().setProvinceArray({ province(1, { city(2, "北京", "beijing") }),
            province(5, { city(50, "朝阳", "chaoyang") }), province(6, { city(60, "朝阳", "chaoyang") }) });
        NSNotificationCenter::defaultCenter().addObserver(
            this, "refreshCityTitle", [this](const NSNotification&) { ++m_posts; });
    }
    // The observer's lambda captures this, so it has to be removed before the fixture is gone.
    ~LocatorTest() override { NSNotificationCenter::defaultCenter().removeObserver(this); }

    LocationManager& manager() { return LocationManager::defaultManager(); }
    // Puts in a new geocoder with this locality, so it has to be called before the request that
    // should see it.
    void answer(std::string locality)
    {
        MKPlacemark placemark;
        placemark.locality = std::move(locality);
        world().setService<Geocoder>(std::make_shared<FixedGeocoder>(placemark));
    }
    std::optional<std::string> storedCity() const
    {
        return NSUserDefaults::standardUserDefaults().stringForKey("selected_city_name");
    }

    std::shared_ptr<ScriptedLocationProvider> m_fixes = std::make_shared<ScriptedLocationProvider>();
    int m_posts { 0 };
};

TEST_F(LocatorTest, MatchesTheLocalityAndStoresTheFirstCity)
{
    struct Case {
        const char* name;
        const char* locality;
        std::optional<std::string> city;
        std::int64_t cityId;
        std::int64_t provinceId;
    };
    // integerForKey gives 0 for a missing key, hence the zeros where nothing matches. 朝阳 is city
    // 50 in province 5 and city 60 in province 6; the first in list order is stored, so 50 and 5
    // are expected.
    const Case cases[] = {
        { "the city word is dropped", "北京市", "北京", 2, 1 },
        { "Latin letters match the pinyin", "Beijing", "北京", 2, 1 },
        { "the earlier province wins", "朝阳", "朝阳", 50, 5 },
        { "no such city", "上海市", std::nullopt, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The defaults last from case to case. Without clearing them, 上海市, which stores nothing,
        // would still find the 朝阳 of the case before it.
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        for (const char* key : { "selected_city_name", "selected_city_id", "selected_province_id" })
            defaults.removeObjectForKey(key);
        m_posts = 0;
        answer(c.locality);
        m_fixes->push(fix(30, 1));
        manager().startLocate();
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(storedCity(), c.city);
        EXPECT_EQ(defaults.integerForKey("selected_city_id"), c.cityId);
        EXPECT_EQ(defaults.integerForKey("selected_province_id"), c.provinceId);
        EXPECT_EQ(m_posts, c.city ? 1 : 0);
    }
}

TEST_F(LocatorTest, WithoutTheServersListThePackagesCitiesMatch)
{
    // A failed fetch leaves an empty list; the wheels then show the
    // package's cities, and the located city is one of them.
    manager().setProvinceArray({});
    // 上海 is not in the list the fixture set, so a match can only come from the package's cities.
    answer("上海市");
    m_fixes->push(fix(30, 1));
    manager().startLocate();
    RunLoop::main().runUntilIdle();
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    EXPECT_EQ(storedCity(), "上海");
    EXPECT_EQ(defaults.integerForKey("selected_city_id"), 3);
    EXPECT_EQ(defaults.integerForKey("selected_province_id"), 3);
    EXPECT_EQ(m_posts, 1);
}

TEST_F(LocatorTest, IgnoresPoorAndStaleFixesUntilTheTimeOut)
{
    struct Case {
        const char* name;
        CLLocation location;
    };
    // Each fix fails in one respect alone: the first is new but too wide, the second narrow enough
    // but too old. The cases above show that 30 m and one second pass.
    const Case cases[] = {
        { "150 m", fix(150, 0) },
        { "six seconds old", fix(30, 6) },
    };
    answer("北京");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A provider for each case, so that nothing queued for one can answer the other.
        auto fixes = std::make_shared<ScriptedLocationProvider>();
        fixes->push(c.location);
        world().setService<LocationProvider>(fixes);
        manager().startLocate();
        RunLoop::main().runUntilIdle();
        // A fix that is passed over does not end the request: the delegate stays set until the ten
        // seconds are up, and then nothing has been stored or posted.
        EXPECT_EQ(manager().locationManager()->delegate(), &manager()) << "still waiting";
        RunLoop::main().advanceBy(10);
        EXPECT_EQ(manager().locationManager()->delegate(), nullptr) << "timed out";
        EXPECT_EQ(storedCity(), std::nullopt);
        EXPECT_EQ(m_posts, 0);
    }
}

TEST_F(LocatorTest, AnOldRequestsTimeOutDoesNotEndANewRequest)
{
    answer("北京");
    // Answers are used in the order they are queued, so this fix serves the first request and ends
    // it with a stored city.
    m_fixes->push(fix(30, 0));
    // For the second request: the position is not known yet, so it waits.
    m_fixes->push(NSError(kCLErrorDomain, kCLErrorLocationUnknown, "unknown"));
    manager().startLocate();
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(storedCity(), "北京");

    // The starts are at 0 s and 5 s. At 11 s the first request's ten seconds have passed but the
    // second has had only six, so it must still be waiting; at 15 s its own time is up.
    RunLoop::main().advanceBy(5);
    manager().startLocate();
    RunLoop::main().runUntilIdle();
    RunLoop::main().advanceBy(6);
    EXPECT_EQ(manager().locationManager()->delegate(), &manager()) << "11 s after the first start";
    RunLoop::main().advanceBy(4);
    EXPECT_EQ(manager().locationManager()->delegate(), nullptr) << "10 s after its own start";
}

TEST_F(LocatorTest, AnErrorOtherThanUnknownEndsTheRequest)
{
    // Denied is final, so the delegate goes without any step of the clock, whereas
    // kCLErrorLocationUnknown leaves a request waiting.
    m_fixes->push(NSError(kCLErrorDomain, kCLErrorDenied, "denied"));
    manager().startLocate();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(manager().locationManager()->delegate(), nullptr);
}

// The province list from a fake subscription server.
class ProvinceLoadTest : public test::WorldTest {
protected:
    ProvinceLoadTest()
    {
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value("77"), "userid");
        defaults.setObject(Value("0123456789abcdef0123456789abcdef"), "password");
        m_peer.route("/subscribe/listProvinces.do", test::FakeReply::json(R"([{"id":1,"name":"北京"}])"));
        // The city carries the id of the province above, and the first test below expects to find
        // it in that province's citiesAry.
        m_peer.route("/subscribe/listCities.do",
            test::FakeReply::json(R"([{"id":2,"name":"北京","pinyin":"beijing","sub_province_id":1,"sub_province":"北京"}])"));
        // The peer is started before its host is read; m_host is an optional so that the redirect
        // can be made after that.
        m_peer.start();
        m_host.emplace(ServerHosts::subscription, m_peer.host());
        world().setService<LocationProvider>(m_fixes);
    }
    // Joining waits for the fetch to end, and the main loop then runs whatever the worker left for
    // it, so the list and any locating have settled when this returns.
    void loadOnWorker()
    {
        LocationManager& manager = LocationManager::defaultManager();
        NSThread::detachNewThread([&manager] { manager.updateProvinceData(); }, "provinces");
        joinTrackedThreads();
        RunLoop::main().runUntilIdle();
    }

    std::shared_ptr<ScriptedLocationProvider> m_fixes = std::make_shared<ScriptedLocationProvider>();
    test::FakePeer m_peer;
    // Declared after m_peer, so the redirect ends while the peer still exists.
    std::optional<test::ScopedServerHost> m_host;
};

TEST_F(ProvinceLoadTest, WithAChosenCityLoadsOnceButDoesNotLocate)
{
    // The served list holds no 上海: a stored name is enough to prevent locating, whether or not the
    // list knows it.
    NSUserDefaults::standardUserDefaults().setObject(Value("上海"), "selected_city_name");
    loadOnWorker();
    // The second call finds the list already there, which is why the peer must have seen one
    // request and not two.
    loadOnWorker();
    LocationManager& manager = LocationManager::defaultManager();
    ASSERT_TRUE(manager.provinceArray().has_value());
    ASSERT_EQ(manager.provinceArray()->size(), 1u);
    ASSERT_EQ(manager.provinceArray()->front().citiesAry.size(), 1u);
    EXPECT_EQ(manager.provinceArray()->front().citiesAry.front().pinyin, "beijing");
    EXPECT_EQ(m_peer.requestsTo("/subscribe/listProvinces.do").size(), 1u);
    EXPECT_EQ(manager.locationManager(), nullptr);
}

TEST_F(ProvinceLoadTest, WithoutAChosenCityLocates)
{
    // An answer that stores no city and leaves the request open, so the test depends only on
    // locating having started.
    m_fixes->push(NSError(kCLErrorDomain, kCLErrorLocationUnknown, "unknown"));
    loadOnWorker();
    LocationManager& manager = LocationManager::defaultManager();
    ASSERT_TRUE(manager.provinceArray().has_value());
    EXPECT_NE(manager.locationManager(), nullptr);
}

}
}
