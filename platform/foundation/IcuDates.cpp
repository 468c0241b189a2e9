#include "platform/foundation/IcuDates.h"

#include "platform/foundation/SystemZones.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>

#include <cfloat>
#include <memory>
#include <unordered_map>

namespace daymark::icudates {

namespace {

// Zone names come from stored schedules and the server as well as from the
// device, so a cache is bounded: past its size it starts afresh.
template<class T>
class BoundedCache {
public:
    explicit BoundedCache(size_t limit) : m_limit(limit) { }

    T* find(const std::string& key)
    {
        auto it = m_entries.find(key);
        return it == m_entries.end() ? nullptr : it->second.get();
    }

    T* insert(const std::string& key, std::unique_ptr<T> value)
    {
        if (m_entries.size() >= m_limit)
            m_entries.clear();
        T* raw = value.get();
        m_entries[key] = std::move(value);
        return raw;
    }

private:
    size_t m_limit;
    std::unordered_map<std::string, std::unique_ptr<T>> m_entries;
};

constexpr size_t zoneCacheSize = 128;
constexpr size_t calendarCacheSize = 64;
constexpr size_t formatterCacheSize = 64;

icu::TimeZone* cachedZone(const std::string& name)
{
    thread_local BoundedCache<icu::TimeZone> cache(zoneCacheSize);
    if (icu::TimeZone* found = cache.find(name))
        return found;
    // The system's rules, shared by every thread, each of which works on
    // a copy of its own; a name that is no zone is ICU's unknown zone.
    const auto shared = systemzones::zone(name);
    return cache.insert(name, std::unique_ptr<icu::TimeZone>(shared ? shared->clone() : icu::TimeZone::getUnknown().clone()));
}

std::unique_ptr<icu::Calendar> makeCalendar(CalendarKind kind, const std::string& zoneName)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> made;
    icu::TimeZone* zoneCopy = zone(zoneName).clone();
    if (kind == CalendarKind::Chinese) {
        made.reset(icu::Calendar::createInstance(zoneCopy, icu::Locale("zh_CN@calendar=chinese"), status));
    } else {
        auto gregorian = std::make_unique<icu::GregorianCalendar>(zoneCopy, icu::Locale::getRoot(), status);
        // Core Foundation's broken-down dates are Gregorian back to any year;
        // the calendar object keeps the Julian calendar before 1582.
        if (kind == CalendarKind::ProlepticGregorian)
            gregorian->setGregorianChange(-DBL_MAX, status);
        made = std::move(gregorian);
    }
    if (U_FAILURE(status) || !made)
        return nullptr;
    made->setLenient(true);
    // A wall time that occurs twice when clocks go back means its first
    // occurrence; one skipped when they go forward is read as the C
    // library's mktime reads it (the system's zones resolve it so: on by
    // the gap, unless only the side before it is summer time).
    made->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    made->setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
    return made;
}

}

const icu::TimeZone& zone(const std::string& name)
{
    if (icu::TimeZone* found = cachedZone(name))
        return *found;
    return icu::TimeZone::getUnknown();
}

bool isKnownZone(const std::string& name)
{
    if (name.empty())
        return false;
    icu::TimeZone* found = cachedZone(name);
    return found && *found != icu::TimeZone::getUnknown();
}

CalendarKind calendarKind(const std::string& identifier)
{
    return identifier == "chinese" ? CalendarKind::Chinese : CalendarKind::Gregorian;
}

icu::Calendar& calendar(CalendarKind kind, const std::string& zoneName, int firstWeekday, int minimumDaysInFirstWeek)
{
    thread_local BoundedCache<icu::Calendar> cache(calendarCacheSize);
    std::string key;
    key.reserve(zoneName.size() + 2);
    key += static_cast<char>('0' + static_cast<int>(kind));
    key += zoneName;
    icu::Calendar* found = cache.find(key);
    if (!found) {
        auto made = makeCalendar(kind, zoneName);
        if (!made)
            made = makeCalendar(kind, "GMT");
        found = cache.insert(key, std::move(made));
    }
    found->clear();
    found->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(firstWeekday));
    found->setMinimalDaysInFirstWeek(static_cast<uint8_t>(minimumDaysInFirstWeek));
    return *found;
}

WeekRules weekRules(const std::string& locale)
{
    thread_local std::unordered_map<std::string, WeekRules> cache;
    auto it = cache.find(locale);
    if (it != cache.end())
        return it->second;
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar probe(icu::TimeZone::getGMT()->clone(), icu::Locale(locale.c_str()), status);
    WeekRules rules;
    if (U_SUCCESS(status)) {
        rules.firstWeekday = probe.getFirstDayOfWeek(status);
        rules.minimumDaysInFirstWeek = probe.getMinimalDaysInFirstWeek();
    }
    if (cache.size() >= 16)
        cache.clear();
    cache.emplace(locale, rules);
    return rules;
}

icu::SimpleDateFormat* formatter(const std::string& pattern, const std::string& locale, const std::string& zoneName)
{
    thread_local BoundedCache<icu::SimpleDateFormat> cache(formatterCacheSize);
    std::string key = locale + '\x1f' + zoneName + '\x1f' + pattern;
    if (icu::SimpleDateFormat* found = cache.find(key))
        return found;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale icuLocale(locale.c_str());
    icuLocale.setKeywordValue("calendar", "gregorian", status);
    status = U_ZERO_ERROR;
    auto made = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), icuLocale, status);
    if (U_FAILURE(status))
        return nullptr;
    made->setTimeZone(zone(zoneName));
    made->setLenient(false);
    return cache.insert(key, std::move(made));
}

std::string toUtf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

}
