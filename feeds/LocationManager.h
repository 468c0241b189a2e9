#pragma once

#include "feeds/FeedItem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/Location.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class World;

// What a screen that starts locating declares; the manager never calls it:
// results travel through the user defaults and "refreshCityTitle".
class locationDelegate {
public:
    virtual ~locationDelegate() = default;
    virtual void didFindLocation(const std::string& /*city*/) { }
    virtual void didFailedToLocate(const std::string& /*reason*/) { }
};

// The feeds' city: the subscription server's provinces with their cities,
// loaded once per world, and the user's city found from one location fix,
// its reverse-geocoded locality and the city list. A match is stored as
// "selected_city_name", "selected_city_id" and "selected_province_id" and
// announced with "refreshCityTitle".
class LocationManager : public CLLocationManagerDelegate, public MKReverseGeocoderDelegate {
public:
    static constexpr const char* refreshCityTitleNotification = "refreshCityTitle";
    static constexpr const char* selectedCityNameKey = "selected_city_name";
    static constexpr const char* selectedCityIdKey = "selected_city_id";
    static constexpr const char* selectedProvinceIdKey = "selected_province_id";
    static constexpr double timeOut = 10;
    static constexpr double staleFix = 5;

    explicit LocationManager(World& world);
    ~LocationManager() override;
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    static LocationManager& defaultManager();

    // On a worker thread: fetches the province list when none was ever
    // fetched (a failed fetch counts, as an empty list), then, when no city
    // is chosen, starts locating. The list is published on the main thread,
    // which is the only one that reads it; a second call while the first
    // is fetching does nothing.
    void updateProvinceData();
    // Main thread.
    void startLocate();
    void stopUpdatingLocation(const std::string& reason);

    // Main thread. None until loaded.
    const std::optional<std::vector<ProvinceItem>>& provinceArray() const { return m_provinceArray; }
    void setProvinceArray(std::vector<ProvinceItem> provinces) { m_provinceArray = std::move(provinces); }
    CLLocationManager* locationManager() const { return m_locationManager.get(); }
    MKReverseGeocoder* reverseGeocoder() const { return m_reverseGeocoder.get(); }
    locationDelegate* delegate() const { return m_delegate; }
    void setDelegate(locationDelegate* delegate) { m_delegate = delegate; }

    // Platform callbacks (main thread).
    void locationManager(CLLocationManager& manager, const CLLocation& location,
        const std::optional<CLLocation>& fromLocation) override;
    void locationManager(CLLocationManager& manager, const NSError& error) override;
    void reverseGeocoder(MKReverseGeocoder& geocoder, const MKPlacemark& placemark) override;
    void reverseGeocoder(MKReverseGeocoder& geocoder, const NSError& error) override;

    // The first city, province by province, whose name is the locality
    // without "市" or whose pinyin is that locality in lower case.
    static std::optional<std::pair<CityItem, std::int32_t>> matchCity(
        const std::vector<ProvinceItem>& provinces, const std::string& locality);

private:
    void cancelTimeOut();

    std::optional<std::vector<ProvinceItem>> m_provinceArray;
    std::unique_ptr<CLLocationManager> m_locationManager;
    std::unique_ptr<MKReverseGeocoder> m_reverseGeocoder;
    locationDelegate* m_delegate { nullptr };
    // Each request owns its time-out, so an older one cannot end a newer
    // request.
    std::optional<RunLoop::TimerId> m_timeOut;
    std::mutex m_fetchMutex;
    bool m_fetchStarted { false };
    std::shared_ptr<LocationManager*> m_alive;
};

}
