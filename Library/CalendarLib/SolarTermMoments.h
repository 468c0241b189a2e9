#pragma once

#include <array>
#include <cstdint>

namespace daymark {

// The moments of the 24 solar terms of the Gregorian years 1900-2100,
// computed at build time by tools/make_solar_terms from the Sun's apparent
// longitude: for year y and term n (0 = 小寒 ... 23 = 冬至) the entry
// (y - kFirstYear) * 24 + n holds the whole minutes from 1900-01-01 00:00
// UTC to the moment, rounded down.
struct SolarTermMoments {
    static constexpr int kFirstYear = 1900;
    static constexpr int kLastYear = 2100;
    static constexpr std::size_t kCount = static_cast<std::size_t>(kLastYear - kFirstYear + 1) * 24;

    static const std::array<std::int32_t, kCount> kMinutes;
};

}
