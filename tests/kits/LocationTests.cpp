/*
 * Checks that reverse geocoding and the location manager answer through their delegates on a later
 * turn of the run loop. A Listener collects places, fixes and error codes. Each test starts a
 * request, runs the loop until idle and compares what was collected. The manager's answers come
 * from the world's LocationProvider, first one that reads the user defaults and then a scripted
 * one.
 */
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/Location.h"
#include "tests/support/TestWorld.h"

#include <string>
#include <vector>

namespace daymark {
namespace {

// Serves both delegate interfaces and puts the errors of both into one list, in order of arrival.
// It is passed by plain pointer, so the tests declare it before the geocoder or manager that calls
// it, and it is destroyed after them.
struct Listener : CLLocationManagerDelegate, MKReverseGeocoderDelegate {
    std::vector<CLLocation> fixes;
    std::vector<int> errors;
    std::vector<std::string> localities;
    void locationManager(CLLocationManager&, const CLLocation& location, const std::optional<CLLocation>&) override
    {
        fixes.push_back(location);
    }
    void locationManager(CLLocationManager&, const NSError& error) override { errors.push_back(error.code()); }
    void reverseGeocoder(MKReverseGeocoder&, const MKPlacemark& placemark) override
    {
        localities.push_back(placemark.locality);
    }
    void reverseGeocoder(MKReverseGeocoder&, const NSError& error) override { errors.push_back(error.code()); }
};

class LocationTest : public test::WorldTest { };

TEST_F(LocationTest, ReverseGeocodingNamesTheNearestCity)
{
    struct Case {
        std::string name;
        CLLocationCoordinate2D coordinate;
        std::string locality;  // empty: fails with "location unknown"
    };
    const std::vector<Case> cases {
        { "Beijing's centre", { 39.9042, 116.4074 }, "北京" },
        { "Beijing's north-west", { 40.00, 116.30 }, "北京" },
        { "Shanghai", { 31.23, 121.47 }, "上海" },
        { "Guangzhou rather than Foshan", { 23.13, 113.27 }, "广州" },
        { "Shenzhen", { 22.54, 114.06 }, "深圳" },
        { "the open sea", { 30.0, 140.0 }, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Listener listener;
        MKReverseGeocoder geocoder(c.coordinate);
        geocoder.setDelegate(&listener);
        geocoder.start();
        EXPECT_TRUE(listener.localities.empty()) << "answers come on a later turn";
        RunLoop::main().runUntilIdle();
        // Exactly one of the two lists is filled for each case: a city with no error, or one
        // "location unknown" with no city.
        EXPECT_EQ(listener.localities, c.locality.empty() ? std::vector<std::string> {} : std::vector { c.locality });
        EXPECT_EQ(listener.errors, c.locality.empty() ? std::vector { int(kCLErrorLocationUnknown) } : std::vector<int> {});
    }
    // The cases above touch only a few cities, so a table cut down to those would still pass them;
    // this asks for a fuller one.
    EXPECT_GE(world().service<CityTable>().cities().size(), 50u);
}

TEST_F(LocationTest, TheManagerReportsTheSettingsFixOrLocationUnknown)
{
    Listener listener;
    CLLocationManager manager;
    manager.setDelegate(&listener);
    manager.setDesiredAccuracy(kCLLocationAccuracyHundredMeters);
    manager.startUpdatingLocation();
    RunLoop::main().runUntilIdle();
    // No coordinates are in the defaults yet, so the first request ends in an error.
    EXPECT_EQ(listener.errors, std::vector { int(kCLErrorLocationUnknown) });

    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setDouble(31.23, LocationProvider::latitudeKey);
    defaults.setDouble(121.47, LocationProvider::longitudeKey);
    // The same manager is started again and sees the new defaults. One start gives one fix, as the
    // count below requires.
    manager.startUpdatingLocation();
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(listener.fixes.size(), 1u);
    EXPECT_EQ(listener.fixes[0].coordinate, (CLLocationCoordinate2D { 31.23, 121.47 }));
    EXPECT_GE(listener.fixes[0].horizontalAccuracy, 0);
    EXPECT_LE(listener.fixes[0].horizontalAccuracy, manager.desiredAccuracy());
    // Exact equality works only while the clock stands still between the fix and this comparison.
    EXPECT_EQ(listener.fixes[0].timestamp, NSDate::date());

    manager.startUpdatingLocation();
    // Stops before the loop has turned, so the answer still pending must be dropped.
    manager.stopUpdatingLocation();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(listener.fixes.size(), 1u) << "nothing after stop";

    auto scripted = std::make_shared<ScriptedLocationProvider>();
    scripted->push(NSError(kCLErrorDomain, kCLErrorDenied, "denied"));
    // Replaces the provider while the manager already exists; its next start must use the new one.
    world().setService<LocationProvider>(scripted);
    {
        // Destroyed with its request still pending. The loop runs only afterwards, and nothing may
        // be delivered on its behalf.
        CLLocationManager gone;
        gone.setDelegate(&listener);
        gone.startUpdatingLocation();
    }
    manager.startUpdatingLocation();
    RunLoop::main().runUntilIdle();
    // The first code is left from the start of the test, so the scripted refusal has arrived just
    // once.
    EXPECT_EQ(listener.errors, (std::vector { int(kCLErrorLocationUnknown), int(kCLErrorDenied) }))
        << "one answer, none from the manager that went";
}

}
}
