#pragma once

#include "platform/foundation/HttpError.h"
#include "platform/foundation/NSDate.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace daymark {

class World;

// Location: a position fix from the world's LocationProvider (by default
// the user-defaults settings "location_latitude" and "location_longitude",
// or no fix at all), and a reverse geocoder that names the city from the
// package's table of Chinese city centres ("cities.json").

struct CLLocationCoordinate2D {
    double latitude { 0 };
    double longitude { 0 };
    bool operator==(const CLLocationCoordinate2D&) const = default;
};

class CLLocation {
public:
    CLLocationCoordinate2D coordinate;
    double horizontalAccuracy { -1 };  // metres; negative: invalid
    NSDate timestamp;
};

inline constexpr const char* kCLErrorDomain = "kCLErrorDomain";
enum CLError { kCLErrorLocationUnknown = 0, kCLErrorDenied = 1 };
inline constexpr double kCLLocationAccuracyHundredMeters = 100;

// Where fixes come from. The default answers from the settings with an
// accuracy of 10 m and the time of asking; without both settings it has
// no fix (kCLErrorLocationUnknown).
class LocationProvider {
public:
    static constexpr const char* latitudeKey = "location_latitude";
    static constexpr const char* longitudeKey = "location_longitude";
    using Fix = std::variant<CLLocation, NSError>;

    LocationProvider() = default;
    virtual ~LocationProvider() = default;
    virtual Fix currentFix();
    // Whether fixes can come at all: the default needs both settings.
    virtual bool hasSource();
};

// Hands out prepared fixes and errors in order, the last one again when
// the script runs out (tests).
class ScriptedLocationProvider final : public LocationProvider {
public:
    void push(Fix fix);
    Fix currentFix() override;
    bool hasSource() override { return true; }

private:
    std::mutex m_mutex;
    std::deque<Fix> m_fixes;
};

class CLLocationManager;

class CLLocationManagerDelegate {
public:
    virtual ~CLLocationManagerDelegate() = default;
    virtual void locationManager(CLLocationManager&, const CLLocation& /*didUpdateToLocation*/,
        const std::optional<CLLocation>& /*fromLocation*/) { }
    virtual void locationManager(CLLocationManager&, const NSError& /*didFailWithError*/) { }
};

// Answers on the main run loop after startUpdatingLocation, once per
// start; nothing arrives after stopUpdatingLocation or destruction.
class CLLocationManager {
public:
    CLLocationManager();
    ~CLLocationManager();
    CLLocationManager(const CLLocationManager&) = delete;
    CLLocationManager& operator=(const CLLocationManager&) = delete;

    // Whether the world has a source of positions at all.
    static bool locationServicesEnabled();

    CLLocationManagerDelegate* delegate() const { return m_delegate; }
    void setDelegate(CLLocationManagerDelegate* delegate) { m_delegate = delegate; }
    double desiredAccuracy() const { return m_desiredAccuracy; }
    void setDesiredAccuracy(double metres) { m_desiredAccuracy = metres; }
    const std::optional<CLLocation>& location() const { return m_location; }

    void startUpdatingLocation();
    void stopUpdatingLocation();

private:
    struct Alive {
        CLLocationManager* manager;
        std::uint64_t generation { 0 };
    };
    CLLocationManagerDelegate* m_delegate { nullptr };
    double m_desiredAccuracy { 0 };
    std::optional<CLLocation> m_location;
    std::shared_ptr<Alive> m_alive;
};

struct MKPlacemark {
    CLLocationCoordinate2D coordinate;
    std::string locality;            // the city, "北京"
    std::string administrativeArea;  // the province, "北京" or "广东"
    std::string country { "中国" };
    std::string countryCode { "CN" };
};

// The package's city table. The ids are those of the feeds' city wheels
// when the subscription server gives no list of its own.
struct CityEntry {
    std::string name;
    std::string pinyin;
    std::string province;
    CLLocationCoordinate2D coordinate;
    std::int32_t id { 0 };
    std::int32_t provinceId { 0 };
};

class CityTable {
public:
    explicit CityTable(World& world);
    const std::vector<CityEntry>& cities() const { return m_cities; }
    // The nearest city centre within maxKilometres, if any.
    const CityEntry* nearest(CLLocationCoordinate2D coordinate, double maxKilometres) const;
    static double distanceInKilometres(CLLocationCoordinate2D a, CLLocationCoordinate2D b);

private:
    std::vector<CityEntry> m_cities;
};

// Turns a coordinate into a placemark. The default names the nearest city
// of the table within 150 km (a city's area reaches that far); tests may
// install a FixedGeocoder.
class Geocoder {
public:
    static constexpr double reachKilometres = 150;
    explicit Geocoder(World& world) : m_world(&world) { }
    virtual ~Geocoder() = default;
    virtual std::optional<MKPlacemark> placemarkForCoordinate(CLLocationCoordinate2D coordinate);

protected:
    Geocoder() = default;

private:
    World* m_world { nullptr };
};

class FixedGeocoder final : public Geocoder {
public:
    explicit FixedGeocoder(std::optional<MKPlacemark> answer) : m_answer(std::move(answer)) { }
    std::optional<MKPlacemark> placemarkForCoordinate(CLLocationCoordinate2D) override { return m_answer; }

private:
    std::optional<MKPlacemark> m_answer;
};

class MKReverseGeocoder;

class MKReverseGeocoderDelegate {
public:
    virtual ~MKReverseGeocoderDelegate() = default;
    virtual void reverseGeocoder(MKReverseGeocoder&, const MKPlacemark& /*didFindPlacemark*/) { }
    virtual void reverseGeocoder(MKReverseGeocoder&, const NSError& /*didFailWithError*/) { }
};

// Answers on the main run loop after start; nothing after cancel or
// destruction. A coordinate far from every city fails with
// kCLErrorLocationUnknown.
class MKReverseGeocoder {
public:
    explicit MKReverseGeocoder(CLLocationCoordinate2D coordinate);  // initWithCoordinate
    ~MKReverseGeocoder();
    MKReverseGeocoder(const MKReverseGeocoder&) = delete;
    MKReverseGeocoder& operator=(const MKReverseGeocoder&) = delete;

    MKReverseGeocoderDelegate* delegate() const { return m_delegate; }
    void setDelegate(MKReverseGeocoderDelegate* delegate) { m_delegate = delegate; }
    CLLocationCoordinate2D coordinate() const { return m_coordinate; }
    bool isQuerying() const { return m_querying; }
    void start();
    void cancel();

private:
    CLLocationCoordinate2D m_coordinate;
    MKReverseGeocoderDelegate* m_delegate { nullptr };
    bool m_querying { false };
    std::shared_ptr<MKReverseGeocoder*> m_alive;
};

}
