#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace daymark {

// A seven-day forecast read from the weather site's page of one city (the
// user-defaults "weather_city_code", else "beijing/Beijing"), one
// dictionary per day keyed "yyyy-MM-dd" beside "date", the moment of the
// fetch; kept for a day in Documents/weather.xml. Fetching blocks for up
// to 30 seconds: for a worker thread.
class WeatherManager {
public:
    static constexpr const char* kCityCodeKey = "weather_city_code";
    static constexpr const char* kDefaultCityCode = "beijing/Beijing";
    static constexpr const char* kFileName = "weather.xml";
    static constexpr double kTimeout = 30;
    static constexpr double kLifetime = 86400;
    static constexpr int kDays = 7;

    // Whether a weather site is configured at all: without one nothing is
    // requested.
    static bool hasHost();
    // The page address of the stored city.
    static std::string pageURL();

    // With fetch: the page's forecast, or nothing when the request, the
    // decoding or the table failed. Without: "date" and seven empty days.
    std::optional<ValueDictionary> getData(bool fetch);
    // Fetches and stores; true when a forecast was written.
    bool updateWeatherData();
    // The stored forecast when it is at most a day old.
    std::optional<ValueDictionary> loadWeatherData();

    // The forecast table of a page (UTF-8) read into day entries, days in
    // column order; a page without the table gives nothing.
    static std::optional<ValueArray> parseDays(std::string_view page);
    // "%04d-%02d-%02d" of a moment plus whole days, in the local zone.
    static std::string dayKey(NSDate date, int plusDays);
};

}
