/*
 * Finds the user's city and stores it as the selected one. updateProvinceData fetches the province
 * list on the calling thread, publishes it on the main thread and starts locating there if no city
 * name is stored. An accurate enough fix goes to a reverse geocoder, whose locality is matched
 * against the list; a match writes city name, city id and province id to the user defaults and
 * posts a notification. Queued closures reach the manager through a weak handle, so they may
 * outlive it.
 */
#include "feeds/LocationManager.h"

#include "feeds/FeedManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/World.h"

#include <algorithm>
#include <cctype>

namespace daymark {

namespace {

// Removes each occurrence, so "北京市" becomes "北京" and can equal a listed name.
std::string withoutCityWord(std::string text)
{
    static const std::string city = "市";
    for (auto at = text.find(city); at != std::string::npos; at = text.find(city, at))
        text.erase(at, city.size());
    return text;
}

std::string lowerAscii(std::string text)
{
    // The unsigned char parameter matters: UTF-8 bytes above 127 may be negative as plain char,
    // which std::tolower must not be given.
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}

LocationManager::LocationManager(World&) : m_alive(std::make_shared<LocationManager*>(this)) { }

LocationManager::~LocationManager()
{
    *m_alive = nullptr;
    if (m_locationManager)
        m_locationManager->setDelegate(nullptr);
    if (m_reverseGeocoder)
        m_reverseGeocoder->setDelegate(nullptr);
}

LocationManager& LocationManager::defaultManager()
{
    return World::current().service<LocationManager>();
}

void LocationManager::updateProvinceData()
{
    {
        // The lock covers only the flag, so a second caller returns at once, possibly before the
        // list has arrived, instead of waiting for the fetch.
        std::lock_guard lock(m_fetchMutex);
        if (m_fetchStarted)
            return;
        m_fetchStarted = true;
    }
    std::vector<ProvinceItem> provinces = FeedManager::listProvinces();
    // Published on the main thread, which alone reads the list; the worker
    // does not wait for it, so a closing world that joins its threads on
    // the main thread cannot wait on a worker that waits on it.
    std::weak_ptr<LocationManager*> weak = m_alive;
    performOnMainThread(
        [weak, provinces = std::move(provinces)]() mutable {
            auto alive = weak.lock();
            if (!alive || !*alive)
                return;
            LocationManager& self = **alive;
            if (!self.m_provinceArray)
                self.m_provinceArray = std::move(provinces);
            if (!NSUserDefaults::standardUserDefaults().stringForKey(selectedCityNameKey))
                self.startLocate();
        },
        false);
}

void LocationManager::startLocate()
{
    if (m_locationManager)
        m_locationManager->setDelegate(nullptr);
    m_locationManager = std::make_unique<CLLocationManager>();
    m_locationManager->setDelegate(this);
    m_locationManager->setDesiredAccuracy(kCLLocationAccuracyHundredMeters);
    m_locationManager->startUpdatingLocation();
    // A timer left from an earlier start would otherwise cut this attempt short.
    cancelTimeOut();
    std::weak_ptr<LocationManager*> weak = m_alive;
    m_timeOut = RunLoop::main().addTimer(timeOut, false, [weak] {
        if (auto alive = weak.lock(); alive && *alive) {
            (*alive)->m_timeOut.reset();
            (*alive)->stopUpdatingLocation("Time out");
        }
    });
}

void LocationManager::stopUpdatingLocation(const std::string&)
{
    if (!m_locationManager)
        return;
    // The service object is kept, because this also runs inside its own delegate callbacks.
    m_locationManager->stopUpdatingLocation();
    m_locationManager->setDelegate(nullptr);
}

void LocationManager::cancelTimeOut()
{
    if (m_timeOut)
        RunLoop::main().invalidateTimer(*m_timeOut);
    m_timeOut.reset();
}

void LocationManager::locationManager(
    CLLocationManager& manager, const CLLocation& location, const std::optional<CLLocation>&)
{
    // Times in the past are negative, so a fix 10 seconds old gives -10. A negative accuracy marks
    // an invalid position.
    if (location.timestamp.timeIntervalSinceNow() < -staleFix || location.horizontalAccuracy < 0)
        return;
    // Accuracy is a radius in metres: with 100 desired, a fix of 65 is taken, while one of 500 is
    // skipped and updates go on.
    if (location.horizontalAccuracy > manager.desiredAccuracy())
        return;
    stopUpdatingLocation("Acquired Location");
    cancelTimeOut();
    // Detached first, so that an earlier lookup cannot report its place here any more.
    if (m_reverseGeocoder)
        m_reverseGeocoder->setDelegate(nullptr);
    m_reverseGeocoder = std::make_unique<MKReverseGeocoder>(location.coordinate);
    m_reverseGeocoder->setDelegate(this);
    m_reverseGeocoder->start();
}

void LocationManager::locationManager(CLLocationManager&, const NSError& error)
{
    // The position is not known yet: the service goes on trying.
    if (error.code() == kCLErrorLocationUnknown)
        return;
    stopUpdatingLocation(NSLocalizedString("Error", ""));
    cancelTimeOut();
}

std::optional<std::pair<CityItem, std::int32_t>> LocationManager::matchCity(
    const std::vector<ProvinceItem>& provinces, const std::string& locality)
{
    const std::string name = withoutCityWord(locality);
    const std::string lower = lowerAscii(name);
    // A locality of just "市" is empty by now and must not match a city whose pinyin is empty.
    if (name.empty())
        return std::nullopt;
    for (const ProvinceItem& province : provinces) {
        for (const CityItem& city : province.citiesAry) {
            // "Beijing" is compared as "beijing" with the pinyin; the first match in list order
            // wins.
            if (city.name == name || city.pinyin == lower)
                return std::make_pair(city, province.provinceId);
        }
    }
    return std::nullopt;
}

void LocationManager::reverseGeocoder(MKReverseGeocoder&, const MKPlacemark& placemark)
{
    // Without the server's list the package's cities are matched, the
    // same the city wheels then show.
    const std::vector<ProvinceItem> provinces = m_provinceArray && !m_provinceArray->empty()
        ? *m_provinceArray
        : FeedManager::packagedProvinces();
    auto match = matchCity(provinces, placemark.locality);
    if (!match)
        return;
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value(match->first.name), selectedCityNameKey);
    defaults.setInteger(match->first.cityId, selectedCityIdKey);
    defaults.setInteger(match->second, selectedProvinceIdKey);
    defaults.synchronize();
    // Posted after all three values are stored, so observers read a consistent city.
    NSNotificationCenter::defaultCenter().postNotificationName(refreshCityTitleNotification, nullptr);
}

// A failed lookup leaves the stored city unchanged and posts nothing.
void LocationManager::reverseGeocoder(MKReverseGeocoder&, const NSError&) { }

}
