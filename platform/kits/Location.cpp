/*
 * Supplies the device's position and turns coordinates into place names without any network
 * service. A provider answers a fix from the user defaults or from a scripted queue, and
 * CLLocationManager passes it to its delegate on the main queue. MKReverseGeocoder answers in the
 * same deferred way, through Geocoder and the nearest city of a bundled table. Both check a shared
 * liveness block before they answer, so a request still queued when its object is destroyed comes
 * to nothing.
 */
#include "platform/kits/Location.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/World.h"

#include <cmath>
#include <numbers>

namespace daymark {

namespace {

NSError locationUnknown()
{
    return NSError(kCLErrorDomain, kCLErrorLocationUnknown, "The location is unknown.");
}

}

LocationProvider::Fix LocationProvider::currentFix()
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    Value latitude = defaults.objectForKey(latitudeKey);
    Value longitude = defaults.objectForKey(longitudeKey);
    // Both halves must be stored; a latitude alone is treated as no location.
    if (latitude.isNil() || longitude.isNil())
        return locationUnknown();
    CLLocation fix;
    fix.coordinate = { latitude.doubleValue(), longitude.doubleValue() };
    // The limits themselves are valid: latitude 90 passes, 91 is reported as unknown.
    if (std::abs(fix.coordinate.latitude) > 90 || std::abs(fix.coordinate.longitude) > 180)
        return locationUnknown();
    fix.horizontalAccuracy = 10;
    fix.timestamp = NSDate::date();
    return fix;
}

// Tests presence and not range, so currentFix may still answer an error when this is true.
bool LocationProvider::hasSource()
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    return !defaults.objectForKey(latitudeKey).isNil() && !defaults.objectForKey(longitudeKey).isNil();
}

bool CLLocationManager::locationServicesEnabled() { return World::current().service<LocationProvider>().hasSource(); }

void ScriptedLocationProvider::push(Fix fix)
{
    std::lock_guard lock(m_mutex);
    m_fixes.push_back(std::move(fix));
}

// Takes fixes in the order pushed but keeps the last one: after pushing A and B, the calls answer
// A, B, B and so on.
LocationProvider::Fix ScriptedLocationProvider::currentFix()
{
    std::lock_guard lock(m_mutex);
    if (m_fixes.empty())
        return locationUnknown();
    Fix fix = m_fixes.front();
    if (m_fixes.size() > 1)
        m_fixes.pop_front();
    return fix;
}

CLLocationManager::CLLocationManager()
    : m_alive(std::make_shared<Alive>(Alive { this }))
{
}

CLLocationManager::~CLLocationManager()
{
    // Requests still queued see the null pointer, or an expired weak reference, and return.
    m_alive->manager = nullptr;
}

// Delivers one fix, or one error, per start. The generation ties the queued request to this call:
// a start that makes it 1 followed by a stop that makes it 2 leaves the request outdated, and a
// second start replaces the first.
void CLLocationManager::startUpdatingLocation()
{
    std::uint64_t generation = ++m_alive->generation;
    std::weak_ptr<Alive> weak = m_alive;
    dispatchMainAsync([weak, generation] {
        auto alive = weak.lock();
        if (!alive || !alive->manager || alive->generation != generation)
            return;
        CLLocationManager& manager = *alive->manager;
        // Fetched before the delegate is checked, so a scripted fix is used up even when nobody is
        // there to receive it.
        auto fix = World::current().service<LocationProvider>().currentFix();
        if (!manager.m_delegate)
            return;
        if (auto* location = std::get_if<CLLocation>(&fix)) {
            // Saved before the new location overwrites it, because the delegate receives both.
            auto previous = manager.m_location;
            manager.m_location = *location;
            manager.m_delegate->locationManager(manager, *location, previous);
        } else {
            manager.m_delegate->locationManager(manager, std::get<NSError>(fix));
        }
    });
}

void CLLocationManager::stopUpdatingLocation()
{
    ++m_alive->generation;
}

CityTable::CityTable(World& world)
{
    auto path = NSBundle(world).pathForResource("cities", "json");
    auto text = path ? stringWithContentsOfFile(*path) : std::nullopt;
    auto json = text ? Value::fromJson(*text) : std::nullopt;
    // A missing or unreadable resource leaves the table empty, and every lookup then finds no
    // city.
    if (!json)
        return;
    const Value& list = (*json)["cities"];
    for (std::size_t i = 0; i < list.count(); ++i) {
        const Value& row = list[i];
        m_cities.push_back({ row["name"].stringValue(), row["pinyin"].stringValue(), row["province"].stringValue(),
            { row["latitude"].doubleValue(), row["longitude"].doubleValue() }, row["id"].intValue(),
            row["province_id"].intValue() });
    }
}

// The haversine formula on a sphere. One degree of latitude gives about 111.2 km. Longitudes 179
// and -179 differ by -358 degrees here, yet the squared sine makes that the same as 2 degrees, so
// the date line needs no special case.
double CityTable::distanceInKilometres(CLLocationCoordinate2D a, CLLocationCoordinate2D b)
{
    constexpr double radius = 6371.0;
    constexpr double toRadians = std::numbers::pi / 180;
    double dLat = (b.latitude - a.latitude) * toRadians;
    double dLon = (b.longitude - a.longitude) * toRadians;
    double h = std::sin(dLat / 2) * std::sin(dLat / 2)
        + std::cos(a.latitude * toRadians) * std::cos(b.latitude * toRadians) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Rounding can push the root just above 1 for opposite points, where asin would give NaN.
    return 2 * radius * std::asin(std::min(1.0, std::sqrt(h)));
}

const CityEntry* CityTable::nearest(CLLocationCoordinate2D coordinate, double maxKilometres) const
{
    const CityEntry* best = nullptr;
    double bestDistance = maxKilometres;
    for (const auto& city : m_cities) {
        double distance = distanceInKilometres(coordinate, city.coordinate);
        // The limit is the first distance to beat, so a city exactly at it counts; between equally
        // near cities the later row wins. The result points into the table and is valid as long as
        // the table is.
        if (distance <= bestDistance) {
            best = &city;
            bestDistance = distance;
        }
    }
    return best;
}

std::optional<MKPlacemark> Geocoder::placemarkForCoordinate(CLLocationCoordinate2D coordinate)
{
    World& world = m_world ? *m_world : World::current();
    const CityEntry* city = world.service<CityTable>().nearest(coordinate, reachKilometres);
    if (!city)
        return std::nullopt;
    MKPlacemark placemark;
    // Keeps the coordinate asked about, not that of the city found.
    placemark.coordinate = coordinate;
    placemark.locality = city->name;
    placemark.administrativeArea = city->province;
    return placemark;
}

MKReverseGeocoder::MKReverseGeocoder(CLLocationCoordinate2D coordinate)
    : m_coordinate(coordinate)
    , m_alive(std::make_shared<MKReverseGeocoder*>(this))
{
}

MKReverseGeocoder::~MKReverseGeocoder()
{
    *m_alive = nullptr;
}

// A start during a query is ignored. After cancel and a new start two requests are queued, but the
// first to run clears m_querying and the other returns, so there is one answer.
void MKReverseGeocoder::start()
{
    if (m_querying)
        return;
    m_querying = true;
    std::weak_ptr<MKReverseGeocoder*> weak = m_alive;
    dispatchMainAsync([weak] {
        auto alive = weak.lock();
        if (!alive || !*alive || !(*alive)->m_querying)
            return;
        MKReverseGeocoder& geocoder = **alive;
        // Cleared before the delegate is called, so that it can start the geocoder again from
        // inside its callback.
        geocoder.m_querying = false;
        auto placemark = World::current().service<Geocoder>().placemarkForCoordinate(geocoder.m_coordinate);
        if (!geocoder.m_delegate)
            return;
        if (placemark)
            geocoder.m_delegate->reverseGeocoder(geocoder, *placemark);
        else
            geocoder.m_delegate->reverseGeocoder(geocoder, locationUnknown());
    });
}

void MKReverseGeocoder::cancel()
{
    m_querying = false;
}

}
